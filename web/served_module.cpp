#include "web/served_module.h"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>
#include <utility>

#include "config/line_words.h"
#include "link/cp1251.h"
#include "link/module_replies.h"
#include "page/main_page_calls.h"
#include "page/viewer_rules.h"

namespace tavro::web {

namespace {

using Json = nlohmann::json;

Json CallJson(const std::string& name, const std::vector<std::string>& args) {
  Json texts = Json::array();
  for (const std::string& arg : args) texts.push_back(Cp1251ToUtf8(arg));
  return Json::array({Cp1251ToUtf8(name), std::move(texts)});
}

constexpr const char* kResumeMessage = R"({"resume":true})";

std::string Message(const char* key, Json value) {
  Json message = Json::object();
  message[key] = std::move(value);
  // Module text may hold anything: replace what is not UTF-8 rather than fail the message.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

ServedModule::ServedModule(boost::asio::io_context& io, std::string address,
                           const std::filesystem::path& log_folder,
                           std::function<void(ServedModule&)> on_over, SessionPoller* poller)
    : io_(io),
      address_(std::move(address)),
      on_over_(std::move(on_over)),
      owner_calls_([&io, alive = alive_](OwnerCalls::Task task) {
        boost::asio::post(io, [alive, task = std::move(task)] {
          if (*alive) task();
        });
      }),
      tick_timer_(io),
      grace_timer_(io) {
  pages_ = std::make_unique<Pages>(*this, *this, *this, poller);
  pages_->session().SetLogFolder(log_folder);
  pages_->session().Initialize();
  pages_->session().AddLineObserver(this);
  pages_->session().AddLineObserver(recorder_.get());
  keeper_ = std::make_unique<SnapshotKeeper>(recorder_, SnapshotStore::ForUser());
  pages_->session().SetSettingsWatcher(keeper_.get());
}

ServedModule::~ServedModule() {
  *alive_ = false;
  owner_calls_.Release();
  StopTicks();
  grace_timer_.cancel();
  pages_->session().Shutdown();  // joins the workers: no line is heard after this
  pages_->session().RemoveLineObserver(this);
  pages_->session().RemoveLineObserver(recorder_.get());
  pages_->session().SetSettingsWatcher(nullptr);
  pages_.reset();
}

void ServedModule::Connect() {
  phase_ = SessionPhase::kConnecting;
  end_reason_.reset();
  if (on_phase_) on_phase_();
  pages_->session().Connect(address_);
}

void ServedModule::KeepForFleet(std::string home, std::function<void()> on_phase,
                                std::function<void(const DeviceState&)> on_reading) {
  kept_ = true;
  home_ = std::move(home);
  on_phase_ = std::move(on_phase);
  on_reading_ = std::move(on_reading);
}

bool ServedModule::SetRelay(int relay, bool on) {
  if (phase_ != SessionPhase::kUp) return false;
  return pages_->session().SetRelay(relay, on);
}

void ServedModule::Attach(TabLink& tab) {
  if (tab.module == this) return;
  tab.module = this;
  tab.shown.Forget();
  tabs_.push_back(&tab);
  grace_timer_.cancel();
  // A main page that joins a live session is shown everything known at once, as the ticks of a
  // fresh connection would have shown it: its forms never start from their own defaults.
  if (tab.on_main_page && phase_ == SessionPhase::kUp) ShowWhole(tab);
}

void ServedModule::ShowWhole(TabLink& tab) {
  SendCalls(tab, MainPageCalls(pages_->session().WholeReading()));
}

void ServedModule::SendCalls(TabLink& tab, const std::vector<PageFunctionCall>& calls) {
  // Each tab's document shows what reached it: a plain display already showing a value is
  // left out.
  std::vector<PageFunctionCall> unshown = tab.shown.Unshown(calls);
  if (unshown.empty()) return;
  Json list = Json::array();
  for (const PageFunctionCall& call : unshown) {
    if (tab.viewer) {
      PageFunctionCall masked = WithoutSecrets(call);
      list.push_back(CallJson(masked.name, masked.args));
    } else {
      list.push_back(CallJson(call.name, call.args));
    }
  }
  tab.Send(Message("calls", std::move(list)));
}

void ServedModule::Detach(TabLink& tab) {
  if (tab.module != this) return;
  tab.module = nullptr;
  std::erase(tabs_, &tab);
  if (!tabs_.empty() || kept_) return;
  if (!Live()) {
    CheckOver();
    return;
  }
  grace_timer_.expires_after(kGrace);
  grace_timer_.async_wait([this, alive = alive_](const boost::system::error_code& error) {
    if (!error && *alive) OnGraceOver();
  });
}

void ServedModule::OnGraceOver() {
  if (!tabs_.empty()) return;
  if (phase_ == SessionPhase::kUp && pages_->session().BatchRunning()) {
    // The forms' batch is short and paced: let it finish, so the module is never left with half
    // of the user's settings; the session ends when it is done.
    end_after_batch_ = true;
    return;
  }
  End();
}

void ServedModule::End() {
  let_go_ = true;
  if (Live()) {
    pages_->session().CancelPreparedLines();
    pages_->session().Disconnect();
  }
  if (Live() || phase_ == SessionPhase::kIdle) phase_ = SessionPhase::kEnded;
  CheckOver();
}

void ServedModule::CheckOver() {
  if (kept_ || over_told_ || Live() || !tabs_.empty()) return;
  over_told_ = true;
  boost::asio::post(io_, [this, alive = alive_] {
    if (*alive) on_over_(*this);
  });
}

void ServedModule::Dispatch(TabLink& tab, const PageCommand& command) {
  asking_tab_ = &tab;
  pages_->Dispatch(command);
  asking_tab_ = nullptr;
}

void ServedModule::NotifyWithoutWaiting(OwnerNotice notice) {
  boost::asio::post(io_, [this, alive = alive_, notice] {
    if (*alive) pages_->session().HandleNotice(notice);
  });
}

void ServedModule::Notify(OwnerNotice notice) {
  if (io_.get_executor().running_in_this_thread()) {
    pages_->session().HandleNotice(notice);
    return;
  }
  owner_calls_.CallAndWait([this, notice] { pages_->session().HandleNotice(notice); });
}

void ServedModule::StartTicks() {
  if (ticking_) return;
  ticking_ = true;
  ArmTick(std::chrono::steady_clock::now() + Session::kTickPeriod);
}

void ServedModule::ArmTick(std::chrono::steady_clock::time_point due) {
  tick_timer_.expires_at(due);
  tick_timer_.async_wait([this, alive = alive_](const boost::system::error_code& error) {
    if (!error && *alive && ticking_) Tick();
  });
}

void ServedModule::Tick() {
  // The next tick is one period after this one was due, as the window's timer keeps time.
  ArmTick(tick_timer_.expiry() + Session::kTickPeriod);
  pages_->session().OnTick();
}

void ServedModule::PostAfter(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<boost::asio::steady_timer>(io_, delay);
  timer->async_wait(
      [timer, alive = alive_, task = std::move(task)](const boost::system::error_code& error) {
        if (!error && *alive) task();
      });
}

void ServedModule::StopTicks() {
  ticking_ = false;
  tick_timer_.cancel();
}

void ServedModule::CallPageFunction(const std::string& name, const std::vector<std::string>& args) {
  if (tabs_.empty()) return;
  std::string message = Message("calls", Json::array({CallJson(name, args)}));
  std::string masked =
      Message("calls", Json::array({CallJson(name, WithoutSecrets({name, args}).args)}));
  for (TabLink* tab : tabs_) {
    // A tab still at the connect page hears how its connect ended, and nothing of a session.
    if (tab->on_main_page || phase_ != SessionPhase::kUp) tab->Send(tab->viewer ? masked : message);
  }
}

void ServedModule::CallPageFunctions(const std::vector<PageFunctionCall>& calls) {
  for (TabLink* tab : tabs_) {
    if (tab->on_main_page) SendCalls(*tab, calls);
  }
}

void ServedModule::LoadPage(int number) {
  std::string message = Message("load", number == kMainPage ? "/main" : home_);
  for (TabLink* tab : tabs_) {
    if (tab->resuming && number == kMainPage) {
      // The document that stayed through the server's restart is the main page already: it
      // awaits the module's settings and asks for its table, as a fresh one does at its load,
      // and the ticks fill the rest.
      tab->resuming = false;
      tab->Send(kResumeMessage);
      continue;
    }
    tab->resuming = false;
    tab->Send(message);
  }
}

void ServedModule::ShowMessageBox(const std::string& text, const std::string&, BoxIcon) {
  std::string message = Message("alert", text);
  for (TabLink* tab : tabs_) tab->Send(message);
}

std::string ServedModule::TerminalLineWords(std::string_view line) {
  return TypedLineWords(line);
}

void ServedModule::CallAskingPage(const std::string& name, const std::vector<std::string>& args) {
  if (asking_tab_ == nullptr || !asking_tab_->on_main_page) return;
  // The words of a line the tab's own user typed: nothing a viewer may not see (secrets are
  // starred in them all the same).
  asking_tab_->Send(Message("calls", Json::array({CallJson(name, args)})));
}

void ServedModule::OnTerminalCommand() {
  answers_until_ = (std::chrono::steady_clock::now() + kAnswerWindow).time_since_epoch().count();
}

void ServedModule::OnLineReceived(std::string_view line, const DeviceState&) {
  if (std::chrono::steady_clock::now().time_since_epoch().count() > answers_until_) return;
  if (StatusReplyOf(line)) return;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  boost::asio::post(io_, [this, alive = alive_, text = std::string(line)] {
    if (*alive) ShowAnswer(text);
  });
}

void ServedModule::ShowAnswer(const std::string& line) {
  std::string message = Message("answer", Cp1251ToUtf8(line));
  for (TabLink* tab : tabs_) {
    // The terminal's answers may hold what a viewer must not see.
    if (tab->on_main_page && !tab->viewer) tab->Send(message);
  }
}

void ServedModule::Pages::OnConnected() {
  if (served_.let_go_) {
    // Every tab had gone while the connect was under way: the module is let go at once.
    session().Disconnect();
    served_.CheckOver();
    return;
  }
  served_.phase_ = SessionPhase::kUp;
  served_.end_reason_.reset();
  SessionPages::OnConnected();
  if (served_.on_phase_) served_.on_phase_();
}

void ServedModule::Pages::OnConnectFailed() {
  served_.phase_ = SessionPhase::kConnectFailed;
  served_.end_reason_.reset();
  // A main page that stayed through the server's restart shows its module lost, under the cover
  // with its way back, and then why, as after the cover's own reconnect.
  for (TabLink* tab : served_.tabs_) {
    if (!tab->resuming) continue;
    tab->resuming = false;
    served_.SendCalls(*tab, {LostModuleCover()});
  }
  SessionPages::OnConnectFailed();
  served_.CheckOver();
  if (served_.on_phase_) served_.on_phase_();
}

void ServedModule::Pages::OnEnded(EndReason reason) {
  served_.phase_ = SessionPhase::kEnded;
  served_.end_reason_ = reason;
  SessionPages::OnEnded(reason);
  served_.CheckOver();
  if (served_.on_phase_) served_.on_phase_();
}

void ServedModule::Pages::OnReading(const DeviceState& reading) {
  SessionPages::OnReading(reading);
  if (served_.on_reading_) served_.on_reading_(reading);
}

void ServedModule::Pages::OnBatchDone(size_t sent, size_t total,
                                      const std::optional<RefusedLine>& refused) {
  SessionPages::OnBatchDone(sent, total, refused);
  if (served_.end_after_batch_ && served_.tabs_.empty()) served_.End();
}

}  // namespace tavro::web
