#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "history/sample_store.h"
#include "session/module_news.h"

namespace tavro {

// Keeps the history of every module the program has talked to, by serial number.
//
// A sample is one status reply that carries readings ("#A,", "#B,", "#I,", "#S,"), stamped with
// its time of arrival and holding what the record reads right after the reply was applied. The
// clock reply "#T," carries no reading and adds none. Each reply kind fills only its own series,
// so every value keeps the time the module actually reported it and none is repeated.
//
// The module names itself only in the "#VER," reply, which answers the parameter request a few
// ticks into the session; the samples before it wait and then join the history of that serial
// number as a new segment (a visible gap after the previous session), or start a new history for
// a module not seen before.
//
// Observer calls come on the link's threads; the window thread reads through Read(). Both take
// one lock, held only for an append or a read.
class HistoryRecorder : public ModuleNews {
 public:
  // Milliseconds since the epoch.
  using Clock = std::function<int64_t()>;
  static int64_t SystemClockMs();

  explicit HistoryRecorder(Clock clock = SystemClockMs);

  void OnSessionStarted(std::string_view address) override;
  void OnSessionEnded(EndReason reason) override;
  void OnLineReceived(std::string_view line, const DeviceState& state) override;

  // Runs `read` under the lock with the history the panel shows: the module of the running
  // session once it has named itself, else the last one that did. Serial number "" with an
  // empty store before any.
  void Read(
      const std::function<void(const std::string& serial, const SampleStore& store)>& read) const;
  // A copy of the shown history, to work on without holding the lock.
  void CopyShown(std::string* serial, SampleStore* store) const;
  // Serial numbers of all histories kept, in order.
  std::vector<std::string> Serials() const;
  // Grows whenever a sample is stored or the shown history changes.
  uint64_t revision() const { return revision_.load(); }
  int64_t NowMs() const { return clock_(); }

  // Samples the recorder keeps waiting for the serial number at most; beyond that (a module
  // that never answers the parameter request) they go to the history of serial number "".
  static constexpr size_t kMaxWaiting = 200;

 private:
  struct WaitingSample {
    Reading reading;
    int64_t time_ms;
    std::array<double, kMaxSeriesPerReading> values;
  };

  void AdoptSerial(const std::string& serial, bool show);

  Clock clock_;
  mutable std::mutex lock_;
  std::map<std::string, std::unique_ptr<SampleStore>> histories_;
  SampleStore* writing_ = nullptr;  // the session's history once the module has named itself
  std::string writing_serial_;
  std::string shown_serial_;
  bool any_shown_ = false;
  std::vector<WaitingSample> waiting_;
  std::atomic<uint64_t> revision_{0};
};

}  // namespace tavro
