#pragma once

// The tabs' WebSocket, over plain TCP or TLS: instantiated once for each, in tab_connection.cpp
// and tab_connection_tls.cpp. Internal to web/.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>
#include <cctype>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "page/page_command_address.h"
#include "web/server_shared.h"

namespace tavro::web::served_http {

namespace websocket = beast::websocket;

constexpr size_t kLargestMessage = 64 * 1024;
constexpr size_t kLongestTabId = 64;

// One tab's WebSocket: its messages up become the sessions' calls; Send queues a message down.
template <typename Stream>
class TabConnection : public TabLink, public std::enable_shared_from_this<TabConnection<Stream>> {
 public:
  // `still_allowed` is asked before each message up is taken: a login that has been closed or
  // has gone idle since the socket opened drives nothing more, and the socket closes.
  TabConnection(Stream&& stream, ServedSessions& sessions, bool viewer, bool tls,
                std::function<bool()> still_allowed)
      : socket_(std::move(stream)),
        sessions_(sessions),
        tls_(tls),
        still_allowed_(std::move(still_allowed)) {
    this->viewer = viewer;
  }

  void Accept(Request request) {
    socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket_.read_message_max(kLargestMessage);
    // The upgrade's answer carries the headers every other response does.
    socket_.set_option(websocket::stream_base::decorator([tls = tls_](websocket::response_type& r) {
      r.set(http::field::server, "tavroctl");
      r.set("X-Content-Type-Options", "nosniff");
      r.set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
      if (tls) r.set("Strict-Transport-Security", "max-age=31536000");
    }));
    socket_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
      if (!error) self->Read();
    });
  }

  void Send(std::string message) override {
    if (closed_) return;
    outgoing_.push_back(std::move(message));
    if (outgoing_.size() == 1) WriteNext();
  }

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
    if (still_allowed_ && !still_allowed_()) {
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
          sessions_.OnFleetHello(*this);
        } else {
          // The module a main page showed, so that it finds its session after a lost server.
          std::string module;
          if (auto named = hello->find("module"); named != hello->end() && named->is_string()) {
            module = PageCommandFromText(named->get<std::string>());
          }
          sessions_.OnHello(*this, tab->get<std::string>(), page->get<std::string>() == "main",
                            module);
        }
      }
      return;
    }
    if (!said_hello_) return;
    if (auto command = message.find("command"); command != message.end() && command->is_string()) {
      std::string bytes = PageCommandFromText(command->get<std::string>());
      if (!bytes.empty()) sessions_.OnCommand(*this, bytes);
      return;
    }
    if (auto relay = message.find("relay"); relay != message.end() && relay->is_object()) {
      auto module = relay->find("module");
      auto number = relay->find("relay");
      auto on = relay->find("on");
      if (module != relay->end() && module->is_string() && number != relay->end() &&
          number->is_number_integer() && on != relay->end() && on->is_boolean()) {
        sessions_.OnFleetRelay(*this, module->get<std::string>(), number->get<int>(),
                               on->get<bool>());
      }
      return;
    }
    if (auto open = message.find("open"); open != message.end() && open->is_string()) {
      sessions_.OnFleetOpen(*this, open->get<std::string>());
      return;
    }
    if (message.contains("failed")) sessions_.OnCallsFailed(*this);
  }

  static bool ValidTabId(const std::string& tab) {
    if (tab.empty() || tab.size() > kLongestTabId) return false;
    for (char c : tab) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    return true;
  }

  void WriteNext() {
    socket_.text(true);
    socket_.async_write(asio::buffer(outgoing_.front()),
                        [self = this->shared_from_this()](beast::error_code error, size_t) {
                          if (error) {
                            self->Close();
                            return;
                          }
                          self->outgoing_.pop_front();
                          if (!self->outgoing_.empty() && !self->closed_) self->WriteNext();
                        });
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    outgoing_.clear();
    sessions_.OnClosed(*this);
    beast::error_code ignored;
    beast::get_lowest_layer(socket_).socket().shutdown(tcp::socket::shutdown_both, ignored);
  }

  websocket::stream<Stream> socket_;
  ServedSessions& sessions_;
  bool tls_;
  std::function<bool()> still_allowed_;
  beast::flat_buffer incoming_;
  std::deque<std::string> outgoing_;
  bool said_hello_ = false;
  bool closed_ = false;
};

}  // namespace tavro::web::served_http
