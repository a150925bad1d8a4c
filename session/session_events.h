#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "commands/settings_batch_sender.h"
#include "link/device_state.h"
#include "link/end_reason.h"

namespace tavro {

enum class BoxIcon { kError, kWarning };

// Where a session stands. The one phase of every front end: the window, the served pages, the
// fleet, the bridge and tavroctl all say it in these terms.
enum class SessionPhase {
  kIdle,           // never connected
  kConnecting,     // a connect is under way
  kUp,             // the connection is open and the session runs
  kConnectFailed,  // the last connect found nobody, or the address did not fit
  kEnded,          // the session ran and has ended (why: an EndReason)
};

// A session's change of phase as a front end hears it: the phase, and for kEnded why.
struct PhaseChange {
  SessionPhase phase = SessionPhase::kIdle;
  EndReason reason = EndReason::kUser;  // meaningful for kEnded only
};

// A short English word for the log ("unreachable", "connection lost", "silent too long",
// "ended from a page", ...).
const char* PhaseChangeWords(const PhaseChange& change);

// What a session tells the front end that holds it, in the module's terms. Every call comes on
// the owner thread, one at a time; the front end may call the session back from here.
class SessionEvents {
 public:
  virtual ~SessionEvents() = default;

  // The connection is open and the session runs.
  virtual void OnConnected() {}
  // The address did not fit, or nothing answered there in time.
  virtual void OnConnectFailed() {}
  // The running session has ended; once per session, after the connection has closed.
  // kModuleClosed and kWatchdog mean the module was lost; kUser follows Disconnect, Reset or
  // RestoreDefaults. A session that ends because its owner goes away says nothing.
  virtual void OnEnded(EndReason reason) { (void)reason; }
  // Every refresh tick of a running session: the record with the marks of this tick (what
  // changed since the last one), as DeviceLink::TakeTickSnapshot hands it over.
  virtual void OnReading(const DeviceState& reading) { (void)reading; }
  // The forms' settings batch under way has sent `sent` of `total` lines.
  virtual void OnBatchProgress(size_t sent, size_t total) {
    (void)sent;
    (void)total;
  }
  // The forms' settings batch has ended; `refused` is the line the module would not take.
  virtual void OnBatchDone(size_t sent, size_t total, const std::optional<RefusedLine>& refused) {
    (void)sent;
    (void)total;
    (void)refused;
  }
  // Something the user must be told and acknowledge (a debug log that cannot be created, a
  // module that went silent). Texts are UTF-8.
  virtual void OnNotice(const std::string& text, const std::string& caption, BoxIcon icon) {
    (void)text;
    (void)caption;
    (void)icon;
  }
};

}  // namespace tavro
