#include "checkup/tar_writer.h"

#include <algorithm>
#include <cstring>

namespace tavro {

namespace {

constexpr size_t kBlock = 512;

// `value` in octal, zero-padded to fill the field but its last byte, which stays NUL.
void Octal(char* field, size_t size, uint64_t value) {
  for (size_t i = size - 1; i-- > 0;) {
    field[i] = static_cast<char>('0' + (value & 7));
    value >>= 3;
  }
  field[size - 1] = '\0';
}

std::string Header(const TarFile& file, int64_t mtime) {
  std::string header(kBlock, '\0');
  char* h = header.data();
  std::memcpy(h, file.name.data(), std::min<size_t>(file.name.size(), 99));
  Octal(h + 100, 8, 0644);                                                 // mode
  Octal(h + 108, 8, 0);                                                    // uid
  Octal(h + 116, 8, 0);                                                    // gid
  Octal(h + 124, 12, file.content.size());                                 // size
  Octal(h + 136, 12, static_cast<uint64_t>(std::max<int64_t>(mtime, 0)));  // mtime
  h[156] = '0';                                                            // a regular file
  std::memcpy(h + 257, "ustar", 6);                                        // magic, with its NUL
  std::memcpy(h + 263, "00", 2);                                           // version
  // The checksum is summed with its own field read as blanks.
  std::memset(h + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  Octal(h + 148, 7, sum);
  h[155] = ' ';
  return header;
}

}  // namespace

std::string TarArchive(const std::vector<TarFile>& files, int64_t mtime) {
  std::string archive;
  for (const TarFile& file : files) {
    archive += Header(file, mtime);
    archive += file.content;
    archive.append((kBlock - file.content.size() % kBlock) % kBlock, '\0');
  }
  // Two empty blocks end the archive.
  archive.append(2 * kBlock, '\0');
  return archive;
}

}  // namespace tavro
