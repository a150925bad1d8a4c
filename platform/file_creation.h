#pragma once

#include <cstdio>
#include <filesystem>

namespace tavro::platform {

// Files by std::filesystem::path, so that a folder name in any script reaches the system whole
// (UTF-16 on Windows, bytes elsewhere).

enum class NewFile { kCreated, kExists, kFailed };

// Creates `path` only if no file of that name exists, even one made a moment ago by another
// process, and opens it for writing in binary mode; `file` receives it when created.
NewFile CreateNewFile(const std::filesystem::path& path, std::FILE** file);

// Opens `path` for writing in binary mode, created or emptied; nullptr on failure.
std::FILE* OpenForWriting(const std::filesystem::path& path);

}  // namespace tavro::platform
