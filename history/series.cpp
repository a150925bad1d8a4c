/*
 * Describes each series in one constant table and maps between series, readings and reply lines;
 * it also turns GSM and GPRS status fields into lane states and their words. The table is indexed
 * directly by the Series value, so its order carries meaning and is checked at compile time. The
 * counts and first series given per reading are written out separately and have to agree with the
 * table.
 */
#include "history/series.h"

#include "link/module_replies.h"
#include "link/reading_words.h"

namespace tavro {

namespace {

constexpr std::array<SeriesInfo, kSeriesCount> kSeries = {{
    {Series::kTemperature1, Reading::kAnalogue, 0, "tmp1_c", "TMP_1"},
    {Series::kTemperature2, Reading::kAnalogue, 1, "tmp2_c", "TMP_2"},
    {Series::kTemperature3, Reading::kAnalogue, 2, "tmp3_c", "TMP_3"},
    {Series::kVoltage, Reading::kAnalogue, 3, "adc_v", "ADC"},
    {Series::kRelay1, Reading::kStates, 0, "relay1", "RELE 1"},
    {Series::kRelay2, Reading::kStates, 1, "relay2", "RELE 2"},
    {Series::kInput1, Reading::kStates, 2, "in1", "IN_1"},
    {Series::kInput2, Reading::kStates, 3, "in2", "IN_2"},
    {Series::kCircuit1, Reading::kStates, 4, "con1", "CON_1"},
    {Series::kCircuit2, Reading::kStates, 5, "con2", "CON_2"},
    {Series::kCircuit3, Reading::kStates, 6, "con3", "CON_3"},
    {Series::kGsmEnabled, Reading::kGsm, 0, "gsm_enabled", "GSM enabled"},
    {Series::kGprsEnabled, Reading::kGsm, 1, "gprs_enabled", "GPRS enabled"},
    {Series::kGsmStatus, Reading::kGsm, 2, "gsm_status", "GSM"},
    {Series::kGprsStatus, Reading::kGsm, 3, "gprs_status", "GPRS"},
    {Series::kErrorCode, Reading::kGsm, 4, "error_code", "Error"},
    // The counters by the names every output gives them, in the order "#S," carries them.
    {Series::kCallsReceived, Reading::kCounters, 0, kCounterNames[0].key, kCounterNames[0].label},
    {Series::kHtclConnections, Reading::kCounters, 1, kCounterNames[1].key, kCounterNames[1].label},
    {Series::kSmsReceived, Reading::kCounters, 2, kCounterNames[2].key, kCounterNames[2].label},
    {Series::kSmsSent, Reading::kCounters, 3, kCounterNames[3].key, kCounterNames[3].label},
}};

// Stops the build if a row is not at the index of its own Series value, or if columns within a
// reading do not rise by one. InfoOf depends on the first, since it indexes without searching.
static_assert([] {
  for (size_t i = 0; i < kSeries.size(); ++i) {
    if (static_cast<size_t>(kSeries[i].series) != i) return false;
    if (i > 0 && kSeries[i].reading == kSeries[i - 1].reading &&
        kSeries[i].column != kSeries[i - 1].column + 1) {
      return false;
    }
  }
  return true;
}());

}  // namespace

const SeriesInfo& InfoOf(Series series) {
  return kSeries[static_cast<size_t>(series)];
}

const std::array<SeriesInfo, kSeriesCount>& AllSeries() {
  return kSeries;
}

// The counts add up to kSeriesCount: 4 + 7 + 5 + 4 = 20. SampleStore sizes its columns from them,
// so a series added to the table must be counted here too, or its column index would lie past the
// end.
size_t SeriesCountOf(Reading reading) {
  switch (reading) {
    case Reading::kAnalogue:
      return 4;
    case Reading::kStates:
      return 7;
    case Reading::kGsm:
      return 5;
    case Reading::kCounters:
      return 4;
  }
  return 0;
}

// Rows of a reading are consecutive, so this value plus a column number gives the series: kRelay1
// plus 2 is kInput1, which has column 2.
Series FirstSeriesOf(Reading reading) {
  switch (reading) {
    case Reading::kAnalogue:
      return Series::kTemperature1;
    case Reading::kStates:
      return Series::kRelay1;
    case Reading::kGsm:
      return Series::kGsmEnabled;
    case Reading::kCounters:
      return Series::kCallsReceived;
  }
  return Series::kTemperature1;
}

std::optional<Reading> ReadingOfReply(std::string_view line) {
  // A line that is no status reply is treated like the clock reply, so both end in nullopt.
  switch (StatusReplyOf(line).value_or(StatusReply::kTime)) {
    case StatusReply::kAnalogue:
      return Reading::kAnalogue;
    case StatusReply::kStates:
      return Reading::kStates;
    case StatusReply::kGsm:
      return Reading::kGsm;
    case StatusReply::kStatistics:
      return Reading::kCounters;
    case StatusReply::kTime:
      break;  // the clock is no sample of its own
  }
  return std::nullopt;
}

namespace {
// The module's 0/1/2 status digit of a GSM or GPRS link.
LinkLaneState StageState(int status) {
  switch (status) {
    case 0:
      return LinkLaneState::kOff;
    case 1:
      return LinkLaneState::kSetup;
    case 2:
      return LinkLaneState::kConnected;
    default:
      return LinkLaneState::kUnknown;
  }
}
}  // namespace

// The switch outranks the status: enabled 0 with status 2 is still kBlocked, while any nonzero
// switch lets the status decide.
LinkLaneState GsmLaneState(int gsm_enabled, int gsm_status) {
  if (gsm_enabled == 0) return LinkLaneState::kBlocked;
  return StageState(gsm_status);
}

// The checks are nested: first both switches, then the GSM link, and only then the GPRS status.
// With both switches on, GSM status 1 and GPRS status 2 give kOff, because the GPRS digit counts
// only once GSM is at 2. A GSM status outside 0 to 2 gives kUnknown whatever the GPRS digit says.
LinkLaneState GprsLaneState(int gsm_enabled, int gprs_enabled, int gsm_status, int gprs_status) {
  if (gsm_enabled == 0 || gprs_enabled == 0) return LinkLaneState::kBlocked;
  switch (gsm_status) {
    case 0:
    case 1:
      return LinkLaneState::kOff;
    case 2:
      break;
    default:
      return LinkLaneState::kUnknown;
  }
  return StageState(gprs_status);
}

std::string_view LaneStateText(LinkLaneState state) {
  switch (state) {
    case LinkLaneState::kBlocked:
      return "BLOCKED";
    case LinkLaneState::kOff:
      return "OFF";
    case LinkLaneState::kSetup:
      return "SETUP...";
    case LinkLaneState::kConnected:
      return "CONNECTED";
    case LinkLaneState::kUnknown:
      break;
  }
  // Also reached by a value outside the enum. The views returned here refer to string literals, so
  // they stay valid for the whole run.
  return "???";
}

}  // namespace tavro
