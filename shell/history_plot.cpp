/*
 * Draws the recorder's samples as stacked strips (values, state lanes, counters) that share one
 * time range. Redraw() refills them: it takes the range from the time axis, decimates the store to
 * the strip's width in pixels, then fits the axes and places floors, gaps, marks and the note.
 * following_ tells Refresh() to move the range with the clock; ShowSpan() sets it, and a wheel
 * step, a mouse press or a range moved by hand clears it. setting_range_ marks the program's own
 * range changes, so that OnRangeChanged() does not take them for the user's.
 */
#include "shell/history_plot.h"

#include <QDateTime>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <functional>

#include "link/cp1251.h"
#include "shell/history_read_out.h"
#include "shell/history_strips.h"

namespace tavro {

namespace {

// Taken by the same index as HistoryStrips::kTemperatures, so a temperature added there needs a
// colour here, or BuildValuesStrip() reads past the end. kCounterColors and
// HistoryStrips::kCounters go together in the same way.
const QColor kTemperatureColors[] = {QColor(0xd6, 0x27, 0x28), QColor(0x1f, 0x77, 0xb4),
                                     QColor(0x2c, 0xa0, 0x2c)};
const QColor kVoltageColor(0x94, 0x67, 0xbd);
const QColor kStateLaneColor(0x2c, 0x7b, 0x3a);
const QColor kLinkLaneColor(0x1f, 0x4e, 0x9a);
const QColor kCounterColors[] = {QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2),
                                 QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22)};
const QColor kSettingsMarkColor(0xd9, 0x6c, 0x00);
// Pixels on either side of a settings mark where the mouse tells what changed.
constexpr int kSettingsMarkReach = 5;
// Changes a mark's text lists at most; the rest are counted.
constexpr size_t kSettingsMarkRows = 12;
// The legend's row takes only its line; the lanes grow as much as the temperatures do.
const QList<double> kStripStretch = {0.001, 3.0, 3.0, 1.6};
// Layout rows in the order of kStripStretch: 0 the legend, 1 the values, 2 the lanes, 3 the
// counters.
constexpr int kLegendRow = 0;
constexpr int kCountersRow = 3;
// Room for a lane's label, so that the labels of neighbouring lanes never overlap, and for a
// few labelled values in the temperatures' strip.
constexpr int kLeastValuesPixels = 70;
// Pixels between two value labels at least.
constexpr int kValueLabelSpacing = 28;

// Every value label carries its unit, upright: no axis title turned on its side, where a lone
// "V" reads as "<".
class UnitTicker : public QCPAxisTicker {
 public:
  explicit UnitTicker(QString unit) : unit_(std::move(unit)) {}

 protected:
  // Called for each tick label, so the unit is part of the label's text and the axis leaves room
  // for it.
  QString getTickLabel(double tick, const QLocale& locale, QChar format, int precision) override {
    return QCPAxisTicker::getTickLabel(tick, locale, format, precision) + unit_;
  }

 private:
  QString unit_;
};

// Steps are straight: smoothing would only cost.
void DrawAsSteps(QCPGraph* graph) {
  graph->setLineStyle(QCPGraph::lsStepLeft);
  graph->setAntialiased(false);
}

void SetPoints(QCPGraph* graph, const std::vector<PlotPoint>& points,
               const std::function<double(double)>& level = {}) {
  // Replaces the graph's data as a whole. Without `level` the values go in as they are; the state
  // lanes pass one that lifts a state into its own band. The `true` at the end tells QCustomPlot
  // that the points are already sorted by time, which spares a sort, so they have to arrive in
  // ascending order.
  QVector<QCPGraphData> data(static_cast<qsizetype>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) {
    data[static_cast<qsizetype>(i)] = {points[i].time_s,
                                       level ? level(points[i].value) : points[i].value};
  }
  graph->data()->set(data, true);
}

// The finite values' range, padded, or `fallback` when there is none.
QCPRange ValueRange(const QList<QCPGraph*>& graphs, const QCPRange& fallback) {
  bool any = false;
  QCPRange range;
  for (QCPGraph* graph : graphs) {
    for (const QCPGraphData& point : *graph->data()) {
      // A NaN is a break in the line for QCustomPlot, not a value to make room for.
      if (std::isnan(point.value)) continue;
      if (!any) {
        range = QCPRange(point.value, point.value);
        any = true;
      } else {
        range.expand(point.value);
      }
    }
  }
  if (!any) return fallback;
  // Values from 20 to 30 get max(0.8, 0.5) = 0.8 on each side, so 19.2 to 30.8. A constant 24 has
  // size 0 and gets the 0.5, so 23.5 to 24.5: the axis keeps a height even for a flat curve.
  const double pad = std::max(range.size() * 0.08, 0.5);
  return QCPRange(range.lower - pad, range.upper + pad);
}

}  // namespace

HistoryPlot::HistoryPlot(const HistoryRecorder& recorder, QWidget* parent)
    : QCustomPlot(parent), recorder_(recorder) {
  setNoAntialiasingOnDrag(true);
  setPlottingHint(QCP::phFastPolylines, true);
  // Legend entries are added by hand, because the lanes and their floors are graphs too and have
  // no place in it.
  setAutoAddPlottableToLegend(false);
  // This removes the default axis rect, and the plot's own xAxis and yAxis with it; from here on
  // the axes are reached through the strips.
  plotLayout()->clear();
  // One group keeps the left and right margins of the strips equal, so a given time falls on the
  // same pixel in each of them. The cursor and the read-out rely on this, as they convert pixels
  // with the values strip's axis alone.
  auto* margins = new QCPMarginGroup(this);
  // The strips' time axes share this one ticker, so UpdateTimeFormat() sets the format for them
  // all through one axis.
  QSharedPointer<QCPAxisTicker> time_ticker(new QCPAxisTickerDateTime);
  AddLegend();
  values_rect_ = AddStrip(1, margins, time_ticker);
  lanes_rect_ = AddStrip(2, margins, time_ticker);
  counters_rect_ = AddStrip(kCountersRow, margins, time_ticker);
  plotLayout()->setRowStretchFactors(kStripStretch);

  BuildValuesStrip();
  BuildLanesStrip();
  BuildCountersStrip();
  // Time labels only under the lowest strip shown.
  TimeAxis()->setTickLabels(false);
  BuildCursor();
  empty_note_ = new QCPItemText(this);
  empty_note_->setClipToAxisRect(false);
  // Placed by ratio, so 0.5, 0.5 stays the middle of the values strip whatever its axes show.
  empty_note_->position->setType(QCPItemPosition::ptAxisRectRatio);
  empty_note_->position->setAxisRect(values_rect_);
  empty_note_->position->setCoords(0.5, 0.5);
  empty_note_->setPositionAlignment(Qt::AlignCenter);
  empty_note_->setColor(QColor(0x55, 0x55, 0x55));
  empty_note_->setVisible(false);

  setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  setMouseTracking(true);
  connect(this, &QCustomPlot::mouseMove, this, &HistoryPlot::OnMouseMove);
  connect(this, &QCustomPlot::afterLayout, this, [this] {
    // The title row of a picture being drawn is no part of the panel.
    if (drawing_picture_) return;
    // The panel grows when the layout needs more than kLeastHeight. The height is set only when it
    // differs, since a new minimum can resize the widget and lay it out again, which brings
    // control back here.
    const int needed = std::max(kLeastHeight, plotLayout()->minimumOuterSizeHint().height());
    if (needed != minimumHeight()) setMinimumHeight(needed);
  });
  // Following ends at the press or wheel step itself, before any range has changed, so that a
  // Refresh() in between does not pull the plot away from under the mouse.
  connect(this, &QCustomPlot::mouseWheel, this, [this] { following_ = false; });
  connect(this, &QCustomPlot::mousePress, this, [this] { following_ = false; });

  // The counters strip starts hidden: out of the layout, so the others take its room.
  plotLayout()->take(counters_rect_);
  // take() keeps the strip alive with its graphs, for SetCountersShown() to put back; simplify()
  // then drops the empty row.
  plotLayout()->simplify();
  counters_rect_->setVisible(false);
}

QCPAxisRect* HistoryPlot::AddStrip(int row, QCPMarginGroup* margins,
                                   const QSharedPointer<QCPAxisTicker>& time_ticker) {
  auto* rect = new QCPAxisRect(this);
  plotLayout()->addElement(row, 0, rect);
  rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
  QCPAxis* time = rect->axis(QCPAxis::atBottom);
  time->setTicker(time_ticker);
  rect->axis(QCPAxis::atRight)->setVisible(true);
  rect->setRangeDrag(Qt::Horizontal);
  rect->setRangeZoom(Qt::Horizontal);
  // Only the time axis answers to the mouse. The vertical axes are fitted to the data by
  // FitValueAxes() or keep a fixed range, so they are left out with null.
  rect->setRangeDragAxes(time, nullptr);
  rect->setRangeZoomAxes(time, nullptr);
  // The axes of a rect made by hand land on the current layer. Moved to these layers, the grid
  // lies under the curves and the axes over them.
  for (QCPAxis* axis : rect->axes()) axis->setLayer(QStringLiteral("axes"));
  for (QCPAxis* axis : rect->axes()) axis->grid()->setLayer(QStringLiteral("grid"));
  // The lambda carries the strip's own axis, so that OnRangeChanged() knows which one moved and
  // copies its range to the others.
  connect(time, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
          [this, time](const QCPRange&) { OnRangeChanged(time); });
  return rect;
}

void HistoryPlot::AddLegend() {
  legend_ = new QCPLegend;
  plotLayout()->addElement(kLegendRow, 0, legend_);
  legend_->setLayer(QStringLiteral("legend"));
  // Four names a line, so that a narrow window keeps its width with the counters' names too.
  legend_->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  legend_->setWrap(4);
  legend_->setBorderPen(Qt::NoPen);
  legend_->setBrush(Qt::NoBrush);
  legend_->setMargins(QMargins(4, 2, 4, 0));
}

QCPGraph* HistoryPlot::AddCurve(Series series, QCPAxis* value_axis, const QColor& color,
                                QCPAxisRect* strip) {
  QCPGraph* graph = addGraph(strip->axis(QCPAxis::atBottom), value_axis);
  graph->setName(QString::fromUtf8(InfoOf(series).label.data(), InfoOf(series).label.size()));
  // One-pixel pens take the painter's fast path; thicker ones go through its stroker.
  graph->setPen(QPen(color, 1));
  // Filed under its series, where GraphOf() looks it up; ShowEmptyNote() goes through the whole of
  // graphs_ and passes over null slots.
  graphs_[static_cast<size_t>(series)] = graph;
  return graph;
}

// Temperatures on the left axis, the voltage on the right.
void HistoryPlot::BuildValuesStrip() {
  QCPAxis* celsius = values_rect_->axis(QCPAxis::atLeft);
  QCPAxis* volts = values_rect_->axis(QCPAxis::atRight);
  celsius->setTicker(QSharedPointer<UnitTicker>::create(QStringLiteral(" °C")));
  volts->setTicker(QSharedPointer<UnitTicker>::create(QStringLiteral(" V")));
  volts->setTickLabels(true);
  values_rect_->setMinimumSize(0, kLeastValuesPixels);
  for (size_t k = 0; k < HistoryStrips::kTemperatures.size(); ++k) {
    AddCurve(HistoryStrips::kTemperatures[k], celsius, kTemperatureColors[k], values_rect_)
        ->addToLegend(legend_);
  }
  AddCurve(Series::kVoltage, volts, kVoltageColor, values_rect_)->addToLegend(legend_);
}

// A lane's state is the band between its floor and its level, filled: "on" reads as a solid
// block and "off" as a bare line, never as a level of the lane above.
void HistoryPlot::AddLaneFloor(QCPGraph* lane_graph, int lane, QCPAxis* lanes,
                               const QColor& color) {
  QCPGraph* floor = addGraph(lanes_rect_->axis(QCPAxis::atBottom), lanes);
  floor->setPen(QPen(QColor(0, 0, 0, 40), 1));
  floor->setSelectable(QCP::stNone);
  // Only the floor and its level are kept here. Its points depend on the time range, so
  // SetFloors() sets them on each redraw; until then the lane has nothing to be filled down to.
  floors_.push_back({floor, HistoryStrips::LaneFloor(lane)});
  QColor fill = color;
  fill.setAlpha(150);
  lane_graph->setBrush(fill);
  lane_graph->setChannelFillGraph(floor);
}

// One band per state, labelled on the left.
void HistoryPlot::BuildLanesStrip() {
  QCPAxis* lanes = lanes_rect_->axis(QCPAxis::atLeft);
  auto lane_ticker = QSharedPointer<QCPAxisTickerText>::create();
  for (size_t k = 0; k < HistoryStrips::kStateLanes.size(); ++k) {
    const HistoryStrips::StateLane& lane = HistoryStrips::kStateLanes[k];
    const int at = HistoryStrips::LaneOf(k);
    // Lane 2 spans 2 to 3, so its label sits at 2.45, near the middle of the band.
    lane_ticker->addTick(at + 0.45, QString::fromLatin1(lane.label));
    QCPGraph* graph = AddCurve(lane.series, lanes, kStateLaneColor, lanes_rect_);
    DrawAsSteps(graph);
    AddLaneFloor(graph, at, lanes, kStateLaneColor);
  }
  lane_ticker->addTick(HistoryStrips::kGsmLane + 0.45, QStringLiteral("GSM"));
  lane_ticker->addTick(HistoryStrips::kGprsLane + 0.45, QStringLiteral("GPRS"));
  // These two graphs are made without AddCurve(), because each draws a state worked out from
  // several series and so has no slot in graphs_. They are reached through gsm_lane_ and
  // gprs_lane_ instead.
  auto link_lane = [&](const QString& name, int at) {
    QCPGraph* graph = addGraph(lanes_rect_->axis(QCPAxis::atBottom), lanes);
    graph->setName(name);
    graph->setPen(QPen(kLinkLaneColor, 1));
    DrawAsSteps(graph);
    AddLaneFloor(graph, at, lanes, kLinkLaneColor);
    return graph;
  };
  gsm_lane_ = link_lane(QStringLiteral("GSM"), HistoryStrips::kGsmLane);
  gprs_lane_ = link_lane(QStringLiteral("GPRS"), HistoryStrips::kGprsLane);
  lanes->setTicker(lane_ticker);
  lanes->setSubTicks(false);
  lanes->grid()->setVisible(false);
  lanes->setRange(-0.1, HistoryStrips::kLaneCount + 0.1);
  // One pixel more than the label's font height for each lane: a font 15 pixels high gives lanes
  // of at least 16.
  const int lane_pixels = QFontMetrics(lanes->tickLabelFont()).height() + 1;
  lanes_rect_->setMinimumSize(0, HistoryStrips::kLaneCount * lane_pixels);
  QCPAxis* lanes_right = lanes_rect_->axis(QCPAxis::atRight);
  lanes_right->setTickLabels(false);
  lanes_right->setTicks(false);
}

void HistoryPlot::BuildCountersStrip() {
  QCPAxis* counts = counters_rect_->axis(QCPAxis::atLeft);
  for (size_t k = 0; k < HistoryStrips::kCounters.size(); ++k) {
    // Not added to the legend yet: the strip starts hidden, and SetCountersShown() adds and
    // removes the names along with it.
    DrawAsSteps(AddCurve(HistoryStrips::kCounters[k], counts, kCounterColors[k], counters_rect_));
  }
  counters_rect_->axis(QCPAxis::atRight)->setTickLabels(false);
}

// The hover cursor lives on the overlay layer, which repaints alone.
void HistoryPlot::BuildCursor() {
  for (QCPAxisRect* rect : strips()) {
    auto* cursor = new QCPItemStraightLine(this);
    cursor->setLayer(QStringLiteral("overlay"));
    cursor->setClipAxisRect(rect);
    cursor->setClipToAxisRect(true);
    for (QCPItemPosition* end : {cursor->point1, cursor->point2}) {
      end->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
      end->setAxisRect(rect);
    }
    // Two points at the same time and different heights make an upright line. It runs on past
    // both, so the heights 0 and 1 need not lie in the strip's value range.
    cursor->point1->setCoords(0, 0);
    cursor->point2->setCoords(0, 1);
    cursor->setPen(QPen(QColor(0, 0, 0, 110), 1, Qt::DashLine));
    cursor->setVisible(false);
    cursor_lines_.push_back(cursor);
  }
}

QCPAxis* HistoryPlot::TimeAxis() const {
  return values_rect_->axis(QCPAxis::atBottom);
}

QCPRange HistoryPlot::TimeRange() const {
  return TimeAxis()->range();
}

QCPGraph* HistoryPlot::GraphOf(Series series) const {
  return graphs_[static_cast<size_t>(series)];
}

void HistoryPlot::ShowSpan(HistorySpan span) {
  span_ = span;
  // Order matters: Redraw() reads its range from the time axis, which ApplySpan() has to set
  // first.
  following_ = true;
  ApplySpan();
  Redraw();
}

void HistoryPlot::SetCountersShown(bool shown) {
  // Repeated calls end here, so that the strip and its legend entries are not added a second time.
  if (shown == counters_shown_) return;
  counters_shown_ = shown;
  QCPLayoutGrid* layout = plotLayout();
  if (shown) {
    layout->addElement(kCountersRow, 0, counters_rect_);
    // simplify() dropped the row together with its stretch factor, and setRowStretchFactors()
    // wants one factor for each row, so the full list is set again once the row is back.
    layout->setRowStretchFactors(kStripStretch);
  } else {
    layout->take(counters_rect_);
    layout->simplify();
  }
  for (Series series : HistoryStrips::kCounters) {
    if (shown) {
      GraphOf(series)->addToLegend(legend_);
    } else {
      GraphOf(series)->removeFromLegend(legend_);
    }
  }
  counters_rect_->setVisible(shown);
  // The time labels move to whichever strip is now the lowest.
  lanes_rect_->axis(QCPAxis::atBottom)->setTickLabels(!shown);
  counters_rect_->axis(QCPAxis::atBottom)->setTickLabels(shown);
  // The flag keeps this copy of the range from counting as a move by the user, which would end the
  // following and report SpanLeft.
  setting_range_ = true;
  counters_rect_->axis(QCPAxis::atBottom)->setRange(TimeAxis()->range());
  setting_range_ = false;
  Redraw();
}

void HistoryPlot::ApplySpan() {
  int64_t first_ms = 0;
  int64_t last_ms = 0;
  // Only the two times are taken inside Read(); the range is set after it, because that sets off
  // signals.
  recorder_.Read([&](const std::string&, const SampleStore& store) {
    first_ms = store.FirstTimeMs();
    last_ms = store.LastTimeMs();
  });
  const double now_s = static_cast<double>(recorder_.NowMs()) / 1000.0;
  if (span_ == HistorySpan::kAll) {
    // With no samples, or all at one moment, there is no stretch of time to fit, so the last
    // minute is shown. Otherwise 1 % is added on each side: 1000 s of samples get 10 s before and
    // 10 s after.
    if (last_ms <= first_ms) {
      SetTimeRange(now_s - 60, now_s);
    } else {
      const double pad = (last_ms - first_ms) / 1000.0 * 0.01;
      SetTimeRange(first_ms / 1000.0 - pad, last_ms / 1000.0 + pad);
    }
  } else {
    // The later of the clock and the last sample, so that a sample stamped ahead of the clock is
    // still in view.
    const double end = std::max(now_s, last_ms / 1000.0);
    SetTimeRange(end - SecondsOf(span_), end);
  }
}

void HistoryPlot::SetTimeRange(double from_s, double to_s) {
  // Each setRange() below emits rangeChanged. Without the flag the first one would reach
  // OnRangeChanged() as a move by the user and end the following that ShowSpan() has just begun.
  setting_range_ = true;
  for (QCPAxisRect* rect : strips()) rect->axis(QCPAxis::atBottom)->setRange(from_s, to_s);
  setting_range_ = false;
  UpdateTimeFormat();
}

void HistoryPlot::UpdateTimeFormat() {
  // The cast holds because the constructor gives the strips a QCPAxisTickerDateTime; a ticker of
  // another class there would break it.
  auto* ticker = static_cast<QCPAxisTickerDateTime*>(TimeAxis()->ticker().data());
  const double size = TimeAxis()->range().size();
  // Five minutes are 300 s and show seconds, an hour is 3600 s and shows hours and minutes, and
  // three days are 259200 s, over the 172800 s limit, and show the date as well.
  ticker->setDateTimeFormat(size > 2 * 86400 ? QStringLiteral("dd.MM\nHH:mm")
                            : size > 600     ? QStringLiteral("HH:mm")
                                             : QStringLiteral("HH:mm:ss"));
}

void HistoryPlot::OnRangeChanged(QCPAxis* changed) {
  if (setting_range_) return;
  // The user zoomed or panned: keep the other strips on the same time and stop following.
  following_ = false;
  emit SpanLeft();
  // Without the flag each range copied below would call this function again from inside the loop.
  setting_range_ = true;
  for (QCPAxisRect* rect : strips()) {
    QCPAxis* axis = rect->axis(QCPAxis::atBottom);
    if (axis != changed) axis->setRange(changed->range());
  }
  setting_range_ = false;
  UpdateTimeFormat();
  // The plot repaints itself after the drag or wheel step; only the curves need the new range.
  Redraw();
}

void HistoryPlot::Refresh() {
  // While following, the range moves with the clock, so each call redraws even without new
  // samples. Once the user has moved the plot, only a new revision of the recorder is worth a
  // redraw.
  if (following_) {
    ApplySpan();
    Redraw();
  } else if (recorder_.revision() != drawn_revision_) {
    Redraw();
  }
}

void HistoryPlot::Redraw() {
  const QCPRange range = TimeAxis()->range();
  // Rounded outwards, so that no sample at the edge is cut off: 10.0004 s to 20.0004 s becomes
  // 10000 ms to 20001 ms.
  const auto from_ms = static_cast<int64_t>(std::floor(range.lower * 1000));
  const auto to_ms = static_cast<int64_t>(std::ceil(range.upper * 1000));
  // One column for each pixel of the strip, and at least one while the widget has no width yet.
  const int columns = std::max(1, values_rect_->width());
  std::string serial;
  std::vector<std::pair<int64_t, int64_t>> gaps;
  bool recorded_any = false;
  // Taken before the samples are read. Should one arrive in between, the number kept is too old
  // and the next Refresh() draws once more; taken afterwards, it could cover a sample that was
  // never drawn.
  drawn_revision_ = recorder_.revision();
  recorder_.Read([&](const std::string& shown_serial, const SampleStore& store) {
    serial = shown_serial;
    gaps = store.SessionGaps();
    recorded_any = !store.Empty();
    DrawCurves(store, from_ms, to_ms, columns);
  });
  // These steps work on the points DrawCurves() has just set and on the copies made above, so they
  // come after Read(). FitValueAxes() and ShowEmptyNote() in particular would otherwise judge the
  // curves of the last redraw.
  FitValueAxes();
  SetFloors();
  MarkGaps(gaps);
  PlaceSettingsMarks();
  ShowEmptyNote(recorded_any);
  emit ModuleShown(QString::fromStdString(Cp1251ToUtf8(serial)));
  // A queued replot waits for the event loop, so several redraws in one turn are painted once.
  replot(QCustomPlot::rpQueuedReplot);
}

// Runs inside Redraw()'s Read() callback, as it needs the store itself. points_ is one buffer
// refilled for each curve, so SetPoints() has to copy it into the graph before the next Decimate()
// call.
void HistoryPlot::DrawCurves(const SampleStore& store, int64_t from_ms, int64_t to_ms,
                             int columns) {
  for (Series series : HistoryStrips::kTemperatures) {
    store.Decimate(series, from_ms, to_ms, columns, points_);
    SetPoints(GraphOf(series), points_);
  }
  store.Decimate(Series::kVoltage, from_ms, to_ms, columns, points_);
  SetPoints(GraphOf(Series::kVoltage), points_);
  for (size_t k = 0; k < HistoryStrips::kStateLanes.size(); ++k) {
    const Series series = HistoryStrips::kStateLanes[k].series;
    store.Decimate(series, from_ms, to_ms, columns, points_);
    const int lane = HistoryStrips::LaneOf(k);
    SetPoints(GraphOf(series), points_,
              [lane](double v) { return HistoryStrips::LaneLevel(lane, v); });
  }
  // The readers are fetched once here, since the lambdas below run for sample after sample.
  const auto gsm_enabled = store.ReaderOf(Series::kGsmEnabled);
  const auto gprs_enabled = store.ReaderOf(Series::kGprsEnabled);
  const auto gsm_status = store.ReaderOf(Series::kGsmStatus);
  const auto gprs_status = store.ReaderOf(Series::kGprsStatus);
  auto field = [](const SampleStore::SeriesReader& read, size_t i) {
    return static_cast<int>(read(i));
  };
  // A link lane's state comes from several fields of one reading, so it is worked out for each
  // sample and the result is decimated. Decimating the fields one by one could put values of
  // different samples together.
  store.DecimateBy(
      Reading::kGsm,
      [&](size_t i) {
        return HistoryStrips::LinkLaneLevel(
            HistoryStrips::kGsmLane, GsmLaneState(field(gsm_enabled, i), field(gsm_status, i)));
      },
      from_ms, to_ms, columns, points_);
  SetPoints(gsm_lane_, points_);
  // The GPRS state also depends on the GSM fields, and all four are read at the same index of the
  // kGsm readings.
  store.DecimateBy(
      Reading::kGsm,
      [&](size_t i) {
        return HistoryStrips::LinkLaneLevel(
            HistoryStrips::kGprsLane, GprsLaneState(field(gsm_enabled, i), field(gprs_enabled, i),
                                                    field(gsm_status, i), field(gprs_status, i)));
      },
      from_ms, to_ms, columns, points_);
  SetPoints(gprs_lane_, points_);
  // Hidden counters are not refilled, which is why SetCountersShown() has to end in a redraw.
  if (counters_shown_) {
    for (Series series : HistoryStrips::kCounters) {
      store.Decimate(series, from_ms, to_ms, columns, points_);
      SetPoints(GraphOf(series), points_);
    }
  }
}

void HistoryPlot::FitValueAxes() {
  // As many value labels as the strips' heights leave room for.
  const int values_labels = std::max(2, values_rect_->height() / kValueLabelSpacing);
  for (QCPAxis* axis :
       {values_rect_->axis(QCPAxis::atLeft), values_rect_->axis(QCPAxis::atRight)}) {
    axis->ticker()->setTickCount(values_labels);
  }
  counters_rect_->axis(QCPAxis::atLeft)
      ->ticker()
      ->setTickCount(std::max(2, counters_rect_->height() / kValueLabelSpacing));
  QList<QCPGraph*> temperatures;
  for (Series series : HistoryStrips::kTemperatures) temperatures << GraphOf(series);
  // With no temperature drawn the axis falls back to 0 to 30; ShowEmptyNote() then takes its
  // labels away.
  values_rect_->axis(QCPAxis::atLeft)->setRange(ValueRange(temperatures, QCPRange(0, 30)));
  values_rect_->axis(QCPAxis::atRight)
      ->setRange(ValueRange({GraphOf(Series::kVoltage)}, QCPRange(0, 25.5)));
  if (counters_shown_) {
    QList<QCPGraph*> counters;
    for (Series series : HistoryStrips::kCounters) counters << GraphOf(series);
    counters_rect_->axis(QCPAxis::atLeft)->setRange(ValueRange(counters, QCPRange(0, 10)));
  }
}

void HistoryPlot::SetFloors() {
  const QCPRange range = TimeAxis()->range();
  for (const auto& [floor, level] : floors_) {
    // A floor is flat, so two points at the edges of the range are enough. They move with the
    // range; left behind, they would end the lanes' filling short of the strip's edge.
    floor->setData({range.lower, range.upper}, {level, level}, true);
  }
}

// An axis is drawn only for values there are: with none, the plot says so instead of showing a
// scale of its own invention.
void HistoryPlot::ShowEmptyNote(bool recorded_any) {
  // A sample counts when it lies in the time shown: the curves also keep the one just before.
  const QCPRange range = TimeAxis()->range();
  auto drawn = [&range](const QCPGraph* graph) {
    if (graph == nullptr) return false;
    return std::any_of(graph->data()->constBegin(), graph->data()->constEnd(),
                       [&range](const QCPGraphData& point) {
                         return !std::isnan(point.value) && range.contains(point.key);
                       });
  };
  bool any_temperature = false;
  for (Series series : HistoryStrips::kTemperatures) {
    any_temperature = any_temperature || drawn(GraphOf(series));
  }
  const bool any_voltage = drawn(GraphOf(Series::kVoltage));
  // The link lanes are not in graphs_, so they are asked apart from the loop that follows.
  bool anything = drawn(gsm_lane_) || drawn(gprs_lane_);
  for (const QCPGraph* graph : graphs_) anything = anything || drawn(graph);
  values_rect_->axis(QCPAxis::atLeft)->setTickLabels(any_temperature);
  values_rect_->axis(QCPAxis::atRight)->setTickLabels(any_voltage);
  bool any_count = false;
  for (Series series : HistoryStrips::kCounters) any_count = any_count || drawn(GraphOf(series));
  counters_rect_->axis(QCPAxis::atLeft)->setTickLabels(any_count);
  empty_note_->setText(recorded_any
                           ? QStringLiteral("No data in the time shown.")
                           : QStringLiteral("No data yet: nothing has come from a module."));
  empty_note_->setVisible(!anything);
}

QString HistoryPlot::empty_note() const {
  return empty_note_->visible() ? empty_note_->text() : QString();
}

bool HistoryPlot::SaveTitledPng(const QString& path, const QString& title) {
  // The picture is taken from the live plot, so what is changed for it is put back afterwards. The
  // visibility of each cursor is kept, as they are all hidden until the mouse first moves over the
  // plot.
  std::vector<bool> cursors_shown;
  for (QCPItemStraightLine* cursor : cursor_lines_) {
    cursors_shown.push_back(cursor->visible());
    cursor->setVisible(false);
  }
  // Set before the title goes in: toPixmap() lays the plot out, and the afterLayout handler would
  // otherwise raise the panel's minimum height by the title's row.
  drawing_picture_ = true;
  plotLayout()->insertRow(0);
  auto* heading =
      new QCPTextElement(this, title, QFont(font().family(), font().pointSize() + 1, QFont::Bold));
  plotLayout()->addElement(0, 0, heading);
  QList<double> stretch = plotLayout()->rowStretchFactors();
  // The new row gets next to no stretch, as the legend's has, so the heading takes only its own
  // line and the strips share the rest.
  stretch[0] = 0.001;
  plotLayout()->setRowStretchFactors(stretch);
  QImage image = toPixmap(width(), height()).toImage();
  image.setText(QStringLiteral("Title"), title);
  const bool saved = image.save(path, "PNG");
  // remove() deletes the heading and simplify() closes its row, so the legend is back in row 0 and
  // kCountersRow is right again.
  plotLayout()->remove(heading);
  plotLayout()->simplify();
  drawing_picture_ = false;
  for (size_t k = 0; k < cursor_lines_.size(); ++k) cursor_lines_[k]->setVisible(cursors_shown[k]);
  replot(QCustomPlot::rpQueuedReplot);
  return saved;
}

void HistoryPlot::MarkGaps(const std::vector<std::pair<int64_t, int64_t>>& gaps) {
  const QCPRange range = TimeAxis()->range();
  // At least two pixels wide, so that a short reconnect shows in a day's view.
  const double least = 2 * range.size() / std::max(1, values_rect_->width());
  // gap_marks_ is a pool: rectangles are made when it runs out and used again on later calls.
  // `used` counts those placed this time, and the rest are hidden at the end.
  size_t used = 0;
  for (const auto& [from_ms, to_ms] : gaps) {
    double from = from_ms / 1000.0, to = to_ms / 1000.0;
    // A day, 86400 s, on 864 pixels gives a least width of 200 s, so a gap of 10 s is drawn 200 s
    // wide about its own middle.
    if (to - from < least) {
      const double middle = (from + to) / 2;
      from = middle - least / 2;
      to = middle + least / 2;
    }
    // Tested after the widening, so that a gap just outside the range still shows the part that
    // reaches in.
    if (to < range.lower || from > range.upper) continue;
    for (QCPAxisRect* rect : strips()) {
      if (used == gap_marks_.size()) {
        auto* mark = new QCPItemRect(this);
        mark->setLayer(QStringLiteral("grid"));
        mark->setPen(Qt::NoPen);
        mark->setBrush(QColor(0, 0, 0, 30));
        mark->setClipToAxisRect(true);
        gap_marks_.push_back(mark);
      }
      QCPItemRect* mark = gap_marks_[used++];
      mark->setClipAxisRect(rect);
      for (QCPItemPosition* corner : {mark->topLeft, mark->bottomRight}) {
        corner->setAxisRect(rect);
        corner->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        // Across, the corners follow the time axis; down, they are ratios of the strip from 0 at
        // the top to 1 at the bottom, so the mark fills the height whatever the values are.
        corner->setTypeX(QCPItemPosition::ptPlotCoords);
        corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
      }
      mark->topLeft->setCoords(from, 0);
      mark->bottomRight->setCoords(to, 1);
      mark->setVisible(rect != counters_rect_ || counters_shown_);
    }
  }
  for (size_t k = used; k < gap_marks_.size(); ++k) gap_marks_[k]->setVisible(false);
}

QString HistoryPlot::ReadOutAt(double time_s) const {
  // Rounded rather than cut, since seconds held as a double can lie a hair under the millisecond
  // they stand for.
  const auto time_ms = static_cast<int64_t>(std::llround(time_s * 1000));
  QString read_out;
  recorder_.Read([&](const std::string&, const SampleStore& store) {
    read_out = ReadOutText(store, time_ms, counters_shown_);
  });
  return read_out;
}

void HistoryPlot::SetSettingsMarks(std::vector<SettingsChangeMark> marks) {
  // The panel hands over its marks at each tick, mostly the same ones; without this test each tick
  // would cost a repaint.
  if (marks == settings_marks_) return;
  settings_marks_ = std::move(marks);
  PlaceSettingsMarks();
  replot(QCustomPlot::rpQueuedReplot);
}

void HistoryPlot::PlaceSettingsMarks() {
  // The lines and labels are only ever added, one line for each strip and one label for each mark;
  // those beyond the current marks are hidden below. Redraw() calls this too, because the side a
  // label stands on depends on the time range.
  while (change_labels_.size() < settings_marks_.size()) {
    for (QCPAxisRect* rect : strips()) {
      auto* line = new QCPItemStraightLine(this);
      line->setLayer(QStringLiteral("grid"));
      line->setPen(QPen(kSettingsMarkColor, 1.5, Qt::DashLine));
      line->setClipAxisRect(rect);
      line->setClipToAxisRect(true);
      for (QCPItemPosition* end : {line->point1, line->point2}) {
        end->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        end->setAxisRect(rect);
        end->setTypeY(QCPItemPosition::ptAxisRectRatio);
      }
      change_lines_.push_back(line);
    }
    auto* label = new QCPItemText(this);
    label->setLayer(QStringLiteral("grid"));
    label->setClipAxisRect(values_rect_);
    label->setClipToAxisRect(true);
    label->position->setAxes(values_rect_->axis(QCPAxis::atBottom),
                             values_rect_->axis(QCPAxis::atLeft));
    label->position->setAxisRect(values_rect_);
    label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(QStringLiteral("settings"));
    label->setColor(kSettingsMarkColor);
    label->setPadding(QMargins(3, 1, 3, 1));
    label->setBrush(QColor(255, 255, 255, 200));
    change_labels_.push_back(label);
  }
  const size_t strip_count = strips().size();
  for (size_t k = 0; k < change_labels_.size(); ++k) {
    const bool used = k < settings_marks_.size();
    const double time_s = used ? settings_marks_[k].time_ms / 1000.0 : 0;
    for (size_t s = 0; s < strip_count; ++s) {
      QCPItemStraightLine* line = change_lines_[k * strip_count + s];
      line->point1->setCoords(time_s, 0);
      line->point2->setCoords(time_s, 1);
      line->setVisible(used && (strips()[s] != counters_rect_ || counters_shown_));
    }
    // The label stands on the side of its line where the strip has room for it.
    const bool right_half = time_s > TimeAxis()->range().center();
    change_labels_[k]->setPositionAlignment((right_half ? Qt::AlignRight : Qt::AlignLeft) |
                                            Qt::AlignTop);
    change_labels_[k]->position->setCoords(time_s, 0);
    change_labels_[k]->setVisible(used);
  }
}

QString HistoryPlot::SettingsMarkText(double time_s, double tolerance_s) const {
  const SettingsChangeMark* nearest = nullptr;
  // Starts at the tolerance and shrinks to the nearest mark found so far, so one comparison does
  // both tests. Of two marks equally near, the later in the list wins.
  double distance = tolerance_s;
  for (const SettingsChangeMark& mark : settings_marks_) {
    const double away = std::abs(mark.time_ms / 1000.0 - time_s);
    if (away <= distance) {
      distance = away;
      nearest = &mark;
    }
  }
  if (nearest == nullptr) return {};
  QString text = QStringLiteral("Settings changed at %1")
                     .arg(QDateTime::fromMSecsSinceEpoch(nearest->time_ms)
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  if (nearest->changes.empty())
    return text + QStringLiteral(" (what changed is read from the module once connected)");
  text += QLatin1Char(':');
  // With 15 changes the first 12 are listed and the last line reads "… and 3 more".
  for (size_t i = 0; i < nearest->changes.size() && i < kSettingsMarkRows; ++i) {
    text += QStringLiteral("\n") + QString::fromStdString(nearest->changes[i]);
  }
  if (nearest->changes.size() > kSettingsMarkRows) {
    text += QStringLiteral("\n… and %1 more").arg(nearest->changes.size() - kSettingsMarkRows);
  }
  return text;
}

void HistoryPlot::OnMouseMove(QMouseEvent* event) {
  const double time_s = TimeAxis()->pixelToCoord(event->position().x());
  emit ReadOutChanged(ReadOutAt(time_s));
  // The reach in pixels turned into seconds at the current zoom: an hour on 900 pixels gives 5 *
  // 3600 / 900 = 20 s on either side.
  const double reach_s =
      kSettingsMarkReach * TimeAxis()->range().size() / std::max(1, values_rect_->width());
  const QString mark_text = SettingsMarkText(time_s, reach_s);
  if (mark_text.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(event->globalPosition().toPoint(), mark_text, this);
  }
  // The same time goes to the cursor of each strip, which makes them look like one line through
  // the whole plot.
  for (QCPItemStraightLine* cursor : cursor_lines_) {
    cursor->point1->setCoords(time_s, 0);
    cursor->point2->setCoords(time_s, 1);
    cursor->setVisible(true);
  }
  layer(QStringLiteral("overlay"))->replot();
}

}  // namespace tavro
