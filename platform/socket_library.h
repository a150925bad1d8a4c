#pragma once

namespace tavro::platform {

// The system's socket library, started for as long as the object lives. Windows Sockets must be
// started (version 2.2) before the first socket call and released once for every start;
// elsewhere there is nothing to start and the object is empty.
class SocketLibrary {
 public:
  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(SocketLibrary&& other) noexcept;
  SocketLibrary& operator=(SocketLibrary&& other) noexcept;
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;

  bool started() const { return started_; }

 private:
  void Release();
  bool started_ = false;
};

}  // namespace tavro::platform
