#pragma once

// What the browser server's connections share: the server's state, the HTTP pieces every answer
// uses, and the hand-overs between the pieces. The server is split into units by what makes it
// costly to compile — the HTTP routes and the tabs' WebSocket, each over plain TCP and over TLS —
// so that they build side by side. Internal to web/.

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "web/connection_limits.h"
#include "web/login_watch.h"
#include "web/page_server.h"

#ifdef TAVRO_WEB_SECURE
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "web/logins.h"
#endif

namespace tavro::web {

struct PageServer::Shared {
  Shared(const ListenAddress& listen, ServedModules& modules, WebAccess access,
         std::pair<size_t, size_t> limits)
      : listen(listen),
        modules(modules),
        access(std::move(access)),
        connections(limits.first, limits.second) {}
  const ListenAddress& listen;
  ServedModules& modules;
  WebAccess access;
  ConnectionLimits connections;
#ifdef TAVRO_WEB_SECURE
  Logins logins;
  std::optional<boost::asio::ssl::context> tls;
  // A password check costs a deliberately slow hash: one thread of its own does them in turn,
  // so that no flood of logins holds up the modules' sessions or takes more than one core.
  boost::asio::thread_pool checker{1};
#endif
};

namespace served_http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using PlainStream = beast::tcp_stream;
#ifdef TAVRO_WEB_SECURE
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
#endif

constexpr auto kRequestTimeout = std::chrono::seconds(30);

void AddSafetyHeaders(Response& response, bool tls);
Response PlainResponse(http::status status, unsigned version, bool keep_alive, std::string text,
                       bool tls);
Response Redirect(std::string_view to, unsigned version, bool keep_alive, bool tls);
// A field of a form's body ("name=a%20b&..."), decoded.
std::string FormField(std::string_view body, std::string_view name);

// Serves the requests of a new connection (http_connection.cpp), or of one over TLS, starting
// with its handshake over what the detection already read (http_connection_tls.cpp).
void ServeHttp(PlainStream stream, PageServer::Shared& shared, ConnectionSlot slot);
#ifdef TAVRO_WEB_SECURE
void ServeHttps(TlsStream stream, PageServer::Shared& shared, ConnectionSlot slot,
                beast::flat_buffer already_read);
#endif

// What a tab's socket may do, and under which login.
struct TabAccess {
  bool viewer = false;  // sees no secrets, changes nothing
  bool tls = false;
  // Asked before each message up is taken: a login closed or gone idle drives nothing more.
  std::function<bool()> still_allowed;
  // Hands the socket to its login, which closes it the moment the login ends.
  std::function<void(std::weak_ptr<LoginWatch>)> watch_login;
  ConnectionSlot slot;  // the connection's place in the server's count
};

// Takes an upgrade request's connection over as a tab's WebSocket (tab_connection.cpp, and
// tab_connection_tls.cpp over TLS).
void StartTab(PlainStream&& stream, Request request, ServedModules& modules, TabAccess access);
#ifdef TAVRO_WEB_SECURE
void StartTab(TlsStream&& stream, Request request, ServedModules& modules, TabAccess access);
#endif

}  // namespace served_http
}  // namespace tavro::web
