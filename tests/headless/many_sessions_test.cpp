// A fleet on one loop: a few hundred module sessions share the loop's poller (no thread per
// module), and what happens to one module stays with it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixture/nxsim_child.h"
#include "headless/headless_loop.h"
#include "headless/headless_module.h"

namespace tavro {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::NxsimChild;

// How each session ended, by its address.
class Ends : public ModuleListener {
 public:
  void OnConnected(HeadlessModule&) override {}
  // A failed connect is noted as an end too, so it also counts in the final check that just two
  // sessions ended.
  void OnConnectFailed(HeadlessModule& session) override { Note(session, "failed"); }
  void OnEnded(HeadlessModule& session, EndReason reason) override {
    Note(session, EndReasonName(reason));
  }
  void OnReadingsChanged(HeadlessModule&) override {}

  // Returns a copy made under the lock. The caller can search it freely while the loop thread goes
  // on noting ends, and the operator[] the test uses on it can add an entry to the copy only.
  std::map<const HeadlessModule*, std::string> ends() {
    std::lock_guard<std::mutex> guard(lock_);
    return ends_;
  }

 private:
  void Note(HeadlessModule& session, const std::string& how) {
    std::lock_guard<std::mutex> guard(lock_);
    ends_[&session] = how;
  }
  std::mutex lock_;
  std::map<const HeadlessModule*, std::string> ends_;
};

// Linux lists one directory per thread under /proc/self/task. Elsewhere the result is 0, which is
// why the check that uses it is compiled for Linux alone.
size_t ThreadsOfThisProcess() {
#ifdef __linux__
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
#else
  return 0;
#endif
}

// The condition is tested before the clock on every pass, so one that comes true during the last
// sleep still counts as success. The wait can overrun its limit by one sleep of 50 ms and the time
// done() takes.
template <typename Done>
bool WaitFor(Done done, milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return true;
}

bool Reporting(HeadlessModule& session) {
  return session.phase() == SessionPhase::kUp &&
         (session.Reading().reported & DeviceState::kReportedAll) == DeviceState::kReportedAll;
}

TEST(ManySessions, TwoHundredShareOnePollerAndADropOrASilenceStaysWithItsModule) {
#ifdef _WIN32
  constexpr size_t kRegular = 48;  // Wine runs the substitute modules' threads slowly
#else
  // With the dropping and the silent module this makes the two hundred of the test's name, and the
  // last part of the addresses, 1 to 198, stays within one octet.
  constexpr size_t kRegular = 198;
#endif
  NxsimChild fleet("127.0.52.1", {"--count", std::to_string(kRegular)});
  NxsimChild dropping("127.0.53.1", {"--drop-after", "5"});
  NxsimChild silent("127.0.53.2", {"--silent"});
  ASSERT_TRUE(fleet.Ready() && dropping.Ready() && silent.Ready());

  HeadlessLoop loop;
  loop.Start();
  loop.session_poller();  // its thread counts as part of the loop, as the loop's own does
  [[maybe_unused]] const size_t threads_before = ThreadsOfThisProcess();

  // Declared before the sessions that hold its address, so it outlives them on every way out of
  // the test.
  Ends ends;
  std::vector<std::unique_ptr<HeadlessModule>> regular;
  for (size_t k = 0; k < kRegular; ++k) {
    regular.push_back(
        std::make_unique<HeadlessModule>(loop, &ends, HeadlessModule::ConfigRecording::kOff));
    regular.back()->Connect("127.0.52." + std::to_string(k + 1));
  }
  HeadlessModule dropper(loop, &ends, HeadlessModule::ConfigRecording::kOff);
  HeadlessModule quiet(loop, &ends, HeadlessModule::ConfigRecording::kOff);
  dropper.Connect("127.0.53.1");
  quiet.Connect("127.0.53.2");

  auto all_regular_report = [&] {
    for (auto& session : regular) {
      if (!Reporting(*session)) return false;
    }
    return true;
  };
  // The silent module is left out, as it never sends a reading and the wait could not succeed with
  // it.
  ASSERT_TRUE(WaitFor([&] { return all_regular_report() && Reporting(dropper); }, seconds(30)))
      << "not every module came up and reported";
#ifdef __linux__
  // A thread per session would add about 200 to the count; the two allowed leave room for a few
  // threads that do not grow with the number of sessions.
  EXPECT_LE(ThreadsOfThisProcess(), threads_before + 2)
      << "sessions on the poller started threads of their own";
#endif

  // The dropped connection ends its own session only; the others keep receiving.
  ASSERT_TRUE(WaitFor([&] { return ends.ends().count(&dropper) == 1; }, seconds(10)));
  EXPECT_EQ(ends.ends()[&dropper], "module closed");
  std::vector<std::string> clocks;
  for (auto& session : regular) clocks.push_back(session->Reading().time_text);
  // The simulator reports its clock about once a second, so 2.5 seconds cover at least two reports
  // and each session still receiving must show a different time.
  std::this_thread::sleep_for(milliseconds(2500));
  for (size_t k = 0; k < regular.size(); ++k) {
    ASSERT_TRUE(Reporting(*regular[k])) << "module " << k + 1 << " went down with another";
    EXPECT_NE(clocks[k], regular[k]->Reading().time_text)
        << "module " << k + 1 << " stopped receiving when another dropped";
  }

  // The silent module is found by its own watchdog, and only it.
  ASSERT_TRUE(WaitFor([&] { return ends.ends().count(&quiet) == 1; }, seconds(15)));
  EXPECT_EQ(ends.ends()[&quiet], "watchdog");
  EXPECT_TRUE(all_regular_report());
  // The two are the dropping and the silent module.
  EXPECT_EQ(ends.ends().size(), 2u) << "a regular module's session ended";
}

}  // namespace
}  // namespace tavro
