#pragma once

#include <string>

#include "session/module_news.h"

namespace tavro {

class HeadlessModule;

// What a headless client hears of one module session. Every call comes on the loop thread,
// one at a time; the client may call the session back from here.
class ModuleListener {
 public:
  virtual ~ModuleListener() = default;

  // The connection is open and the session runs.
  virtual void OnConnected(HeadlessModule& session) { (void)session; }
  // The address did not fit, or nothing answered there in time.
  virtual void OnConnectFailed(HeadlessModule& session) { (void)session; }
  // The session ended: kModuleClosed and kWatchdog mean the module was lost; kUser follows
  // Disconnect (or a reset or defaults command). A session being destroyed says nothing.
  virtual void OnEnded(HeadlessModule& session, EndReason reason) {
    (void)session;
    (void)reason;
  }
  // Lines arrived from the module since the last refresh tick; read them with Reading().
  virtual void OnReadingsChanged(HeadlessModule& session) { (void)session; }
  // What the window would show in a message box (the watchdog's or a debug log's), UTF-8.
  virtual void OnNotice(HeadlessModule& session, const std::string& text) {
    (void)session;
    (void)text;
  }
};

}  // namespace tavro
