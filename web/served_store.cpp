/*
 * Maps a request path to an entry of the served file table by exact name, and builds the
 * Content-Security-Policy text for such an entry.
 */
#include "web/served_store.h"

#include <cctype>

#include "page/page_host.h"

namespace tavro::web {

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  // Without the unsigned char cast, a byte above 127 could reach std::toupper as a negative value,
  // which is undefined.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

const ServedFile* FindServedFile(std::string_view path) {
  std::string name;
  if (path == "/") {
    name = std::to_string(kConnectPage);
  } else if (path == "/main") {
    name = std::to_string(kMainPage);
  } else {
    if (path.empty() || path.front() != '/') return nullptr;
    path.remove_prefix(1);
    // Pages are reached by their own addresses only, and nothing lies below the root.
    if (path.empty() || path.find('/') != std::string_view::npos) return nullptr;
    name = Upper(path);
    // Keeps "/7" from reaching a page stored as "7", since any name starting with a digit gets
    // null.
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name.front()))) return nullptr;
  }
  for (const ServedFile& file : ServedFiles()) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

bool PostsForms(const ServedFile& file) {
  return file.name == "LOGIN.HTML" || file.name == "FLEET.HTML";
}

std::string ContentSecurityPolicy(const ServedFile& file) {
  std::string script_sources = "'self'";
  if (!file.script_hashes.empty()) {
    // Browsers match hashes against inline event handlers only when 'unsafe-hashes' is present.
    script_sources += " 'unsafe-hashes' ";
    script_sources += file.script_hashes;
  }
  const bool posts = PostsForms(file);
  // base-uri, form-action and frame-ancestors do not fall back to default-src, so each is set
  // explicitly.
  return "default-src 'none'; script-src " + script_sources +
         "; style-src 'self' 'unsafe-inline'; img-src 'self'; connect-src 'self'; "
         "base-uri 'none'; form-action " +
         (posts ? "'self'" : "'none'") + "; frame-ancestors 'none'";
}

}  // namespace tavro::web
