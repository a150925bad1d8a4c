#pragma once

#include <string>

namespace tavro::platform {

// Asks the desktop to open `url` in the user's browser (xdg-open, or the Windows shell) without
// waiting for it. False when that could not even be started.
bool OpenInBrowser(const std::string& url);

}  // namespace tavro::platform
