#include "nxsim/junk_generator.h"

#include <array>
#include <string_view>

namespace tavro {

namespace {

// Lines that look like protocol but carry no key the program knows.
constexpr std::array<std::string_view, 6> kJunkLines = {
    "#", "#X,1,2,3", "#TT", "$NX,ECHO", "NX-CL40 DEBUG: modem idle", "#CATX,1,1,T,10,1,1,0",
};

}  // namespace

JunkGenerator::JunkGenerator(std::uint32_t seed) : random_(seed) {}

std::string JunkGenerator::RandomBytes(std::size_t count) {
  std::string bytes;
  bytes.reserve(count);
  while (bytes.size() < count) {
    // No CR at all, so no line end can form inside; no "#", so no key can start a line.
    auto b = static_cast<char>(random_() % 256);
    if (b == '\r' || b == '#') continue;
    bytes += b;
  }
  return bytes;
}

std::optional<std::string> JunkGenerator::Next() {
  switch (random_() % 8) {
    case 0:
      return std::string(kJunkLines[random_() % kJunkLines.size()]) + "\r\n";
    case 1:
      return RandomBytes(1 + random_() % 40) + "\r\n";
    case 2:
      // Now and then a line longer than any reader's line buffer.
      if (random_() % 4 == 0) return RandomBytes(1100 + random_() % 1200) + "\r\n";
      return std::nullopt;
    case 3:
      return std::string("\r\n");
    default:
      return std::nullopt;
  }
}

std::string JunkGenerator::Lines(std::size_t bytes) {
  std::string lines;
  lines.reserve(bytes + 2400);
  while (lines.size() < bytes) {
    if (std::optional<std::string> junk = Next()) lines += *junk;
  }
  return lines;
}

}  // namespace tavro
