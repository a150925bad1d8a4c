#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "web/tab_connection.h"

namespace tavro::web::served_http {

void StartTab(TlsStream&& stream, Request request, ServedSessions& sessions, bool viewer, bool tls,
              std::function<bool()> still_allowed) {
  std::make_shared<TabConnection<TlsStream>>(std::move(stream), sessions, viewer, tls,
                                             std::move(still_allowed))
      ->Accept(std::move(request));
}

}  // namespace tavro::web::served_http
