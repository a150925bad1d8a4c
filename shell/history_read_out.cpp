/*
 * Turns one moment of the recorded history into a single line of text. The time asked for is first
 * snapped to the nearest analogue sample, and the slower-changing states, link states and counters
 * are then looked up as they stood at that sample. A group with no sample by then is left out of
 * the line, while a moment between two sessions yields a fixed notice instead of values.
 */
#include "shell/history_read_out.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>
#include <optional>

#include "shell/history_strips.h"

namespace tavro {

namespace {

QString Number(double value, int decimals) {
  return std::isnan(value) ? QStringLiteral("n/a") : QString::number(value, 'f', decimals);
}

// The sample of `reading` in force at `time_ms`: the last one stamped then or before.
std::optional<size_t> InForceAt(const SampleStore& store, Reading reading, int64_t time_ms) {
  // The index alone proves nothing: it is accepted only if it exists and its stamp is not later
  // than the time, so an empty reading or a time before the first sample gives nullopt.
  const size_t index = store.IndexAtOrBefore(reading, time_ms);
  if (index < store.Count(reading) && store.TimeMs(reading, index) <= time_ms) return index;
  return std::nullopt;
}

// Neighbouring analogue samples in different segments mark a break. With samples at 1000 ms in
// segment 0 and 9000 ms in segment 1, 5000 ms lies between sessions; after the newest sample there
// is no neighbour, so the result is false.
bool BetweenSessions(const SampleStore& store, int64_t time_ms) {
  const size_t before = store.IndexAtOrBefore(Reading::kAnalogue, time_ms);
  return before + 1 < store.Count(Reading::kAnalogue) &&
         store.TimeMs(Reading::kAnalogue, before) <= time_ms &&
         store.SegmentOf(Reading::kAnalogue, before) !=
             store.SegmentOf(Reading::kAnalogue, before + 1);
}

}  // namespace

QString ReadOutText(const SampleStore& store, int64_t time_ms, bool with_counters) {
  const size_t a = store.NearestIndex(Reading::kAnalogue, time_ms);
  // An index equal to the count means there is no analogue sample to anchor the line.
  if (a == store.Count(Reading::kAnalogue)) return QString();
  if (BetweenSessions(store, time_ms)) return QStringLiteral("no connection");

  QStringList parts;
  // Later lookups use this stamp, not the requested time, so the parts agree. Asked for 1040 with
  // analogue samples at 1000 and 1100, a state stamped 1030 is not yet shown.
  const int64_t t = store.TimeMs(Reading::kAnalogue, a);
  parts << QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
  for (size_t k = 0; k < HistoryStrips::kTemperatures.size(); ++k) {
    const double v = store.Value(HistoryStrips::kTemperatures[k], a);
    // The unit is added only to a real number, so an unavailable temperature reads as a bare n/a.
    parts << QStringLiteral("TMP_%1 %2")
                 .arg(k + 1)
                 .arg(std::isnan(v) ? QStringLiteral("n/a") : Number(v, 2) + QStringLiteral(" °C"));
  }
  parts << QStringLiteral("ADC %1 V").arg(Number(store.Value(Series::kVoltage, a), 2));

  // The states in force at that moment.
  if (const auto b = InForceAt(store, Reading::kStates, t)) {
    for (const HistoryStrips::StateLane& lane : HistoryStrips::kStateLanes) {
      parts << QStringLiteral("%1 %2")
                   .arg(QString::fromLatin1(lane.label))
                   .arg(static_cast<int>(store.Value(lane.series, *b)));
    }
  }
  if (const auto g = InForceAt(store, Reading::kGsm, t)) {
    auto field = [&](Series s) { return static_cast<int>(store.Value(s, *g)); };
    const auto text = [](LinkLaneState s) { return QString::fromLatin1(LaneStateText(s).data()); };
    parts << QStringLiteral("GSM %1").arg(
        text(GsmLaneState(field(Series::kGsmEnabled), field(Series::kGsmStatus))));
    // The GPRS text depends on the GSM fields too, all taken from the same sample.
    parts << QStringLiteral("GPRS %1").arg(
        text(GprsLaneState(field(Series::kGsmEnabled), field(Series::kGprsEnabled),
                           field(Series::kGsmStatus), field(Series::kGprsStatus))));
  }
  if (with_counters) {
    if (const auto c = InForceAt(store, Reading::kCounters, t)) {
      for (Series series : HistoryStrips::kCounters) {
        const auto label = InfoOf(series).label;
        parts << QStringLiteral("%1 %2")
                     .arg(QString::fromLatin1(label.data(), label.size()))
                     .arg(static_cast<qint64>(store.Value(series, *c)));
      }
    }
  }
  return parts.join(QStringLiteral("   "));
}

}  // namespace tavro
