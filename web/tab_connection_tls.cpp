/*
 * Starts a tab's WebSocket over TLS.
 */
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "web/tab_connection.h"

namespace tavro::web::served_http {

void StartTab(TlsStream&& stream, Request request, ServedModules& modules, TabAccess access) {
  // Accept calls shared_from_this, so a shared_ptr must own the connection first.
  std::make_shared<TabConnection<TlsStream>>(std::move(stream), modules, std::move(access))
      ->Accept(std::move(request));
}

}  // namespace tavro::web::served_http
