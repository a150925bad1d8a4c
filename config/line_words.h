#pragma once

#include <string>
#include <string_view>

namespace tavro {

// A line to or from the module in words for people (UTF-8), for the traffic console, the
// terminal and the check-up's traffic.
//
// A received line is read by the reply parser itself, on a record of its own: the words say what
// the line put into the record, so they never tell more, less or otherwise than the program
// took from it. Secrets are never spelled out, even when the line was not masked.

// "TMP_1 23.58 °C, TMP_2 24.91 °C, TMP_3 no sensor, ADC 12.80 V"; an empty text when the
// program takes nothing from the line.
std::string ReceivedLineWords(std::string_view line);

// "switch relay 1 on"; an empty text for a line the program does not know (the module may still
// take it).
std::string SentLineWords(std::string_view line);

// What a line being typed into the terminal would ask of the module, for the terminal to show
// under its field: SentLineWords in windows-1251 (what the pages take; an arrow becomes "->"), or
// that a line Tavro does not know goes to the module as typed.
std::string TypedLineWords(std::string_view line);

}  // namespace tavro
