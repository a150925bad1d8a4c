#include "config/cp1251_text.h"

#include <errno.h>
#include <iconv.h>

#include <memory>

namespace tavro {

namespace {

// One conversion through iconv. Returns nothing on the first sequence the target cannot hold.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view text) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
  std::string out(text.size() * 3 + 4, '\0');
  char* in_at = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out_at = out.data();
  size_t out_left = out.size();
  if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) {
    return std::nullopt;
  }
  // A text cut inside a multi-byte character leaves bytes behind without an error.
  if (in_left != 0) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

std::optional<std::string> EncodeCp1251(std::string_view utf8) {
  return Convert("CP1251", "UTF-8", utf8);
}

std::string DecodeCp1251(std::string_view bytes) {
  if (std::optional<std::string> whole = Convert("UTF-8", "CP1251", bytes)) return *whole;
  // Only the byte 0x98 has no character; convert around it.
  std::string out;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t gap = bytes.find('\x98', start);
    std::string_view piece = bytes.substr(start, gap == std::string_view::npos ? gap : gap - start);
    out += Convert("UTF-8", "CP1251", piece).value_or("");
    if (gap == std::string_view::npos) break;
    out += "\xEF\xBF\xBD";
    start = gap + 1;
  }
  return out;
}

}  // namespace tavro
