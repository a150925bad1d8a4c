#include "shell/history_dock.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <fstream>
#include <functional>

#include "link/cp1251.h"
#include "history/csv_export.h"
#include "shell/save_file_prompt.h"
#include "shell/tavro_view.h"

namespace tavro {

namespace {

constexpr int kRefreshMs = 1000;

struct Lane {
  Series series;  // the one-digit state it shows
  const char* label;
};
// Top to bottom; the GSM and GPRS lanes follow them.
constexpr Lane kStateLanes[] = {
    {Series::kRelay1, "RELE 1"},  {Series::kRelay2, "RELE 2"},  {Series::kInput1, "IN_1"},
    {Series::kInput2, "IN_2"},    {Series::kCircuit1, "CON_1"}, {Series::kCircuit2, "CON_2"},
    {Series::kCircuit3, "CON_3"},
};
constexpr int kLaneCount = 9;  // the states, then GSM and GPRS
constexpr int kGsmLane = 1;
constexpr int kGprsLane = 0;

int LaneOf(size_t state_lane) {
  return kLaneCount - 1 - static_cast<int>(state_lane);
}

const QColor kTemperatureColors[] = {QColor(0xd6, 0x27, 0x28), QColor(0x1f, 0x77, 0xb4),
                                     QColor(0x2c, 0xa0, 0x2c)};
const QColor kVoltageColor(0x94, 0x67, 0xbd);
const QColor kCounterColors[] = {QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2),
                                 QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22)};

double SpanSeconds(HistoryDock::Span span) {
  switch (span) {
    case HistoryDock::Span::kLast5Minutes:
      return 5 * 60;
    case HistoryDock::Span::kLastHour:
      return 60 * 60;
    case HistoryDock::Span::kLastDay:
      return 24 * 60 * 60;
    case HistoryDock::Span::kAll:
      break;
  }
  return 0;
}

void SetPoints(QCPGraph* graph, const std::vector<PlotPoint>& points,
               const std::function<double(double)>& level = {}) {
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
  const double pad = std::max(range.size() * 0.08, 0.5);
  return QCPRange(range.lower - pad, range.upper + pad);
}

QString Number(double value, int decimals) {
  return std::isnan(value) ? QStringLiteral("n/a") : QString::number(value, 'f', decimals);
}

}  // namespace

double HistoryDock::LaneLevel(int lane, double state) {
  return lane + 0.15 + 0.6 * std::clamp(state, 0.0, 1.0);
}

double HistoryDock::LinkLaneLevel(int lane, LinkLaneState state) {
  if (state == LinkLaneState::kUnknown) return std::nan("");
  return lane + 0.15 + 0.2 * static_cast<int>(state);
}

HistoryDock::HistoryDock(CTavroView* view, QWidget* parent, HistoryRecorder::Clock clock)
    : QDockWidget(QStringLiteral("History"), parent), recorder_(std::move(clock)), view_(view) {
  setObjectName(QStringLiteral("history_dock"));

  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* bar = new QHBoxLayout();
  span_choice_ = new QComboBox(body);
  span_choice_->addItems({QStringLiteral("last 5 min"), QStringLiteral("last 1 h"),
                          QStringLiteral("last 24 h"), QStringLiteral("all")});
  counters_choice_ = new QCheckBox(QStringLiteral("Counters"), body);
  export_csv_ = new QPushButton(QStringLiteral("Export CSV..."), body);
  export_png_ = new QPushButton(QStringLiteral("Export PNG..."), body);
  module_label_ = new QLabel(body);
  bar->addWidget(span_choice_);
  bar->addWidget(counters_choice_);
  bar->addWidget(module_label_, 1);
  bar->addWidget(export_csv_);
  bar->addWidget(export_png_);
  layout->addLayout(bar);
  plot_ = new QCustomPlot(body);
  plot_->setMinimumHeight(260);
  layout->addWidget(plot_, 1);
  read_out_ = new QLabel(body);
  read_out_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  read_out_->setMinimumWidth(1);  // long read-outs must not widen the dock
  layout->addWidget(read_out_);
  setWidget(body);
  BuildPlot();

  connect(span_choice_, &QComboBox::activated, this,
          [this](int index) { ShowSpan(static_cast<Span>(index)); });
  connect(counters_choice_, &QCheckBox::toggled, this, &HistoryDock::SetCountersShown);
  connect(export_csv_, &QPushButton::clicked, this, &HistoryDock::ChooseCsvFile);
  connect(export_png_, &QPushButton::clicked, this, &HistoryDock::ChoosePngFile);
  // The chart follows the clock only while it can be seen: a hidden panel wakes nobody.
  tick_.setInterval(kRefreshMs);
  connect(&tick_, &QTimer::timeout, this, &HistoryDock::OnTick);
  connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    if (!visible) {
      tick_.stop();
      return;
    }
    tick_.start();
    OnTick();
  });

  if (view_) view_->link().AddObserver(&recorder_);
  ShowSpan(Span::kLast5Minutes);
}

HistoryDock::~HistoryDock() {
  // The view goes first when the window closes; its link then calls nobody any more.
  if (view_) view_->link().RemoveObserver(&recorder_);
}

void HistoryDock::BuildPlot() {
  plot_->setNoAntialiasingOnDrag(true);
  plot_->setPlottingHint(QCP::phFastPolylines, true);
  plot_->setAutoAddPlottableToLegend(false);
  plot_->plotLayout()->clear();
  auto* margins = new QCPMarginGroup(plot_);
  auto* time_ticker = new QCPAxisTickerDateTime;
  QSharedPointer<QCPAxisTicker> shared_ticker(time_ticker);

  auto make_rect = [&](int row) {
    auto* rect = new QCPAxisRect(plot_);
    plot_->plotLayout()->addElement(row, 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    rect->axis(QCPAxis::atBottom)->setTicker(shared_ticker);
    rect->axis(QCPAxis::atRight)->setVisible(true);
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    rect->setRangeDragAxes(rect->axis(QCPAxis::atBottom), nullptr);
    rect->setRangeZoomAxes(rect->axis(QCPAxis::atBottom), nullptr);
    for (QCPAxis* axis : rect->axes()) axis->setLayer(QStringLiteral("axes"));
    for (QCPAxis* axis : rect->axes()) axis->grid()->setLayer(QStringLiteral("grid"));
    connect(
        rect->axis(QCPAxis::atBottom), QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this,
        [this, axis = rect->axis(QCPAxis::atBottom)](const QCPRange&) { OnRangeChanged(axis); });
    return rect;
  };
  values_rect_ = make_rect(0);
  lanes_rect_ = make_rect(1);
  counters_rect_ = make_rect(2);
  plot_->plotLayout()->setRowStretchFactors({3.0, 2.2, 1.6});

  // Values: temperatures on the left axis, the voltage on the right.
  QCPAxis* celsius = values_rect_->axis(QCPAxis::atLeft);
  QCPAxis* volts = values_rect_->axis(QCPAxis::atRight);
  celsius->setLabel(QStringLiteral("°C"));
  volts->setLabel(QStringLiteral("V"));
  volts->setTickLabels(true);
  auto* legend = new QCPLegend;
  values_rect_->insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignLeft);
  legend->setLayer(QStringLiteral("legend"));
  legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  legend->setBrush(QColor(255, 255, 255, 200));
  auto line = [&](Series series, QCPAxis* value_axis, const QColor& color, QCPAxisRect* rect) {
    QCPGraph* graph = plot_->addGraph(rect->axis(QCPAxis::atBottom), value_axis);
    graph->setName(QString::fromUtf8(InfoOf(series).label.data(), InfoOf(series).label.size()));
    // One-pixel pens take the painter's fast path; thicker ones go through its stroker.
    graph->setPen(QPen(color, 1));
    graphs_[static_cast<size_t>(series)] = graph;
    return graph;
  };
  for (int k = 0; k < 3; ++k) {
    legend->addItem(new QCPPlottableLegendItem(
        legend, line(static_cast<Series>(k), celsius, kTemperatureColors[k], values_rect_)));
  }
  legend->addItem(new QCPPlottableLegendItem(
      legend, line(Series::kVoltage, volts, kVoltageColor, values_rect_)));

  // Lanes: one band per state, labelled on the left.
  QCPAxis* lanes = lanes_rect_->axis(QCPAxis::atLeft);
  auto lane_ticker = QSharedPointer<QCPAxisTickerText>::create();
  for (size_t k = 0; k < std::size(kStateLanes); ++k) {
    lane_ticker->addTick(LaneOf(k) + 0.45, QString::fromLatin1(kStateLanes[k].label));
    QCPGraph* graph = line(kStateLanes[k].series, lanes, QColor(0x2c, 0x7b, 0x3a), lanes_rect_);
    graph->setLineStyle(QCPGraph::lsStepLeft);
    graph->setAntialiased(false);  // steps are straight: smoothing would only cost
  }
  lane_ticker->addTick(kGsmLane + 0.45, QStringLiteral("GSM"));
  lane_ticker->addTick(kGprsLane + 0.45, QStringLiteral("GPRS"));
  auto link_lane = [&](const QString& name) {
    QCPGraph* graph = plot_->addGraph(lanes_rect_->axis(QCPAxis::atBottom), lanes);
    graph->setName(name);
    graph->setPen(QPen(QColor(0x1f, 0x4e, 0x9a), 1));
    graph->setLineStyle(QCPGraph::lsStepLeft);
    graph->setAntialiased(false);
    return graph;
  };
  gsm_lane_ = link_lane(QStringLiteral("GSM"));
  gprs_lane_ = link_lane(QStringLiteral("GPRS"));
  lanes->setTicker(lane_ticker);
  lanes->setSubTicks(false);
  lanes->grid()->setVisible(false);
  lanes->setRange(-0.1, kLaneCount + 0.1);
  QCPAxis* lanes_right = lanes_rect_->axis(QCPAxis::atRight);
  lanes_right->setTickLabels(false);
  lanes_right->setTicks(false);

  // Counters, on request.
  QCPAxis* counts = counters_rect_->axis(QCPAxis::atLeft);
  counts->setLabel(QStringLiteral("count"));
  auto* counter_legend = new QCPLegend;
  counters_rect_->insetLayout()->addElement(counter_legend, Qt::AlignTop | Qt::AlignLeft);
  counter_legend->setLayer(QStringLiteral("legend"));
  counter_legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
  counter_legend->setBrush(QColor(255, 255, 255, 200));
  for (int k = 0; k < 4; ++k) {
    const auto series = static_cast<Series>(static_cast<int>(Series::kCallsReceived) + k);
    QCPGraph* graph = line(series, counts, kCounterColors[k], counters_rect_);
    graph->setLineStyle(QCPGraph::lsStepLeft);
    graph->setAntialiased(false);
    counter_legend->addItem(new QCPPlottableLegendItem(counter_legend, graph));
  }
  counters_rect_->axis(QCPAxis::atRight)->setTickLabels(false);

  // Time labels only under the lowest strip shown.
  values_rect_->axis(QCPAxis::atBottom)->setTickLabels(false);

  // The hover cursor lives on the overlay layer, which repaints alone.
  for (QCPAxisRect* rect : {values_rect_, lanes_rect_, counters_rect_}) {
    auto* cursor = new QCPItemStraightLine(plot_);
    cursor->setLayer(QStringLiteral("overlay"));
    cursor->setClipAxisRect(rect);
    cursor->setClipToAxisRect(true);
    for (QCPItemPosition* end : {cursor->point1, cursor->point2}) {
      end->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
      end->setAxisRect(rect);
    }
    cursor->point1->setCoords(0, 0);
    cursor->point2->setCoords(0, 1);
    cursor->setPen(QPen(QColor(0, 0, 0, 110), 1, Qt::DashLine));
    cursor->setVisible(false);
    cursor_lines_.push_back(cursor);
  }

  plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  plot_->setMouseTracking(true);
  connect(plot_, &QCustomPlot::mouseMove, this, &HistoryDock::OnMouseMove);
  connect(plot_, &QCustomPlot::mouseWheel, this, [this] { following_ = false; });
  connect(plot_, &QCustomPlot::mousePress, this, [this] { following_ = false; });

  // The counters strip starts hidden: out of the layout, so the others take its room.
  plot_->plotLayout()->take(counters_rect_);
  plot_->plotLayout()->simplify();
  counters_rect_->setVisible(false);
}

QCPGraph* HistoryDock::GraphOf(Series series) const {
  return graphs_[static_cast<size_t>(series)];
}

void HistoryDock::ShowSpan(Span span) {
  span_ = span;
  following_ = true;
  if (span_choice_->currentIndex() != static_cast<int>(span)) {
    span_choice_->setCurrentIndex(static_cast<int>(span));
  }
  ApplySpan();
  Redraw();
}

void HistoryDock::SetCountersShown(bool shown) {
  if (shown == counters_shown_) return;
  counters_shown_ = shown;
  if (counters_choice_->isChecked() != shown) counters_choice_->setChecked(shown);
  QCPLayoutGrid* layout = plot_->plotLayout();
  if (shown) {
    layout->addElement(2, 0, counters_rect_);
    layout->setRowStretchFactors({3.0, 2.2, 1.6});
  } else {
    layout->take(counters_rect_);
    layout->simplify();
  }
  counters_rect_->setVisible(shown);
  lanes_rect_->axis(QCPAxis::atBottom)->setTickLabels(!shown);
  counters_rect_->axis(QCPAxis::atBottom)->setTickLabels(shown);
  setting_range_ = true;
  counters_rect_->axis(QCPAxis::atBottom)->setRange(values_rect_->axis(QCPAxis::atBottom)->range());
  setting_range_ = false;
  Redraw();
}

void HistoryDock::ApplySpan() {
  int64_t first_ms = 0;
  int64_t last_ms = 0;
  recorder_.Read([&](const std::string&, const SampleStore& store) {
    first_ms = store.FirstTimeMs();
    last_ms = store.LastTimeMs();
  });
  const double now_s = static_cast<double>(recorder_.NowMs()) / 1000.0;
  if (span_ == Span::kAll) {
    if (last_ms <= first_ms) {
      SetTimeRange(now_s - 60, now_s);
    } else {
      const double pad = (last_ms - first_ms) / 1000.0 * 0.01;
      SetTimeRange(first_ms / 1000.0 - pad, last_ms / 1000.0 + pad);
    }
  } else {
    const double end = std::max(now_s, last_ms / 1000.0);
    SetTimeRange(end - SpanSeconds(span_), end);
  }
}

void HistoryDock::SetTimeRange(double from_s, double to_s) {
  setting_range_ = true;
  for (QCPAxisRect* rect : {values_rect_, lanes_rect_, counters_rect_}) {
    rect->axis(QCPAxis::atBottom)->setRange(from_s, to_s);
  }
  setting_range_ = false;
  UpdateTimeFormat();
}

void HistoryDock::UpdateTimeFormat() {
  auto* ticker =
      static_cast<QCPAxisTickerDateTime*>(values_rect_->axis(QCPAxis::atBottom)->ticker().data());
  const double size = values_rect_->axis(QCPAxis::atBottom)->range().size();
  ticker->setDateTimeFormat(size > 2 * 86400 ? QStringLiteral("dd.MM\nHH:mm")
                            : size > 600     ? QStringLiteral("HH:mm")
                                             : QStringLiteral("HH:mm:ss"));
}

void HistoryDock::OnRangeChanged(QCPAxis* changed) {
  if (setting_range_) return;
  // The user zoomed or panned: keep the other strips on the same time and stop following.
  following_ = false;
  setting_range_ = true;
  for (QCPAxisRect* rect : {values_rect_, lanes_rect_, counters_rect_}) {
    QCPAxis* axis = rect->axis(QCPAxis::atBottom);
    if (axis != changed) axis->setRange(changed->range());
  }
  setting_range_ = false;
  UpdateTimeFormat();
  // The plot repaints itself after the drag or wheel step; only the curves need the new range.
  Redraw();
}

void HistoryDock::OnTick() {
  if (!isVisible()) return;
  if (following_) {
    ApplySpan();
    Redraw();
  } else if (recorder_.revision() != drawn_revision_) {
    Redraw();
  }
}

void HistoryDock::Redraw() {
  const QCPRange range = values_rect_->axis(QCPAxis::atBottom)->range();
  const auto from_ms = static_cast<int64_t>(std::floor(range.lower * 1000));
  const auto to_ms = static_cast<int64_t>(std::ceil(range.upper * 1000));
  const int columns = std::max(1, values_rect_->width());
  std::string serial;
  std::vector<std::pair<int64_t, int64_t>> gaps;
  drawn_revision_ = recorder_.revision();
  recorder_.Read([&](const std::string& shown_serial, const SampleStore& store) {
    serial = shown_serial;
    gaps = store.SessionGaps();
    for (Series series :
         {Series::kTemperature1, Series::kTemperature2, Series::kTemperature3, Series::kVoltage}) {
      store.Decimate(series, from_ms, to_ms, columns, points_);
      SetPoints(GraphOf(series), points_);
    }
    for (size_t k = 0; k < std::size(kStateLanes); ++k) {
      store.Decimate(kStateLanes[k].series, from_ms, to_ms, columns, points_);
      const int lane = LaneOf(k);
      SetPoints(GraphOf(kStateLanes[k].series), points_,
                [lane](double v) { return LaneLevel(lane, v); });
    }
    const auto gsm_enabled = store.ReaderOf(Series::kGsmEnabled);
    const auto gprs_enabled = store.ReaderOf(Series::kGprsEnabled);
    const auto gsm_status = store.ReaderOf(Series::kGsmStatus);
    const auto gprs_status = store.ReaderOf(Series::kGprsStatus);
    auto field = [](const SampleStore::SeriesReader& read, size_t i) {
      return static_cast<int>(read(i));
    };
    store.DecimateBy(
        Reading::kGsm,
        [&](size_t i) {
          return LinkLaneLevel(kGsmLane, GsmLaneState(field(gsm_enabled, i), field(gsm_status, i)));
        },
        from_ms, to_ms, columns, points_);
    SetPoints(gsm_lane_, points_);
    store.DecimateBy(
        Reading::kGsm,
        [&](size_t i) {
          return LinkLaneLevel(kGprsLane,
                               GprsLaneState(field(gsm_enabled, i), field(gprs_enabled, i),
                                             field(gsm_status, i), field(gprs_status, i)));
        },
        from_ms, to_ms, columns, points_);
    SetPoints(gprs_lane_, points_);
    if (counters_shown_) {
      for (int k = 0; k < 4; ++k) {
        const auto series = static_cast<Series>(static_cast<int>(Series::kCallsReceived) + k);
        store.Decimate(series, from_ms, to_ms, columns, points_);
        SetPoints(GraphOf(series), points_);
      }
    }
  });

  values_rect_->axis(QCPAxis::atLeft)
      ->setRange(ValueRange({GraphOf(Series::kTemperature1), GraphOf(Series::kTemperature2),
                             GraphOf(Series::kTemperature3)},
                            QCPRange(0, 30)));
  values_rect_->axis(QCPAxis::atRight)
      ->setRange(ValueRange({GraphOf(Series::kVoltage)}, QCPRange(0, 25.5)));
  if (counters_shown_) {
    QList<QCPGraph*> counters;
    for (int k = 0; k < 4; ++k) {
      counters << GraphOf(static_cast<Series>(static_cast<int>(Series::kCallsReceived) + k));
    }
    counters_rect_->axis(QCPAxis::atLeft)->setRange(ValueRange(counters, QCPRange(0, 10)));
  }
  MarkGaps(gaps);
  module_label_->setText(
      serial.empty()
          ? QString()
          : QStringLiteral("Module %1").arg(QString::fromStdString(Cp1251ToUtf8(serial))));
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void HistoryDock::MarkGaps(const std::vector<std::pair<int64_t, int64_t>>& gaps) {
  const QCPRange range = values_rect_->axis(QCPAxis::atBottom)->range();
  // At least two pixels wide, so that a short reconnect shows in a day's view.
  const double least = 2 * range.size() / std::max(1, values_rect_->width());
  size_t used = 0;
  for (const auto& [from_ms, to_ms] : gaps) {
    double from = from_ms / 1000.0, to = to_ms / 1000.0;
    if (to - from < least) {
      const double middle = (from + to) / 2;
      from = middle - least / 2;
      to = middle + least / 2;
    }
    if (to < range.lower || from > range.upper) continue;
    for (QCPAxisRect* rect : {values_rect_, lanes_rect_, counters_rect_}) {
      if (used == gap_marks_.size()) {
        auto* mark = new QCPItemRect(plot_);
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

QString HistoryDock::ReadOutAt(double time_s) const {
  const auto time_ms = static_cast<int64_t>(std::llround(time_s * 1000));
  QStringList parts;
  recorder_.Read([&](const std::string&, const SampleStore& store) {
    const size_t a = store.NearestIndex(Reading::kAnalogue, time_ms);
    if (a == store.Count(Reading::kAnalogue)) return;
    // Between two sessions there is nothing to read.
    const size_t before = store.IndexAtOrBefore(Reading::kAnalogue, time_ms);
    if (before + 1 < store.Count(Reading::kAnalogue) &&
        store.TimeMs(Reading::kAnalogue, before) <= time_ms &&
        store.SegmentOf(Reading::kAnalogue, before) !=
            store.SegmentOf(Reading::kAnalogue, before + 1)) {
      parts << QStringLiteral("no connection");
      return;
    }
    const int64_t t = store.TimeMs(Reading::kAnalogue, a);
    parts << QDateTime::fromMSecsSinceEpoch(t).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
    for (int k = 0; k < 3; ++k) {
      const double v = store.Value(static_cast<Series>(k), a);
      parts << QStringLiteral("TMP_%1 %2")
                   .arg(k + 1)
                   .arg(std::isnan(v) ? QStringLiteral("n/a")
                                      : Number(v, 2) + QStringLiteral(" °C"));
    }
    parts << QStringLiteral("ADC %1 V").arg(Number(store.Value(Series::kVoltage, a), 2));

    // The states in force at that moment.
    const size_t b = store.IndexAtOrBefore(Reading::kStates, t);
    if (b < store.Count(Reading::kStates) && store.TimeMs(Reading::kStates, b) <= t) {
      for (const Lane& lane : kStateLanes) {
        parts << QStringLiteral("%1 %2")
                     .arg(QString::fromLatin1(lane.label))
                     .arg(static_cast<int>(store.Value(lane.series, b)));
      }
    }
    const size_t g = store.IndexAtOrBefore(Reading::kGsm, t);
    if (g < store.Count(Reading::kGsm) && store.TimeMs(Reading::kGsm, g) <= t) {
      auto field = [&](Series s) { return static_cast<int>(store.Value(s, g)); };
      const auto text = [](LinkLaneState s) {
        return QString::fromLatin1(LaneStateText(s).data());
      };
      parts << QStringLiteral("GSM %1").arg(
          text(GsmLaneState(field(Series::kGsmEnabled), field(Series::kGsmStatus))));
      parts << QStringLiteral("GPRS %1").arg(
          text(GprsLaneState(field(Series::kGsmEnabled), field(Series::kGprsEnabled),
                             field(Series::kGsmStatus), field(Series::kGprsStatus))));
    }
    if (counters_shown_) {
      const size_t c = store.IndexAtOrBefore(Reading::kCounters, t);
      if (c < store.Count(Reading::kCounters) && store.TimeMs(Reading::kCounters, c) <= t) {
        for (int k = 0; k < 4; ++k) {
          const auto series = static_cast<Series>(static_cast<int>(Series::kCallsReceived) + k);
          const auto label = InfoOf(series).label;
          parts << QStringLiteral("%1 %2")
                       .arg(QString::fromLatin1(label.data(), label.size()))
                       .arg(static_cast<qint64>(store.Value(series, c)));
        }
      }
    }
  });
  return parts.join(QStringLiteral("   "));
}

void HistoryDock::OnMouseMove(QMouseEvent* event) {
  const double time_s = values_rect_->axis(QCPAxis::atBottom)->pixelToCoord(event->position().x());
  read_out_->setText(ReadOutAt(time_s));
  for (QCPItemStraightLine* cursor : cursor_lines_) {
    cursor->point1->setCoords(time_s, 0);
    cursor->point2->setCoords(time_s, 1);
    cursor->setVisible(true);
  }
  plot_->layer(QStringLiteral("overlay"))->replot();
}

bool HistoryDock::ExportCsv(const QString& path) const {
  // A copy, so that the link is not held up while the file is written.
  std::string serial;
  SampleStore store;
  recorder_.CopyShown(&serial, &store);
  std::ofstream file(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
  if (!file) return false;
  WriteCsv(file, serial, store);
  file.close();
  return !file.fail();
}

bool HistoryDock::ExportPng(const QString& path) const {
  return plot_->savePng(path);
}

void HistoryDock::ChooseCsvFile() {
  const SaveFilePrompt prompt{.caption = QStringLiteral("Export CSV"),
                              .suggested_name = QStringLiteral("history.csv"),
                              .filter = QStringLiteral("CSV files (*.csv)"),
                              .panel_title = QStringLiteral("History")};
  prompt.Run(this, [this](const QString& path) { return ExportCsv(path); });
}

void HistoryDock::ChoosePngFile() {
  const SaveFilePrompt prompt{.caption = QStringLiteral("Export PNG"),
                              .suggested_name = QStringLiteral("history.png"),
                              .filter = QStringLiteral("PNG images (*.png)"),
                              .panel_title = QStringLiteral("History")};
  prompt.Run(this, [this](const QString& path) { return ExportPng(path); });
}

}  // namespace tavro
