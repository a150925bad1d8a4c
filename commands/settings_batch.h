#pragma once

#include <cstdint>
#include <cstring>

namespace tavro {

// The settings lines waiting to be sent, in sending order. A slot holds one whole module
// command line: an access point name or host of 30 characters makes a 45-character line, which
// the module must receive whole, so a slot is as wide as the longest line the program builds.
struct SettingsBatch {
  static constexpr int kSlots = 15;
  static constexpr int kSlotWidth = 64;

  char lines[kSlots][kSlotWidth];
  uint8_t count;

  void Clear() { std::memset(this, 0, sizeof(*this)); }
};

}  // namespace tavro
