#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include "link/connect_failure.h"
#include "platform/endpoint.h"
#include "platform/socket.h"

namespace tavro {

constexpr int kModulePort = 2424;

// The one TCP connection to the module.
//
// Closing may happen on any thread while another thread waits in Receive or Connect: Close()
// shuts the connection down, which wakes the waiter at once, and the descriptor itself is
// released only when the last thread that is still using it lets go. So no thread ever reads
// through a descriptor number that was closed and handed out again.
class ModuleSocket {
 public:
  ModuleSocket() = default;
  ~ModuleSocket();
  ModuleSocket(const ModuleSocket&) = delete;
  ModuleSocket& operator=(const ModuleSocket&) = delete;

  // Opens the connection to `port` of `address` (dotted IPv4 used as it is, otherwise a host
  // name resolved to its first IPv4 address). Blocks the calling thread for at most
  // `timeout_ms`; Close() from another thread ends the wait. True when connected; else
  // `failure` (when given) says why.
  bool Connect(const char* address, int timeout_ms = kConnectTimeoutMs, int port = kModulePort,
               ConnectFailure* failure = nullptr);

  // Sends the bytes of the NUL-terminated text in one send call. Returns the bytes sent, 0 on
  // failure or when no connection is open. A module that takes nothing for kSendTimeoutMs (its
  // receive window and our send buffer full: it stopped reading) fails the send, and the
  // connection is then shut down, as the stream may hold part of a line: the receiving side
  // sees the module gone.
  size_t Send(const char* text);

  // Waits for at most `size` bytes. Returns the count read, 0 at end of stream, on failure, or
  // when no connection is open.
  size_t Receive(char* buffer, size_t size);

  // Shuts the connection down and lets go of it. Returns true if this call closed an open
  // connection, false if there was none (so exactly one closer does the closing).
  bool Close();

  bool IsOpen() const;

  // For a poller, which waits for many connections on one thread (see LinkPoller). A handle keeps
  // its socket open for as long as it is held, also after Close(), which only shuts it down.
  struct Handle;
  using Held = std::shared_ptr<Handle>;
  // Begins a connect to `peer` without waiting: the handle to watch until it is writable, or null
  // with `failure` set when the connect failed at once.
  Held StartConnect(const platform::Endpoint& peer, ConnectFailure* failure);
  // The connect begun by StartConnect has ended, or its time has run out (`timed_out`). True when
  // it reached the module and is still this socket's connection; otherwise the connection is
  // given up and `failure` says why.
  bool FinishConnect(const Held& held, bool timed_out, ConnectFailure* failure);
  // The connection open now, or null.
  Held Hold() const { return Current(); }
  static platform::NativeSocket NativeOf(const Held& held);
  // What has arrived on the held connection, without waiting: the count, 0 at its end or on
  // failure, or platform::Socket::kNothingWaiting.
  static long ReceiveWaiting(const Held& held, char* buffer, size_t size);

  static constexpr int kConnectTimeoutMs = 10000;
  // Sends wait only while the send buffer is full, so only a module that has not read for
  // long meets this; it keeps one stuck module from holding up a thread that serves others.
  static constexpr int kSendTimeoutMs = 2000;

 private:
  std::shared_ptr<Handle> Current() const;

  mutable std::mutex handle_lock_;  // guards handle_ only, never held while waiting
  std::shared_ptr<Handle> handle_;
};

}  // namespace tavro
