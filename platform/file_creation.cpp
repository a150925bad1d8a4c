#include "platform/file_creation.h"

#include <fcntl.h>

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace tavro::platform {

NewFile CreateNewFile(const std::filesystem::path& path, std::FILE** file) {
  *file = nullptr;
#ifdef _WIN32
  const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
#endif
  if (fd < 0) return errno == EEXIST ? NewFile::kExists : NewFile::kFailed;
#ifdef _WIN32
  *file = _fdopen(fd, "wb");
  if (*file == nullptr) _close(fd);
#else
  *file = fdopen(fd, "wb");
  if (*file == nullptr) ::close(fd);
#endif
  return *file != nullptr ? NewFile::kCreated : NewFile::kFailed;
}

std::FILE* OpenForWriting(const std::filesystem::path& path) {
#ifdef _WIN32
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

}  // namespace tavro::platform
