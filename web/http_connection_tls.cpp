/*
 * Moves a TLS stream, its connection slot and the bytes already read into a shared HttpConnection
 * and starts its handshake.
 */
#include <boost/beast/ssl.hpp>

#include "web/http_connection.h"

namespace tavro::web::served_http {

void ServeHttps(TlsStream stream, PageServer::Shared& shared, ConnectionSlot slot,
                beast::flat_buffer already_read) {
  std::make_shared<HttpConnection<TlsStream>>(std::move(stream), shared, std::move(slot),
                                              std::move(already_read))
      ->Handshake();
}

}  // namespace tavro::web::served_http
