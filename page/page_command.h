#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro {

// "%41" → "A", in one pass; a "%" that does not start a valid escape stays as it is. With
// `plus_is_space`, "+" → " " as an HTML form sends its fields.
std::string PercentDecode(std::string_view text, bool plus_is_space = false);

// A page sends a command by navigating to "app:" + command. Given the address as the engine
// reports it (percent-encoded, ASCII), returns the command in windows-1251 bytes when the
// address starts with "app:" in any case, or nothing for every other address.
std::optional<std::string> PageCommandFromAddress(std::string_view encoded_address);

// The same command when a served page hands over its text directly (UTF-8, as the page built it,
// the page's own escapes still in it): decoded as the window decodes the address, so that the
// module receives the same bytes from either.
std::string PageCommandFromText(std::string_view text);

// Which command a page sent: its code, the text's first characters.
enum class PageCommandCode : std::uint8_t {
  kUnknown,
  kConnect,          // "CON," and the module's address
  kNavigate,         // "NAV,1": back to the connect page
  kSettings,         // "SET1;" or "SET2;" and the settings' entries
  kRelay,            // "REL,relay,shown state"
  kReset,            // "RST,"
  kAskTable,         // "UCT"
  kAskCounters,      // "UCA"
  kSetClock,         // "RTC," and the clock
  kDefaults,         // "DEF,"
  kAskParameters,    // "UPS"
  kTerminal,         // "NCS," and a line as the user typed it
  kExplainTerminal,  // "NCX," and a line being typed
  kSlotAction,       // "ICAT,slot,action"
  kTableAction,      // "ACAT,0|1"
  kNewSlot,          // "NCAT," and the slot's definition
  kReconnect,        // "RCN"
};

// What a page command does to the module, so that a front end with roles can tell a viewer's
// harmless commands from those that change something.
enum class PageCommandKind : std::uint8_t {
  kConnect,  // opens (or joins) a session with a module
  kLeave,    // the user leaves the session for the connect page
  kLooks,    // asks the module for what it shows, or reopens a lost connection: changes nothing
  kRawLine,  // the terminal: a line as the user typed it, straight to the module
  kChanges,  // relays, clock, settings, table, reset, defaults, and anything unknown
};

// A page command read once: every front end routes on its code and kind, and the dispatcher
// acts on its arguments, without reading the text again.
struct PageCommand {
  PageCommandCode code = PageCommandCode::kUnknown;
  PageCommandKind kind = PageCommandKind::kChanges;
  std::string text;  // the whole command, windows-1251 bytes
  std::string_view arguments() const { return std::string_view(text).substr(arguments_at); }
  // The module address of a connect command, or nothing for any other command.
  std::optional<std::string_view> ConnectAddress() const;

  size_t arguments_at = 0;  // where the text after the code begins
};

// Reads a command's text (windows-1251 bytes, what follows "app:"). Codes are case-sensitive.
// The kind is an allow-list: a command is harmless only when it is one of the few known to be,
// and an asking command ("UPS", "UCT", "UCA", "RCN") only with nothing after its code;
// whatever is not recognised counts as a change.
PageCommand ReadPageCommand(std::string text);

}  // namespace tavro
