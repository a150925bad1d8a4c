#include "web/served_modules.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "link/cp1251.h"
#include "page/viewer_rules.h"

namespace tavro::web {

namespace {

constexpr const char* kLoadConnectPage = R"({"load":"/"})";
constexpr const char* kLoadMainPage = R"({"load":"/main"})";
constexpr const char* kLoadFleetPage = R"({"load":"/fleet"})";
constexpr const char* kRefused =
    R"({"alert":"Refused: a viewer may look but not change anything.","refused":true})";
constexpr const char* kViewerRole = R"({"role":"viewer"})";
constexpr const char* kRawRefused =
    R"({"alert":"Refused: raw commands are not allowed for this module.","refused":true})";
constexpr const char* kOffline =
    R"({"alert":"The module is offline; the fleet keeps trying to reach it."})";
constexpr const char* kNotReachable =
    R"({"alert":"This server reaches only the modules it was started for (tavroctl serve --module ADDRESS); this address is not one of them."})";
constexpr const char* kStillConnecting =
    R"({"alert":"Still connecting: wait until this attempt succeeds or fails."})";
constexpr const char* kTooManySessions =
    R"({"alert":"This server has too many modules open; close one first."})";

// Tells a main page which module it shows (the address as the user wrote it).
std::string ModuleMessage(const std::string& address) {
  nlohmann::json message = {{"module", Cp1251ToUtf8(address)}};
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

ServedModules::ServedModules(boost::asio::io_context& io, std::filesystem::path log_folder)
    : io_(io), log_folder_(std::move(log_folder)) {}

ServedModules::~ServedModules() {
  sessions_.clear();
}

void ServedModules::OnHello(TabLink& link, const std::string& tab, bool main_page,
                            const std::string& module) {
  link.tab = tab;
  link.on_main_page = main_page;
  auto known = tab_sessions_.find(tab);
  if (!main_page) {
    // The tab is back at the connect page: whatever it showed before is no longer its own.
    if (known != tab_sessions_.end()) tab_sessions_.erase(known);
    return;
  }
  // The role first: the page hides what a viewer may not do before it shows any value.
  if (link.viewer) link.Send(kViewerRole);
  if (known != tab_sessions_.end() && known->second->Live()) {
    ShowOnMainPage(link, *known->second);
    return;
  }
  if (!module.empty() && Rejoin(link, module)) return;
  // A main page without a session of its tab (opened by hand, or a module it cannot reach).
  link.Send(fleet_ != nullptr ? kLoadFleetPage : kLoadConnectPage);
}

bool ServedModules::Rejoin(TabLink& link, const std::string& module) {
  if (fleet_ != nullptr) {
    ServedModule* kept = fleet_->SessionAt(module);
    if (kept == nullptr || kept->phase() != SessionPhase::kUp) return false;
    ShowOnMainPage(link, *kept);
    return true;
  }
  // The tab's server was restarted (or its session ended while it was away): the module it
  // showed, again. A live session of it is joined; otherwise one is opened, and the same
  // document is filled again once the module answers, or shows the module's cover.
  if (ServedModule* open = FindLive(ModuleKey(module))) {
    ShowOnMainPage(link, *open);
    return true;
  }
  link.resuming = true;
  Connect(link, module);
  return true;
}

void ServedModules::ShowOnMainPage(TabLink& link, ServedModule& session) {
  tab_sessions_[link.tab] = &session;
  link.Send(ModuleMessage(session.address()));
  session.Attach(link);
}

void ServedModules::OnFleetHello(TabLink& link) {
  link.fleet_page = true;
  if (fleet_ != nullptr) fleet_->Watch(link);
}

void ServedModules::OnFleetRelay(TabLink& link, std::string_view module, int relay, bool on) {
  if (fleet_ == nullptr || !link.fleet_page) return;
  if (link.viewer) {
    Refuse(link, kRefused);
    return;
  }
  fleet_->SetRelay(module, relay, on);
}

void ServedModules::OnFleetOpen(TabLink& link, std::string_view module) {
  if (fleet_ == nullptr || !link.fleet_page) return;
  ServedModule* session = fleet_->SessionNamed(module);
  if (session == nullptr) return;
  if (session->phase() != SessionPhase::kUp) {
    link.Send(kOffline);
    return;
  }
  tab_sessions_[link.tab] = session;
  link.Send(kLoadMainPage);
}

void ServedModules::ReachOnly(std::optional<std::vector<std::string>> addresses) {
  if (!addresses) {
    reachable_.reset();
    return;
  }
  reachable_.emplace();
  for (const std::string& address : *addresses) reachable_->insert(ModuleKey(address));
}

void ServedModules::Refuse(TabLink& link, const char* why) {
  link.Send(why);
  // A form that was applied has emptied itself to await fresh values: it is filled again.
  if (link.module != nullptr && link.on_main_page) link.module->ShowWhole(link);
}

void ServedModules::OnCommand(TabLink& link, const PageCommand& command) {
  if (link.fleet_page) return;
  const PageCommandKind kind = command.kind;
  if (link.viewer && MayChangeTheModule(kind)) {
    // Decided here, whatever the page shows or hides: nothing of it reaches the module.
    Refuse(link, kRefused);
    return;
  }
  if (kind == PageCommandKind::kRawLine && fleet_ != nullptr && link.module != nullptr &&
      !fleet_->TakesRawLines(*link.module)) {
    // As the bridge: only a module whose configuration allows raw lines gets them.
    Refuse(link, kRawRefused);
    return;
  }
  if (auto address = command.ConnectAddress()) {
    if (!link.on_main_page) Connect(link, *address);
    return;
  }
  if (link.module == nullptr) return;
  if (kind == PageCommandKind::kLeave && (link.module->Kept() || link.viewer)) {
    // The session is the fleet's, or other tabs' as much as this viewer's: only the tab leaves.
    link.module->Detach(link);
    tab_sessions_.erase(link.tab);
    link.Send(fleet_ != nullptr ? kLoadFleetPage : kLoadConnectPage);
    return;
  }
  link.module->Dispatch(link, command);
}

void ServedModules::Connect(TabLink& link, std::string_view address) {
  if (fleet_ == nullptr) {
    // Checked before anything is looked up or opened: no name is resolved, no port is knocked
    // on, unless the server was started for that module.
    if (reachable_ && !reachable_->contains(ModuleKey(address))) {
      link.Send(kNotReachable);
      return;
    }
    // One attempt at a time per tab: a tab cannot pile up connections that nobody shows.
    if (link.module != nullptr && link.module->phase() == SessionPhase::kConnecting &&
        link.module->Tabs() == 1) {
      link.Send(kStillConnecting);
      return;
    }
  }
  if (link.module != nullptr) link.module->Detach(link);
  if (fleet_ != nullptr) {
    // Only the fleet's modules, on the fleet's own sessions: no second connection to any.
    ServedModule* kept = fleet_->SessionAt(address);
    if (kept == nullptr) {
      link.Send(R"({"alert":"This server shows the modules of its fleet only."})");
      return;
    }
    if (kept->phase() != SessionPhase::kUp) {
      link.Send(kOffline);
      return;
    }
    kept->Attach(link);
    tab_sessions_[link.tab] = kept;
    link.Send(kLoadMainPage);
    return;
  }
  std::string key = ModuleKey(address);
  if (ServedModule* open = FindLive(key)) {
    // The module is open in another tab: this one joins its session.
    open->Attach(link);
    tab_sessions_[link.tab] = open;
    if (open->phase() == SessionPhase::kUp) link.Send(kLoadMainPage);
    return;
  }
  if (sessions_.size() >= kMostSessions) {
    link.Send(kTooManySessions);
    return;
  }
  auto made = std::make_unique<ServedModule>(io_, std::string(address), log_folder_,
                                             [this](ServedModule& over) { Drop(over); });
  ServedModule& session = *made;
  sessions_.push_back(std::move(made));
  session.Attach(link);
  tab_sessions_[link.tab] = &session;
  session.Connect();
}

void ServedModules::OnClosed(TabLink& link) {
  if (fleet_ != nullptr) fleet_->Unwatch(link);
  if (link.module != nullptr) link.module->Detach(link);
}

void ServedModules::EndAll() {
  if (fleet_ != nullptr) fleet_->EndAll();
  for (auto& session : sessions_) session->End();
}

ServedModule* ServedModules::FindLive(const std::string& key) {
  for (auto& session : sessions_) {
    if (session->Live() && ModuleKey(session->address()) == key) return session.get();
  }
  return nullptr;
}

void ServedModules::Drop(ServedModule& session) {
  std::erase_if(tab_sessions_, [&](const auto& entry) { return entry.second == &session; });
  std::erase_if(sessions_, [&](const auto& owned) { return owned.get() == &session; });
}

}  // namespace tavro::web
