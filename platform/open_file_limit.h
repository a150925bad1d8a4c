#pragma once

#include <cstddef>

namespace tavro::platform {

// Lets this process hold at least `wanted` open files and sockets where the system allows it:
// the soft limit is raised towards the hard one (many service managers start programs with a
// soft limit of 1024, far below what a fleet of module connections needs; the program waits on
// its sockets with epoll, never select, so a high limit costs nothing). Returns the limit now in
// force; on Windows, where sockets have no such limit, `wanted` itself. With the largest size_t
// as `wanted` the soft limit goes all the way to the hard one.
std::size_t RaiseOpenFileLimit(std::size_t wanted);

}  // namespace tavro::platform
