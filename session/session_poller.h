#pragma once

#include <memory>

namespace tavro {

class LinkPoller;

// One thread on which many sessions connect and receive, instead of threads of their own: the
// headless loop's and the fleet's. Handed to each Session it carries; it must outlive them.
class SessionPoller {
 public:
  SessionPoller();
  ~SessionPoller();
  SessionPoller(const SessionPoller&) = delete;
  SessionPoller& operator=(const SessionPoller&) = delete;

  // session/'s own business.
  LinkPoller& link_poller() { return *poller_; }

 private:
  std::unique_ptr<LinkPoller> poller_;
};

}  // namespace tavro
