#pragma once

// The tabs' WebSocket, over plain TCP or TLS: instantiated once for each, in tab_connection.cpp
// and tab_connection_tls.cpp. Internal to web/.

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "page/page_command.h"
#include "web/server_shared.h"

namespace tavro::web::served_http {

namespace websocket = beast::websocket;

constexpr size_t kLargestMessage = 64 * 1024;
constexpr size_t kLongestTabId = 64;
// What may wait to be sent to one tab. A tab that reads slower than its module talks is let go
// (its page reconnects and is shown everything afresh) rather than buffered without end.
constexpr size_t kMostQueuedBytes = 1024 * 1024;
// A tab that takes nothing for this long while a message waits for it is let go as well (its
// socket's reads stop while a write of it is stuck, so a queue alone would never tell).
constexpr auto kWriteDeadline = std::chrono::seconds(15);

// One tab's WebSocket: its messages up become the sessions' calls; Send queues a message down.
template <typename Stream>
class TabConnection : public TabLink,
                      public LoginWatch,
                      public std::enable_shared_from_this<TabConnection<Stream>> {
 public:
  TabConnection(Stream&& stream, ServedModules& modules, TabAccess access)
      : socket_(std::move(stream)),
        modules_(modules),
        access_(std::move(access)),
        write_deadline_(socket_.get_executor()) {
    this->viewer = access_.viewer;
  }

  void Accept(Request request) {
    socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket_.read_message_max(kLargestMessage);
    // The upgrade's answer carries the headers every other response does.
    socket_.set_option(
        websocket::stream_base::decorator([tls = access_.tls](websocket::response_type& r) {
      r.set(http::field::server, "tavroctl");
      r.set("X-Content-Type-Options", "nosniff");
      r.set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
      if (tls) r.set("Strict-Transport-Security", "max-age=31536000");
    }));
    // The login closes the socket the moment it ends (logged out, expired, user changed).
    if (access_.watch_login) access_.watch_login(this->weak_from_this());
    socket_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
      if (!error) self->Read();
    });
  }

  void Send(std::string message) override {
    if (closed_) return;
    if (queued_bytes_ + message.size() > kMostQueuedBytes) {
      Close();
      return;
    }
    queued_bytes_ += message.size();
    outgoing_.push_back(std::move(message));
    if (outgoing_.size() == 1) WriteNext();
  }

  void LoginEnded() override { Close(); }

 private:
  void Read() {
    socket_.async_read(incoming_,
                       [self = this->shared_from_this()](beast::error_code error, size_t) {
                         if (error) {
                           self->Close();
                           return;
                         }
                         self->Take(beast::buffers_to_string(self->incoming_.data()));
                         self->incoming_.consume(self->incoming_.size());
                         if (!self->closed_) self->Read();
                       });
  }

  void Take(const std::string& text) {
    if (access_.still_allowed && !access_.still_allowed()) {
      Close();
      return;
    }
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    if (auto hello = message.find("hello"); hello != message.end() && hello->is_object()) {
      auto tab = hello->find("tab");
      auto page = hello->find("page");
      if (!said_hello_ && tab != hello->end() && tab->is_string() && page != hello->end() &&
          page->is_string() && ValidTabId(tab->get<std::string>())) {
        said_hello_ = true;
        if (page->get<std::string>() == "fleet") {
          this->tab = tab->get<std::string>();
          modules_.OnFleetHello(*this);
        } else {
          // The module a main page showed, so that it finds its session after a lost server.
          std::string module;
          if (auto named = hello->find("module"); named != hello->end() && named->is_string()) {
            module = PageCommandFromText(named->get<std::string>());
          }
          modules_.OnHello(*this, tab->get<std::string>(), page->get<std::string>() == "main",
                           module);
        }
      }
      return;
    }
    if (!said_hello_) return;
    if (auto command = message.find("command"); command != message.end() && command->is_string()) {
      PageCommand read = ReadPageCommand(PageCommandFromText(command->get<std::string>()));
      if (!read.text.empty()) modules_.OnCommand(*this, read);
      return;
    }
    if (auto relay = message.find("relay"); relay != message.end() && relay->is_object()) {
      auto module = relay->find("module");
      auto number = relay->find("relay");
      auto on = relay->find("on");
      if (module != relay->end() && module->is_string() && number != relay->end() &&
          number->is_number_integer() && on != relay->end() && on->is_boolean()) {
        modules_.OnFleetRelay(*this, module->get<std::string>(), number->get<int>(),
                              on->get<bool>());
      }
      return;
    }
    if (auto open = message.find("open"); open != message.end() && open->is_string()) {
      modules_.OnFleetOpen(*this, open->get<std::string>());
      return;
    }
    if (message.contains("failed")) modules_.OnCallsFailed(*this);
  }

  static bool ValidTabId(const std::string& tab) {
    if (tab.empty() || tab.size() > kLongestTabId) return false;
    for (char c : tab) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    return true;
  }

  void WriteNext() {
    write_deadline_.expires_after(kWriteDeadline);
    write_deadline_.async_wait([weak = this->weak_from_this()](beast::error_code error) {
      if (auto self = weak.lock(); self && !error) self->Close();
    });
    socket_.text(true);
    socket_.async_write(asio::buffer(outgoing_.front()),
                        [self = this->shared_from_this()](beast::error_code error, size_t) {
                          self->write_deadline_.cancel();
                          if (error || self->closed_) {
                            self->Close();
                            return;
                          }
                          self->queued_bytes_ -= self->outgoing_.front().size();
                          self->outgoing_.pop_front();
                          if (!self->outgoing_.empty() && !self->closed_) self->WriteNext();
                        });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    write_deadline_.cancel();
    modules_.OnClosed(*this);
    // Closed, not only shut down: a write to a tab that stopped reading ends now, and what waited
    // for it goes with the connection (a write under way still reads its message until then).
    beast::error_code ignored;
    beast::get_lowest_layer(socket_).socket().close(ignored);
  }

  websocket::stream<Stream> socket_;
  ServedModules& modules_;
  TabAccess access_;
  beast::flat_buffer incoming_;
  std::deque<std::string> outgoing_;
  size_t queued_bytes_ = 0;
  asio::steady_timer write_deadline_;
  bool said_hello_ = false;
  bool closed_ = false;
};

}  // namespace tavro::web::served_http
