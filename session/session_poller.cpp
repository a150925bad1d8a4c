/*
 * Creates and destroys the LinkPoller here, where its type is complete.
 */
#include "session/session_poller.h"

#include "link/link_poller.h"

namespace tavro {

SessionPoller::SessionPoller() : poller_(std::make_unique<LinkPoller>()) {}

SessionPoller::~SessionPoller() = default;

}  // namespace tavro
