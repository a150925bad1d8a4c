// How long writing a whole module configuration takes, beside its floor: the settings batch
// paces lines 150 ms apart, so n lines cannot go faster than n x 150 ms, and the read-back
// (parameters, table and a fresh state report) comes on top. Runs the program's own core
// (the controller the window holds) against nxsim's server on loopback, with the module's
// one-second status rhythm, and prints the figures of each run and their medians.
//
//   build/config_write_bench [runs]

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "config/config_from_state.h"
#include "config/config_recorder.h"
#include "config/config_writer.h"
#include "fixture/recording_host.h"
#include "fixture/test_controller.h"
#include "nxsim/sim_server.h"
#include "page/session_pages.h"

namespace tavro {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr const char* kAddress = "127.0.0.168";
// Enters only the printed pacing and floor. It does not set the writer's pause, so it has to
// follow any change of that pause or the ratios lose their meaning.
constexpr double kLineGapMs = 150;

// nxsim's server in a thread of its own, with the factory settings.
class Module {
 public:
  // The server gets the read end of the pipe and the destructor keeps the write end to stop it.
  // Listen() runs here and not in the thread, so the socket already accepts connections when the
  // constructor returns and OneRun can connect at once.
  Module() {
    if (pipe2(stop_, O_CLOEXEC) != 0) std::abort();
    SimOptions options;
    options.listen_address = kAddress;
    server_ = std::make_unique<SimServer>(options, stop_[0]);
    if (!server_->Listen()) std::abort();
    thread_ = std::thread([this] { server_->Run(); });
  }
  // The order matters: the byte ends Run(), the join waits until the thread has left the server,
  // and only then may the server go. The pipe is closed last because the server was given its read
  // end.
  ~Module() {
    char byte = 1;
    [[maybe_unused]] ssize_t written = write(stop_[1], &byte, 1);
    thread_.join();
    server_.reset();
    close(stop_[0]);
    close(stop_[1]);
  }

 private:
  int stop_[2];
  std::unique_ptr<SimServer> server_;
  std::thread thread_;
};

// A configuration unlike the factory's in every setting, with all 20 slots defined, every
// fourth one switched off.
ModuleConfig FullConfiguration() {
  ModuleConfig c;
  c.serial_number = "CL40-900001";
  c.gsm_gprs = {true,
                false,
                "apn.bench.ru",
                "telemetry.bench.ru",
                4,
                {"+79160000001", "+79160000002", "+79160000003"}};
  c.network = {"192.168.9.9", "0.4.163.9.9.9", "255.255.0.0", "192.168.9.1"};
  for (int n = 1; n <= ModuleConfig::kSlotCount; ++n) {
    EventDefinition e;
    switch (n % 4) {
      case 0:
        e = {.kind = EventKind::kInputLine, .input_line = 1 + n % 5, .transition = n % 2};
        break;
      case 1:
        e = {.kind = EventKind::kTimer, .period = 60 * n};
        break;
      case 2:
        e = {.kind = EventKind::kTemperature,
             .sensor = 1 + n % 3,
             .condition = '<',
             .threshold = n - 10};
        break;
      default:
        e = {.kind = EventKind::kPing, .period = n, .ping_address = "10.0.0." + std::to_string(n)};
        break;
    }
    e.output = n % 2 ? 201 : 202;
    e.reaction = n % 3;
    // Timer events carry phone 0; the others take one of the three numbers set above, so slot 2
    // gets 3 and slot 3 gets 1.
    e.sms_phone = e.kind == EventKind::kTimer ? 0 : 1 + n % 3;
    // Slots count from 1 and the array from 0. The switched-off slots are the same ones that hold
    // input line events, since both follow from n % 4 == 0.
    c.event_slots[n - 1] = {true, n % 4 != 0, e};
  }
  c.secrets = Secrets{"8642", "bench7"};
  return c;
}

// Notes when the write passes from sending to reading back and when it ends. The lock lets the
// callbacks and the polling through Done() come from different threads.
class Stopwatch : public ConfigWriteListener {
 public:
  void OnProgress(size_t, size_t, const std::string&) override {}
  void OnReadingBack() override {
    std::lock_guard<std::mutex> guard(lock_);
    reading_back = Clock::now();
  }
  void OnDone(const ConfigWriteOutcome& result) override {
    std::lock_guard<std::mutex> guard(lock_);
    done_at = Clock::now();
    outcome = result;
    done = true;
  }
  bool Done() {
    std::lock_guard<std::mutex> guard(lock_);
    return done;
  }

  // OneRun reads these without the lock, which holds only because it does so after Done() has
  // returned true: by then OnDone has stored its values under the same lock.
  Clock::time_point reading_back, done_at;
  ConfigWriteOutcome outcome;
  bool done = false;

 private:
  std::mutex lock_;
};

struct Figures {
  size_t lines;
  double sending_ms;    // first line out to the end of the last line's pause
  double read_back_ms;  // the requests out to the last answer needed
  double total_ms;
};

// Each run starts a new module with factory settings, so every write begins from the same state.
// The module is declared first and so outlives the controller connected to it; the host comes
// before the controller that refers to it.
Figures OneRun() {
  Module module;
  testing::RecordingHost host;
  testing::TestController controller(host, host);
  host.SetHandler([&](OwnerNotice notice) { controller.HandleMessage(notice); });
  controller.SetLogFolder("/tmp");
  controller.Initialize();
  auto recorder = std::make_shared<ConfigRecorder>();
  // Registered before the connection is made, so the recorder sees the replies from the first line
  // on.
  controller.session().AddLineObserver(recorder.get());

  controller.DispatchPageCommand(std::string("CON,") + kAddress);
  if (!host.PumpUntil([&] { return controller.link().IsUp(); })) std::abort();
  controller.link().Send("$NX,PAR\r\n");
  controller.link().Send("$NX,CAT,GET\r\n");
  controller.link().Send("$NX,CAC,GET\r\n");
  // The plan below is built from this record, so both the parameters and the event table must have
  // arrived first.
  if (!host.PumpUntil([&] {
        ConfigRecorder::Snapshot s = recorder->Take();
        return s.parameters_read() && s.table_read();
      })) {
    std::abort();
  }

  ModuleConfig file = FullConfiguration();
  WriteChoice everything;
  everything.replace_table = true;
  // The plan compares what the module reported with the wanted configuration. It is made before
  // the clock starts, so planning is not part of the figures.
  WritePlan plan =
      PlanWrite(ConfigFromDeviceState(recorder->Take().record, true), file, everything);
  auto watch = std::make_shared<Stopwatch>();
  Clock::time_point start = Clock::now();
  if (!StartConfigWrite(controller.session(), recorder, plan, file, everything, watch)) {
    std::abort();
  }
  if (!host.PumpUntil([&] { return watch->Done(); }, 60000)) std::abort();
  // Times of an unconfirmed write would spoil the medians, so the whole benchmark stops instead of
  // skipping the run.
  if (!watch->outcome.confirmed()) {
    std::fprintf(stderr, "not confirmed: %s\n", watch->outcome.Text().c_str());
    std::abort();
  }
  // Both parts share the reading_back moment as their border, so sending and read-back add up to
  // the total.
  Figures figures{plan.lines.size(), Ms(watch->reading_back - start).count(),
                  Ms(watch->done_at - watch->reading_back).count(),
                  Ms(watch->done_at - start).count()};
  host.Release();
  controller.Shutdown();
  // The session was given a raw pointer, and this function's reference to the recorder goes before
  // the controller does, so the observer is taken off first.
  controller.session().RemoveLineObserver(recorder.get());
  return figures;
}

// Takes a copy, so the caller's order of runs survives the sort. With an even count it returns the
// upper of the two middle values: the third smallest of four. The list must not be empty, which
// main ensures with at least one run.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
  using namespace tavro;
  // atoi gives 0 for text that is not a number, and max turns that or a negative count into one
  // run.
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> sending, read_back, total, ratio;
  size_t lines = 0;
  std::printf("run  lines  sending ms  pacing ms  read-back ms  total ms  floor ms  total/floor\n");
  for (int run = 1; run <= runs; ++run) {
    Figures f = OneRun();
    lines = f.lines;
    double pacing = static_cast<double>(f.lines) * kLineGapMs;
    // The floor uses the read-back measured in the same run, so the ratio shows only what sending
    // adds to the pacing. With 40 lines, 500 ms of read-back and 6600 ms in total, the floor is
    // 6000 + 500 = 6500 ms and the ratio 1.015.
    double floor = pacing + f.read_back_ms;
    std::printf("%3d  %5zu  %10.0f  %9.0f  %12.0f  %8.0f  %8.0f  %11.3f\n", run, f.lines,
                f.sending_ms, pacing, f.read_back_ms, f.total_ms, floor, f.total_ms / floor);
    sending.push_back(f.sending_ms);
    read_back.push_back(f.read_back_ms);
    total.push_back(f.total_ms);
    ratio.push_back(f.total_ms / floor);
  }
  double pacing = static_cast<double>(lines) * kLineGapMs;
  // Each median is taken on its own, so the printed total need not equal sending plus read-back,
  // nor the last ratio the quotient of the two figures before it.
  std::printf(
      "median: %zu lines; sending %.0f ms against %.0f ms of pacing (%.3f); read-back %.0f ms; "
      "total %.0f ms against a floor of %.0f ms (%.3f)\n",
      lines, Median(sending), pacing, Median(sending) / pacing, Median(read_back), Median(total),
      pacing + Median(read_back), Median(ratio));
  return 0;
}
