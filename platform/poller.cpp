/*
 * Runs one background thread that waits on many sockets and deadlines at once and calls each
 * watch's handler when its socket is ready or its time is up. Watch, Change and Remove edit the
 * shared State under its mutex and wake the thread where its current wait would be out of date.
 * Handlers run one at a time on that thread with the mutex released, so they may call back into
 * the poller. Linux keeps the wait set in epoll; Windows rebuilds an array for WSAPoll on each
 * round.
 */
#include "platform/poller.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/socket_library.h"

namespace tavro::platform {

namespace {

// How long one wait may be at most when no deadline is nearer; it only bounds the wait, since
// every change that matters wakes the thread.
constexpr std::chrono::milliseconds kLongestWait{60000};

}  // namespace

// The deadlines set holds one {time, id} pair for each watch whose deadline is set, so its first
// element is the nearest; the two must change together. Ids come from counting up and start at 1,
// which leaves 0 free to mean the wake-up channel, no handler running, or a failed Watch.
struct Poller::State {
  struct Watch {
    NativeSocket socket;
    Interest interest = Interest::kNothing;
    Deadline deadline;
    std::shared_ptr<Handler> handler;
    bool removed = false;  // removed by its own handler: erased once that returns
  };

  mutable std::mutex lock;
  std::condition_variable run_ended;
  std::unordered_map<WatchId, Watch> watches;                 // guarded
  std::set<std::pair<Clock::time_point, WatchId>> deadlines;  // guarded
  WatchId next_id = 0;                                        // guarded
  WatchId running = 0;                                        // guarded; the handler under way
  bool stop = false;                                          // guarded
  std::thread thread;
  std::thread::id thread_id;
  bool valid = false;

#ifdef _WIN32
  SocketLibrary library;
  SOCKET wake_socket = INVALID_SOCKET;  // a datagram socket connected to itself
#else
  int epoll = -1;
  int wake_event = -1;
#endif

  // Puts the socket into the system's wait set, or takes it out, as its interest says.
  bool Register(WatchId id, NativeSocket socket, Interest before, Interest after);
  void Wake();
  void DrainWake();

  // Unregisters and forgets the watch; its handler is handed back, to be destroyed unlocked.
  std::shared_ptr<Handler> EraseLocked(std::unordered_map<WatchId, Watch>::iterator it) {
    // Call with the mutex held. The pair is found by the watch's stored deadline, so it has to go
    // before the watch does. Destroying a handler may run the destructors of what it captured, and
    // one that called the poller under this non-recursive mutex would deadlock.
    if (it->second.deadline) deadlines.erase({*it->second.deadline, it->first});
    Register(it->first, it->second.socket, it->second.interest, Interest::kNothing);
    std::shared_ptr<Handler> handler = std::move(it->second.handler);
    watches.erase(it);
    return handler;
  }

  void SetDeadlineLocked(WatchId id, Watch& watch, Deadline deadline) {
    // The old pair is taken out first, or it would later fire for a deadline no longer set.
    if (watch.deadline) deadlines.erase({*watch.deadline, id});
    watch.deadline = deadline;
    if (deadline) deadlines.emplace(*deadline, id);
  }

  int MillisecondsToWait() const {
    if (deadlines.empty()) return static_cast<int>(kLongestWait.count());
    // Rounded up: with 0.4 ms left the wait is 1 ms, where 0 would make the loop spin until the
    // deadline. One already past gives a negative count, clamped to 0.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadlines.begin()->first - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, kLongestWait.count()));
  }

  void RunHandler(WatchId id, Event event) {
    std::shared_ptr<Handler> handler;
    {
      std::lock_guard<std::mutex> guard(lock);
      auto it = watches.find(id);
      // A watch removed meanwhile, or one told to wait for nothing after the system had already
      // reported it, is left alone.
      if (it == watches.end()) return;
      if (event == Event::kReady && it->second.interest == Interest::kNothing) return;
      // From here until running is cleared, a Remove of this id on another thread waits. The
      // copied shared_ptr keeps the handler alive while it runs unlocked.
      running = id;
      handler = it->second.handler;
    }
    const bool keep = (*handler)(event);
    // Let go before the run is seen as over: a Remove waiting on another thread then destroys
    // the last hold of the handler, and with it whatever the handler keeps.
    handler.reset();
    std::shared_ptr<Handler> dropped;
    {
      std::lock_guard<std::mutex> guard(lock);
      running = 0;
      auto it = watches.find(id);
      // The watch ends when its handler returns false or has removed it itself. The id is looked
      // up again because the map may have changed during the call; dropped outlives the guard, so
      // the handler is destroyed unlocked.
      if (it != watches.end() && (!keep || it->second.removed)) dropped = EraseLocked(it);
    }
    run_ended.notify_all();
  }

  void RunExpired() {
    std::vector<WatchId> expired;
    {
      std::lock_guard<std::mutex> guard(lock);
      const Clock::time_point now = Clock::now();
      // Due ids are collected first, since handlers run unlocked and may change the set. Each
      // deadline is cleared as it is taken, so it fires once and the handler must set a new one to
      // be called again. RunHandler skips an id that an earlier handler removed.
      while (!deadlines.empty() && deadlines.begin()->first <= now) {
        const WatchId id = deadlines.begin()->second;
        deadlines.erase(deadlines.begin());
        watches.at(id).deadline.reset();
        expired.push_back(id);
      }
    }
    for (WatchId id : expired) RunHandler(id, Event::kTimedOut);
  }

  bool Stopping() {
    std::lock_guard<std::mutex> guard(lock);
    return stop;
  }
};

#ifdef _WIN32

bool Poller::State::Register(WatchId, NativeSocket, Interest, Interest) {
  // The wait set is built anew for every wait; a change only has to wake the thread.
  Wake();
  return true;
}

void Poller::State::Wake() {
  const char byte = 1;
  // The socket is connected to itself, so the byte lands in its own queue and ends WSAPoll.
  send(wake_socket, &byte, 1, 0);
}

void Poller::State::DrainWake() {
  char bytes[64];
  u_long waiting = 0;
  // Several wakes may have queued up; all are read, or the next wait would return at once for
  // nothing.
  while (ioctlsocket(wake_socket, FIONREAD, &waiting) == 0 && waiting > 0) {
    if (recv(wake_socket, bytes, sizeof bytes, 0) <= 0) break;
  }
}

Poller::Poller() : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (!s.library.started()) return;
  s.wake_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s.wake_socket == INVALID_SOCKET) return;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  u_long non_blocking = 1;
  // Binding to port 0 lets the system choose a port, getsockname reads it back, and connect points
  // the socket at it. If any step fails, valid stays false, no thread starts and Watch returns 0.
  if (bind(s.wake_socket, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      getsockname(s.wake_socket, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
      connect(s.wake_socket, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      ioctlsocket(s.wake_socket, FIONBIO, &non_blocking) != 0) {
    closesocket(s.wake_socket);
    s.wake_socket = INVALID_SOCKET;
    return;
  }
  s.valid = true;
  s.thread = std::thread([this] { Run(); });
  s.thread_id = s.thread.get_id();
}

void Poller::Run() {
  State& s = *state_;
  std::vector<WSAPOLLFD> waiting;
  std::vector<WatchId> ids;
  while (!s.Stopping()) {
    // Entry 0 is the wake socket; ids gets a matching 0 so that both arrays share their indexes.
    waiting.assign(1, WSAPOLLFD{s.wake_socket, POLLRDNORM, 0});
    ids.assign(1, 0);
    int timeout;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      for (const auto& [id, watch] : s.watches) {
        // A watch for nothing is left out of the sockets, but its deadline still counts in the
        // timeout below.
        if (watch.interest == Interest::kNothing) continue;
        const SHORT events = watch.interest == Interest::kInput ? POLLRDNORM : POLLWRNORM;
        waiting.push_back(WSAPOLLFD{static_cast<SOCKET>(watch.socket), events, 0});
        ids.push_back(id);
      }
      timeout = s.MillisecondsToWait();
    }
    const int ready = WSAPoll(waiting.data(), static_cast<ULONG>(waiting.size()), timeout);
    if (ready > 0) {
      if (waiting[0].revents != 0) s.DrainWake();
      for (std::size_t i = 1; i < waiting.size(); ++i) {
        // Errors and hang-ups set revents too, so they reach the handler as kReady.
        if (waiting[i].revents != 0) s.RunHandler(ids[i], Event::kReady);
      }
    }
    s.RunExpired();
  }
}

#else

bool Poller::State::Register(WatchId id, NativeSocket socket, Interest before, Interest after) {
  auto events_of = [](Interest interest) -> uint32_t {
    // EPOLLRDHUP makes the peer's closing of its side count as input.
    return interest == Interest::kInput ? EPOLLIN | EPOLLRDHUP : EPOLLOUT;
  };
  epoll_event event{};
  event.data.u64 = id;
  event.events = events_of(after);
  // Out of the set while it waits for nothing: the system reports a hang-up or an error on every
  // socket in the set whatever it was asked for, and level-triggered that would never stop.
  if (before == Interest::kNothing && after == Interest::kNothing) return true;
  if (before == Interest::kNothing) return epoll_ctl(epoll, EPOLL_CTL_ADD, socket, &event) == 0;
  if (after == Interest::kNothing) return epoll_ctl(epoll, EPOLL_CTL_DEL, socket, &event) == 0;
  // epoll applies a change even to a wait under way, so unlike on Windows no wake is needed here.
  return epoll_ctl(epoll, EPOLL_CTL_MOD, socket, &event) == 0;
}

void Poller::State::Wake() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(wake_event, &one, sizeof one);
}

void Poller::State::DrainWake() {
  // One read returns the counter and resets it to zero, however many wakes were added.
  uint64_t count;
  [[maybe_unused]] ssize_t got = read(wake_event, &count, sizeof count);
}

Poller::Poller() : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.epoll = epoll_create1(EPOLL_CLOEXEC);
  s.wake_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Whichever of the two did open is closed by the destructor.
  if (s.epoll < 0 || s.wake_event < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = 0;  // no watch has id 0
  if (epoll_ctl(s.epoll, EPOLL_CTL_ADD, s.wake_event, &event) != 0) return;
  s.valid = true;
  s.thread = std::thread([this] { Run(); });
  s.thread_id = s.thread.get_id();
}

void Poller::Run() {
  State& s = *state_;
  constexpr int kEventsPerWait = 256;
  epoll_event events[kEventsPerWait];
  while (!s.Stopping()) {
    int timeout;
    {
      std::lock_guard<std::mutex> guard(s.lock);
      timeout = s.MillisecondsToWait();
    }
    // A failed or interrupted wait returns -1: the loop below is skipped and due deadlines still
    // run. Ready sockets beyond 256 are reported by the next wait, as the set is level-triggered.
    const int ready = epoll_wait(s.epoll, events, kEventsPerWait, timeout);
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.u64 == 0) {
        s.DrainWake();
      } else {
        s.RunHandler(events[i].data.u64, Event::kReady);
      }
    }
    s.RunExpired();
  }
}

#endif

// The thread is stopped and joined before anything is taken apart, and the descriptors are closed
// last because Register and Wake still use them. It must not run inside a handler: the thread
// cannot join itself.
Poller::~Poller() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.stop = true;
  }
  if (s.thread.joinable()) {
    s.Wake();
    s.thread.join();
  }
  // Handlers left go with their watches; the sockets stay open for their owners to close.
  std::unordered_map<WatchId, State::Watch> left;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto& [id, watch] : s.watches) {
      s.Register(id, watch.socket, watch.interest, Interest::kNothing);
    }
    // Swapped out so that the handlers are destroyed after the mutex is released.
    left.swap(s.watches);
  }
  left.clear();
#ifdef _WIN32
  if (s.wake_socket != INVALID_SOCKET) closesocket(s.wake_socket);
#else
  if (s.wake_event >= 0) close(s.wake_event);
  if (s.epoll >= 0) close(s.epoll);
#endif
}

bool Poller::valid() const {
  return state_->valid;
}

Poller::WatchId Poller::Watch(NativeSocket socket, Interest interest, Handler handler,
                              Deadline deadline) {
  State& s = *state_;
  if (!s.valid) return 0;
  std::lock_guard<std::mutex> guard(s.lock);
  const WatchId id = ++s.next_id;
  // The mutex is held from here until the watch is filled in, so an event that arrives at once
  // waits in RunHandler and finds it complete.
  if (!s.Register(id, socket, Interest::kNothing, interest)) return 0;
  State::Watch& watch = s.watches[id];
  watch.socket = socket;
  watch.interest = interest;
  watch.handler = std::make_shared<Handler>(std::move(handler));
  s.SetDeadlineLocked(id, watch, deadline);
  // The thread may be in a wait computed without this deadline; waking it makes it work out the
  // timeout again.
  if (deadline) s.Wake();
  return id;
}

// Replaces both settings: an empty deadline clears the old one. If the system refuses the new
// interest, the watch keeps its interest and deadline.
bool Poller::Change(WatchId id, Interest interest, Deadline deadline) {
  State& s = *state_;
  std::lock_guard<std::mutex> guard(s.lock);
  auto it = s.watches.find(id);
  if (it == s.watches.end() || it->second.removed) return false;
  State::Watch& watch = it->second;
  if (!s.Register(id, watch.socket, watch.interest, interest)) return false;
  watch.interest = interest;
  s.SetDeadlineLocked(id, watch, deadline);
  if (deadline) s.Wake();
  return true;
}

// Once this returns on another thread, the handler is neither running nor will run again. It may
// block until the handler ends, so the caller must not hold a lock that the handler needs.
void Poller::Remove(WatchId id) {
  State& s = *state_;
  std::shared_ptr<Handler> dropped;
  {
    std::unique_lock<std::mutex> guard(s.lock);
    if (std::this_thread::get_id() == s.thread_id) {
      auto it = s.watches.find(id);
      if (it == s.watches.end()) return;
      // Waiting for itself would never end, so a handler removing its own watch only marks it, and
      // RunHandler erases it afterwards.
      if (s.running == id) {
        it->second.removed = true;
        return;
      }
      dropped = s.EraseLocked(it);
    } else {
      // The wait releases the mutex, and the handler may end its own watch meanwhile, so the
      // lookup comes after it.
      s.run_ended.wait(guard, [&] { return s.running != id; });
      auto it = s.watches.find(id);
      if (it == s.watches.end()) return;
      dropped = s.EraseLocked(it);
    }
  }
}

bool Poller::InPollerThread() const {
  return std::this_thread::get_id() == state_->thread_id;
}

// A watch removed by its own handler still counts until that handler returns.
std::size_t Poller::Watches() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->watches.size();
}

}  // namespace tavro::platform
