#pragma once

// The server's HTTP side: files of the store, the login page and the upgrade to a tab's
// WebSocket, over plain TCP or TLS: instantiated once for each, in http_connection.cpp and
// http_connection_tls.cpp. Internal to web/.

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "web/served_store.h"
#include "web/server_shared.h"

#ifdef TAVRO_WEB_SECURE
#include <boost/asio/ssl/stream_base.hpp>

#include "web/logins.h"
#include "web/users.h"
#endif

namespace tavro::web::served_http {

constexpr std::string_view kSocketPath = "/ws";
constexpr std::string_view kLoginPath = "/login";
constexpr std::string_view kLogoutPath = "/logout";
constexpr std::string_view kLoginFailedMark = "<!--FAILED-->";
constexpr std::string_view kLoginFailedText =
    "<p class=\"failed\" role=\"alert\">Wrong name or password.</p>";

inline bool SocketPath(std::string_view target) {
  return target == kSocketPath;
}

// The path of a request target, without its query.
inline std::string_view TargetPath(std::string_view target) {
  return target.substr(0, target.find('?'));
}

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
    if (beast::websocket::is_upgrade(request)) {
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
      StartTab(std::move(stream_), std::move(request), shared_.sessions, caller.viewer, Tls(),
               std::move(still_allowed));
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

}  // namespace tavro::web::served_http
