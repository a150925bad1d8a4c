#pragma once

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "page/page_command.h"
#include "web/fleet.h"
#include "web/served_module.h"
#include "web/tab_link.h"

namespace tavro::web {

// The browser server's sessions and the tabs that show them. A tab that connects to a module
// another tab already has open joins that session (one connection per module, every tab sees
// and drives the same session); a session ends when no tab has shown it for a short while.
// Server thread only.
class ServedModules {
 public:
  ServedModules(boost::asio::io_context& io, std::filesystem::path log_folder);
  ~ServedModules();
  ServedModules(const ServedModules&) = delete;
  ServedModules& operator=(const ServedModules&) = delete;

  // With a fleet, tabs open only the fleet's modules, on the fleet's sessions, and a tab that
  // leaves a module goes back to the fleet page.
  void SetFleet(Fleet* fleet) { fleet_ = fleet; }
  Fleet* fleet() const { return fleet_; }

  // Without a fleet, the modules the connect page may reach: only these addresses (however
  // written; a name is never resolved unless it is one of them), or any address at all when
  // nothing is given. Nothing else is ever connected to.
  void ReachOnly(std::optional<std::vector<std::string>> addresses);

  // Sessions open at once without a fleet: more are refused.
  static constexpr size_t kMostSessions = 64;

  // A tab's host script has said which tab and page it is; a main page also names the module
  // it showed (windows-1251 bytes, empty when it does not know), so that a tab whose server
  // was restarted finds that module's session again.
  void OnHello(TabLink& link, const std::string& tab, bool main_page,
               const std::string& module = {});
  // A fleet page has opened its socket.
  void OnFleetHello(TabLink& link);
  // A module's name clicked on the fleet page: the tab's next main page shows its session.
  void OnFleetOpen(TabLink& link, std::string_view module);
  // A relay switched on the fleet page; a viewer's is refused.
  void OnFleetRelay(TabLink& link, std::string_view module, int relay, bool on);
  // A page command of the tab's document, routed on its kind.
  void OnCommand(TabLink& link, const PageCommand& command);
  // The tab's document reported a call it could not make: it may not show what was sent.
  void OnCallsFailed(TabLink& link) { link.shown.Forget(); }
  void OnClosed(TabLink& link);
  // Ends every session as the user would (the server stops).
  void EndAll();

  size_t Count() const { return sessions_.size(); }

 private:
  // The tab's main page shows `session` from now on: told which module it is, then attached
  // (and so filled with everything the session knows).
  void ShowOnMainPage(TabLink& link, ServedModule& session);
  // A main page whose tab is not known here finds the session of the module it showed.
  bool Rejoin(TabLink& link, const std::string& module);
  ServedModule* FindLive(const std::string& address);
  void Connect(TabLink& link, std::string_view address);
  void Drop(ServedModule& session);
  // Tells the tab why its command was refused; a form that emptied itself is filled again.
  void Refuse(TabLink& link, const char* why);

  Fleet* fleet_ = nullptr;
  std::optional<std::set<std::string>> reachable_;  // module keys; nothing: any

  boost::asio::io_context& io_;
  std::filesystem::path log_folder_;
  std::vector<std::unique_ptr<ServedModule>> sessions_;
  // Tab id → the session its pages show, kept while the tab moves between its pages.
  std::map<std::string, ServedModule*> tab_sessions_;
};

}  // namespace tavro::web
