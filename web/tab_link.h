#pragma once

#include <string>

#include "page/shown_calls.h"

namespace tavro::web {

class ServedModule;

// One browser tab's live connection to the server, as the served modules see it: a way to send
// it a message, and what its document already shows. The server thread only.
class TabLink {
 public:
  virtual ~TabLink() = default;
  // One message to the tab's host script (JSON text), after those sent before it.
  virtual void Send(std::string message) = 0;

  std::string tab;                 // the tab's own id, kept by the tab across its pages
  bool on_main_page = false;       // the document is the main page (else the connect page)
  ShownCalls shown;                // per document: a new one starts empty
  ServedModule* module = nullptr;  // the module whose pages the tab shows
  bool viewer = false;             // logged in as a viewer: sees no secrets, changes nothing
  bool fleet_page = false;         // the document is the fleet page
  // The main page stays through a restart of the server while its module's session is opened
  // again: once the module answers it is filled in place instead of loaded anew.
  bool resuming = false;
};

}  // namespace tavro::web
