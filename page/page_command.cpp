/*
 * Decodes what a page sends and sorts it into a command. PageCommandFromAddress and
 * PageCommandFromText both undo the percent escapes and then convert the UTF-8 to windows-1251.
 * ReadPageCommand takes such text, finds its code in a fixed table and records the kind and where
 * the arguments start, so that a dispatcher can route on those fields.
 */
#include "page/page_command.h"

#include <strings.h>

#include "link/cp1251.h"

namespace tavro {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct KnownCode {
  // A trailing comma matters: ReadPageCommand takes it as the sign that text may follow the code.
  std::string_view code;
  PageCommandCode which;
  PageCommandKind kind;
};

// No code begins another, so the first that begins the text is the only one. Asking for the
// parameters, the table or the counters makes the module report, never change; a reconnect opens
// the same address again; the terminal's "NCX," only asks what a typed line would do.
constexpr KnownCode kCodes[] = {
    {"CON,", PageCommandCode::kConnect, PageCommandKind::kConnect},
    {"NAV,", PageCommandCode::kNavigate, PageCommandKind::kLeave},
    {"SET1;", PageCommandCode::kSettings, PageCommandKind::kChanges},
    {"SET2;", PageCommandCode::kSettings, PageCommandKind::kChanges},
    {"REL,", PageCommandCode::kRelay, PageCommandKind::kChanges},
    {"RST,", PageCommandCode::kReset, PageCommandKind::kChanges},
    {"UCT", PageCommandCode::kAskTable, PageCommandKind::kLooks},
    {"UCA", PageCommandCode::kAskCounters, PageCommandKind::kLooks},
    {"RTC,", PageCommandCode::kSetClock, PageCommandKind::kChanges},
    {"DEF,", PageCommandCode::kDefaults, PageCommandKind::kChanges},
    {"UPS", PageCommandCode::kAskParameters, PageCommandKind::kLooks},
    {"NCS,", PageCommandCode::kTerminal, PageCommandKind::kRawLine},
    {"NCX,", PageCommandCode::kExplainTerminal, PageCommandKind::kLooks},
    {"ICAT,", PageCommandCode::kSlotAction, PageCommandKind::kChanges},
    {"ACAT,", PageCommandCode::kTableAction, PageCommandKind::kChanges},
    {"NCAT,", PageCommandCode::kNewSlot, PageCommandKind::kChanges},
    {"RCN", PageCommandCode::kReconnect, PageCommandKind::kLooks},
};

}  // namespace

std::string PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = HexValue(text[i + 1]);
      int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // Pushed without the plus test below, so "%2B" stays "+" even when `plus_is_space` is set.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && text[i] == '+' ? ' ' : text[i]);
  }
  return out;
}

std::optional<std::string> PageCommandFromAddress(std::string_view encoded_address) {
  if (encoded_address.size() < 4 || strncasecmp(encoded_address.data(), "app:", 4) != 0) {
    return std::nullopt;
  }
  return Utf8ToCp1251(PercentDecode(encoded_address.substr(4)));
}

std::string PageCommandFromText(std::string_view text) {
  return Utf8ToCp1251(PercentDecode(text));
}

// The view points into `text`, so it must not outlive this command or a change to its text.
std::optional<std::string_view> PageCommand::ConnectAddress() const {
  if (code != PageCommandCode::kConnect) return std::nullopt;
  return arguments();
}

PageCommand ReadPageCommand(std::string text) {
  PageCommand command;
  command.text = std::move(text);
  const std::string_view whole(command.text);
  for (const KnownCode& known : kCodes) {
    if (whole.substr(0, known.code.size()) != known.code) continue;
    command.code = known.which;
    // An offset, not a view, so it stays right when the command is copied or moved. For "REL,1,0"
    // it is 4, and arguments() gives "1,0".
    command.arguments_at = known.code.size();
    // "UPSET..." asks for the parameters in the window's reading, but is no harmless "UPS".
    const bool takes_text = known.code.back() == ',';
    const bool exact = whole.size() == known.code.size();
    // "UPS" is exactly as long as its code and stays kLooks; "NCX,abc" is longer, but its code
    // ends in a comma, so it stays kLooks too.
    command.kind = known.kind == PageCommandKind::kLooks && !takes_text && !exact
                       ? PageCommandKind::kChanges
                       : known.kind;
    return command;
  }
  // No code matched: the defaults stand, kUnknown with kind kChanges, and arguments() is the whole
  // text because the offset is still 0.
  return command;
}

}  // namespace tavro
