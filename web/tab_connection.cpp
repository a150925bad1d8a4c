/*
 * Starts a tab over plain TCP, whose pending handlers keep it alive after StartTab returns.
 */
#include "web/tab_connection.h"

namespace tavro::web::served_http {

void StartTab(PlainStream&& stream, Request request, ServedModules& modules, TabAccess access) {
  std::make_shared<TabConnection<PlainStream>>(std::move(stream), modules, std::move(access))
      ->Accept(std::move(request));
}

}  // namespace tavro::web::served_http
