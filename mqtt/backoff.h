#pragma once

#include <chrono>
#include <cstdint>

namespace tavro {

// Waits between reconnect attempts: from `first`, doubling up to `longest`, each with up to a
// fifth more at random so that many modules lost at once do not all come back in step.
class Backoff {
 public:
  Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest, uint32_t seed);

  std::chrono::milliseconds Next();
  void Reset() { attempt_ = 0; }

 private:
  std::chrono::milliseconds first_;
  std::chrono::milliseconds longest_;
  uint32_t random_;
  int attempt_ = 0;
};

}  // namespace tavro
