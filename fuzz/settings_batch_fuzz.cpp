// The text of a settings form's page command ("SET1;" or "SET2;" and then the entries), turned
// into the batch the sender would send; nothing leaves the process.
//
// Promises checked on the queued batch:
//  - one slot per non-empty entry, in order, at most 15;
//  - a slot is empty or one whole module command line: "$NX," first, CR LF last and nowhere else,
//    at most 63 characters, zero-filled behind its end;
//  - the value of the entry is passed on unchanged at the end of its line, so text from the page
//    never turns into a second command or a different one.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/settings_batch.h"
#include "commands/settings_batch_sender.h"
#include "fuzz_check.h"

namespace {

using tavro::SettingsBatch;
using tavro::SettingsBatchSender;

std::vector<std::string_view> Entries(std::string_view text) {
  std::vector<std::string_view> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.find(';', start), text.size());
    if (end > start) entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

void CheckSlot(const char (&slot)[SettingsBatch::kSlotWidth], std::string_view entry) {
  const char* nul = static_cast<const char*>(std::memchr(slot, '\0', sizeof slot));
  FUZZ_CHECK(nul != nullptr);
  for (const char* p = nul; p < slot + sizeof slot; ++p) FUZZ_CHECK(*p == '\0');
  std::string_view line(slot, nul - slot);
  if (line.empty()) return;

  FUZZ_CHECK(line.size() <= 63);
  FUZZ_CHECK(line.substr(0, 4) == "$NX,");
  FUZZ_CHECK(EndsWith(line, "\r\n"));
  std::string_view body = line.substr(0, line.size() - 2);
  FUZZ_CHECK(body.find_first_of("\r\n") == std::string_view::npos);

  const size_t comma = entry.find(',');
  FUZZ_CHECK(comma != std::string_view::npos);  // every key ends with its comma
  std::string_view value = entry.substr(comma + 1);
  if (entry.substr(0, comma + 1) == "INIT,") {
    // The number is written afresh: decimal, no leading zeros.
    std::string_view number = body.substr(std::strlen("$NX,INIT,"));
    FUZZ_CHECK(body.substr(0, 9) == "$NX,INIT,");
    FUZZ_CHECK(!number.empty() && number.find_first_not_of("-0123456789") == number.npos);
    FUZZ_CHECK(number == "0" || (number[0] != '0' && number.substr(0, 2) != "-0"));
  } else {
    FUZZ_CHECK(EndsWith(body, value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view entries(reinterpret_cast<const char*>(data), size);
  SettingsBatch batch;
  std::memset(&batch, 0xA5, sizeof batch);  // whatever was there before must not show through
  SettingsBatchSender::BuildBatch(entries, batch);

  const std::vector<std::string_view> parts = Entries(entries);
  const size_t expected = std::min<size_t>(parts.size(), SettingsBatch::kSlots);
  FUZZ_CHECK(batch.count == expected);
  for (size_t i = 0; i < batch.count; ++i) CheckSlot(batch.lines[i], parts[i]);
  for (size_t i = batch.count; i < SettingsBatch::kSlots; ++i) FUZZ_CHECK(batch.lines[i][0] == 0);
  return 0;
}
