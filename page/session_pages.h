#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "page/page_command_dispatcher.h"
#include "page/page_host.h"
#include "session/session.h"

namespace tavro {

// The session as the pages see it: page commands become the session's operations, and the
// session's events become pages and page calls on a PageHost. The window holds exactly one; the
// tests build the same object with a recording host.
//
// Owner thread, except where Session says otherwise.
class SessionPages : public SessionEvents {
 public:
  // `poller`: see Session.
  SessionPages(SessionOwner& owner, PageHost& host, SessionPoller* poller = nullptr);
  ~SessionPages() override;
  SessionPages(const SessionPages&) = delete;
  SessionPages& operator=(const SessionPages&) = delete;

  // A page command, read once (page/page_command.h).
  void Dispatch(const PageCommand& command) { dispatcher_.Dispatch(command); }
  // A page command: the text after "app:", in windows-1251 bytes.
  void DispatchPageCommand(std::string_view text) { dispatcher_.DispatchPageCommand(text); }
  // A page's navigation to "app:..." as the engine reports it (percent-encoded ASCII).
  void DispatchPageAddress(std::string_view encoded_address);

  Session& session() { return session_; }

  // SessionEvents
  void OnConnected() override;
  void OnConnectFailed() override;
  void OnEnded(EndReason reason) override;
  void OnReading(const DeviceState& reading) override;
  void OnBatchProgress(size_t sent, size_t total) override;
  void OnBatchDone(size_t sent, size_t total, const std::optional<RefusedLine>& refused) override;
  void OnNotice(const std::string& text, const std::string& caption, BoxIcon icon) override;

 private:
  PageHost& host_;
  Session session_;
  PageCommandDispatcher dispatcher_;
};

}  // namespace tavro
