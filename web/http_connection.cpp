#include "web/http_connection.h"

namespace tavro::web::served_http {

void ServeHttp(PlainStream stream, PageServer::Shared& shared) {
  std::make_shared<HttpConnection<PlainStream>>(std::move(stream), shared)->Read();
}

}  // namespace tavro::web::served_http
