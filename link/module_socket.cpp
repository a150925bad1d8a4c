#include "link/module_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavro {

struct ModuleSocket::Handle {
  explicit Handle(int descriptor) : fd(descriptor) {}
  ~Handle() { ::close(fd); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  const int fd;
};

ModuleSocket::~ModuleSocket() {
  Close();
}

std::shared_ptr<ModuleSocket::Handle> ModuleSocket::Current() const {
  std::lock_guard<std::mutex> guard(handle_lock_);
  return handle_;
}

bool ModuleSocket::IsOpen() const {
  return Current() != nullptr;
}

namespace {

bool ResolveAddress(const char* address, in_addr* out) {
  if (inet_pton(AF_INET, address, out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *out = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// Waits for a non-blocking connect to finish; a shutdown from Close() ends the wait early.
bool FinishConnect(int fd, int timeout_ms) {
  pollfd waiter{fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&waiter, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  // A shutdown during the connect can leave SO_ERROR clear; make sure we really have a peer.
  sockaddr_in peer{};
  socklen_t peer_length = sizeof(peer);
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

}  // namespace

bool ModuleSocket::Connect(const char* address, int timeout_ms, int port) {
  if (address == nullptr || address[0] == '\0') return false;

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (!ResolveAddress(address, &peer.sin_addr)) return false;

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  auto handle = std::make_shared<Handle>(fd);
  {
    std::lock_guard<std::mutex> guard(handle_lock_);
    handle_ = handle;
  }

  int one = 1;
  bool connected = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == 0;
  if (connected) {
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer));
    connected = rc == 0 || (errno == EINPROGRESS && FinishConnect(fd, timeout_ms));
    fcntl(fd, F_SETFL, flags);
  }
  if (!connected) {
    Close();
    return false;
  }
  // Close() may have run after the connect finished; then the connection is already given up.
  std::lock_guard<std::mutex> guard(handle_lock_);
  return handle_ == handle;
}

size_t ModuleSocket::Send(const char* text) {
  auto handle = Current();
  if (!handle || text == nullptr) return 0;
  ssize_t sent = ::send(handle->fd, text, std::strlen(text), MSG_NOSIGNAL);
  return sent > 0 ? static_cast<size_t>(sent) : 0;
}

size_t ModuleSocket::Receive(char* buffer, size_t size) {
  auto handle = Current();
  if (!handle) return 0;
  ssize_t got;
  do {
    got = ::recv(handle->fd, buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

bool ModuleSocket::Close() {
  std::shared_ptr<Handle> handle;
  {
    std::lock_guard<std::mutex> guard(handle_lock_);
    handle.swap(handle_);
  }
  if (!handle) return false;
  // Wakes a thread waiting in recv or poll on it; the descriptor closes with the last user.
  ::shutdown(handle->fd, SHUT_RDWR);
  return true;
}

}  // namespace tavro
