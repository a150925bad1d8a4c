/*
 * Builds the plain-text and redirect answers and reads fields out of form bodies. A redirect is a
 * plain answer with an empty body and a Location, so both carry the same safety headers and forbid
 * caching. Nothing here keeps state between calls.
 */
#include "web/server_shared.h"

#include <boost/beast/http/field.hpp>

#include "page/page_command.h"

namespace tavro::web::served_http {

void AddSafetyHeaders(Response& response, bool tls) {
  response.set(http::field::server, "tavroctl");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("X-Frame-Options", "DENY");
  response.set("Referrer-Policy", "no-referrer");
  response.set("Cross-Origin-Opener-Policy", "same-origin");
  response.set("Cross-Origin-Resource-Policy", "same-origin");
  response.set(http::field::cache_control, "no-store");
  // Once a browser has met the server over TLS it never tries plain HTTP on that name again.
  if (tls) response.set("Strict-Transport-Security", "max-age=31536000");
}

Response PlainResponse(http::status status, unsigned version, bool keep_alive, std::string text,
                       bool tls) {
  Response response{status, version};
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
  AddSafetyHeaders(response, tls);
  response.keep_alive(keep_alive);
  response.body() = std::move(text);
  // Sets Content-Length from the body, so it must follow the assignment.
  response.prepare_payload();
  return response;
}

Response Redirect(std::string_view to, unsigned version, bool keep_alive, bool tls) {
  // A 303 makes the browser fetch the target with GET, even after a POST.
  Response response = PlainResponse(http::status::see_other, version, keep_alive, "", tls);
  response.set(http::field::location, to);
  response.prepare_payload();
  return response;
}

std::string FormField(std::string_view body, std::string_view name) {
  while (!body.empty()) {
    size_t end = body.find('&');
    std::string_view pair = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view{} : body.substr(end + 1);
    // The size check keeps the index in range. Looking for "user" in "username=x&user=a+b" skips
    // the first pair ('n' stands where '=' must) and gives "a b".
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
        pair[name.size()] == '=') {
      return PercentDecode(pair.substr(name.size() + 1), /*plus_is_space=*/true);
    }
  }
  return {};
}

}  // namespace tavro::web::served_http
