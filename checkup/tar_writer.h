#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavro {

// One file of an archive, held in memory.
struct TarFile {
  std::string name;  // a relative path with '/', at most 99 bytes
  std::string content;
};

// The files as one POSIX tar archive (ustar), every one a plain file readable by all, stamped
// with `mtime` (seconds since the epoch). Our own few lines rather than a library: the archive
// needs no compression nor reading, and Debian has no archive library for the Windows build.
// Names longer than 99 bytes are cut.
std::string TarArchive(const std::vector<TarFile>& files, int64_t mtime);

}  // namespace tavro
