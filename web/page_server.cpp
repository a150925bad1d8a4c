#include "web/page_server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "page/page_command_address.h"
#include "web/served_store.h"

namespace tavro::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::string_view kSocketPath = "/ws";
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr size_t kLargestMessage = 64 * 1024;
constexpr size_t kLongestTabId = 64;

bool SocketPath(std::string_view target) {
  return target == kSocketPath;
}

// The path of a request target, without its query.
std::string_view TargetPath(std::string_view target) {
  return target.substr(0, target.find('?'));
}

template <typename Response>
void AddSafetyHeaders(Response& response) {
  response.set("X-Content-Type-Options", "nosniff");
  response.set("X-Frame-Options", "DENY");
  response.set("Referrer-Policy", "no-referrer");
  response.set("Cross-Origin-Opener-Policy", "same-origin");
  response.set("Cross-Origin-Resource-Policy", "same-origin");
  response.set(http::field::cache_control, "no-store");
}

http::response<http::string_body> PlainResponse(http::status status, unsigned version,
                                                bool keep_alive, std::string text) {
  http::response<http::string_body> response{status, version};
  response.set(http::field::server, "tavroctl");
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
  AddSafetyHeaders(response);
  response.keep_alive(keep_alive);
  response.body() = std::move(text);
  response.prepare_payload();
  return response;
}

// One tab's WebSocket: its messages up become the sessions' calls; Send queues a message down.
class TabConnection : public TabLink, public std::enable_shared_from_this<TabConnection> {
 public:
  TabConnection(tcp::socket socket, ServedSessions& sessions)
      : socket_(std::move(socket)), sessions_(sessions) {}

  void Accept(http::request<http::string_body> request) {
    socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    socket_.read_message_max(kLargestMessage);
    socket_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "tavroctl"); }));
    socket_.async_accept(request, [self = shared_from_this()](beast::error_code error) {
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
    socket_.async_read(incoming_, [self = shared_from_this()](beast::error_code error, size_t) {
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
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    if (auto hello = message.find("hello"); hello != message.end() && hello->is_object()) {
      auto tab = hello->find("tab");
      auto page = hello->find("page");
      if (!said_hello_ && tab != hello->end() && tab->is_string() && page != hello->end() &&
          page->is_string() && ValidTabId(tab->get<std::string>())) {
        said_hello_ = true;
        sessions_.OnHello(*this, tab->get<std::string>(), page->get<std::string>() == "main");
      }
      return;
    }
    if (!said_hello_) return;
    if (auto command = message.find("command"); command != message.end() && command->is_string()) {
      std::string bytes = PageCommandFromText(command->get<std::string>());
      if (!bytes.empty()) sessions_.OnCommand(*this, bytes);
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
                        [self = shared_from_this()](beast::error_code error, size_t) {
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

  websocket::stream<beast::tcp_stream> socket_;
  ServedSessions& sessions_;
  beast::flat_buffer incoming_;
  std::deque<std::string> outgoing_;
  bool said_hello_ = false;
  bool closed_ = false;
};

// One HTTP connection: files of the store, or the upgrade to a tab's WebSocket.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(tcp::socket socket, const ListenAddress& listen, ServedSessions& sessions)
      : stream_(std::move(socket)), listen_(listen), sessions_(sessions) {}

  void Read() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(16 * 1024);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, size_t) {
                       if (error) {
                         self->Shut();
                         return;
                       }
                       self->Handle(self->parser_->release());
                     });
  }

 private:
  void Handle(http::request<http::string_body> request) {
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    std::string_view host = request[http::field::host];
    std::string_view origin = request[http::field::origin];
    const bool has_origin = request.find(http::field::origin) != request.end();
    // A page of another site, or a name rebound to this address, is refused before anything.
    if (!HostAllowed(host, listen_) || (has_origin && !OriginAllowed(origin, listen_))) {
      Reply(PlainResponse(http::status::forbidden, version, false,
                          "Refused: this server answers only its own pages.\n"));
      return;
    }
    std::string_view path = TargetPath(request.target());
    if (websocket::is_upgrade(request)) {
      if (!SocketPath(path) || !has_origin) {
        Reply(PlainResponse(http::status::forbidden, version, false, "Refused.\n"));
        return;
      }
      stream_.expires_never();
      std::make_shared<TabConnection>(stream_.release_socket(), sessions_)
          ->Accept(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      auto response = PlainResponse(http::status::method_not_allowed, version, keep_alive,
                                    "Only GET and HEAD.\n");
      response.set(http::field::allow, "GET, HEAD");
      Reply(std::move(response));
      return;
    }
    const ServedFile* file = FindServedFile(path);
    if (file == nullptr) {
      Reply(PlainResponse(http::status::not_found, version, keep_alive, "Not found.\n"));
      return;
    }
    http::response<http::string_body> response{http::status::ok, version};
    response.set(http::field::server, "tavroctl");
    response.set(http::field::content_type, file->content_type);
    response.set("Content-Security-Policy", ContentSecurityPolicy(*file));
    AddSafetyHeaders(response);
    response.keep_alive(keep_alive);
    if (request.method() == http::verb::get) response.body() = std::string(file->body);
    response.content_length(file->body.size());
    Reply(std::move(response));
  }

  void Reply(http::response<http::string_body> response) {
    auto owned = std::make_shared<http::response<http::string_body>>(std::move(response));
    const bool keep_alive = owned->keep_alive();
    http::async_write(
        stream_, *owned,
        [self = shared_from_this(), owned, keep_alive](beast::error_code error, size_t) {
          if (error || !keep_alive) {
            self->Shut();
            return;
          }
          self->Read();
        });
  }

  void Shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  const ListenAddress& listen_;
  ServedSessions& sessions_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

PageServer::PageServer(asio::io_context& io, ListenAddress listen, ServedSessions& sessions)
    : io_(io), listen_(std::move(listen)), sessions_(sessions), acceptor_(io) {}

PageServer::~PageServer() {
  Stop();
}

bool PageServer::Start(std::string* error) {
  beast::error_code failure;
  tcp::endpoint endpoint(asio::ip::make_address(listen_.host, failure), listen_.port);
  if (!failure) acceptor_.open(endpoint.protocol(), failure);
#ifndef _WIN32
  // Windows would let another program take the port as well; elsewhere this only allows a quick
  // restart while old connections linger.
  if (!failure) acceptor_.set_option(asio::socket_base::reuse_address(true), failure);
#endif
  if (!failure) acceptor_.bind(endpoint, failure);
  if (!failure) acceptor_.listen(asio::socket_base::max_listen_connections, failure);
  if (failure) {
    *error = "cannot listen on " + listen_.ToString() + ": " + failure.message();
    beast::error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  Accept();
  return true;
}

void PageServer::Stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
}

void PageServer::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (!error) {
      std::make_shared<HttpConnection>(std::move(socket), listen_, sessions_)->Read();
    }
    Accept();
  });
}

}  // namespace tavro::web
