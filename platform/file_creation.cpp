/*
 * Opens, flushes and renames files through each system's own calls, where the standard library
 * gives no say over links, exclusive creation or reaching the disk. Failures are told through
 * errno on both systems. CloseOnDisk followed by MoveOver lets a caller write a file under one
 * name and put it in place complete.
 */
#include "platform/file_creation.h"

#include <fcntl.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tavro::platform {

std::filesystem::path PathFromUtf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

NewFile CreateNewFile(const std::filesystem::path& path, std::FILE** file, FileAccess access) {
  *file = nullptr;
#ifdef _WIN32
  (void)access;  // the folder's permissions decide
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
#else
  // The umask still takes bits away: with 022, 0666 becomes 0644, while 0600 stays 0600.
  const mode_t mode = access == FileAccess::kOwnerOnly ? 0600 : 0666;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
#endif
  // A name already taken is told apart from every other failure; O_EXCL makes the system check and
  // create in one step.
  if (fd < 0) return errno == EEXIST ? NewFile::kExists : NewFile::kFailed;
#ifdef _WIN32
  *file = _fdopen(fd, "wb");
  if (*file == nullptr) _close(fd);
#else
  *file = fdopen(fd, "wb");
  // Once fdopen succeeds the stream owns the descriptor; only on failure must it be closed here.
  if (*file == nullptr) ::close(fd);
#endif
  return *file != nullptr ? NewFile::kCreated : NewFile::kFailed;
}

std::FILE* OpenForWriting(const std::filesystem::path& path) {
#ifdef _WIN32
  // Making a symbolic link takes a privilege here; one that is there is refused all the same.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    errno = EACCES;
    return nullptr;
  }
  return _wfopen(path.c_str(), L"wb");
#else
  // A link planted under the name must not lead the write, and the emptying, to the file it
  // points at.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
#endif
}

std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"rb");
#else
  return std::fopen(path.c_str(), "rbe");
#endif
}

// Each step runs only if the ones before it succeeded, except fclose, which must run anyway to
// release the stream. The first failure is kept, because a later call may overwrite errno.
bool CloseOnDisk(std::FILE* file) {
  int failure = 0;
  if (std::fflush(file) != 0) failure = errno;
#ifdef _WIN32
  if (failure == 0 && _commit(_fileno(file)) != 0) failure = errno;
#else
  if (failure == 0 && ::fsync(fileno(file)) != 0) failure = errno;
#endif
  if (std::fclose(file) != 0 && failure == 0) failure = errno;
  if (failure != 0) errno = failure;
  return failure == 0;
}

bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD error = GetLastError();
  // Windows does not set errno here, so two common errors are translated and the rest become EIO.
  errno = error == ERROR_ACCESS_DENIED ? EACCES : error == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
  return false;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace tavro::platform
