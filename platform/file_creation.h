#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace tavro::platform {

// Files by std::filesystem::path, so that a folder name in any script reaches the system whole
// (UTF-16 on Windows, bytes elsewhere).

// The path a UTF-8 text names (what a configuration or a command line holds).
std::filesystem::path PathFromUtf8(const std::string& utf8);

enum class NewFile { kCreated, kExists, kFailed };

// Who may read a new file: whoever the user's umask lets (as any program's files), or its owner
// alone from its creation on. On Windows a file takes its folder's permissions either way: the
// user's own folders are the user's alone.
enum class FileAccess { kUsual, kOwnerOnly };

// Creates `path` only if no file of that name exists, even one made a moment ago by another
// process, and opens it for writing in binary mode; `file` receives it when created. errno says
// why when it fails.
NewFile CreateNewFile(const std::filesystem::path& path, std::FILE** file,
                      FileAccess access = FileAccess::kUsual);

// Opens `path` for writing in binary mode, created (mode 0666 less the umask) or emptied;
// nullptr (errno set) on failure. A symbolic link in its place is refused, never followed.
std::FILE* OpenForWriting(const std::filesystem::path& path);

// Opens `path` for reading in binary mode; nullptr (errno set) on failure.
std::FILE* OpenForReading(const std::filesystem::path& path);

// Writes what `file` has buffered through to the disk and closes it, whatever happens. False
// (errno set) when any of it failed.
bool CloseOnDisk(std::FILE* file);

// Gives `from` the name `to` in one step, replacing a file `to` if there is one. False (errno
// set) when it did not happen; then both are as they were. (Not "ReplaceFile": <windows.h>
// makes that name a macro.)
bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tavro::platform
