#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <string>

namespace tavro::web {
class PageServer;
}

namespace tavro::ctl {

// Keeps the browser server's logins in step with its users file: the file is read again when it
// changes (looked at every two seconds) or when the process gets SIGHUP, and the server takes
// the new users; logins of users removed, or whose role or password changed, end at once. A file
// that no longer reads (a mistake while editing) keeps the users as they were, and says why.
// Runs on the thread that runs `io`.
class UsersFileWatch {
 public:
  UsersFileWatch(boost::asio::io_context& io, std::string path, web::PageServer& server,
                 std::function<void(const std::string&)> say);
  void Start();
  void Stop();

 private:
  struct Stamp {
    long long modified = 0;
    long long size = -1;
    unsigned long long inode = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp Look() const;
  void Reread();
  void Listen();
  void Poll();

  std::string path_;
  web::PageServer& server_;
  std::function<void(const std::string&)> say_;
  boost::asio::signal_set hangup_;
  boost::asio::steady_timer poll_;
  Stamp seen_;
};

}  // namespace tavro::ctl
