#pragma once

#include <optional>
#include <string_view>

namespace tavro {

// The heads of the module's replies that the program reads: every reply the parser applies, and
// every one that another reader tells apart (the history, the traffic console, the configuration
// recorder, the MQTT bridge, tavroctl send), starts with one of these.
namespace module_reply {

constexpr std::string_view kVersion = "#VER,";
constexpr std::string_view kIp = "#IP,";
constexpr std::string_view kMac = "#MAC,";
constexpr std::string_view kMask = "#MSK,";
constexpr std::string_view kGateway = "#GTW,";
constexpr std::string_view kPassword = "#PAS,";
constexpr std::string_view kPin = "#PIN,";
constexpr std::string_view kPhone = "#PHN,";
constexpr std::string_view kApn = "#ANP,";
constexpr std::string_view kHtclHost = "#HOST,";
constexpr std::string_view kTableReset = "#CUDIR";
constexpr std::string_view kTableRow = "#CAT,";
constexpr std::string_view kCounters = "#CAC,";
// The module's answer to a line it does not take.
constexpr std::string_view kRefusal = "#ERR";

// The status replies the module sends by itself, once per report.
constexpr std::string_view kTime = "#T,";
constexpr std::string_view kAnalogue = "#A,";
constexpr std::string_view kStates = "#B,";
constexpr std::string_view kGsm = "#I,";
constexpr std::string_view kStatistics = "#S,";

}  // namespace module_reply

enum class StatusReply { kTime, kAnalogue, kStates, kGsm, kStatistics };

// Which status reply a line is, by its head; nothing for any other line.
constexpr std::optional<StatusReply> StatusReplyOf(std::string_view line) {
  if (line.starts_with(module_reply::kTime)) return StatusReply::kTime;
  if (line.starts_with(module_reply::kAnalogue)) return StatusReply::kAnalogue;
  if (line.starts_with(module_reply::kStates)) return StatusReply::kStates;
  if (line.starts_with(module_reply::kGsm)) return StatusReply::kGsm;
  if (line.starts_with(module_reply::kStatistics)) return StatusReply::kStatistics;
  return std::nullopt;
}

}  // namespace tavro
