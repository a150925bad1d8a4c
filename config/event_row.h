#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/module_config.h"

namespace tavro {

// A slot of the event table as the module reports it and as it is written back.

// The row text of a "#CAT," reply, after the key: "7,1,T,60,201,0,0" (a CR LF at the end is
// allowed). Gives the slot number (1..20) and the slot, or nothing when the row is not one the
// table can show (no number, a number outside 1..20, an unknown kind letter, missing fields).
// Numbers are read as the page reads them: an optional minus and the digits up to the first
// other character, so a threshold of 25.5 reads as 25. A missing phone id, or a GSM action or
// phone of 0, means no SMS. A slot that is raised or delayed (state 2) is on.
struct ParsedEventRow {
  int number = 0;
  EventSlotConfig slot;
};
std::optional<ParsedEventRow> ParseEventRow(std::string_view row_text);

// The slot definition the new-event form writes after "NCAT,": "3,SET,L,1,1,201,5,1,2".
std::string EventDefinitionText(int number, const EventDefinition& event);

}  // namespace tavro
