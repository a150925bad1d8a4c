/*
 * Wraps IPv4 TCP sockets for Winsock and POSIX, with the differences kept in small helpers and
 * #ifdef branches. A Socket owns one handle together with one start of the socket library, and
 * moves pass both on. Connects go three ways: blocking, timed through WaitForConnect, or split
 * into StartConnect and FinishConnect around a poller's wait. The last two make the socket
 * non-blocking for the connect and judge its end by ConnectSucceeded, then switch back, since
 * sends and receives count on a blocking socket. ShutDown sets a mark that the connect code reads,
 * and leaves the handle open for threads still using it.
 */
#include "platform/socket.h"

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace tavro::platform {

namespace {

#ifdef _WIN32
// How long a wait on Windows goes before it looks whether the socket has been shut down.
constexpr std::chrono::milliseconds kWaitSlice{50};
#endif

sockaddr_in ToAddress(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  // The four address bytes are copied as they stand, so Endpoint holds them in network order; only
  // the port needs swapping.
  std::memcpy(&address.sin_addr, endpoint.address.data(), 4);
  return address;
}

Endpoint FromAddress(const sockaddr_in& address) {
  Endpoint endpoint;
  std::memcpy(endpoint.address.data(), &address.sin_addr, 4);
  endpoint.port = ntohs(address.sin_port);
  return endpoint;
}

#ifdef _WIN32
SOCKET Raw(NativeSocket handle) {
  return static_cast<SOCKET>(handle);
}

bool SetBlocking(NativeSocket handle, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(Raw(handle), FIONBIO, &non_blocking) == 0;
}

// Must follow the failed connect directly: another socket call in between could replace the error
// it reads.
bool ConnectPending() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}
#else
int Raw(NativeSocket handle) {
  return handle;
}

bool SetBlocking(NativeSocket handle, bool blocking) {
  int flags = fcntl(handle, F_GETFL);
  if (flags < 0) return false;
  // F_SETFL replaces the whole set of status flags, so the ones read above are kept and only
  // O_NONBLOCK changes.
  flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  return fcntl(handle, F_SETFL, flags) == 0;
}

bool ConnectPending() {
  return errno == EINPROGRESS;
}
#endif

template <typename Value>
bool SetOption(NativeSocket handle, int level, int name, const Value& value) {
  // The system gets the size of Value, so callers must pass exactly the type the option expects:
  // an int for switches, a DWORD or timeval for the send timeout.
  return setsockopt(Raw(handle), level, name, reinterpret_cast<const char*>(&value),
                    sizeof value) == 0;
}

Socket::ConnectFailure FailureOf(int error) {
  switch (error) {
#ifdef _WIN32
    case WSAECONNREFUSED:
      return Socket::ConnectFailure::kRefused;
    case WSAETIMEDOUT:
      return Socket::ConnectFailure::kTimedOut;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
      return Socket::ConnectFailure::kUnreachable;
#else
    case ECONNREFUSED:
      return Socket::ConnectFailure::kRefused;
    case ETIMEDOUT:
      return Socket::ConnectFailure::kTimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
      return Socket::ConnectFailure::kUnreachable;
#endif
    // Also the answer for 0, which ConnectSucceeded passes when getsockopt itself failed and no
    // error was read.
    default:
      return Socket::ConnectFailure::kOther;
  }
}

int LastSocketError() {
#ifdef _WIN32
  return WSAGetLastError();
#else
  return errno;
#endif
}

// A connect that has finished: did it reach a peer? A shutdown during the connect can leave the
// error clear, so the peer's address is asked for as well. `failure` tells why not.
bool ConnectSucceeded(NativeSocket handle, Socket::ConnectFailure* failure) {
  // Reading SO_ERROR also clears it, so the result must be taken from this one call.
  int error = 0;
  socklen_t length = sizeof error;
  *failure = Socket::ConnectFailure::kOther;
  if (getsockopt(Raw(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) !=
          0 ||
      error != 0) {
    *failure = FailureOf(error);
    return false;
  }
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  // Without a peer this fails, and `failure` keeps the kOther set at the start.
  return getpeername(Raw(handle), reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

}  // namespace

Socket::Socket(NativeSocket handle, SocketLibrary library)
    : handle_(handle), library_(std::move(library)) {}

Socket::~Socket() {
  // Runs before the members are destroyed, so the handle is closed while library_ still holds its
  // start.
  Close();
}

// The source is left with kNone, so its destructor closes nothing. An atomic cannot be moved,
// hence the load of the mark.
Socket::Socket(Socket&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)),
      library_(std::move(other.library_)),
      shut_down_(other.shut_down_.load()) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The old handle must go before library_ is replaced, because that assignment gives back the
    // start the handle relied on.
    Close();
    handle_ = std::exchange(other.handle_, kNone);
    library_ = std::move(other.library_);
    shut_down_ = other.shut_down_.load();
  }
  return *this;
}

void Socket::Close() {
  if (handle_ == kNone) return;
#ifdef _WIN32
  closesocket(Raw(handle_));
#else
  ::close(handle_);
#endif
  // Makes a second Close do nothing; the number may by then belong to another socket.
  handle_ = kNone;
}

bool Socket::valid() const {
  return handle_ != kNone;
}

Socket Socket::OpenStream() {
  SocketLibrary library;
  if (!library.started()) return Socket();
#ifdef _WIN32
  SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET) return Socket();
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
#else
  // SOCK_CLOEXEC takes effect with the creation, so a fork and exec in another thread cannot slip
  // in before the flag is set.
  int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) return Socket();
#endif
  return Socket(static_cast<NativeSocket>(handle), std::move(library));
}

bool Socket::SetReuseAddress() {
  int one = 1;
  return SetOption(handle_, SOL_SOCKET, SO_REUSEADDR, one);
}

bool Socket::SetNoDelay() {
  int one = 1;
  return SetOption(handle_, IPPROTO_TCP, TCP_NODELAY, one);
}

bool Socket::SetSendTimeout(std::chrono::milliseconds limit) {
#ifdef _WIN32
  DWORD milliseconds = static_cast<DWORD>(limit.count());
  return SetOption(handle_, SOL_SOCKET, SO_SNDTIMEO, milliseconds);
#else
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
  // The remainder goes in as microseconds: 2500 ms gives tv_sec 2 and tv_usec 500000.
  timeout.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
  return SetOption(handle_, SOL_SOCKET, SO_SNDTIMEO, timeout);
#endif
}

bool Socket::Listen(const Endpoint& where, int backlog) {
#ifndef _WIN32
  // Restart at once while connections of an earlier listener wait out TIME_WAIT. Windows allows
  // that by itself, and there SO_REUSEADDR would let another socket take the port over.
  int one = 1;
  SetOption(handle_, SOL_SOCKET, SO_REUSEADDR, one);
#endif
  sockaddr_in address = ToAddress(where);
  // listen runs only if bind succeeded. With port 0 the system picks a free port, which
  // getsockname can then tell.
  return bind(Raw(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
         listen(Raw(handle_), backlog) == 0;
}

Socket Socket::Accept(Endpoint* peer) {
  // The accepted socket gets a start of its own, so it may outlive the listener.
  SocketLibrary library;
  sockaddr_in address{};
  socklen_t length = sizeof address;
#ifdef _WIN32
  SOCKET handle = ::accept(Raw(handle_), reinterpret_cast<sockaddr*>(&address), &length);
  if (handle == INVALID_SOCKET) return Socket();
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
#else
  int handle = ::accept4(handle_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (handle < 0) return Socket();
#endif
  if (peer != nullptr) *peer = FromAddress(address);
  return Socket(static_cast<NativeSocket>(handle), std::move(library));
}

bool Socket::Connect(const Endpoint& peer) {
  sockaddr_in address = ToAddress(peer);
  return ::connect(Raw(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool Socket::Connect(const Endpoint& peer, std::chrono::milliseconds limit) {
  if (!SetBlocking(handle_, false)) return false;
  sockaddr_in address = ToAddress(peer);
  const int result = ::connect(Raw(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address);
  connect_failure_ = ConnectFailure::kNone;
  bool connected = result == 0;
  if (!connected && !ConnectPending()) {
    // The error is read before SetBlocking below, whose system calls could overwrite it.
    connect_failure_ = FailureOf(LastSocketError());
  } else if (!connected) {
    connected = WaitForConnect(limit);
  }
  SetBlocking(handle_, true);
  return connected;
}

bool Socket::StartConnect(const Endpoint& peer) {
  // Stands if the switch to non-blocking fails, where there is no connect error to translate.
  connect_failure_ = ConnectFailure::kOther;
  if (!SetBlocking(handle_, false)) return false;
  sockaddr_in address = ToAddress(peer);
  if (::connect(Raw(handle_), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
      ConnectPending()) {
    connect_failure_ = ConnectFailure::kNone;
    // The socket stays non-blocking from here until FinishConnect.
    return true;
  }
  connect_failure_ = FailureOf(LastSocketError());
  return false;
}

bool Socket::FinishConnect() {
  // When the time ran out first, the connect has no error yet but no peer either, so
  // ConnectSucceeded still answers false.
  const bool connected = !shut_down_ && ConnectSucceeded(handle_, &connect_failure_);
  if (connected) connect_failure_ = ConnectFailure::kNone;
  // SetBlocking comes first in the condition so that it also runs after a failed connect.
  return SetBlocking(handle_, true) && connected;
}

#ifdef _WIN32
// A shutdown does not wake a thread that waits in WSAPoll, so the wait goes in short slices and
// looks at the shutdown mark between them.
bool Socket::WaitForConnect(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Covers the returns for a shutdown and for a failed poll; the time-out below sets its own
    // reason.
    connect_failure_ = ConnectFailure::kOther;
    if (shut_down_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      connect_failure_ = ConnectFailure::kTimedOut;
      return false;
    }
    WSAPOLLFD waiter{Raw(handle_), POLLWRNORM, 0};
    // Waits for one slice or for what is left, whichever is shorter: a limit of 120 ms gives waits
    // of about 50, 50 and 20 ms.
    const int ready = WSAPoll(&waiter, 1, static_cast<int>(std::min(left, kWaitSlice).count()));
    if (ready < 0) return false;
    if (ready > 0) return !shut_down_ && ConnectSucceeded(handle_, &connect_failure_);
  }
}
#else
// A shutdown from another thread wakes the poll at once.
bool Socket::WaitForConnect(std::chrono::milliseconds limit) {
  pollfd waiter{handle_, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&waiter, 1, static_cast<int>(limit.count()));
  } while (ready < 0 && errno == EINTR);
  connect_failure_ = ready == 0 ? ConnectFailure::kTimedOut : ConnectFailure::kOther;
  // Ready means only that the connect has ended, by success, failure or shutdown; ConnectSucceeded
  // tells which.
  return ready > 0 && ConnectSucceeded(handle_, &connect_failure_);
}
#endif

long Socket::Send(const void* data, std::size_t size) {
#ifdef _WIN32
  // Winsock takes the size as an int, so one call offers at most 1 GiB. The count returned tells a
  // caller with more where to go on.
  const int sent = ::send(Raw(handle_), static_cast<const char*>(data),
                          static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
  return sent == SOCKET_ERROR ? -1 : sent;
#else
  ssize_t sent;
  do {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE. A send
    // interrupted with -1 has taken no bytes, so repeating it duplicates nothing.
    sent = ::send(handle_, data, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? -1 : static_cast<long>(sent);
#endif
}

long Socket::Receive(void* buffer, std::size_t size) {
#ifdef _WIN32
  const int got = ::recv(Raw(handle_), static_cast<char*>(buffer),
                         static_cast<int>(std::min<std::size_t>(size, 1 << 30)), 0);
  return got == SOCKET_ERROR ? -1 : got;
#else
  ssize_t got;
  do {
    got = ::recv(handle_, buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<long>(got);
#endif
}

long Socket::ReceiveWaiting(void* buffer, std::size_t size) {
#ifdef _WIN32
  // The socket stays blocking for its senders: look first whether a receive would wait.
  WSAPOLLFD waiter{Raw(handle_), POLLRDNORM, 0};
  // A timeout of 0 only looks. The end of the stream or a failure counts as ready too, and Receive
  // then reports it as 0 or -1.
  const int ready = WSAPoll(&waiter, 1, 0);
  if (ready < 0) return -1;
  if (ready == 0) return kNothingWaiting;
  return Receive(buffer, size);
#else
  ssize_t got;
  do {
    // MSG_DONTWAIT applies to this call alone, so a thread sending on the same socket still blocks
    // as before.
    got = ::recv(handle_, buffer, size, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingWaiting : -1;
  return static_cast<long>(got);
#endif
}

void Socket::ShutDown() {
  if (handle_ == kNone) return;
  // Set before the shutdown, so that a thread woken by it already finds the mark.
  shut_down_ = true;
#ifdef _WIN32
  // The shutdown alone does not wake a thread blocked in recv here; cancelling the socket's
  // pending I/O does, and a recv that starts after the shutdown fails at once. A connect waits
  // in WSAPoll, which neither wakes, so it waits in slices and looks at the mark set above.
  shutdown(Raw(handle_), SD_BOTH);
  // The null pointer cancels this process's pending I/O on the socket, whichever thread began it.
  CancelIoEx(reinterpret_cast<HANDLE>(Raw(handle_)), nullptr);
#else
  // The handle is not closed here: its number could be given to a new socket while another thread
  // still waits on the old one.
  shutdown(handle_, SHUT_RDWR);
#endif
}

int Socket::WaitForInput(const NativeSocket* sockets, bool* ready, std::size_t count,
                         int timeout_ms) {
#ifdef _WIN32
  std::vector<WSAPOLLFD> waiters(count);
  for (std::size_t i = 0; i < count; ++i) waiters[i] = {Raw(sockets[i]), POLLRDNORM, 0};
  const int result = WSAPoll(waiters.data(), static_cast<ULONG>(count), timeout_ms);
#else
  std::vector<pollfd> waiters(count);
  for (std::size_t i = 0; i < count; ++i) waiters[i] = {sockets[i], POLLIN, 0};
  int result = poll(waiters.data(), count, timeout_ms);
  // A signal counts as a time-out with nothing ready, so a caller's loop simply comes round again.
  if (result < 0 && errno == EINTR) result = 0;
#endif
  // Any event counts, including a hang-up or error that was not asked for. If only the second of
  // two peers has closed, `ready` becomes false, true; after a time-out or failure every entry is
  // false.
  for (std::size_t i = 0; i < count; ++i) ready[i] = result > 0 && waiters[i].revents != 0;
  return result;
}

std::string Socket::LastError() {
#ifdef _WIN32
  // Taken first, before FormatMessageA can change the thread's last error.
  const int code = WSAGetLastError();
  char text[256] = {};
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  std::string words(text, length);
  // System messages end in a full stop and a line break, which would break up the line the caller
  // prints.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
    words.pop_back();
  }
  // A code the system has no text for leaves `words` empty, and the number is given instead.
  return words.empty() ? "socket error " + std::to_string(code) : words;
#else
  return std::strerror(errno);
#endif
}

}  // namespace tavro::platform
