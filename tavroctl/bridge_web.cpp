#include "tavroctl/bridge_web.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "mqtt/broker_credentials.h"
#include "tavroctl/users_file_watch.h"
#include "web/fleet.h"
#include "web/page_server.h"
#include "web/served_modules.h"

namespace tavro::ctl {

namespace {

constexpr size_t kLargestUsersFile = 256 * 1024;
// Far above any PEM key (an RSA key of 16384 bits takes about 13 KiB).
constexpr size_t kLargestKeyFile = 64 * 1024;

// Carries a fleet session's changes of phase (server thread) to the bridge's module, while it
// has one.
class PhaseRelay {
 public:
  void Attach(BridgedModule::Events* events) {
    std::lock_guard<std::mutex> guard(lock_);
    events_ = events;
  }

  void Tell(const web::ServedModule& session) {
    std::lock_guard<std::mutex> guard(lock_);
    if (events_ == nullptr) return;
    switch (session.phase()) {
      case SessionPhase::kUp:
      case SessionPhase::kConnectFailed:
        return events_->OnPhase({session.phase()});
      case SessionPhase::kEnded:
        // Let go before it came up, or a page's disconnect, reset or defaults: ended from
        // elsewhere, and the bridge brings the module back.
        return events_->OnPhase(
            {SessionPhase::kEnded, session.end_reason().value_or(EndReason::kUser)});
      case SessionPhase::kIdle:
      case SessionPhase::kConnecting:
        return;
    }
  }

 private:
  std::mutex lock_;
  BridgedModule::Events* events_ = nullptr;
};

// One of the fleet's sessions, as the bridge drives it.
class FleetModule : public BridgedModule {
 public:
  FleetModule(boost::asio::io_context& io, web::ServedModule& served,
              std::shared_ptr<PhaseRelay> relay, Events& events)
      : io_(io), served_(served), session_(served.session()), relay_(std::move(relay)) {
    relay_->Attach(&events);
  }

  // The session stays the fleet's: the bridge has taken its observers off before this.
  ~FleetModule() override { relay_->Attach(nullptr); }

  void Reconnect() override {
    // A tab's own reconnect (the main page's cover) may have come first.
    boost::asio::post(io_, [&served = served_] {
      if (!served.Live()) served.Connect();
    });
  }
  bool IsUp() const override { return session_.IsUp(); }
  bool SendLine(std::string_view line) override { return session_.SendLine(line); }
  void AddLineObserver(ModuleNews* observer) override { session_.AddLineObserver(observer); }
  void RemoveLineObserver(ModuleNews* observer) override { session_.RemoveLineObserver(observer); }
  std::shared_ptr<ConfigRecorder> recorder() const override { return served_.recorder(); }

 private:
  boost::asio::io_context& io_;
  web::ServedModule& served_;
  Session& session_;
  std::shared_ptr<PhaseRelay> relay_;
};

class BridgeWeb : public BridgeFront {
 public:
  BridgeWeb(const BridgeConfig& config, web::ListenAddress listen, std::optional<web::Users> users)
      : users_(std::move(users)), work_(io_.get_executor()) {
    std::vector<web::FleetMember> members;
    for (const ModuleEntry& module : config.modules) {
      members.push_back({module.name, module.address, module.raw_commands});
      relays_.push_back(std::make_shared<PhaseRelay>());
    }
    // No retry waits of the fleet's own: the bridge tries lost modules again.
    fleet_ =
        std::make_unique<web::Fleet>(io_, std::move(members), std::filesystem::path(), nullptr);
    fleet_->SetPhaseWatcher(
        [this](size_t index, const web::ServedModule& session) { relays_[index]->Tell(session); });
    sessions_ = std::make_unique<web::ServedModules>(io_, std::filesystem::path());
    sessions_->SetFleet(fleet_.get());
    web::WebAccess access;
    access.certificate_file = config.web.certificate_file;
    access.key_file = config.web.key_file;
    if (users_) access.users = std::make_shared<const web::Users>(std::move(*users_));
    access.home = web::Fleet::kHome;
    server_ = std::make_unique<web::PageServer>(io_, std::move(listen), *sessions_, access);
    if (access.users) {
      users_watch_.emplace(io_, config.web.users_file, *server_, [](const std::string& line) {
        std::fprintf(stderr, "tavroctl bridge: %s\n", line.c_str());
      });
    }
  }

  ~BridgeWeb() override { Stop(); }

  BridgedModuleMaker Modules() override {
    return [this](const ModuleEntry&, size_t index, BridgedModule::Events& events) {
      return std::make_unique<FleetModule>(io_, fleet_->SessionOf(index), relays_[index], events);
    };
  }

  bool Start(std::string* error) override {
    if (!server_->Start(error)) return false;
    if (users_watch_) users_watch_->Start();
    thread_ = std::thread([this] { io_.run(); });
    return true;
  }

  void Stop() override {
    if (!thread_.joinable()) return;
    boost::asio::post(io_, [this] {
      server_->Stop();
      if (users_watch_) users_watch_->Stop();
      // Each module's session ends as the user ends it; a batch stops after its line.
      sessions_->EndAll();
      work_.reset();
      io_.stop();
    });
    thread_.join();
  }

 private:
  boost::asio::io_context io_;
  std::optional<web::Users> users_;
  std::vector<std::shared_ptr<PhaseRelay>> relays_;
  std::unique_ptr<web::Fleet> fleet_;
  std::unique_ptr<web::ServedModules> sessions_;
  std::unique_ptr<web::PageServer> server_;
  std::optional<UsersFileWatch> users_watch_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace

std::optional<web::Users> ReadWebUsers(const std::string& path, std::string* error) {
  std::optional<web::Users> users;
  std::optional<std::string> text = ReadPrivateFile(path, "users file", kLargestUsersFile, error);
  if (text) users = web::Users::Parse(*text, path, error);
  if (users && users->Count() == 0) {
    *error = "the users file " + path + " names nobody: add one with tavroctl passwd";
    users.reset();
  }
  return users;
}

bool CheckWebKey(const std::string& path, std::string* error) {
  std::optional<std::string> text = ReadPrivateFile(path, "TLS key", kLargestKeyFile, error);
  if (!text) return false;
  // Only its permissions were wanted: OpenSSL reads the key itself.
  std::fill(text->begin(), text->end(), '\0');
  return true;
}

std::unique_ptr<BridgeFront> MakeBridgeWeb(const BridgeConfig& config,
                                           const std::string& config_path, std::string* error) {
  std::optional<web::ListenAddress> listen = web::ListenAddress::Parse(config.web.listen, error);
  if (!listen) {
    *error = config_path + ":" + std::to_string(config.web.line) + ": listen: " + *error;
    return nullptr;
  }
  std::optional<web::Users> users;
  if (!config.web.users_file.empty()) {
    users = ReadWebUsers(config.web.users_file, error);
    if (!users) return nullptr;
  }
  if (!config.web.key_file.empty() && !CheckWebKey(config.web.key_file, error)) return nullptr;
  return std::make_unique<BridgeWeb>(config, std::move(*listen), std::move(users));
}

}  // namespace tavro::ctl
