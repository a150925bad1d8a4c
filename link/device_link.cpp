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
// How much one turn of the poller takes from one connection before the others get theirs, in
// receive blocks.
constexpr int kBlocksPerTurn = 32;
using Event = platform::Poller::Event;
using Interest = platform::Poller::Interest;
}  // namespace

// What receiving one session needs besides the record: the parser and the masker follow its
// stream from the first byte.
struct DeviceLink::Receiver {
  uint64_t session = 0;
  ReplyParser parser;
  LogMasker masker;
  ModuleSocket::Held held;  // the poller's: the connection it watches
};

// A connect through the poller, from its place in the queue to its end.
struct DeviceLink::ConnectAttempt {
  enum class Phase { kWaiting, kConnecting, kOver };
  Phase phase = Phase::kWaiting;  // guarded by the link's lock, as the three below
  std::shared_ptr<LinkPoller::Ticket> ticket;
  ModuleSocket::Held held;
  platform::Poller::WatchId watch = 0;
};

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

DeviceLink::DeviceLink(NoticeSink& owner, LinkPoller* poller) : owner_(owner), poller_(poller) {}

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
  if (!ParseModuleAddress(address)) {
    // Cutting or bending the address would connect somewhere the user did not ask for.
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
  // The poller connects to an address as it is written; a name to look up, which may take its
  // time, goes to a worker of its own.
  std::string host;
  int port = kModulePort;
  if (poller_ != nullptr && SplitModuleAddress(address, host, port)) {
    if (std::optional<platform::Endpoint> peer =
            platform::Endpoint::FromDotted(host, static_cast<uint16_t>(port))) {
      StartPolledConnect(*peer);
      return ConnectStart::kStarted;
    }
  }
  workers_.Start([this, copy = connect_address_] { ConnectWorker(copy); });
  return ConnectStart::kStarted;
}

// "host" or "host:port"; the module's own port unless another is named (1 to 65535).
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
  if (poller_ != nullptr) {
    WatchSession(session);
  } else {
    workers_.Start([this, session] { ReceiveThread(session); });
  }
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
  platform::Poller::WatchId receive_watch;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (only_session && (*only_session != session_ || !link_up_)) return false;
    was_up = link_up_;
    link_up_ = false;
    receive_watch = std::exchange(receive_watch_, 0);
    ended_.notify_all();
  }
  if (was_up) NotifyObservers([&](LinkObserver& o) { o.OnSessionEnded(reason); });
  if (farewell) farewell();
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    module_socket_.Close();
  }
  if (poller_ != nullptr) {
    // No byte of the ended session is taken after this (on the poller's own thread, inside the
    // watch's handler, none after the handler returns).
    if (receive_watch != 0) poller_->poller().Remove(receive_watch);
    StopPolledConnect(reason != EndReason::kProgramExit);
  }
  switch (reason) {
    case EndReason::kUser:
      WithRecord([](DeviceState& state) { state.Clear(); });
      connect_address_.clear();
      CloseDebugLog();
      break;
    case EndReason::kModuleClosed:
      // Without this the owner would never hear that the module is gone.
      TellOwner(OwnerNotice::kLinkLost);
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
    // another copy of the program. Its owner's alone from the start: whatever the module says
    // lands there.
    std::FILE* file = nullptr;
    const platform::NewFile created =
        platform::CreateNewFile(log_folder_ / name, &file, platform::FileAccess::kOwnerOnly);
    if (created == platform::NewFile::kExists) continue;
    if (created == platform::NewFile::kFailed) return "Can't create DBG fileA!";
    std::lock_guard<std::mutex> guard(state_lock_);
    // A session lost to the module keeps its log open (its end is still being written); a new
    // session on the same link, such as the cover's reconnect, closes it before starting its own.
    if (debug_log_ != nullptr) std::fclose(debug_log_);
    debug_log_ = file;
    debug_log_written_ = 0;
    debug_log_full_ = false;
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

void DeviceLink::WriteDebugLog(const char* bytes, size_t size) {
  if (debug_log_full_) return;
  const size_t room = debug_log_cap_ - debug_log_written_;
  std::fwrite(bytes, 1, std::min(size, room), debug_log_);
  debug_log_written_ += std::min(size, room);
  if (size <= room) return;
  const std::string line = "\r\n[the log stopped at its cap of " + std::to_string(debug_log_cap_) +
                           " bytes; the session goes on]\r\n";
  std::fwrite(line.data(), 1, line.size(), debug_log_);
  std::fflush(debug_log_);
  debug_log_full_ = true;
}

void DeviceLink::FlushDebugLog() {
  std::lock_guard<std::mutex> guard(state_lock_);
  if (debug_log_ != nullptr) std::fflush(debug_log_);
}

void DeviceLink::TellOwner(OwnerNotice notice) {
  if (poller_ != nullptr) {
    owner_.NotifyWithoutWaiting(notice);
  } else {
    owner_.Notify(notice);
  }
}

bool DeviceLink::TakeReceived(Receiver& receiver, const char* block, size_t size) {
  char masked[kReceiveBlock];
  std::lock_guard<std::mutex> guard(state_lock_);
  if (session_ != receiver.session || !link_up_) return false;  // ended by someone else
  // The masker follows the stream even before the log is open, so that it knows where lines
  // begin when the log starts.
  receiver.masker.Mask(block, size, masked);
  if (debug_log_ != nullptr) WriteDebugLog(masked, size);
  ReceivedLines lines(*this);
  receiver.parser.Feed(block, size, state_, &lines, masked);
  return true;
}

void DeviceLink::ReceiveThread(uint64_t session) {
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (!link_up_ || session_ != session) return;
  }
  Receiver receiver;
  receiver.session = session;
  char block[kReceiveBlock];
  for (;;) {
    size_t got = module_socket_.Receive(block, sizeof(block));
    if (got == 0) {
      // The module closed the connection (or it failed); a session ended by someone else is
      // left alone.
      EndSession(EndReason::kModuleClosed, session, nullptr);
      return;
    }
    if (!TakeReceived(receiver, block, got)) return;
  }
}

void DeviceLink::WatchSession(uint64_t session) {
  auto receiver = std::make_shared<Receiver>();
  receiver->session = session;
  receiver->held = module_socket_.Hold();
  platform::Poller& poller = poller_->poller();
  platform::Poller::WatchId watch = 0;
  if (receiver->held) {
    watch = poller.Watch(ModuleSocket::NativeOf(receiver->held), Interest::kNothing,
                         [this, receiver](Event) { return OnInput(receiver); });
  }
  if (watch == 0) {
    // Gone before it could be watched: as a receive thread would find it, the module is gone.
    EndSession(EndReason::kModuleClosed, session, nullptr);
    return;
  }
  bool current;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    current = link_up_ && session_ == session;
    if (current) receive_watch_ = watch;
  }
  if (current) {
    poller.Change(watch, Interest::kInput);
  } else {
    poller.Remove(watch);  // ended meanwhile, before its end could see the watch
  }
}

bool DeviceLink::OnInput(const std::shared_ptr<Receiver>& receiver) {
  // One receive takes what a turn may take; it goes on to the parser block by block, as a
  // receive thread's reads would.
  char bytes[kReceiveBlock * kBlocksPerTurn];
  const long got = ModuleSocket::ReceiveWaiting(receiver->held, bytes, sizeof(bytes));
  if (got == platform::Socket::kNothingWaiting) return true;
  if (got <= 0) {
    EndSession(EndReason::kModuleClosed, receiver->session, nullptr);
    return false;
  }
  for (long taken = 0; taken < got; taken += static_cast<long>(kReceiveBlock)) {
    const size_t size = std::min<size_t>(kReceiveBlock, static_cast<size_t>(got - taken));
    if (!TakeReceived(*receiver, bytes + taken, size)) return false;
  }
  return true;  // more may be waiting: the next turn takes it, after the other connections
}

void DeviceLink::StartPolledConnect(const platform::Endpoint& peer) {
  auto attempt = std::make_shared<ConnectAttempt>();
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    attempt_ = attempt;
  }
  std::shared_ptr<LinkPoller::Ticket> ticket =
      poller_->Admit([this, attempt, peer](const std::shared_ptr<LinkPoller::Ticket>& admitted) {
        {
          std::lock_guard<std::mutex> guard(state_lock_);
          attempt->ticket = admitted;
        }
        BeginPolledConnect(attempt, peer);
      });
  std::lock_guard<std::mutex> guard(state_lock_);
  if (attempt->phase != ConnectAttempt::Phase::kOver) attempt->ticket = ticket;
}

void DeviceLink::BeginPolledConnect(const std::shared_ptr<ConnectAttempt>& attempt,
                                    const platform::Endpoint& peer) {
  ConnectFailure failure = ConnectFailure::kOther;
  ModuleSocket::Held held = module_socket_.StartConnect(peer, &failure);
  platform::Poller& poller = poller_->poller();
  platform::Poller::WatchId watch = 0;
  if (held) {
    watch = poller.Watch(ModuleSocket::NativeOf(held), Interest::kNothing,
                         [this, attempt](Event event) {
                           return OnConnectReady(attempt, event == Event::kTimedOut);
                         });
    if (watch == 0) {
      module_socket_.FinishConnect(held, /*timed_out=*/true, &failure);  // gives it up
      failure = ConnectFailure::kOther;
    }
  }
  if (watch == 0) {
    ConnectEnded(*attempt, false, failure);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    attempt->held = held;
    attempt->watch = watch;
    attempt->phase = ConnectAttempt::Phase::kConnecting;
  }
  poller.Change(
      watch, Interest::kConnected,
      platform::Poller::Clock::now() + std::chrono::milliseconds(ModuleSocket::kConnectTimeoutMs));
}

bool DeviceLink::OnConnectReady(const std::shared_ptr<ConnectAttempt>& attempt, bool timed_out) {
  ModuleSocket::Held held;
  platform::Poller::WatchId watch;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (attempt->phase != ConnectAttempt::Phase::kConnecting) return false;
    held = attempt->held;
    watch = attempt->watch;
  }
  ConnectFailure failure = ConnectFailure::kOther;
  const bool connected = module_socket_.FinishConnect(held, timed_out, &failure);
  // Out of the wait set before the owner hears of it: the session watches the socket anew.
  if (connected) poller_->poller().Change(watch, Interest::kNothing);
  ConnectEnded(*attempt, connected, failure);
  return false;
}

void DeviceLink::ConnectEnded(ConnectAttempt& attempt, bool connected, ConnectFailure failure) {
  std::shared_ptr<LinkPoller::Ticket> ticket;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (attempt.phase == ConnectAttempt::Phase::kOver) return;
    attempt.phase = ConnectAttempt::Phase::kOver;
    ticket = attempt.ticket;
    if (attempt_.get() == &attempt) attempt_.reset();
  }
  connect_failure_ = connected ? ConnectFailure::kNone : failure;
  connecting_ = false;
  if (ticket) ticket->Release();
  TellOwner(connected ? OwnerNotice::kConnected : OwnerNotice::kConnectFailed);
}

// A connect under way when the link ends: one still waiting for its turn is given up at once; one
// on the wire ends as a failure on the poller's thread (the socket has been shut down already;
// the deadline brought forward wakes a wait that the shutdown does not wake). At exit nothing is
// told, and no handler of it runs once this returns.
void DeviceLink::StopPolledConnect(bool tell_owner) {
  std::shared_ptr<ConnectAttempt> attempt;
  std::shared_ptr<LinkPoller::Ticket> ticket;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    attempt = attempt_;
    if (!attempt) return;
    ticket = attempt->ticket;
  }
  if (ticket) ticket->Release();  // a start running elsewhere has ended when this returns
  ConnectAttempt::Phase phase;
  platform::Poller::WatchId watch;
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    phase = attempt->phase;
    watch = attempt->watch;
  }
  if (phase == ConnectAttempt::Phase::kConnecting && tell_owner) {
    poller_->poller().Change(watch, Interest::kConnected, platform::Poller::Clock::now());
    return;
  }
  if (phase == ConnectAttempt::Phase::kConnecting) poller_->poller().Remove(watch);
  {
    std::lock_guard<std::mutex> guard(state_lock_);
    if (attempt->phase == ConnectAttempt::Phase::kOver) return;
    attempt->phase = ConnectAttempt::Phase::kOver;
    if (attempt_ == attempt) attempt_.reset();
  }
  connect_failure_ = ConnectFailure::kOther;
  connecting_ = false;
  if (tell_owner) TellOwner(OwnerNotice::kConnectFailed);
}

}  // namespace tavro
