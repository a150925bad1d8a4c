#include "web/tab_connection.h"

namespace tavro::web::served_http {

void StartTab(PlainStream&& stream, Request request, ServedSessions& sessions, bool viewer,
              bool tls, std::function<bool()> still_allowed) {
  std::make_shared<TabConnection<PlainStream>>(std::move(stream), sessions, viewer, tls,
                                               std::move(still_allowed))
      ->Accept(std::move(request));
}

}  // namespace tavro::web::served_http
