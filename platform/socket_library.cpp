/*
 * Ties one start of the system's socket library to one object; a move hands that start on instead
 * of making another.
 */
#include "platform/socket_library.h"

#ifdef _WIN32
#include <winsock2.h>
#endif

#include <utility>

namespace tavro::platform {

SocketLibrary::SocketLibrary() {
#ifdef _WIN32
  WSADATA data;
  started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
  started_ = true;
#endif
}

SocketLibrary::~SocketLibrary() {
  Release();
}

SocketLibrary::SocketLibrary(SocketLibrary&& other) noexcept
    : started_(std::exchange(other.started_, false)) {}

SocketLibrary& SocketLibrary::operator=(SocketLibrary&& other) noexcept {
  if (this != &other) {
    // Gives back the start already held, which would otherwise never get its WSACleanup.
    Release();
    started_ = std::exchange(other.started_, false);
  }
  return *this;
}

void SocketLibrary::Release() {
#ifdef _WIN32
  if (started_) WSACleanup();
#endif
  started_ = false;
}

}  // namespace tavro::platform
