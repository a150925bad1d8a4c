#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <string>

#include "web/request_guard.h"
#include "web/served_sessions.h"

namespace tavro::web {

// The browser server: the page store over HTTP, and one WebSocket per tab that carries its page
// commands up and its page calls down. Every request must name this server in its Host header
// and, when it has one, come from one of its own pages (Origin); the WebSocket must do both.
// Runs on the thread that runs `io`.
class PageServer {
 public:
  PageServer(boost::asio::io_context& io, ListenAddress listen, ServedSessions& sessions);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Binds and starts accepting; false with the reason in *error.
  bool Start(std::string* error);
  // Accepts no more connections.
  void Stop();

  const ListenAddress& listen() const { return listen_; }

 private:
  void Accept();

  boost::asio::io_context& io_;
  ListenAddress listen_;
  ServedSessions& sessions_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace tavro::web
