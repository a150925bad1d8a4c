#include "platform/stop_signal.h"

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdio>

namespace tavro::platform {

#ifdef _WIN32

namespace {

// A connected pair on the loopback interface: WSAPoll watches sockets only, so the console's
// handler thread writes to one end and the program waits on the other.
Socket stop_reader;
Socket stop_writer;

BOOL WINAPI RequestStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      stop_writer.Send("x", 1);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool StopSignal::Install() {
  Socket listener = Socket::OpenStream();
  Endpoint where = *Endpoint::FromDotted("127.0.0.1", 0);
  if (!listener.valid() || !listener.Listen(where, 1)) {
    std::fprintf(stderr, "cannot set up the stop request: %s\n", Socket::LastError().c_str());
    return false;
  }
  sockaddr_in bound{};
  int length = sizeof bound;
  getsockname(static_cast<SOCKET>(listener.native()), reinterpret_cast<sockaddr*>(&bound), &length);
  where.port = ntohs(bound.sin_port);
  stop_writer = Socket::OpenStream();
  if (!stop_writer.valid() || !stop_writer.Connect(where)) {
    std::fprintf(stderr, "cannot set up the stop request: %s\n", Socket::LastError().c_str());
    return false;
  }
  stop_reader = listener.Accept();
  if (!stop_reader.valid()) return false;
  // A parent that ignores Ctrl+C passes that on to its children; this program wants to hear it.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(RequestStop, TRUE);
  return true;
}

NativeSocket StopSignal::Handle() {
  return stop_reader.native();
}

#else

namespace {

int stop_pipe[2] = {-1, -1};

// Only an async-signal-safe write: the waiting loop sees the byte and ends in its own time.
void RequestStop(int) {
  int saved_errno = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t written = write(stop_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

bool StopSignal::Install() {
  if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("cannot set up the stop request: pipe");
    return false;
  }
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A write to a connection the peer has closed fails instead of ending the program.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

NativeSocket StopSignal::Handle() {
  return stop_pipe[0];
}

#endif

}  // namespace tavro::platform
