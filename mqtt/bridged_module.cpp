/*
 * Adapts a headless session to the interface the bridge drives. Calls from the bridge are
 * forwarded to the session, and the session's callbacks come back as phase changes through the
 * Events reference. Ends caused by the module or the watchdog are passed on; others are dropped.
 */
#include "mqtt/bridged_module.h"

#include "headless/headless_module.h"
#include "headless/module_listener.h"

namespace tavro {

namespace {

class LoopModule : public BridgedModule, private ModuleListener {
 public:
  LoopModule(HeadlessLoop& loop, const ModuleEntry& entry, Events& events)
      : address_(entry.address),
        events_(events),
        session_(loop, this,
                 entry.raw_commands ? HeadlessModule::ConfigRecording::kOn
                                    : HeadlessModule::ConfigRecording::kOff) {}

  void Reconnect() override {
    // What is left of the old connection goes first; OnEnded keeps the end this causes from the
    // bridge.
    session_.Disconnect();
    session_.Connect(address_);
  }
  bool IsUp() const override { return session_.IsUp(); }
  bool SendLine(std::string_view line) override { return session_.SendLine(line); }
  void AddLineObserver(ModuleNews* observer) override { session_.AddLineObserver(observer); }
  void RemoveLineObserver(ModuleNews* observer) override { session_.RemoveLineObserver(observer); }
  std::shared_ptr<ConfigRecorder> recorder() const override { return session_.recorder(); }

 private:
  void OnConnected(HeadlessModule&) override { events_.OnPhase({SessionPhase::kUp}); }
  void OnConnectFailed(HeadlessModule&) override {
    events_.OnPhase({SessionPhase::kConnectFailed});
  }
  void OnEnded(HeadlessModule&, EndReason reason) override {
    // The bridge's own ends (before a new attempt, at its stop) are no news.
    if (reason == EndReason::kModuleClosed || reason == EndReason::kWatchdog) {
      events_.OnPhase({SessionPhase::kEnded, reason});
    }
  }

  const std::string address_;
  Events& events_;
  // Declared last, so it is destroyed first, while address_ and events_ still stand should it call
  // back.
  HeadlessModule session_;
};

}  // namespace

std::unique_ptr<BridgedModule> MakeLoopModule(HeadlessLoop& loop, const ModuleEntry& entry,
                                              BridgedModule::Events& events) {
  return std::make_unique<LoopModule>(loop, entry, events);
}

}  // namespace tavro
