#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavro {

// The status replies that carry readings. Each one the module sends is one sample of its
// series, stamped with its time of arrival.
enum class Reading : uint8_t {
  kAnalogue,  // "#A,": temperatures and the analogue input
  kStates,    // "#B,": relays, input lines, circuits
  kGsm,       // "#I,": GSM/GPRS switches and states, error code
  kCounters,  // "#S,": calls, HTCL connections, SMS
};
inline constexpr size_t kReadingCount = 4;
inline constexpr std::array<Reading, kReadingCount> kReadings = {
    Reading::kAnalogue, Reading::kStates, Reading::kGsm, Reading::kCounters};

// Every series the history keeps, grouped by the reply that carries it, in reply order.
enum class Series : uint8_t {
  kTemperature1,
  kTemperature2,
  kTemperature3,
  kVoltage,
  kRelay1,
  kRelay2,
  kInput1,
  kInput2,
  kCircuit1,
  kCircuit2,
  kCircuit3,
  kGsmEnabled,
  kGprsEnabled,
  kGsmStatus,
  kGprsStatus,
  kErrorCode,
  kCallsReceived,
  kHtclConnections,
  kSmsReceived,
  kSmsSent,
};
inline constexpr size_t kSeriesCount = 20;
// The most series one reply carries ("#B,").
inline constexpr size_t kMaxSeriesPerReading = 7;

struct SeriesInfo {
  Series series;
  Reading reading;
  uint8_t column;             // position among the series of its reading
  std::string_view csv_name;  // column heading of the export
  std::string_view label;     // name on the chart, as the main page calls it
};

const SeriesInfo& InfoOf(Series series);
const std::array<SeriesInfo, kSeriesCount>& AllSeries();
size_t SeriesCountOf(Reading reading);
Series FirstSeriesOf(Reading reading);

// Which reading a module reply is, by its key; nothing for any other reply.
std::optional<Reading> ReadingOfReply(std::string_view line);

// What the GSM and GPRS lanes show, worked out from the four "#I," fields the way the main page
// does it.
enum class LinkLaneState : uint8_t { kBlocked, kOff, kSetup, kConnected, kUnknown };
LinkLaneState GsmLaneState(int gsm_enabled, int gsm_status);
LinkLaneState GprsLaneState(int gsm_enabled, int gprs_enabled, int gsm_status, int gprs_status);
// The page's words: "BLOCKED", "OFF", "SETUP...", "CONNECTED", "???".
std::string_view LaneStateText(LinkLaneState state);

}  // namespace tavro
