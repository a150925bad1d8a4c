/*
 * Keeps the current connection in a shared handle that is replaced or cleared under handle_lock_;
 * operations copy the pointer under the lock and wait on their copy. A connection opens either
 * through Connect, which blocks, or through StartConnect followed by FinishConnect once the socket
 * is writable or the time is up. After either wait the handle is compared with handle_ again,
 * since Close() may have emptied it meanwhile.
 */
#include "link/module_socket.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/endpoint.h"
#include "platform/socket.h"

namespace tavro {

struct ModuleSocket::Handle {
  explicit Handle(platform::Socket opened) : socket(std::move(opened)) {}
  platform::Socket socket;  // closed when the last user lets go of the handle
};

ModuleSocket::~ModuleSocket() {
  Close();
}

// Returns a copy of the pointer, so the caller's reference keeps the socket open even if Close()
// empties handle_ a moment later.
std::shared_ptr<ModuleSocket::Handle> ModuleSocket::Current() const {
  std::lock_guard<std::mutex> guard(handle_lock_);
  return handle_;
}

// Tells only that a handle is stored: also true while a connect is still under way, and after the
// peer has ended the stream until the handle is cleared.
bool ModuleSocket::IsOpen() const {
  return Current() != nullptr;
}

namespace {

ConnectFailure FailureOf(platform::Socket::ConnectFailure failure) {
  switch (failure) {
    case platform::Socket::ConnectFailure::kNone:
      return ConnectFailure::kNone;
    case platform::Socket::ConnectFailure::kRefused:
      return ConnectFailure::kRefused;
    case platform::Socket::ConnectFailure::kTimedOut:
      return ConnectFailure::kTimedOut;
    case platform::Socket::ConnectFailure::kUnreachable:
      return ConnectFailure::kUnreachable;
    case platform::Socket::ConnectFailure::kOther:
      break;
  }
  return ConnectFailure::kOther;
}

}  // namespace

bool ModuleSocket::Connect(const char* address, int timeout_ms, int port, ConnectFailure* failure) {
  ConnectFailure ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = ConnectFailure::kBadAddress;
  if (address == nullptr || address[0] == '\0') return false;

  // Resolved before handle_ is touched, so a name that does not resolve leaves an existing
  // connection as it was.
  std::optional<platform::Endpoint> peer =
      platform::Endpoint::Resolve(address, static_cast<uint16_t>(port));
  if (!peer) return false;

  *failure = ConnectFailure::kOther;
  platform::Socket socket = platform::Socket::OpenStream();
  if (!socket.valid()) return false;
  auto handle = std::make_shared<Handle>(std::move(socket));
  {
    // Stored before the wait begins, because Close() on another thread can only shut down a handle
    // it finds here.
    std::lock_guard<std::mutex> guard(handle_lock_);
    handle_ = handle;
  }

  const bool connected = handle->socket.SetReuseAddress() &&
                         handle->socket.Connect(*peer, std::chrono::milliseconds(timeout_ms)) &&
                         handle->socket.SetSendTimeout(std::chrono::milliseconds(kSendTimeoutMs));
  if (!connected) {
    *failure = FailureOf(handle->socket.connect_failure());
    Close();
    return false;
  }
  *failure = ConnectFailure::kNone;
  // Close() may have run after the connect finished; then the connection is already given up.
  std::lock_guard<std::mutex> guard(handle_lock_);
  return handle_ == handle;
}

ModuleSocket::Held ModuleSocket::StartConnect(const platform::Endpoint& peer,
                                              ConnectFailure* failure) {
  *failure = ConnectFailure::kOther;
  platform::Socket socket = platform::Socket::OpenStream();
  if (!socket.valid()) return nullptr;
  auto held = std::make_shared<Handle>(std::move(socket));
  // Unlike in Connect, the handle is stored only after the connect has begun, so a failure at once
  // leaves handle_ unchanged.
  if (!held->socket.SetReuseAddress() || !held->socket.StartConnect(peer)) {
    *failure = FailureOf(held->socket.connect_failure());
    return nullptr;
  }
  std::lock_guard<std::mutex> guard(handle_lock_);
  handle_ = held;
  *failure = ConnectFailure::kNone;
  return held;
}

bool ModuleSocket::FinishConnect(const Held& held, bool timed_out, ConnectFailure* failure) {
  // The timeout is tested first, so a connect that has not ended is never asked for its result.
  const bool connected = !timed_out && held->socket.FinishConnect() &&
                         held->socket.SetSendTimeout(std::chrono::milliseconds(kSendTimeoutMs));
  bool current;
  {
    std::lock_guard<std::mutex> guard(handle_lock_);
    // Only this connect's own handle is cleared below; a newer one that has taken its place stays.
    current = handle_ == held;
    if (!connected && current) handle_.reset();
  }
  if (connected && current) {
    *failure = ConnectFailure::kNone;
    return true;
  }
  // Given up by Close() meanwhile, the time ran out, or the module's side said no.
  *failure = !current    ? ConnectFailure::kOther
             : timed_out ? ConnectFailure::kTimedOut
                         : FailureOf(held->socket.connect_failure());
  // The caller still holds the handle, so clearing handle_ alone would not end the connection.
  held->socket.ShutDown();
  return false;
}

platform::NativeSocket ModuleSocket::NativeOf(const Held& held) {
  return held->socket.native();
}

long ModuleSocket::ReceiveWaiting(const Held& held, char* buffer, size_t size) {
  const long got = held->socket.ReceiveWaiting(buffer, size);
  // kNothingWaiting passes through unchanged, so a poller can tell "wait again" from "gone"; other
  // negative results become 0, like the end of the stream.
  return got == platform::Socket::kNothingWaiting ? got : std::max(got, 0L);
}

size_t ModuleSocket::Send(const char* text) {
  auto handle = Current();
  if (!handle || text == nullptr) return 0;
  const size_t size = std::strlen(text);
  const long sent = handle->socket.Send(text, size);
  // A short count is a failure too: 12 of 20 bytes sent returns 0, not 12.
  if (sent == static_cast<long>(size)) return size;
  // Timed out, failed or cut short: the rest of the line would follow as a line of its own.
  // Only the handle sent through is shut, never a newer connection.
  handle->socket.ShutDown();
  return 0;
}

size_t ModuleSocket::Receive(char* buffer, size_t size) {
  auto handle = Current();
  if (!handle) return 0;
  const long got = handle->socket.Receive(buffer, size);
  // An error and the end of the stream both come out as 0, so the caller cannot tell them apart.
  return got > 0 ? static_cast<size_t>(got) : 0;
}

bool ModuleSocket::Close() {
  std::shared_ptr<Handle> handle;
  {
    std::lock_guard<std::mutex> guard(handle_lock_);
    // Swapping under the lock hands the handle to one closer; a second one finds null and returns
    // false. The shutdown itself runs after the lock is released.
    handle.swap(handle_);
  }
  if (!handle) return false;
  // Wakes a thread waiting in Receive or Connect on it; the socket closes with the last user.
  handle->socket.ShutDown();
  return true;
}

}  // namespace tavro
