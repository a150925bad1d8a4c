#include "session/session.h"

#include <chrono>
#include <string>

#include "link/link_observer.h"
#include "link/link_poller.h"
#include "link/module_commands.h"

namespace tavro {

namespace {

namespace word = module_command;

constexpr const char* kLinkLostText = "Разрыв соединения с модулем (timer)";
constexpr const char* kLogProblemCaption = "Error";
constexpr const char* kBoxCaption = "Tavro";
// Time for a reset or defaults line to leave before the session ends.
constexpr std::chrono::milliseconds kPauseBeforeEnd{100};

}  // namespace

// The link's observer for one listener of the session's news: the link's machinery stays here.
class Session::NewsRelay : public LinkObserver {
 public:
  explicit NewsRelay(ModuleNews& news) : news_(news) {}
  void OnSessionStarted(std::string_view address) override { news_.OnSessionStarted(address); }
  void OnSessionEnded(EndReason reason) override { news_.OnSessionEnded(reason); }
  void OnLineSent(std::string_view line) override { news_.OnLineSent(line); }
  void OnLineReceived(std::string_view line, const DeviceState& state) override {
    news_.OnLineReceived(line, state);
  }
  void OnLineDropped(size_t length) override { news_.OnLineDropped(length); }

 private:
  ModuleNews& news_;
};

Session::Session(SessionOwner& owner, SessionEvents& events, SessionPoller* poller)
    : owner_(owner),
      events_(events),
      link_(owner, poller != nullptr ? &poller->link_poller() : nullptr),
      settings_batch_(link_, owner) {}

void Session::AddLineObserver(ModuleNews* news) {
  std::lock_guard<std::mutex> guard(relays_lock_);
  auto [place, added] = relays_.try_emplace(news);
  if (!added) return;
  place->second = std::make_unique<NewsRelay>(*news);
  link_.AddObserver(place->second.get());
}

void Session::RemoveLineObserver(ModuleNews* news) {
  std::unique_ptr<NewsRelay> relay;
  {
    std::lock_guard<std::mutex> guard(relays_lock_);
    auto found = relays_.find(news);
    if (found == relays_.end()) return;
    relay = std::move(found->second);
    relays_.erase(found);
  }
  // The link waits for a call under way before this returns: the relay may go after it.
  link_.RemoveObserver(relay.get());
}

Session::~Session() {
  *alive_ = false;
  Shutdown();
}

void Session::Initialize() {
  link_.Initialize();
}

void Session::SetLogFolder(const std::filesystem::path& folder) {
  link_.SetLogFolder(folder);
  settings_batch_.SetSendLogFolder(folder);
}

void Session::Connect(std::string_view address) {
  // A session on its way out after a reset ends now, so that the new connect is not refused.
  if (end_pending_) Disconnect();
  last_address_.assign(address);
  if (link_.StartConnect(address) == DeviceLink::ConnectStart::kRefused) {
    events_.OnConnectFailed();
  }
}

void Session::Reconnect() {
  if (last_address_.empty()) {
    events_.OnConnectFailed();
    return;
  }
  const std::string address = last_address_;
  // A link that is still up (a page that lost its server, not its module) would refuse the
  // connect as busy and nobody would hear of it.
  if (IsUp()) Disconnect();
  Connect(address);
}

void Session::Disconnect() {
  end_pending_ = false;
  const bool was_up = link_.End(EndReason::kUser);
  owner_.StopTicks();
  if (was_up) events_.OnEnded(EndReason::kUser);
}

void Session::SendAndEnd(std::string_view line) {
  SendLine(line);
  end_pending_ = true;
  owner_.PostAfter(kPauseBeforeEnd, [this, alive = alive_] {
    if (*alive && end_pending_) Disconnect();
  });
}

void Session::Reset() {
  SendAndEnd(word::kReset);
}

void Session::RestoreDefaults() {
  SendAndEnd(word::kDefaults);
}

bool Session::SendLine(std::string_view line) {
  return link_.Send(line);
}

bool Session::SetRelay(int relay, bool on) {
  if (relay != 1 && relay != 2) return false;
  const std::string fields = {static_cast<char>('0' + relay), ',', on ? '1' : '0'};
  return link_.SendCommand(word::kRelay, fields);
}

bool Session::SetClock(std::string_view clock) {
  return link_.SendCommand(word::kClock, clock);
}

bool Session::RequestParameters() {
  return SendLine(word::kParameterRequest);
}

bool Session::RequestTable() {
  return SendLine(word::kTableRequest);
}

bool Session::RequestCounters() {
  return SendLine(word::kCountersRequest);
}

bool Session::ChangeSlot(int slot, SlotChange change) {
  if (slot < 1 || slot > 20) return false;
  std::string_view verb = change == SlotChange::kOff  ? word::kSlotOff
                          : change == SlotChange::kOn ? word::kSlotOn
                                                      : word::kSlotDelete;
  return link_.SendCommand(word::kTable, std::to_string(slot) + std::string(verb));
}

bool Session::SetTableEnabled(bool on) {
  return SendLine(on ? word::kTableOn : word::kTableOff);
}

bool Session::DefineSlot(std::string_view definition) {
  // The counters are asked for only after a definition that went out.
  if (!link_.SendCommand(word::kTable, definition)) return false;
  RequestCounters();
  return true;
}

bool Session::SendTyped(std::string_view text) {
  return link_.SendCommand("", text);
}

void Session::SendSettings(std::string_view entries) {
  // The sender ignores a batch while another runs or no session does: nothing changes then.
  if (settings_watcher_ != nullptr && IsUp() && !settings_batch_.Running()) {
    settings_watcher_->BeforeSettingsChange(
        {.prepared = false, .entries = entries, .lines = nullptr});
  }
  settings_batch_.AcceptBatch(entries);
}

bool Session::SendPreparedLines(std::vector<std::string> lines,
                                std::shared_ptr<PreparedBatchListener> listener) {
  if (settings_watcher_ != nullptr && IsUp() && !settings_batch_.Running() && !lines.empty()) {
    settings_watcher_->BeforeSettingsChange({.prepared = true, .entries = {}, .lines = &lines});
  }
  return settings_batch_.SendPreparedLines(std::move(lines), std::move(listener));
}

void Session::CancelPreparedLines() {
  settings_batch_.CancelPreparedLines();
}

void Session::HandleNotice(OwnerNotice notice) {
  switch (notice) {
    case OwnerNotice::kConnected:
      Started();
      break;
    case OwnerNotice::kConnectFailed:
      events_.OnConnectFailed();
      break;
    case OwnerNotice::kLinkLost:
      events_.OnEnded(EndReason::kModuleClosed);
      break;
    case OwnerNotice::kBatchDone: {
      const SettingsBatchSender::Progress progress = settings_batch_.FormProgress();
      shown_progress_sent_ = 0;
      events_.OnBatchDone(progress.sent, progress.total, settings_batch_.FormRefusal());
      break;
    }
  }
}

void Session::Started() {
  const std::optional<std::string> log_problem = link_.OpenSession();
  if (log_problem) events_.OnNotice(*log_problem, kLogProblemCaption, BoxIcon::kError);
  events_.OnConnected();
  // Without its log the session runs untended: no tick, so no watchdog either.
  if (!log_problem) owner_.StartTicks();
}

void Session::OnTick() {
  if (std::optional<TickSnapshot> snapshot = link_.TakeTickSnapshot()) {
    if (snapshot->session != session_) {
      session_ = snapshot->session;
      silence_ticks_ = 0;
      parameter_step_ = 0;
      known_.Clear();
    }
    known_.Take(snapshot->state);
    if (snapshot->state.alive != 0) silence_ticks_ = 0;
    if (++silence_ticks_ > kSilenceLimit) {
      GiveUp();
    } else {
      if (parameter_step_ < kParameterStep) {
        ++parameter_step_;
      } else if (parameter_step_ == kParameterStep) {
        RequestParameters();
        parameter_step_ = kParameterStep + 1;
      }
      events_.OnReading(snapshot->state);
      link_.FlushDebugLog();
    }
  }
  ShowBatchProgress();
}

void Session::ShowBatchProgress() {
  // A settings batch under way tells its count; the sender never waits for the owner for it.
  if (!settings_batch_.Running()) return;
  const SettingsBatchSender::Progress progress = settings_batch_.FormProgress();
  if (progress.sent == shown_progress_sent_ || progress.total == 0) return;
  shown_progress_sent_ = progress.sent;
  events_.OnBatchProgress(progress.sent, progress.total);
}

void Session::GiveUp() {
  // The box waits for the user while the module still sees the connection; ticks that come
  // meanwhile find the link down.
  if (link_.End(EndReason::kWatchdog,
                [&] { events_.OnNotice(kLinkLostText, kBoxCaption, BoxIcon::kWarning); })) {
    events_.OnEnded(EndReason::kWatchdog);
  }
}

void Session::Shutdown() {
  // The end of the session wakes the batch sender's pauses; then every thread can be joined.
  link_.End(EndReason::kProgramExit);
  settings_batch_.Shutdown();
  link_.Shutdown();
}

}  // namespace tavro
