#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/socket.h"

namespace tavro::platform {

// Many sockets watched by one thread of its own: epoll on Linux, WSAPoll on Windows. Each watch
// names a socket, what to wait for and a handler that runs on the poller's thread when that
// comes, or when the watch's deadline passes first. Level-triggered: a handler that leaves input
// unread is called again.
//
// Handlers run one at a time and must not wait for long: every other socket waits meanwhile. A
// handler returns whether its watch goes on; it may add, change and remove watches, its own
// included.
//
// The poller never closes a socket. Whoever watches a socket keeps it open until the watch is
// removed (a handler that owns its socket does this by itself), so the number is never handed out
// again while it is watched.
class Poller {
 public:
  enum class Interest {
    kNothing,    // watched for nothing for now (out of the wait set; only a deadline can fire)
    kInput,      // input, the end of the stream, or a failure
    kConnected,  // a non-blocking connect has finished, either way
  };
  enum class Event { kReady, kTimedOut };
  using Handler = std::function<bool(Event)>;
  using WatchId = std::uint64_t;
  using Clock = std::chrono::steady_clock;
  using Deadline = std::optional<Clock::time_point>;

  // Starts the thread; valid() says whether the system gave what it needs.
  Poller();
  // Stops and joins the thread; handlers of watches left are destroyed without running.
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  bool valid() const;

  // Any thread. 0 when the system refuses to watch the socket.
  WatchId Watch(NativeSocket socket, Interest interest, Handler handler, Deadline deadline = {});
  // Any thread: what the watch waits for, and its deadline (none clears it). False for a watch
  // that is gone.
  bool Change(WatchId id, Interest interest, Deadline deadline = {});
  // Any thread: the handler does not start again after this returns. Elsewhere than on the
  // poller's thread a run of it under way has also ended, and the handler is destroyed; on the
  // poller's thread, inside the watch's own handler, that comes when the handler returns. An
  // unknown id (one already gone) is let be.
  void Remove(WatchId id);

  bool InPollerThread() const;
  std::size_t Watches() const;

 private:
  struct State;
  void Run();
  std::unique_ptr<State> state_;
};

}  // namespace tavro::platform
