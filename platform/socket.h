#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/endpoint.h"
#include "platform/socket_library.h"

namespace tavro::platform {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

// One IPv4 stream socket, closed when the object goes. Everything the program does with
// sockets goes through here, so that the differences between systems live in one place:
// Windows Sockets must be started, sockets are closed with their own call, a thread waiting in
// a receive is woken differently, and writing to a closed connection must never raise SIGPIPE.
class Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A new socket that child processes do not inherit; an invalid one on failure.
  static Socket OpenStream();

  bool valid() const;
  NativeSocket native() const { return handle_; }

  // SO_REUSEADDR set to 1.
  bool SetReuseAddress();
  // Small writes leave at once.
  bool SetNoDelay();
  // A send that cannot go on for this long fails.
  bool SetSendTimeout(std::chrono::milliseconds limit);

  // Binds to `where` and listens.
  bool Listen(const Endpoint& where, int backlog);
  // The next connection from the queue; `peer` (if given) receives its address.
  Socket Accept(Endpoint* peer = nullptr);

  // Connects, blocking for as long as the system lets a connect run.
  bool Connect(const Endpoint& peer);
  // Connects, waiting at most `limit`; ShutDown() from another thread ends the wait at once.
  bool Connect(const Endpoint& peer, std::chrono::milliseconds limit);
  // Why the last timed Connect failed, as far as the system tells.
  enum class ConnectFailure { kNone, kRefused, kTimedOut, kUnreachable, kOther };
  ConnectFailure connect_failure() const { return connect_failure_; }

  // A connect for a poller: starts it without waiting. True when it is under way (or already
  // made); false, with connect_failure() set, when it failed at once.
  bool StartConnect(const Endpoint& peer);
  // Once the socket is reported writable (or its time is up): whether the connect begun by
  // StartConnect reached the peer. The socket waits in its calls again from here on.
  bool FinishConnect();

  // One send of the bytes; the count sent, or -1 on failure.
  long Send(const void* data, std::size_t size);
  // Waits for bytes: the count read, 0 at the end of the stream, -1 on failure.
  long Receive(void* buffer, std::size_t size);
  // What has arrived, without waiting: as Receive, or kNothingWaiting.
  long ReceiveWaiting(void* buffer, std::size_t size);
  static constexpr long kNothingWaiting = -2;

  // Ends the connection both ways. A thread waiting on the socket in Receive or Connect wakes
  // at once, and every later call on it fails; the handle stays valid until the object goes.
  void ShutDown();

  // Waits until one of `sockets` has input or its end, for at most `timeout_ms` (-1: no limit).
  // Sets `ready` for each; returns how many are ready, 0 when the time ran out or the wait was
  // interrupted, -1 on failure.
  static int WaitForInput(const NativeSocket* sockets, bool* ready, std::size_t count,
                          int timeout_ms);

  // The last socket error of this thread, in words.
  static std::string LastError();

 private:
  explicit Socket(NativeSocket handle, SocketLibrary library);
  bool WaitForConnect(std::chrono::milliseconds limit);
  void Close();

  NativeSocket handle_ = kNone;
  SocketLibrary library_;  // held while the handle is open
  std::atomic<bool> shut_down_{false};
  ConnectFailure connect_failure_ = ConnectFailure::kNone;

#ifdef _WIN32
  static constexpr NativeSocket kNone = ~NativeSocket{0};  // INVALID_SOCKET
#else
  static constexpr NativeSocket kNone = -1;
#endif
};

}  // namespace tavro::platform
