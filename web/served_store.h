#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavro::web {

// One file of the page store as the browser server hands it out: the window's pages (under their
// numbers, windows-1251, with the host script added), style sheet and pictures, and the host
// script itself.
struct ServedFile {
  std::string_view name;  // as stored: a page number, or a file name in capitals
  std::string_view content_type;
  std::string_view body;
  // A page's inline scripts and event handlers as Content-Security-Policy hashes.
  std::string_view script_hashes;
};

// Every served file; made at build time from the page store.
const std::vector<ServedFile>& ServedFiles();

// The file a request path names ("/" the connect page, "/main" the main page, any other stored
// name in any case), or null.
const ServedFile* FindServedFile(std::string_view path);

// Whether the file is one of the server's pages that post a form to it (login, log-out). Their
// Referrer-Policy must let the browser name their origin: under "no-referrer" a form's POST
// says "Origin: null", which the server refuses.
bool PostsForms(const ServedFile& file);

// The Content-Security-Policy for a file: only the host script and the file's own scripts run,
// nothing is framed, nothing is loaded from elsewhere.
std::string ContentSecurityPolicy(const ServedFile& file);

}  // namespace tavro::web
