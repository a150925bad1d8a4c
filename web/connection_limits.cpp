#include "web/connection_limits.h"

#include <algorithm>
#include <utility>

namespace tavro::web {

struct ConnectionSlot::Book {
  struct Entry {
    std::string address;
    std::weak_ptr<Evictable> idle;  // empty while the connection is busy
  };
  std::map<uint64_t, Entry> entries;  // oldest first
  std::map<std::string, size_t, std::less<>> per_address;
  uint64_t next_id = 1;

  // Lets the oldest idle connection (of `address` when given) go; false when there is none.
  bool Evict(const std::string* address) {
    for (auto& [id, entry] : entries) {
      if (address != nullptr && entry.address != *address) continue;
      std::shared_ptr<Evictable> holder = entry.idle.lock();
      if (!holder) continue;
      // Its slot comes back when it has closed; it is not chosen twice meanwhile.
      entry.idle.reset();
      holder->Evict();
      return true;
    }
    return false;
  }
};

ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : book_(std::move(other.book_)), id_(std::exchange(other.id_, 0)) {}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
  if (this != &other) {
    GiveBack();
    book_ = std::move(other.book_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ConnectionSlot::~ConnectionSlot() {
  GiveBack();
}

void ConnectionSlot::GiveBack() {
  std::shared_ptr<Book> book = book_.lock();
  book_.reset();
  if (!book || id_ == 0) return;
  auto found = book->entries.find(id_);
  id_ = 0;
  if (found == book->entries.end()) return;
  auto count = book->per_address.find(found->second.address);
  if (count != book->per_address.end() && --count->second == 0) book->per_address.erase(count);
  book->entries.erase(found);
}

void ConnectionSlot::Idle(std::weak_ptr<Evictable> holder) {
  if (std::shared_ptr<Book> book = book_.lock()) {
    if (auto found = book->entries.find(id_); found != book->entries.end()) {
      found->second.idle = std::move(holder);
    }
  }
}

void ConnectionSlot::Busy() {
  Idle({});
}

ConnectionLimits::ConnectionLimits(size_t most, size_t most_per_address)
    : book_(std::make_shared<ConnectionSlot::Book>()),
      most_(std::max<size_t>(most, 1)),
      most_per_address_(std::max<size_t>(most_per_address, 1)) {}

ConnectionLimits::~ConnectionLimits() = default;

std::pair<size_t, size_t> ConnectionLimits::ForDescriptors(size_t descriptors) {
  // Half the table, or all but 64 once it is large, for connections; each module's session
  // takes a socket and its logs beside them.
  const size_t spare = std::min<size_t>(descriptors / 2, 64);
  const size_t most = std::clamp<size_t>(descriptors - spare, 8, 16384);
  // A browser opens a handful of connections and a socket per tab: one address (an office
  // behind NAT) may hold many, but never all.
  const size_t per_address = std::clamp<size_t>(most / 2, 4, 512);
  return {most, per_address};
}

std::optional<ConnectionSlot> ConnectionLimits::Admit(const std::string& address) {
  ConnectionSlot::Book& book = *book_;
  auto count = book.per_address.find(address);
  if (count != book.per_address.end() && count->second >= most_per_address_ &&
      !book.Evict(&address)) {
    return std::nullopt;
  }
  if (book.entries.size() >= most_ && !book.Evict(nullptr)) return std::nullopt;
  const uint64_t id = book.next_id++;
  book.entries.emplace(id, ConnectionSlot::Book::Entry{address, {}});
  ++book.per_address[address];
  return ConnectionSlot(book_, id);
}

bool ConnectionLimits::EvictOldestIdle() {
  return book_->Evict(nullptr);
}

size_t ConnectionLimits::Count() const {
  return book_->entries.size();
}

size_t ConnectionLimits::CountOf(const std::string& address) const {
  auto found = book_->per_address.find(address);
  return found == book_->per_address.end() ? 0 : found->second;
}

}  // namespace tavro::web
