#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tavro::web {

// A connection that may be let go of to make room for a new one (it closes its socket).
class Evictable {
 public:
  virtual ~Evictable() = default;
  virtual void Evict() = 0;
};

// One admitted connection's place in the server's count, given back when the connection (and so
// its slot) ends. Moves with the connection from its first request to a tab's socket.
class ConnectionSlot {
 public:
  ConnectionSlot() = default;
  ConnectionSlot(ConnectionSlot&& other) noexcept;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
  ~ConnectionSlot();

  // Waiting for a request: the connection may be let go of for a newer one.
  void Idle(std::weak_ptr<Evictable> holder);
  // Working on a request, or a tab's socket: kept.
  void Busy();

 private:
  friend class ConnectionLimits;
  struct Book;
  ConnectionSlot(std::weak_ptr<Book> book, uint64_t id) : book_(std::move(book)), id_(id) {}
  void GiveBack();

  std::weak_ptr<Book> book_;
  uint64_t id_ = 0;
};

// The server's connections, counted in all and per client address, so that neither a flood of
// idle connections nor one address takes every descriptor the process has. At a limit the
// oldest idle connection (of that address, or of all) is let go for the new one; the new one is
// refused only when none is idle. Server thread only.
class ConnectionLimits {
 public:
  ConnectionLimits(size_t most, size_t most_per_address);
  ~ConnectionLimits();
  ConnectionLimits(const ConnectionLimits&) = delete;
  ConnectionLimits& operator=(const ConnectionLimits&) = delete;

  // Limits that leave room, within `descriptors` (the process's limit), for the modules'
  // sessions, their logs and the server's own files.
  static std::pair<size_t, size_t> ForDescriptors(size_t descriptors);

  // A new connection from `address`: its slot, or nothing when it must be refused.
  std::optional<ConnectionSlot> Admit(const std::string& address);
  // Lets the oldest idle connection go (the process ran out of descriptors); false when none is.
  bool EvictOldestIdle();

  size_t Count() const;
  size_t CountOf(const std::string& address) const;

 private:
  std::shared_ptr<ConnectionSlot::Book> book_;
  size_t most_;
  size_t most_per_address_;
};

}  // namespace tavro::web
