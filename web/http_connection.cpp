/*
 * Starts a plain TCP connection's first read, whose handler then keeps the connection alive.
 */
#include "web/http_connection.h"

namespace tavro::web::served_http {

void ServeHttp(PlainStream stream, PageServer::Shared& shared, ConnectionSlot slot) {
  std::make_shared<HttpConnection<PlainStream>>(std::move(stream), shared, std::move(slot))->Read();
}

}  // namespace tavro::web::served_http
