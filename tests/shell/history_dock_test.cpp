// The History panel as a widget, fed by hand at times the test sets: spans that follow the
// newest samples, the wheel and a drag that take over the time axis, the counters strip on
// request, lanes, gaps and the read-out.

#include "shell/history_dock.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <string>

#include "fixture/page_fixture.h"
#include "link/reply_parser.h"
#include "shell/history_plot.h"
#include "shell/history_strips.h"

namespace tavro::testing {
namespace {

constexpr int64_t kStart = 1'700'000'000'000;

class FedDock : public ::testing::Test {
 protected:
  FedDock() : dock(nullptr, nullptr, [this] { return now_ms; }) {
    dock.resize(1000, 600);
    dock.show();
    WaitUntil([&] { return dock.isVisible(); }, 2000);
  }

  void Receive(const std::string& text) {
    const std::string line = text + "\r\n";
    ReplyParser::ApplyReply(line.c_str(), state);
    dock.recorder().OnLineReceived(line, state);
  }
  // `seconds` rounds of status replies, one a second.
  void Session(int seconds, const std::string& serial = "CL40-100482") {
    state.Clear();
    dock.recorder().OnSessionStarted("127.0.0.142");
    Receive("#VER,1,2.10," + serial);
    for (int s = 0; s < seconds; ++s) {
      Receive("#A," + std::to_string(500 + s % 40) + ",462,478,0");
      Receive(s % 20 < 10 ? "#B,10,01,111" : "#B,01,10,110");
      Receive(s < 3 ? "#I,1,1,0,1,0,1" : "#I,1,1,0,2,2,1");
      Receive("#S,3," + std::to_string(s / 10) + ",5,2");
      now_ms += 1000;
    }
    dock.recorder().OnSessionEnded(EndReason::kModuleClosed);
  }
  QCPRange TimeRange() { return dock.plot()->axisRect(0)->axis(QCPAxis::atBottom)->range(); }
  void Settle() {
    dock.plot()->replot(QCustomPlot::rpImmediateRefresh);
    QApplication::processEvents();
  }

  int64_t now_ms = kStart;
  DeviceState state;
  HistoryDock dock;
};

TEST_F(FedDock, EachSpanEndsNowAndFollowsNewSamples) {
  Session(600);
  struct Case {
    HistoryDock::Span span;
    double seconds;
  };
  for (const Case& c :
       {Case{HistoryDock::Span::kLast5Minutes, 300}, Case{HistoryDock::Span::kLastHour, 3600},
        Case{HistoryDock::Span::kLastDay, 86400}}) {
    dock.ShowSpan(c.span);
    EXPECT_DOUBLE_EQ(TimeRange().upper, now_ms / 1000.0);
    EXPECT_DOUBLE_EQ(TimeRange().size(), c.seconds);
  }
  dock.ShowSpan(HistoryDock::Span::kAll);
  EXPECT_LE(TimeRange().lower, kStart / 1000.0);
  EXPECT_GE(TimeRange().upper, (now_ms - 1000) / 1000.0);
  EXPECT_LT(TimeRange().size(), 700);

  // Following: the next tick moves the window on to the new samples.
  dock.ShowSpan(HistoryDock::Span::kLast5Minutes);
  Session(120);
  EXPECT_TRUE(WaitUntil([&] { return TimeRange().upper == now_ms / 1000.0; }, 3000));
}

TEST_F(FedDock, TheWheelZoomsADragPansAndBothStopFollowing) {
  Session(600);
  dock.ShowSpan(HistoryDock::Span::kAll);
  Settle();
  QCustomPlot* plot = dock.plot();
  QCPAxisRect* values = plot->axisRect(0);
  const QCPRange before = TimeRange();
  const QPointF centre = values->center();
  QWheelEvent wheel(centre, plot->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(plot, &wheel);
  const QCPRange zoomed = TimeRange();
  EXPECT_LT(zoomed.size(), before.size() * 0.8);
  EXPECT_FALSE(dock.following());
  // The span box no longer claims a named span.
  EXPECT_EQ(dock.shown_span(), QStringLiteral("custom"));
  // Every strip shows the same time, and the curves were decimated again for it: they start at
  // the last sample before the zoomed range and end at the first after it.
  EXPECT_EQ(plot->axisRect(1)->axis(QCPAxis::atBottom)->range(), zoomed);
  for (Series series : {Series::kVoltage, Series::kRelay2}) {
    QCPGraph* graph = dock.GraphOf(series);
    ASSERT_GT(graph->dataCount(), 0);
    EXPECT_LE(graph->data()->constBegin()->key, zoomed.lower);
    EXPECT_GT(graph->data()->constBegin()->key, zoomed.lower - 1.0);
    EXPECT_GE((graph->data()->constEnd() - 1)->key, zoomed.upper);
    EXPECT_LT((graph->data()->constEnd() - 1)->key, zoomed.upper + 1.0);
  }

  dock.ShowSpan(HistoryDock::Span::kAll);
  EXPECT_TRUE(dock.following());
  EXPECT_EQ(dock.shown_span(), QStringLiteral("all"));
  Settle();
  const QCPRange start = TimeRange();
  const QPointF from = values->center();
  const QPointF to = from + QPointF(200, 0);
  QMouseEvent press(QEvent::MouseButtonPress, from, plot->mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent move(QEvent::MouseMove, to, plot->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, to, plot->mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(plot, &press);
  QApplication::sendEvent(plot, &move);
  QApplication::sendEvent(plot, &release);
  const double shift = start.lower - TimeRange().lower;
  EXPECT_NEAR(shift, 200 * start.size() / values->width(), start.size() * 0.01);
  EXPECT_DOUBLE_EQ(TimeRange().size(), start.size());
  EXPECT_FALSE(dock.following());
  EXPECT_EQ(dock.shown_span(), QStringLiteral("custom"));
  // Not following, the view stays where the user put it when samples come.
  const QCPRange held = TimeRange();
  Session(30);
  WaitUntil([] { return false; }, 1200);
  EXPECT_EQ(TimeRange(), held);
}

TEST_F(FedDock, LanesShowStatesAndTheGsmStepsCountersOnlyOnRequest) {
  Session(30);
  dock.ShowSpan(HistoryDock::Span::kAll);
  // Relay 1 lane (the top one): on for ten seconds, off for ten, on again.
  std::vector<double> levels;
  for (const QCPGraphData& p : *dock.GraphOf(Series::kRelay1)->data()) levels.push_back(p.value);
  ASSERT_EQ(levels.size(), 30u);
  EXPECT_EQ(levels[0], HistoryDock::LaneLevel(8, 1));
  EXPECT_EQ(levels[10], HistoryDock::LaneLevel(8, 0));
  EXPECT_EQ(levels[29], HistoryDock::LaneLevel(8, 1));
  // GSM: setting up for three seconds, then connected.
  const auto* gsm = dock.gsm_lane()->data().data();
  EXPECT_EQ(gsm->at(0)->value, HistoryDock::LinkLaneLevel(1, LinkLaneState::kSetup));
  EXPECT_EQ(gsm->at(3)->value, HistoryDock::LinkLaneLevel(1, LinkLaneState::kConnected));
  const auto* gprs = dock.gprs_lane()->data().data();
  EXPECT_EQ(gprs->at(0)->value, HistoryDock::LinkLaneLevel(0, LinkLaneState::kOff));

  QCPGraph* htcl = dock.GraphOf(Series::kHtclConnections);
  EXPECT_EQ(htcl->dataCount(), 0);
  EXPECT_EQ(dock.plot()->axisRectCount(), 2);
  dock.SetCountersShown(true);
  EXPECT_EQ(dock.plot()->axisRectCount(), 3);
  ASSERT_EQ(htcl->dataCount(), 30);
  EXPECT_EQ(htcl->data()->at(29)->value, 2);
  EXPECT_TRUE(
      dock.ReadOutAt((now_ms - 1000) / 1000.0).contains(QStringLiteral("GPRS connections 2")));
  dock.SetCountersShown(false);
  EXPECT_EQ(dock.plot()->axisRectCount(), 2);
}

TEST_F(FedDock, ASecondModuleGetsItsOwnHistoryAndTheReadOutFollowsIt) {
  Session(20);
  now_ms += 300'000;
  Session(10, "CL40-200001");
  dock.ShowSpan(HistoryDock::Span::kAll);
  EXPECT_EQ(dock.GraphOf(Series::kVoltage)->dataCount(), 10);
  EXPECT_LT(TimeRange().size(), 12);
  bool named = false;
  for (QLabel* label : dock.findChildren<QLabel*>()) {
    named = named || label->text() == QStringLiteral("Module CL40-200001");
  }
  EXPECT_TRUE(named);
  // Before the second module's first sample, the read-out gives that first sample.
  EXPECT_TRUE(dock.ReadOutAt(kStart / 1000.0)
                  .contains(QDateTime::fromMSecsSinceEpoch(now_ms - 10'000)
                                .toString(QStringLiteral("HH:mm:ss.zzz"))));
}

TEST_F(FedDock, LanesAreFilledBandsThatGrowWithThePanelAndKeepTheirLabelsApart) {
  Session(30);
  dock.ShowSpan(HistoryDock::Span::kAll);
  // "On" is a band filled from the lane's floor, "off" the bare floor: each lane's curve fills
  // down to a floor of its own lane.
  std::vector<QCPGraph*> lanes = {dock.gsm_lane(), dock.gprs_lane()};
  for (Series series : {Series::kRelay1, Series::kRelay2, Series::kInput1, Series::kInput2,
                        Series::kCircuit1, Series::kCircuit2, Series::kCircuit3}) {
    lanes.push_back(dock.GraphOf(series));
  }
  for (QCPGraph* lane : lanes) {
    SCOPED_TRACE(lane->name().toStdString());
    ASSERT_NE(lane->channelFillGraph(), nullptr);
    EXPECT_NE(lane->brush().style(), Qt::NoBrush);
    const auto floor = lane->channelFillGraph()->data()->constBegin();
    const double off = floor->value;
    EXPECT_LE(floor->key, TimeRange().lower);
    // The floor lies in the same lane as every level the curve takes.
    for (const QCPGraphData& point : *lane->data()) {
      if (!std::isnan(point.value)) {
        EXPECT_EQ(std::floor(point.value), std::floor(off));
      }
    }
  }
  for (int lane = 0; lane < 9; ++lane) {
    EXPECT_EQ(HistoryDock::LaneLevel(lane, 0), HistoryStrips::LaneFloor(lane));
    EXPECT_GE(HistoryDock::LaneLevel(lane, 1) - HistoryStrips::LaneFloor(lane), 0.7);
  }

  // At the panel's least height every lane still has room for its label; a taller panel gives
  // the lanes more room.
  QCPAxisRect* lanes_strip = dock.plot()->axisRect(1);
  const int label_height =
      QFontMetrics(lanes_strip->axis(QCPAxis::atLeft)->tickLabelFont()).height();
  // The least height is known once the strips have been laid out with their labels.
  for (int pass = 0; pass < 2; ++pass) {
    dock.resize(1000, dock.minimumSizeHint().height());
    Settle();
  }
  const int least = lanes_strip->height();
  EXPECT_GE(least / 9, label_height) << least;
  dock.resize(1000, 900);
  Settle();
  EXPECT_GT(lanes_strip->height(), least + 100);
}

TEST_F(FedDock, TheLegendStandsBesideTheCurvesAndTheUnitsAreWords) {
  Session(20);
  dock.ShowSpan(HistoryDock::Span::kAll);
  dock.SetCountersShown(true);
  Settle();
  auto* plot = qobject_cast<HistoryPlot*>(dock.plot());
  ASSERT_NE(plot, nullptr);
  QCPLegend* legend = plot->strip_legend();
  EXPECT_EQ(legend->itemCount(), 8);  // the temperatures, the voltage and the counters
  for (QCPAxisRect* strip : plot->axisRects()) {
    EXPECT_EQ(strip->insetLayout()->elementCount(), 0);
    EXPECT_FALSE(legend->outerRect().intersects(strip->rect()));
  }
  QCPAxisRect* values = plot->axisRect(0);
  // Each value label names its unit, upright; no axis title on its side.
  struct Axis {
    QCPAxis* axis;
    const char* unit;
  };
  for (const Axis& a :
       {Axis{values->axis(QCPAxis::atLeft), " °C"}, Axis{values->axis(QCPAxis::atRight), " V"}}) {
    SCOPED_TRACE(a.unit);
    EXPECT_EQ(a.axis->label(), QString());
    const QList<QString> labels = a.axis->tickVectorLabels();
    ASSERT_GE(labels.size(), 2);
    for (const QString& label : labels) {
      EXPECT_TRUE(label.endsWith(QString::fromUtf8(a.unit))) << label.toStdString();
    }
    // Neighbouring labels never overlap.
    const QList<double> ticks = a.axis->tickVector();
    const int height = QFontMetrics(a.axis->tickLabelFont()).height();
    for (qsizetype k = 1; k < ticks.size(); ++k) {
      EXPECT_GE(std::abs(a.axis->coordToPixel(ticks[k]) - a.axis->coordToPixel(ticks[k - 1])),
                height);
    }
  }
}

TEST_F(FedDock, ThePngIsTitledWithTheModuleAndTimeAndLeavesTheCursorOut) {
  Session(60);
  dock.ShowSpan(HistoryDock::Span::kAll);
  Settle();
  QTemporaryDir folder;
  const QString bare = folder.filePath(QStringLiteral("bare.png"));
  const QString hovered = folder.filePath(QStringLiteral("hovered.png"));
  ASSERT_TRUE(dock.ExportPng(bare));
  QCustomPlot* plot = dock.plot();
  const QPointF at = plot->axisRect(0)->center();
  QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(plot, &move);
  ASSERT_FALSE(dock.read_out()->text().isEmpty());
  ASSERT_TRUE(dock.ExportPng(hovered));
  const QImage first(bare);
  const QImage second(hovered);
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first, second);
  const QString title = first.text(QStringLiteral("Title"));
  EXPECT_TRUE(title.contains(QStringLiteral("module CL40-100482"))) << title.toStdString();
  EXPECT_TRUE(
      title.contains(QDateTime::fromMSecsSinceEpoch(kStart).toString(QStringLiteral("dd.MM.yyyy"))))
      << title.toStdString();
  // The plot on screen has no title row: it is there only while the file is drawn.
  EXPECT_EQ(plot->plotLayout()->rowCount(), 3);
}

TEST_F(FedDock, WithoutDataThePlotSaysSoDrawsNoScaleAndExportsNoFile) {
  dock.ShowSpan(HistoryDock::Span::kLast5Minutes);
  Settle();
  QCPAxisRect* values = dock.plot()->axisRect(0);
  EXPECT_EQ(dock.empty_note(), QStringLiteral("No data yet: nothing has come from a module."));
  EXPECT_FALSE(values->axis(QCPAxis::atLeft)->tickLabels());
  EXPECT_FALSE(values->axis(QCPAxis::atRight)->tickLabels());
  QTemporaryDir folder;
  const QString csv = folder.filePath(QStringLiteral("history.csv"));
  EXPECT_FALSE(dock.ExportCsv(csv));
  EXPECT_FALSE(QFile::exists(csv));
  // The export button says why instead of asking for a file name.
  QString told;
  QTimer::singleShot(200, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    told = box->text();
    box->accept();
  });
  QPushButton* button = nullptr;
  for (QPushButton* candidate : dock.findChildren<QPushButton*>()) {
    if (candidate->text() == QStringLiteral("Export CSV...")) button = candidate;
  }
  ASSERT_NE(button, nullptr);
  button->click();
  EXPECT_TRUE(told.contains(QStringLiteral("no data"))) << told.toStdString();

  Session(10);
  dock.ShowSpan(HistoryDock::Span::kLast5Minutes);
  EXPECT_EQ(dock.empty_note(), QString());
  EXPECT_TRUE(values->axis(QCPAxis::atLeft)->tickLabels());
  EXPECT_TRUE(values->axis(QCPAxis::atRight)->tickLabels());
  EXPECT_TRUE(dock.ExportCsv(csv));
  // Zoomed to a time with nothing in it, it says that instead.
  now_ms += 3'600'000;
  dock.ShowSpan(HistoryDock::Span::kLast5Minutes);
  EXPECT_EQ(dock.empty_note(), QStringLiteral("No data in the time shown."));
}

}  // namespace
}  // namespace tavro::testing
