#include "link/cp1251.h"

#include <cstdint>
#include <optional>

namespace tavro {

namespace {

// Unicode code points of the bytes 0x80..0xFF; 0xFFFD marks the one byte (0x98) with none.
constexpr uint16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// windows-1251's byte for a code point, or nothing when it has none.
std::optional<char> ToByte(uint32_t code) {
  if (code < 0x80) return static_cast<char>(code);
  for (int i = 0; i < 128; ++i) {
    if (kHighHalf[i] == code && code != 0xFFFD) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

// Reads UTF-8 character by character and hands `take` windows-1251's byte for each, or nothing
// for a character the code page lacks and for each malformed sequence. Stops, returning false,
// when `take` does.
template <typename Take>
bool ConvertUtf8(std::string_view utf8, Take take) {
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    int extra = lead < 0x80           ? 0
                : (lead >> 5) == 0x6  ? 1
                : (lead >> 4) == 0xE  ? 2
                : (lead >> 3) == 0x1E ? 3
                                      : -1;
    if (extra < 0 || i + extra >= utf8.size()) {
      if (!take(std::nullopt)) return false;
      ++i;
      continue;
    }
    uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    bool valid = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      if (!take(std::nullopt)) return false;
      ++i;
      continue;
    }
    // A character written longer than it needs (C0 BB for ";") is malformed: taken at its value
    // it would slip a separator or a line end past every check made on the page's side.
    static constexpr uint32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
    const bool well_formed =
        code >= kShortest[extra] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    if (!take(well_formed ? ToByte(code) : std::nullopt)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    AppendUtf8(out, byte < 0x80 ? byte : kHighHalf[byte - 0x80]);
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  ConvertUtf8(utf8, [&](std::optional<char> byte) {
    out.push_back(byte.value_or('?'));
    return true;
  });
  return out;
}

std::optional<std::string> Utf8ToCp1251Exact(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  if (!ConvertUtf8(utf8, [&](std::optional<char> byte) {
        if (byte) out.push_back(*byte);
        return byte.has_value();
      })) {
    return std::nullopt;
  }
  return out;
}

}  // namespace tavro
