#include "web/tab_connection.h"

namespace tavro::web::served_http {

void StartTab(PlainStream&& stream, Request request, ServedSessions& sessions, TabAccess access) {
  std::make_shared<TabConnection<PlainStream>>(std::move(stream), sessions, std::move(access))
      ->Accept(std::move(request));
}

}  // namespace tavro::web::served_http
