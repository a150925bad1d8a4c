#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "web/request_guard.h"
#include "web/served_modules.h"

namespace tavro::web {

class Users;

// Who may reach the server and how: TLS with a certificate and its key, and logins from a users
// file. Without either the server is what it always was on loopback: no login, plain HTTP.
struct WebAccess {
  std::string certificate_file;  // PEM, the chain as well; with key_file turns TLS on
  std::string key_file;          // PEM
  // When set, every page but the login page needs a login.
  std::shared_ptr<const Users> users;
  std::string home = "/";        // where a login leads: the fleet page when there is a fleet

  bool Tls() const { return !certificate_file.empty(); }
};

// The browser server: the page store over HTTP, and one WebSocket per tab that carries its page
// commands up and its page calls down. Every request must name this server in its Host header
// and, when it has one, come from one of its own pages (Origin); the WebSocket must do both, and
// with logins it must carry a live login's cookie as well. Runs on the thread that runs `io`.
class PageServer {
 public:
  PageServer(boost::asio::io_context& io, ListenAddress listen, ServedModules& modules,
             WebAccess access = {});
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Loads the certificate, binds and starts accepting; false with the reason in *error.
  bool Start(std::string* error);
  // Accepts no more connections.
  void Stop();
  // The users file was read again: later logins check against `users`, and logins of users who
  // are gone or changed end, their tabs' sockets closing at once. Any thread.
  void UseUsers(std::shared_ptr<const Users> users);

  const ListenAddress& listen() const { return listen_; }
  // "http://127.0.0.1:8424/" or "https://...".
  std::string Url() const;

  struct Shared;

 private:
  void Accept();
  void SweepLogins();

  boost::asio::io_context& io_;
  ListenAddress listen_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer pause_;  // before the next accept, after one failed
  boost::asio::steady_timer sweep_;  // ends logins that are over
  std::unique_ptr<Shared> shared_;
};

// Whether this build has TLS and logins (the Windows build has neither: loopback only).
bool WebAccessSupported();

}  // namespace tavro::web
