#pragma once

// The server's HTTP side: files of the store, the login page and the upgrade to a tab's
// WebSocket, over plain TCP or TLS: instantiated once for each, in http_connection.cpp and
// http_connection_tls.cpp. Internal to web/.

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/any_io_executor.hpp>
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
constexpr std::string_view kLoginFailedText = "Wrong name or password.";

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
class HttpConnection : public Evictable,
                       public std::enable_shared_from_this<HttpConnection<Stream>> {
 public:
  HttpConnection(Stream&& stream, PageServer::Shared& shared, ConnectionSlot slot,
                 beast::flat_buffer buffer = {})
      : stream_(std::move(stream)),
        shared_(shared),
        slot_(std::move(slot)),
        buffer_(std::move(buffer)),
        home_(stream_.get_executor()) {
    beast::error_code ignored;
    client_ =
        beast::get_lowest_layer(stream_).socket().remote_endpoint(ignored).address().to_string();
  }

#ifdef TAVRO_WEB_SECURE
  // The TLS handshake first, over what the detection already read.
  void Handshake() {
    slot_.Idle(this->weak_from_this());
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
    // Until a whole request is in, a newer connection may take this one's place.
    slot_.Idle(this->weak_from_this());
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code error, size_t) {
                       if (error) {
                         self->Shut();
                         return;
                       }
                       self->slot_.Busy();
                       self->Handle(self->parser_->release());
                     });
  }

  void Evict() override {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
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
    std::string token = LoginToken(request[http::field::cookie], Tls());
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
      TabAccess access;
      access.viewer = caller.viewer;
      access.tls = Tls();
      access.slot = std::move(slot_);
#ifdef TAVRO_WEB_SECURE
      if (LoginsOn()) {
        access.still_allowed = [&logins = shared_.logins, token = caller.token] {
          return logins.Use(token, Logins::Clock::now()).has_value();
        };
        access.watch_login = [&logins = shared_.logins,
                              token = caller.token](std::weak_ptr<LoginWatch> watch) {
          logins.Watch(token, std::move(watch));
        };
      }
#endif
      StartTab(std::move(stream_), std::move(request), shared_.modules, std::move(access));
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
        ServeLoginPage(version, keep_alive, http::status::ok, {});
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

  // The login page; `notice` (plain text) says why the last attempt did not log in.
  Response LoginPage(unsigned version, bool keep_alive, http::status status,
                     std::string_view notice) {
    const ServedFile* file = FindServedFile("/login.html");
    if (file == nullptr) return Plain(http::status::not_found, version, keep_alive, "Not found.\n");
    std::string body(file->body);
    if (size_t mark = body.find(kLoginFailedMark); mark != std::string::npos) {
      body.replace(mark, kLoginFailedMark.size(),
                   notice.empty() ? std::string()
                                  : "<p class=\"failed\" role=\"alert\">" + std::string(notice) +
                                        "</p>");
    }
    Response response{status, version};
    response.set(http::field::content_type, file->content_type);
    response.set("Content-Security-Policy", ContentSecurityPolicy(*file));
    AddSafetyHeaders(response, Tls());
    if (PostsForms(*file)) response.set("Referrer-Policy", "same-origin");
    response.keep_alive(keep_alive);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
  }

  void ServeLoginPage(unsigned version, bool keep_alive, http::status status,
                      std::string_view notice) {
    Reply(LoginPage(version, keep_alive, status, notice));
  }

  void TryLogin(Request request) {
#ifdef TAVRO_WEB_SECURE
    // Checked now or refused now: no attempt is held open waiting for its turn.
    std::string name = FormField(request.body(), "name");
    if (auto wait = shared_.logins.Reserve(client_, name, Logins::Clock::now())) {
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(*wait).count();
      Response response =
          LoginPage(request.version(), request.keep_alive(), http::status::too_many_requests,
                    "Too many attempts: try again in " + std::to_string(seconds) + " s.");
      response.set(http::field::retry_after, std::to_string(seconds));
      Reply(std::move(response));
      return;
    }
    CheckLogin(std::move(request), std::move(name));
#else
    (void)request;
#endif
  }

#ifdef TAVRO_WEB_SECURE
  void CheckLogin(Request request, std::string name) {
    auto form = std::make_shared<Request>(std::move(request));
    // The users as they are now: a re-read file replaces them on the server's thread.
    std::shared_ptr<const Users> users = shared_.access.users;
    asio::post(shared_.checker, [self = this->shared_from_this(), form, users,
                                 name = std::move(name)]() mutable {
      std::string password = FormField(form->body(), "password");
      std::optional<User> user = users->Check(name, password);
      std::fill(password.begin(), password.end(), '\0');
      std::fill(form->body().begin(), form->body().end(), '\0');
      // Back on the server's thread, which alone keeps the logins.
      asio::post(self->home_,
                 [self, form, name = std::move(name), user = std::move(user)] {
                   self->AnswerLogin(form->version(), form->keep_alive(), name, user);
                 });
    });
  }

  void AnswerLogin(unsigned version, bool keep_alive, const std::string& name,
                   const std::optional<User>& user) {
    if (!user) {
      shared_.logins.Failed(client_, name, Logins::Clock::now());
      ServeLoginPage(version, keep_alive, http::status::unauthorized, kLoginFailedText);
      return;
    }
    shared_.logins.Succeeded(client_, name);
    std::string token = shared_.logins.Open(*user, Logins::Clock::now());
    Response response = Redirect(shared_.access.home, version, keep_alive, Tls());
    response.set(http::field::set_cookie, LoginCookie(token, Tls()));
    Reply(std::move(response));
  }
#endif

  void Logout(const Request& request) {
#ifdef TAVRO_WEB_SECURE
    // The login ends everywhere at once: its tabs' sockets close with it.
    std::string token = LoginToken(request[http::field::cookie], Tls());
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
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  asio::any_io_executor home_;  // the server's thread
  std::string client_;
};

}  // namespace tavro::web::served_http
