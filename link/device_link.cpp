#include "link/device_link.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <utility>

#include "link/log_masker.h"
#include "link/module_command_line.h"
#include "link/reply_parser.h"
#include "platform/file_creation.h"
#include "platform/local_date.h"

namespace tavro {

namespace {
constexpr int kDebugLogNames = 1000;
constexpr size_t kReceiveBlock = 48;
constexpr size_t kAddressLimit = 32;  // with its NUL, as the connect page's field allows
}  // namespace

const char* EndReasonName(EndReason reason) {
  switch (reason) {
    case EndReason::kUser:
      return "user";
    case EndReason::kModuleClosed:
      return "module closed";
    case EndReason::kWatchdog:
      return "watchdog";
    case EndReason::kProgramExit:
      return "program exit";
  }
  return "unknown";
}

// Hands the receive thread's lines to the observers as the splitter cuts them.
class DeviceLink::ReceivedLines : public ReplyParser::LineSink {
 public:
  explicit ReceivedLines(DeviceLink& link) : link_(link) {}
  void OnLine(const char* line, size_t size, const DeviceState& state) override {
    link_.NotifyObservers(
        [&](LinkObserver& o) { o.OnLineReceived(std::string_view(line, size), state); });
  }
  void OnDropped(size_t size) override {
    link_.NotifyObservers([&](LinkObserver& o) { o.OnLineDropped(size); });
  }

 private:
  DeviceLink& link_;
};

DeviceLink::DeviceLink(NoticeSink& owner) : owner_(owner) {}

DeviceLink::~DeviceLink() {
  Shutdown();
}

void DeviceLink::Initialize() {
  std::lock_guard<std::mutex> guard(state_lock_);
  link_up_ = false;
  state_.ClearEventTable();
}

template <typename Notify>
void DeviceLink::NotifyObservers(Notify notify) {
  std::lock_guard<std::mutex> guard(observer_lock_);
  for (LinkObserver* observer : observers_) notify(*observer);
}

void DeviceLink::AddObserver(LinkObserver* observer) {
  std::lock_guard<std::mutex> guard(observer_lock_);
  observers_.push_back(observer);
}

void DeviceLink::RemoveObserver(LinkObserver* observer) {
  std::lock_guard<std::mutex> guard(observer_lock_);
  std::erase(observers_, observer);
}

DeviceLink::ConnectStart DeviceLink::StartConnect(std::string_view address) {
  if (!IsLineField(address) || address.size() >= kAddressLimit) {
    // Cutting the address would connect somewhere the user did not ask for.
    connect_failure_ = ConnectFailure::kBadAddress;
    return ConnectStart::kRefused;
  }
  bool busy;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    busy = link_up_ || module_socket_.IsOpen();
  }
  if (busy || connecting_.exchange(true)) return ConnectStart::kBusy;
  connect_address_.assign(address);
  workers_.Start([this, copy = connect_address_] { ConnectWorker(copy); });
  return ConnectStart::kStarted;
}

// "host" or "host:port"; the module's own port unless another is named (1 to 65535).
bool SplitModuleAddress(std::string_view address, std::string& host, int& port) {
  size_t colon = address.rfind(':');
  host = std::string(address.substr(0, colon));
  port = kModulePort;
  if (colon == std::string_view::npos) return !host.empty();
  std::string_view digits = address.substr(colon + 1);
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 1 ||
      value > 65535 || host.empty()) {
    return false;
  }
  port = value;
  return true;
}

void DeviceLink::ConnectWorker(std::string address) {
  std::string host;
  int port = kModulePort;
  ConnectFailure failure = ConnectFailure::kBadAddress;
  bool connected =
      SplitModuleAddress(address, host, port) &&
      module_socket_.Connect(host.c_str(), ModuleSocket::kConnectTimeoutMs, port, &failure);
  connect_failure_ = connected ? ConnectFailure::kNone : failure;
  connecting_ = false;
  owner_.Notify(connected ? OwnerNotice::kConnected : OwnerNotice::kConnectFailed);
}

std::optional<std::string> DeviceLink::OpenSession() {
  const std::string address = std::exchange(connect_address_, {});
  uint64_t session;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    link_up_ = true;
    state_.Clear();
    session = ++session_;
  }
  NotifyObservers([&](LinkObserver& o) { o.OnSessionStarted(address); });
  // The log is opened before the receiver starts, so that it holds every byte of the session.
  std::optional<std::string> log_problem = OpenDebugLog();
  workers_.Start([this, session] { ReceiveThread(session); });
  return log_problem;
}

bool DeviceLink::Send(std::string_view line) {
  if (line.empty() || !IsUp()) return false;
  std::string text(line);
  if (module_socket_.Send(text.c_str()) == 0) return false;
  MaskCommandLine(text);
  NotifyObservers([&](LinkObserver& o) { o.OnLineSent(text); });
  return true;
}

bool DeviceLink::SendCommand(std::string_view head, std::string_view fields) {
  // A line that cannot be built whole comes back empty, and Send sends no empty line.
  return Send(ComposeModuleLine(head, fields));
}

bool DeviceLink::IsUp() const {
  std::lock_guard<std::mutex> guard(state_lock_);
  return link_up_;
}

uint64_t DeviceLink::Session() const {
  std::lock_guard<std::mutex> guard(state_lock_);
  return session_;
}

bool DeviceLink::DebugLogOpen() const {
  std::lock_guard<std::mutex> guard(state_lock_);
  return debug_log_ != nullptr;
}

std::optional<TickSnapshot> DeviceLink::TakeTickSnapshot() {
  std::lock_guard<std::mutex> guard(state_lock_);
  if (!link_up_) return std::nullopt;
  TickSnapshot snapshot{session_, state_};
  state_.ClearTickMarks();
  return snapshot;
}

bool DeviceLink::PauseWhileUp(uint64_t session, std::chrono::milliseconds length) {
  auto deadline = std::chrono::steady_clock::now() + length;
  std::unique_lock<std::mutex> guard(state_lock_);
  auto running = [&] { return link_up_ && session_ == session; };
  ended_.wait_until(guard, deadline, [&] { return !running(); });
  return running();
}

bool DeviceLink::End(EndReason reason, const std::function<void()>& farewell) {
  return EndSession(reason, std::nullopt, farewell);
}

bool DeviceLink::EndSession(EndReason reason, std::optional<uint64_t> only_session,
                            const std::function<void()>& farewell) {
  bool was_up;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (only_session && (*only_session != session_ || !link_up_)) return false;
    was_up = link_up_;
    link_up_ = false;
    ended_.notify_all();
  }
  if (was_up) NotifyObservers([&](LinkObserver& o) { o.OnSessionEnded(reason); });
  if (farewell) farewell();
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    module_socket_.Close();
  }
  switch (reason) {
    case EndReason::kUser:
      WithRecord([](DeviceState& state) { state.Clear(); });
      connect_address_.clear();
      CloseDebugLog();
      break;
    case EndReason::kModuleClosed:
      // Without this the owner would never hear that the module is gone.
      owner_.Notify(OwnerNotice::kLinkLost);
      break;
    case EndReason::kWatchdog:
      break;
    case EndReason::kProgramExit:
      CloseDebugLog();
      break;
  }
  return was_up;
}

void DeviceLink::Shutdown() {
  End(EndReason::kProgramExit);
  workers_.JoinAll();
  CloseDebugLog();
}

std::optional<std::string> DeviceLink::OpenDebugLog() {
  if (log_folder_.empty()) return std::nullopt;  // a client without a window may keep no log
  const platform::LocalDate date = platform::LocalDate::Of(std::time(nullptr));
  for (int index = 0; index < kDebugLogNames; ++index) {
    char name[64];
    std::snprintf(name, sizeof(name), "tavro_dbg_%d.%d.%d_%d.log", date.year, date.month, date.day,
                  index);
    // Exclusive create: an existing log is never overwritten, even one made a moment ago by
    // another copy of the program.
    std::FILE* file = nullptr;
    const platform::NewFile created = platform::CreateNewFile(log_folder_ / name, &file);
    if (created == platform::NewFile::kExists) continue;
    if (created == platform::NewFile::kFailed) return "Can't create DBG fileA!";
    std::lock_guard<std::mutex> guard(state_lock_);
    // A session lost to the module keeps its log open (its end is still being written); a new
    // session on the same link, such as the cover's reconnect, closes it before starting its own.
    if (debug_log_ != nullptr) std::fclose(debug_log_);
    debug_log_ = file;
    return std::nullopt;
  }
  return "Can't create DBG fileB!";
}

void DeviceLink::CloseDebugLog() {
  std::lock_guard<std::mutex> guard(state_lock_);
  if (debug_log_ != nullptr) {
    std::fclose(debug_log_);
    debug_log_ = nullptr;
  }
}

void DeviceLink::FlushDebugLog() {
  std::lock_guard<std::mutex> guard(state_lock_);
  if (debug_log_ != nullptr) std::fflush(debug_log_);
}

void DeviceLink::ReceiveThread(uint64_t session) {
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (!link_up_ || session_ != session) return;
  }
  ReplyParser parser;
  LogMasker masker;
  ReceivedLines lines(*this);
  char block[kReceiveBlock];
  char masked[kReceiveBlock];
  for (;;) {
    size_t got = module_socket_.Receive(block, sizeof(block));
    if (got == 0) {
      // The module closed the connection (or it failed); a session ended by someone else is
      // left alone.
      EndSession(EndReason::kModuleClosed, session, nullptr);
      return;
    }
    std::lock_guard<std::mutex> guard(state_lock_);
    if (session_ != session || !link_up_) return;  // ended by someone else
    // The masker follows the stream even before the log is open, so that it knows where lines
    // begin when the log starts.
    masker.Mask(block, got, masked);
    if (debug_log_ != nullptr) std::fwrite(masked, 1, got, debug_log_);
    parser.Feed(block, got, state_, &lines, masked);
  }
}

}  // namespace tavro
