#include "link/log_masker.h"

#include <algorithm>

#include "link/module_commands.h"

namespace tavro {

namespace {

constexpr size_t kLineLimit = 1023;  // the splitter drops a line that reaches this length
constexpr size_t kKeySize = 5;
constexpr char kPinKey[kKeySize + 1] = "#PIN,";
constexpr char kPasKey[kKeySize + 1] = "#PAS,";

}  // namespace

void LogMasker::Mask(const char* in, size_t size, char* out) {
  for (size_t i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (position_ == kLineLimit) {
      // The splitter starts a new line here. A value that is still running stays masked: its
      // bytes are the secret whichever line the splitter files them under.
      position_ = 0;
      candidates_ = in_secret_ ? 0 : 0b11;
    }
    const size_t position = position_++;
    unsigned char written = b;
    if (in_secret_) {
      if (b == '\r') {
        in_secret_ = false;
      } else {
        written = '*';
      }
    } else if (candidates_ != 0 && position < kKeySize) {
      candidates_ &= (b == static_cast<unsigned char>(kPinKey[position]) ? 0b01 : 0) |
                     (b == static_cast<unsigned char>(kPasKey[position]) ? 0b10 : 0);
      if (candidates_ != 0 && position == kKeySize - 1) {
        in_secret_ = true;
        candidates_ = 0;
      }
    }
    if (b == '\n' && previous_ == '\r') {
      position_ = 0;
      candidates_ = 0b11;
    }
    previous_ = b;
    out[i] = static_cast<char>(written);
  }
}

void MaskCommandLine(std::string& line) {
  for (std::string_view head : module_command::kSecretHeads) {
    if (line.compare(0, head.size(), head) != 0) continue;
    size_t value_end = line.size();
    if (line.size() >= head.size() + 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
      value_end -= 2;
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(head.size()),
              line.begin() + static_cast<std::ptrdiff_t>(value_end), '*');
    return;
  }
}

void LogMasker::Reset() {
  *this = LogMasker{};
}

}  // namespace tavro
