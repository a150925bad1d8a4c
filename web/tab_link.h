#pragma once

#include <string>

#include "page/shown_calls.h"

namespace tavro::web {

class ServedSession;

// One browser tab's live connection to the server, as the sessions see it: a way to send it a
// message, and what its document already shows. The server thread only.
class TabLink {
 public:
  virtual ~TabLink() = default;
  // One message to the tab's host script (JSON text), after those sent before it.
  virtual void Send(std::string message) = 0;

  std::string tab;                   // the tab's own id, kept by the tab across its pages
  bool on_main_page = false;         // the document is the main page (else the connect page)
  ShownCalls shown;                  // per document: a new one starts empty
  ServedSession* session = nullptr;  // the session whose pages the tab shows
  bool viewer = false;               // logged in as a viewer: sees no secrets, changes nothing
  bool fleet_page = false;           // the document is the fleet page
};

}  // namespace tavro::web
