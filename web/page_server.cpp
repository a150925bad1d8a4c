#include "web/page_server.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/open_file_limit.h"
#include "web/server_shared.h"

#ifdef TAVRO_WEB_SECURE
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/ssl.hpp>
#endif

namespace tavro::web {

// The pieces every connection shares; the connections themselves are in units of their own.
using namespace served_http;

namespace {

#ifdef TAVRO_WEB_SECURE
// A connection to the TLS port: TLS goes on to the handshake; anything else (plain HTTP) gets a
// short refusal in plain text and is closed, without a request ever being read.
class TlsDetector : public Evictable, public std::enable_shared_from_this<TlsDetector> {
 public:
  TlsDetector(tcp::socket socket, PageServer::Shared& shared, ConnectionSlot slot)
      : stream_(std::move(socket)), shared_(shared), slot_(std::move(slot)) {}

  void Run() {
    slot_.Idle(weak_from_this());
    stream_.expires_after(kRequestTimeout);
    beast::async_detect_ssl(stream_, buffer_,
                            [self = shared_from_this()](beast::error_code error, bool tls) {
                              if (error) return;
                              if (tls) {
                                ServeHttps(TlsStream(std::move(self->stream_), *self->shared_.tls),
                                           self->shared_, std::move(self->slot_),
                                           std::move(self->buffer_));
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

  void Evict() override {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

  beast::tcp_stream stream_;
  PageServer::Shared& shared_;
  ConnectionSlot slot_;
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

PageServer::PageServer(asio::io_context& io, ListenAddress listen, ServedModules& modules,
                       WebAccess access)
    : io_(io), listen_(std::move(listen)), acceptor_(io), pause_(io), sweep_(io) {
  // Without a limit of its own (Windows sockets have none) the server counts as if it had a
  // generous one.
  size_t descriptors = platform::RaiseOpenFileLimit(0);
  if (descriptors == 0) descriptors = 65536;
  shared_ = std::make_unique<Shared>(listen_, modules, std::move(access),
                                     ConnectionLimits::ForDescriptors(descriptors));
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
      SSL_CTX* native = tls.native_handle();
      SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
      // Only suites with forward secrecy and authenticated encryption. The TLS 1.2 list is ours
      // alone (no CBC, no SHA-1 MAC, no static RSA or DHE); TLS 1.3 suites are set apart from
      // it, and named too, so that a system-wide OpenSSL configuration cannot widen them. The
      // OpenSSL calls drop names they do not know, so each list must keep at least one.
      const bool suites_set =
          SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) == 1 &&
          SSL_CTX_set_cipher_list(native,
                                  "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                  "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                  "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") ==
              1 &&
          SSL_CTX_set_ciphersuites(native,
                                   "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                                   "TLS_CHACHA20_POLY1305_SHA256") == 1;
      if (!suites_set) {
        *error = "this system's OpenSSL offers none of the TLS suites the server allows";
        return false;
      }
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
#ifdef TAVRO_WEB_SECURE
  if (shared_->access.users) SweepLogins();
#endif
  return true;
}

void PageServer::Stop() {
  beast::error_code ignored;
  acceptor_.close(ignored);
  pause_.cancel();
  sweep_.cancel();
}

void PageServer::UseUsers(std::shared_ptr<const Users> users) {
#ifdef TAVRO_WEB_SECURE
  asio::post(io_, [this, users = std::move(users)] {
    if (!shared_->access.users || !users) return;  // logins are on from the start, or never
    shared_->access.users = users;
    shared_->logins.KeepOnly(*users);
  });
#else
  (void)users;
#endif
}

#ifdef TAVRO_WEB_SECURE
void PageServer::SweepLogins() {
  // Logins that went idle or past their lifetime end within a second, their tabs' sockets too.
  shared_->logins.Sweep(Logins::Clock::now());
  sweep_.expires_after(std::chrono::seconds(1));
  sweep_.async_wait([this](beast::error_code error) {
    if (!error) SweepLogins();
  });
}
#endif

void PageServer::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (error) {
      // Out of descriptors (or another failure of the moment): accepting again at once would
      // only fail again, as fast as the core allows. An idle connection makes room, and the
      // next accept comes after a pause.
      if (error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
          error == asio::error::no_memory || error.value() == ENFILE) {
        shared_->connections.EvictOldestIdle();
      }
      pause_.expires_after(std::chrono::milliseconds(50));
      pause_.async_wait([this](beast::error_code paused) {
        if (!paused) Accept();
      });
      return;
    }
    beast::error_code unknown;
    const std::string client = socket.remote_endpoint(unknown).address().to_string();
    std::optional<ConnectionSlot> slot;
    if (!unknown) slot = shared_->connections.Admit(client);
    if (!slot) {
      // Every connection of that address, or of all, is busy: this one is refused at once.
      socket.close(unknown);
      Accept();
      return;
    }
#ifdef TAVRO_WEB_SECURE
    if (shared_->access.Tls()) {
      std::make_shared<TlsDetector>(std::move(socket), *shared_, std::move(*slot))->Run();
      Accept();
      return;
    }
#endif
    ServeHttp(beast::tcp_stream(std::move(socket)), *shared_, std::move(*slot));
    Accept();
  });
}

}  // namespace tavro::web
