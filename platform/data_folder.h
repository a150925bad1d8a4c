#pragma once

#include <filesystem>
#include <string>

namespace tavro::platform {

// The user's own folder for what the program keeps between runs: $XDG_DATA_HOME/tavro (or
// ~/.local/share/tavro) on Linux, %APPDATA%\Tavro on Windows. Empty when the system names no
// home for the user.
std::filesystem::path UserDataFolder();

// Creates `folder` and the folders above it that are missing; the folders it creates are the
// user's alone (mode 0700; on Windows they take the user's own folder's permissions). False,
// with *error saying why, when the folder is not there afterwards.
bool MakePrivateFolder(const std::filesystem::path& folder, std::string* error);

}  // namespace tavro::platform
