#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace tavro {

// Noise for the fault mode that mixes junk into the module's output. Every piece ends in
// CR LF and never begins with "#" followed by a reply key, and no CR LF pair appears inside
// it, so a correct reader drops it and still reads the next real reply whole.
class JunkGenerator {
 public:
  explicit JunkGenerator(std::uint32_t seed);

  // Sometimes a junk line (with its CR LF) to put before the next reply, sometimes nothing.
  std::optional<std::string> Next();

  // Junk lines, whole, of at least `bytes` bytes together: a piece of a flood.
  std::string Lines(std::size_t bytes);

 private:
  std::string RandomBytes(std::size_t count);

  std::minstd_rand random_;
};

}  // namespace tavro
