#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "config/config_recorder.h"
#include "mqtt/bridge_config.h"
#include "session/module_news.h"
#include "session/session_events.h"

namespace tavro {

class HeadlessLoop;

// One module as the MQTT bridge drives it: its connection, the lines it sends and the lines sent
// to it. The bridge makes its own on its loop (a HeadlessModule each); a process that shows the
// same modules elsewhere as well (`tavroctl bridge` serving the fleet page of its [web] section)
// hands the bridge the sessions it keeps instead, so that each module has one connection for
// every front end.
class BridgedModule {
 public:
  // What becomes of the connection, in the session's own phases: kUp; kConnectFailed; kEnded
  // with the module closing it (kModuleClosed), going silent (kWatchdog), or another front end of
  // the same session ending it (kUser: a page's disconnect, reset or defaults). Any thread, one
  // call at a time for a module; the bridge's own ends (before it connects again, at its stop)
  // are not told.
  class Events {
   public:
    virtual ~Events() = default;
    virtual void OnPhase(const PhaseChange& change) = 0;
  };

  virtual ~BridgedModule() = default;

  // Any thread: drops what is left of the connection, if anything, and connects again.
  virtual void Reconnect() = 0;
  // Any thread.
  virtual bool IsUp() const = 0;
  // Any thread: one line to the module; false when it is not connected.
  virtual bool SendLine(std::string_view line) = 0;
  // Any thread. Observers are called on the receiving thread; Remove waits for a call under way.
  virtual void AddLineObserver(ModuleNews* observer) = 0;
  virtual void RemoveLineObserver(ModuleNews* observer) = 0;
  // What the module reports of its settings (for the snapshot before a raw settings line), or
  // null when this module's settings are not recorded.
  virtual std::shared_ptr<ConfigRecorder> recorder() const = 0;
};

// Makes the module of `entry` (the configuration's `index`th), telling `events` of it.
// `events` outlives the module.
using BridgedModuleMaker = std::function<std::unique_ptr<BridgedModule>(
    const ModuleEntry& entry, size_t index, BridgedModule::Events& events)>;

// The bridge's own kind: a HeadlessModule on `loop` (its connect and receiving on the loop's
// poller). Only modules that take raw lines record their settings: only they can have them
// changed through the bridge.
std::unique_ptr<BridgedModule> MakeLoopModule(HeadlessLoop& loop, const ModuleEntry& entry,
                                              BridgedModule::Events& events);

}  // namespace tavro
