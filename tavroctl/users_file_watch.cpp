/*
 * Polls a file's stamp and waits for SIGHUP, and on either rereads the file and hands the users to
 * the page server. Each handler arms its own next wait, and a cancelled wait returns early without
 * doing so. Both paths share seen_, the stamp that polling compares against.
 */
#include "tavroctl/users_file_watch.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "tavroctl/bridge_web.h"
#include "web/page_server.h"

namespace tavro::ctl {

namespace {

constexpr auto kPollEvery = std::chrono::seconds(2);

}  // namespace

UsersFileWatch::UsersFileWatch(boost::asio::io_context& io, std::string path,
                               web::PageServer& server,
                               std::function<void(const std::string&)> say)
    : path_(std::move(path)),
      server_(server),
      say_(std::move(say)),
      hangup_(io, SIGHUP),
      poll_(io) {}

void UsersFileWatch::Start() {
  // The file as it stands now counts as known, so nothing is read until it changes or SIGHUP
  // comes.
  seen_ = Look();
  Listen();
  Poll();
}

void UsersFileWatch::Stop() {
  boost::system::error_code ignored;
  hangup_.cancel(ignored);
  poll_.cancel();
}

UsersFileWatch::Stamp UsersFileWatch::Look() const {
  struct stat info {};
  // The default stamp has size -1, which no real file has, so a file that disappears counts as one
  // change, not as a new one at every poll.
  if (::stat(path_.c_str(), &info) != 0) return {};
  return {static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec,
          static_cast<long long>(info.st_size), static_cast<unsigned long long>(info.st_ino)};
}

void UsersFileWatch::Reread() {
  // Taken before reading, so a write that lands during the read still differs at the next poll.
  seen_ = Look();
  std::string error;
  std::optional<web::Users> users = ReadWebUsers(path_, &error);
  if (!users) {
    say_(error + "; the users stay as they were");
    return;
  }
  const size_t count = users->Count();
  server_.UseUsers(std::make_shared<const web::Users>(std::move(*users)));
  say_("users file " + path_ + " read again: " + std::to_string(count) + " users");
}

void UsersFileWatch::Listen() {
  hangup_.async_wait([this](const boost::system::error_code& error, int) {
    if (error) return;
    Reread();
    Listen();
  });
}

void UsersFileWatch::Poll() {
  poll_.expires_after(kPollEvery);
  poll_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    // A file replaced by an editor (new inode) or written in place (time, size) is read again.
    if (!(Look() == seen_)) Reread();
    Poll();
  });
}

}  // namespace tavro::ctl
