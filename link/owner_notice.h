#pragma once

namespace tavro {

// What a worker thread of a session (the connect worker, the receive thread, the batch sender)
// has to tell the thread that owns the session. The owner is the window thread, a headless loop
// or a test's own thread; the numbers a window gives these are its own business.
enum class OwnerNotice {
  kLinkLost,       // the module closed the connection, or it failed
  kConnectFailed,  // nothing answered at the address in time
  kConnected,      // the connection is open: the owner starts the session
  kBatchDone,      // the forms' settings batch has ended
};

// The owner's side of the notices.
class NoticeSink {
 public:
  virtual ~NoticeSink() = default;

  // Any thread but the owner's: hands `notice` to the owner thread and returns once it has been
  // handled there, or once the owner has let its workers go (the program is closing).
  virtual void Notify(OwnerNotice notice) = 0;
  // Any thread: hands `notice` over without waiting for it to be handled, in order with the
  // others. A thread that serves many sessions (a LinkPoller's) must not wait on one owner. An
  // owner whose sessions use a poller implements it; by default it is Notify.
  virtual void NotifyWithoutWaiting(OwnerNotice notice) { Notify(notice); }
};

}  // namespace tavro
