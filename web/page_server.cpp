#include "web/page_server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>

#include "page/page_command_address.h"
#include "web/served_store.h"

#ifdef TAVRO_WEB_SECURE
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "web/logins.h"
#include "web/users.h"
#endif

namespace tavro::web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct PageServer::Shared {
  Shared(const ListenAddress& listen, ServedSessions& sessions, WebAccess access)
      : listen(listen), sessions(sessions), access(std::move(access)) {}
  const ListenAddress& listen;
  ServedSessions& sessions;
  WebAccess access;
#ifdef TAVRO_WEB_SECURE
  Logins logins;
  std::optional<asio::ssl::context> tls;
  // A password check costs a deliberately slow hash: one thread of its own does them in turn,
  // so that no flood of logins holds up the modules' sessions or takes more than one core.
  asio::thread_pool checker{1};
#endif
};

namespace {

constexpr std::string_view kSocketPath = "/ws";
constexpr std::string_view kLoginPath = "/login";
constexpr std::string_view kLogoutPath = "/logout";
constexpr auto kRequestTimeout = std::chrono::seconds(30);
constexpr size_t kLargestMessage = 64 * 1024;
constexpr size_t kLongestTabId = 64;
constexpr std::string_view kLoginFailedMark = "<!--FAILED-->";
constexpr std::string_view kLoginFailedText =
    "<p class=\"failed\" role=\"alert\">Wrong name or password.</p>";

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

bool SocketPath(std::string_view target) {
  return target == kSocketPath;
}

// The path of a request target, without its query.
std::string_view TargetPath(std::string_view target) {
  return target.substr(0, target.find('?'));
}

void AddSafetyHeaders(Response& response, bool tls) {
  response.set(http::field::server, "tavroctl");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("X-Frame-Options", "DENY");
  response.set("Referrer-Policy", "no-referrer");
  response.set("Cross-Origin-Opener-Policy", "same-origin");
  response.set("Cross-Origin-Resource-Policy", "same-origin");
  response.set(http::field::cache_control, "no-store");
  // Once a browser has met the server over TLS it never tries plain HTTP on that name again.
  if (tls) response.set("Strict-Transport-Security", "max-age=31536000");
}

Response PlainResponse(http::status status, unsigned version, bool keep_alive, std::string text,
                       bool tls) {
  Response response{status, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
  AddSafetyHeaders(response, tls);
  response.keep_alive(keep_alive);
  response.body() = std::move(text);
  response.prepare_payload();
  return response;
}

Response Redirect(std::string_view to, unsigned version, bool keep_alive, bool tls) {
  Response response = PlainResponse(http::status::see_other, version, keep_alive, "", tls);
  response.set(http::field::location, to);
  response.prepare_payload();
  return response;
}

// "%41+b" → "A b", as a form sends its fields.
std::string FormDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

[[maybe_unused]] std::string FormField(std::string_view body, std::string_view name) {
  while (!body.empty()) {
    size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      return FormDecode(pair.substr(name.size() + 1));
    }
  }
  return {};
}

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
          sessions_.OnHello(*this, tab->get<std::string>(), page->get<std::string>() == "main");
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

// What a request carries of a login: none needed, a live one (with its role), or none at all.
struct Caller {
  bool allowed = false;
  bool viewer = false;
  std::string token;  // the login's cookie value, when logins are on
};

// One HTTP connection: files of the store, the login page, or the upgrade to a tab's WebSocket.
// `Stream` is a beast::tcp_stream, or a TLS stream over one.
template <typename Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Stream&& stream, PageServer::Shared& shared, beast::flat_buffer buffer = {})
      : stream_(std::move(stream)),
        shared_(shared),
        buffer_(std::move(buffer)),
        delay_(stream_.get_executor()) {
    beast::error_code ignored;
    client_ =
        beast::get_lowest_layer(stream_).socket().remote_endpoint(ignored).address().to_string();
  }

#ifdef TAVRO_WEB_SECURE
  // The TLS handshake first, over what the detection already read.
  void Handshake() {
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    stream_.async_handshake(
        asio::ssl::stream_base::server, buffer_.data(),
        // Boost 1.81 checks this handler against the unbuffered signature: the
        // defaulted count satisfies both.
        [self = this->shared_from_this()](beast::error_code error, size_t used = 0) {
          if (error) return;  // not TLS after all, or no certificate trusted
          self->buffer_.consume(used);
          self->Read();
        });
  }
#endif

  void Read() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(16 * 1024);
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, size_t) {
                       if (error) {
                         self->Shut();
                         return;
                       }
                       self->Handle(self->parser_->release());
                     });
  }

 private:
  bool Tls() const {
    return shared_.access.Tls();
  }
  bool LoginsOn() const {
    return shared_.access.users != nullptr;
  }

  Response Plain(http::status status, unsigned version, bool keep_alive, std::string text) {
    return PlainResponse(status, version, keep_alive, std::move(text), Tls());
  }

  Caller CallerOf(const Request& request) {
    Caller caller;
    if (!LoginsOn()) {
      caller.allowed = true;
      return caller;
    }
#ifdef TAVRO_WEB_SECURE
    std::string token = LoginToken(request[http::field::cookie]);
    if (token.empty()) return caller;
    if (auto login = shared_.logins.Use(token, Logins::Clock::now())) {
      caller.allowed = true;
      caller.viewer = login->role == Role::kViewer;
      caller.token = token;
    }
#else
    (void)request;
#endif
    return caller;
  }

  void Handle(Request request) {
    const unsigned version = request.version();
    const bool keep_alive = request.keep_alive();
    std::string_view host = request[http::field::host];
    std::string_view origin = request[http::field::origin];
    const bool has_origin = request.find(http::field::origin) != request.end();
    // A page of another site, or a name rebound to this address, is refused before anything.
    const bool host_ok =
        Tls() ? SecureHostAllowed(host, shared_.listen) : HostAllowed(host, shared_.listen);
    const bool origin_ok = !has_origin || (Tls() ? SecureOriginAllowed(origin, host)
                                                 : OriginAllowed(origin, shared_.listen));
    if (!host_ok || !origin_ok) {
      Reply(Plain(http::status::forbidden, version, false,
                  "Refused: this server answers only its own pages.\n"));
      return;
    }
    std::string_view path = TargetPath(request.target());
    const Caller caller = CallerOf(request);
    if (websocket::is_upgrade(request)) {
      if (!SocketPath(path) || !has_origin) {
        Reply(Plain(http::status::forbidden, version, false, "Refused.\n"));
        return;
      }
      if (!caller.allowed) {
        Reply(Plain(http::status::unauthorized, version, false, "Log in first.\n"));
        return;
      }
      beast::get_lowest_layer(stream_).expires_never();
      std::function<bool()> still_allowed;
#ifdef TAVRO_WEB_SECURE
      if (LoginsOn()) {
        still_allowed = [&logins = shared_.logins, token = caller.token] {
          return logins.Use(token, Logins::Clock::now()).has_value();
        };
      }
#endif
      std::make_shared<TabConnection<Stream>>(std::move(stream_), shared_.sessions, caller.viewer,
                                              Tls(), std::move(still_allowed))
          ->Accept(std::move(request));
      return;
    }
    if (LoginsOn() && (path == kLoginPath || path == kLogoutPath)) {
      if (request.method() == http::verb::post) {
        // A form of this server's own pages only: the browser always sends Origin with a POST.
        if (!has_origin) {
          Reply(Plain(http::status::forbidden, version, false, "Refused.\n"));
          return;
        }
        if (path == kLoginPath) {
          TryLogin(std::move(request));
        } else {
          Logout(request);
        }
        return;
      }
      if (path == kLoginPath) {
        ServeLoginPage(version, keep_alive, http::status::ok, false);
        return;
      }
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      auto response =
          Plain(http::status::method_not_allowed, version, keep_alive, "Only GET and HEAD.\n");
      response.set(http::field::allow, "GET, HEAD");
      Reply(std::move(response));
      return;
    }
    const bool page = path == "/" || path == "/main" || path == Fleet::kHome;
    if (!caller.allowed) {
      if (page) {
        Reply(Redirect(kLoginPath, version, keep_alive, Tls()));
      } else {
        Reply(Plain(http::status::unauthorized, version, keep_alive, "Log in first.\n"));
      }
      return;
    }
    // With a fleet the fleet page is where everything starts.
    if (path == "/" && shared_.access.home != "/") {
      Reply(Redirect(shared_.access.home, version, keep_alive, Tls()));
      return;
    }
    const ServedFile* file = path == Fleet::kHome ? FindServedFile("/fleet.html")
                             : path == kLoginPath ? nullptr
                                                  : FindServedFile(path);
    if (file == nullptr || (path == Fleet::kHome && shared_.access.home != Fleet::kHome)) {
      Reply(Plain(http::status::not_found, version, keep_alive, "Not found.\n"));
      return;
    }
    Response response{http::status::ok, version};
    response.set(http::field::content_type, file->content_type);
    response.set("Content-Security-Policy", ContentSecurityPolicy(*file));
    AddSafetyHeaders(response, Tls());
    if (PostsForms(*file)) response.set("Referrer-Policy", "same-origin");
    response.keep_alive(keep_alive);
    if (request.method() == http::verb::get) response.body() = std::string(file->body);
    response.content_length(file->body.size());
    Reply(std::move(response));
  }

  void ServeLoginPage(unsigned version, bool keep_alive, http::status status, bool failed) {
    const ServedFile* file = FindServedFile("/login.html");
    if (file == nullptr) {
      Reply(Plain(http::status::not_found, version, keep_alive, "Not found.\n"));
      return;
    }
    std::string body(file->body);
    if (size_t mark = body.find(kLoginFailedMark); mark != std::string::npos) {
      body.replace(mark, kLoginFailedMark.size(), failed ? kLoginFailedText : "");
    }
    Response response{status, version};
    response.set(http::field::content_type, file->content_type);
    response.set("Content-Security-Policy", ContentSecurityPolicy(*file));
    AddSafetyHeaders(response, Tls());
    if (PostsForms(*file)) response.set("Referrer-Policy", "same-origin");
    response.keep_alive(keep_alive);
    response.body() = std::move(body);
    response.prepare_payload();
    Reply(std::move(response));
  }

  void TryLogin(Request request) {
#ifdef TAVRO_WEB_SECURE
    // Failures from this address slow every later attempt down, before its password is checked.
    auto wait = shared_.logins.WaitBeforeCheck(client_, Logins::Clock::now());
    auto check = [self = this->shared_from_this(), request = std::move(request)]() mutable {
      self->CheckLogin(std::move(request));
    };
    if (wait <= Logins::Clock::duration::zero()) {
      check();
      return;
    }
    delay_.expires_after(wait);
    delay_.async_wait([check = std::move(check)](beast::error_code error) mutable {
      if (!error) check();
    });
#else
    (void)request;
#endif
  }

#ifdef TAVRO_WEB_SECURE
  void CheckLogin(Request request) {
    auto form = std::make_shared<Request>(std::move(request));
    asio::post(shared_.checker, [self = this->shared_from_this(), form] {
      std::string name = FormField(form->body(), "name");
      std::string password = FormField(form->body(), "password");
      std::optional<User> user = self->shared_.access.users->Check(name, password);
      std::fill(password.begin(), password.end(), '\0');
      std::fill(form->body().begin(), form->body().end(), '\0');
      // Back on the server's thread, which alone keeps the logins.
      asio::post(self->delay_.get_executor(), [self, form, user = std::move(user)] {
        self->AnswerLogin(form->version(), form->keep_alive(), user);
      });
    });
  }

  void AnswerLogin(unsigned version, bool keep_alive, const std::optional<User>& user) {
    if (!user) {
      auto hold = shared_.logins.Failed(client_, Logins::Clock::now());
      delay_.expires_after(hold);
      delay_.async_wait(
          [self = this->shared_from_this(), version, keep_alive](beast::error_code error) {
            if (!error) {
              self->ServeLoginPage(version, keep_alive, http::status::unauthorized, true);
            }
          });
      return;
    }
    shared_.logins.Succeeded(client_);
    std::string token = shared_.logins.Open(*user, Logins::Clock::now());
    Response response = Redirect(shared_.access.home, version, keep_alive, Tls());
    response.set(http::field::set_cookie, LoginCookie(token, Tls()));
    Reply(std::move(response));
  }
#endif

  void Logout(const Request& request) {
#ifdef TAVRO_WEB_SECURE
    std::string token = LoginToken(request[http::field::cookie]);
    if (!token.empty()) shared_.logins.Close(token);
    Response response = Redirect(kLoginPath, request.version(), request.keep_alive(), Tls());
    response.set(http::field::set_cookie, ExpiredLoginCookie(Tls()));
    Reply(std::move(response));
#else
    (void)request;
#endif
  }

  void Reply(Response response) {
    auto owned = std::make_shared<Response>(std::move(response));
    const bool keep_alive = owned->keep_alive();
    http::async_write(
        stream_, *owned,
        [self = this->shared_from_this(), owned, keep_alive](beast::error_code error, size_t) {
          if (error || !keep_alive) {
            self->Shut();
            return;
          }
          self->Read();
        });
  }

  void Shut() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  Stream stream_;
  PageServer::Shared& shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  asio::steady_timer delay_;
  std::string client_;
};

#ifdef TAVRO_WEB_SECURE
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// A connection to the TLS port: TLS goes on to the handshake; anything else (plain HTTP) gets a
// short refusal in plain text and is closed, without a request ever being read.
class TlsDetector : public std::enable_shared_from_this<TlsDetector> {
 public:
  TlsDetector(tcp::socket socket, PageServer::Shared& shared)
      : stream_(std::move(socket)), shared_(shared) {}

  void Run() {
    stream_.expires_after(kRequestTimeout);
    beast::async_detect_ssl(stream_, buffer_,
                            [self = shared_from_this()](beast::error_code error, bool tls) {
                              if (error) return;
                              if (tls) {
                                std::make_shared<HttpConnection<TlsStream>>(
                                    TlsStream(std::move(self->stream_), *self->shared_.tls),
                                    self->shared_, std::move(self->buffer_))
                                    ->Handshake();
                              } else {
                                self->RefusePlain();
                              }
                            });
  }

 private:
  void RefusePlain() {
    static constexpr std::string_view kRefusal =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: 42\r\nConnection: close\r\n\r\n"
        "This server speaks HTTPS only: use https.\n";
    asio::async_write(stream_, asio::buffer(kRefusal),
                      [self = shared_from_this()](beast::error_code, size_t) {
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                      });
  }

  beast::tcp_stream stream_;
  PageServer::Shared& shared_;
  beast::flat_buffer buffer_;
};
#endif

}  // namespace

bool WebAccessSupported() {
#ifdef TAVRO_WEB_SECURE
  return true;
#else
  return false;
#endif
}

PageServer::PageServer(asio::io_context& io, ListenAddress listen, ServedSessions& sessions,
                       WebAccess access)
    : io_(io), listen_(std::move(listen)), acceptor_(io) {
  shared_ = std::make_unique<Shared>(listen_, sessions, std::move(access));
}

PageServer::~PageServer() {
  Stop();
}

std::string PageServer::Url() const {
  return (shared_->access.Tls() ? "https://" : "http://") + listen_.ToString() + "/";
}

bool PageServer::Start(std::string* error) {
  if (shared_->access.Tls() || shared_->access.users != nullptr) {
#ifdef TAVRO_WEB_SECURE
    if (shared_->access.Tls()) {
      beast::error_code failure;
      auto& tls = shared_->tls.emplace(asio::ssl::context::tls_server);
      // TLS 1.2 and later only, no compression, no renegotiation.
      tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                      asio::ssl::context::no_tlsv1_1 | asio::ssl::context::no_compression |
                      asio::ssl::context::single_dh_use);
      tls.use_certificate_chain_file(shared_->access.certificate_file, failure);
      if (failure) {
        *error = "cannot use the certificate " + shared_->access.certificate_file + ": " +
                 failure.message();
        return false;
      }
      tls.use_private_key_file(shared_->access.key_file, asio::ssl::context::pem, failure);
      if (failure) {
        *error = "cannot use the key " + shared_->access.key_file + ": " + failure.message();
        return false;
      }
    }
#else
    *error = "this build has no TLS and no logins: it serves loopback only";
    return false;
#endif
  }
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
#ifdef TAVRO_WEB_SECURE
      if (shared_->access.Tls()) {
        std::make_shared<TlsDetector>(std::move(socket), *shared_)->Run();
        Accept();
        return;
      }
#endif
      std::make_shared<HttpConnection<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)),
                                                          *shared_)
          ->Read();
    }
    Accept();
  });
}

}  // namespace tavro::web
