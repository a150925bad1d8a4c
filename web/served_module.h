#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/config_recorder.h"
#include "config/snapshot_keeper.h"
#include "page/page_host.h"
#include "page/session_pages.h"
#include "session/module_news.h"
#include "session/owner_calls.h"
#include "session/session_owner.h"
#include "web/tab_link.h"

namespace tavro::web {

// One module session behind one or more browser tabs: the window's session (SessionPages, with
// its logs, watchdog and covers), owned by the server thread, its pages shown in every tab
// attached to it. Server thread only, except Notify.
class ServedModule : public SessionOwner, public PageHost, private ModuleNews {
 public:
  // `address` as the connect page sends it; `on_over` runs (posted) once the session has ended
  // and no tab shows it any more.
  // `poller`, when given (a fleet's sessions), carries the connect and receiving of the
  // session; it must outlive it.
  ServedModule(boost::asio::io_context& io, std::string address,
               const std::filesystem::path& log_folder, std::function<void(ServedModule&)> on_over,
               SessionPoller* poller = nullptr);
  ~ServedModule() override;
  ServedModule(const ServedModule&) = delete;
  ServedModule& operator=(const ServedModule&) = delete;

  const std::string& address() const { return address_; }
  SessionPhase phase() const { return phase_; }
  bool Live() const { return phase_ == SessionPhase::kConnecting || phase_ == SessionPhase::kUp; }
  // The connect failed or the session ended (or was let go before it came up).
  bool Over() const {
    return phase_ == SessionPhase::kConnectFailed || phase_ == SessionPhase::kEnded;
  }
  // Why the session is over: the end's reason, or none when its connect failed.
  std::optional<EndReason> end_reason() const { return end_reason_; }
  size_t Tabs() const { return tabs_.size(); }

  void Connect();
  // The session belongs to the fleet: it never ends for want of tabs and is never over; the
  // fleet hears each change of phase and each reading, and reconnects it itself. Its pages lead
  // back to `home` (the fleet page) instead of the connect page.
  void KeepForFleet(std::string home, std::function<void()> on_phase,
                    std::function<void(const DeviceState&)> on_reading);
  bool Kept() const { return kept_; }
  // Switches a relay as the main page's button does; false when the session is not up.
  bool SetRelay(int relay, bool on);
  void Attach(TabLink& tab);
  // The tab shows this session no more; when it was the last, the session ends after a short
  // grace (a tab that moves to another of its pages comes back within it).
  void Detach(TabLink& tab);
  // Everything the session knows of the module, to one tab's main page.
  void ShowWhole(TabLink& tab);
  // A page command from one of the tabs.
  void Dispatch(TabLink& tab, const PageCommand& command);
  // Ends the session now (the server stops): a batch under way is cancelled after its line.
  void End();

  // The module session itself, for another front end of the same process (the MQTT bridge):
  // its any-thread operations (sending a line, IsUp, line observers) and what it records.
  Session& session() { return pages_->session(); }
  std::shared_ptr<ConfigRecorder> recorder() const { return recorder_; }

  // SessionOwner
  void Notify(OwnerNotice notice) override;
  void NotifyWithoutWaiting(OwnerNotice notice) override;
  void StartTicks() override;
  void StopTicks() override;
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> task) override;

  // PageHost: every attached tab gets the calls, pages and boxes.
  void CallPageFunction(const std::string& name, const std::vector<std::string>& args) override;
  void CallPageFunctions(const std::vector<PageFunctionCall>& calls) override;
  void LoadPage(int number) override;
  void ShowMessageBox(const std::string& text, const std::string& caption, BoxIcon icon) override;
  void OnTerminalCommand() override;
  std::string TerminalLineWords(std::string_view line) override;
  // Only the tab whose command is being handled hears it.
  void CallAskingPage(const std::string& name, const std::vector<std::string>& args) override;

  // How long a session without a tab waits for one to come back.
  static constexpr std::chrono::milliseconds kGrace{5000};
  // After a command typed into the terminal, the lines the module sends that are not its periodic
  // status are shown under the terminal as its answer, for this long.
  static constexpr std::chrono::milliseconds kAnswerWindow{2000};

 private:
  // The page session, with the phase kept as its events arrive.
  class Pages : public SessionPages {
   public:
    Pages(ServedModule& served, SessionOwner& owner, PageHost& host, SessionPoller* poller)
        : SessionPages(owner, host, poller), served_(served) {}
    void OnConnected() override;
    void OnConnectFailed() override;
    void OnEnded(EndReason reason) override;
    void OnBatchDone(size_t sent, size_t total, const std::optional<RefusedLine>& refused) override;
    void OnReading(const DeviceState& reading) override;

   private:
    ServedModule& served_;
  };

  // ModuleNews, on the link's threads.
  void OnLineReceived(std::string_view line, const DeviceState& state) override;
  void ShowAnswer(const std::string& line);

  void SendCalls(TabLink& tab, const std::vector<PageFunctionCall>& calls);

  void Tick();
  void ArmTick(std::chrono::steady_clock::time_point due);
  void OnGraceOver();
  void CheckOver();

  boost::asio::io_context& io_;
  std::string address_;
  std::function<void(ServedModule&)> on_over_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  OwnerCalls owner_calls_;
  std::unique_ptr<Pages> pages_;
  // What the module reports of its settings, kept before every settings batch of a tab (the
  // forms, as in the window), for `tavroctl restore` and the window's undo.
  std::shared_ptr<ConfigRecorder> recorder_ = std::make_shared<ConfigRecorder>();
  std::unique_ptr<SnapshotKeeper> keeper_;
  std::vector<TabLink*> tabs_;
  TabLink* asking_tab_ = nullptr;  // while one of its commands is handled
  SessionPhase phase_ = SessionPhase::kIdle;
  std::optional<EndReason> end_reason_;
  std::atomic<std::chrono::steady_clock::rep> answers_until_{0};  // steady clock ticks
  bool end_after_batch_ = false;
  bool let_go_ = false;  // ended for want of tabs, or the server stops: no connect may follow
  bool over_told_ = false;
  bool kept_ = false;
  std::string home_ = "/";
  std::function<void()> on_phase_;
  std::function<void(const DeviceState&)> on_reading_;
  boost::asio::steady_timer tick_timer_;
  bool ticking_ = false;
  boost::asio::steady_timer grace_timer_;
};

}  // namespace tavro::web
