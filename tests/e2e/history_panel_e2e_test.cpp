// The History panel against nxsim, through the real window: the curves hold the values the
// module sent at the times they arrived, the missing third sensor is a gap, the hover read-out
// tells the exact values, the CSV written through the panel's own button and file dialog holds
// exactly the samples received, and a reconnect continues the same history after a gap.

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "fixture/app_fixture.h"
#include "fixture/file_dialog_answer.h"
#include "history/history_recorder.h"
#include "link/reply_parser.h"
#include "shell/history_dock.h"
#include "shell/main_frame.h"
#include "shell/page_store.h"
#include "shell/recent_addresses.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

struct Arrival {
  std::string line;  // without CR LF
  int64_t time_ms;
};

// Hears the link as the panel does and notes when each reading reply arrived.
class ArrivalLog : public ModuleNews {
 public:
  void OnLineReceived(std::string_view line, const DeviceState&) override {
    if (!ReadingOfReply(line)) return;
    const int64_t now = HistoryRecorder::SystemClockMs();
    std::lock_guard<std::mutex> guard(lock_);
    arrivals_.push_back({std::string(line.substr(0, line.find('\r'))), now});
  }
  std::vector<Arrival> Of(Reading reading) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Arrival> found;
    for (const Arrival& a : arrivals_) {
      if (ReadingOfReply(a.line) == reading) found.push_back(a);
    }
    return found;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::string> lines;
    for (const Arrival& a : arrivals_) lines.push_back(a.line);
    return lines;
  }

 private:
  std::mutex lock_;
  std::vector<Arrival> arrivals_;
};

// The reading replies nxsim printed as sent.
std::vector<std::string> SentReadings(const std::string& transcript) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = transcript.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = transcript.substr(start, end - start);
    if (line.rfind(">> ", 0) == 0 && ReadingOfReply(line.substr(3)))
      lines.push_back(line.substr(3));
  }
  return lines;
}

DeviceState Parsed(const std::string& line) {
  DeviceState state;
  ReplyParser::ApplyReply((line + "\r\n").c_str(), state);
  return state;
}

HistoryDock* OpenPanel(AppHarness& app) {
  for (QAction* action : app.frame().view_menu()->actions()) {
    if (action->text() == QStringLiteral("History")) action->trigger();
  }
  auto* dock = app.frame().findChild<HistoryDock*>(QStringLiteral("history_dock"));
  if (dock != nullptr) WaitUntil([&] { return dock->isVisible(); }, 3000);
  return dock;
}

// The connect page puts the last address used into its field once the host hands the list
// over, which may come after the harness has typed into it: wait for that first.
bool Connect(AppHarness& app, const std::string& address) {
  const QStringList recent = RecentAddresses::Load();
  if (!recent.isEmpty()) {
    WaitUntil([&] { return app.AddressField() == recent.front(); });
  }
  return app.ConnectTo(address);
}

QPushButton* Button(HistoryDock* dock, const QString& text) {
  for (QPushButton* button : dock->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

// Presses the button and, like a user, types `path` into the save dialog it opens.
bool ExportThroughDialog(QPushButton* button, const QString& path) {
  bool answered = false;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // The dialog takes its own suggestion while it is being shown, and may take it again as its
    // folder loads: type, and accept only once the name holds.
    if (dialog == nullptr || !dialog->isVisible()) return;
    if (!TypeFileName(dialog, path)) return;
    const QString chosen = dialog->selectedFiles().value(0);
    if (QFileInfo(chosen).absoluteFilePath() != QFileInfo(path).absoluteFilePath()) return;
    QMetaObject::invokeMethod(dialog, "accept");
    answered = true;
    answer.stop();
  });
  answer.start();
  button->click();  // returns when the dialog's loop has ended
  return answered;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The panel stamps a sample with its own reading of the clock, a moment apart from the test's
// reading in its own observer: under AddressSanitizer on a busy machine the receiving thread may
// be put aside between the two for a few milliseconds. Samples of one series are a report period
// apart, so this still finds each at its own arrival and no other.
constexpr int64_t kStampSkewMs = 50;

// The curve's point at `time_s`, or NaN with time -1 when there is none.
QCPGraphData PointAt(QCPGraph* graph, double time_s) {
  for (const QCPGraphData& point : *graph->data()) {
    if (std::abs(point.key - time_s) <= kStampSkewMs / 1000.0) return point;
  }
  return {-1, std::nan("")};
}

TEST(HistoryPanelE2E, ShowsWhatTheModuleSentAtItsTimesAndExportsExactlyIt) {
  ArrivalLog arrivals;
  NxsimProcess module("127.0.0.140");
  ASSERT_TRUE(module.Ready());
  AppHarness app;
  app.view().session().AddLineObserver(&arrivals);
  HistoryDock* dock = OpenPanel(app);
  ASSERT_NE(dock, nullptr);
  ASSERT_TRUE(dock->isVisible());

  ASSERT_TRUE(Connect(app, "127.0.0.140"));
  ASSERT_TRUE(app.WaitForLiveValues());
  ASSERT_TRUE(WaitUntil(
      [&] {
        return arrivals.Of(Reading::kAnalogue).size() >= 6 &&
               dock->recorder().Serials() == std::vector<std::string>{"CL40-100482"};
      },
      15000));
  // The module goes away: everything it sent has been read when the link is down.
  module.Stop();
  ASSERT_TRUE(WaitUntil([&] { return !app.view().session().IsUp(); }));
  ASSERT_EQ(arrivals.Lines(), SentReadings(module.Transcript()));

  // "all", as the user picks it.
  auto* span = dock->findChild<QComboBox*>();
  ASSERT_NE(span, nullptr);
  span->setCurrentIndex(3);
  emit span->activated(3);
  QApplication::processEvents();  // the queued replot lays the plot out for the new range

  // The curves: every sample at its time of arrival, with the value the module sent.
  const std::vector<Arrival> analogue = arrivals.Of(Reading::kAnalogue);
  for (const Arrival& a : analogue) {
    const DeviceState sent = Parsed(a.line);
    const double t = a.time_ms / 1000.0;
    const QCPGraphData t1 = PointAt(dock->GraphOf(Series::kTemperature1), t);
    const QCPGraphData t2 = PointAt(dock->GraphOf(Series::kTemperature2), t);
    const QCPGraphData adc = PointAt(dock->GraphOf(Series::kVoltage), t);
    EXPECT_EQ(t1.value, sent.temperature[0]) << a.line;
    EXPECT_EQ(t2.value, sent.temperature[1]) << a.line;
    EXPECT_EQ(adc.value, sent.adc_voltage) << a.line;
    ASSERT_EQ(sent.temperature[2], -273.0f) << "nxsim has no third sensor";
  }
  // The missing sensor is a gap: its curve has no drawable point at all, and no 0.
  QCPGraph* t3 = dock->GraphOf(Series::kTemperature3);
  ASSERT_GT(t3->dataCount(), 0);
  for (const QCPGraphData& point : *t3->data()) EXPECT_TRUE(std::isnan(point.value));
  for (const Arrival& b : arrivals.Of(Reading::kStates)) {
    const DeviceState sent = Parsed(b.line);
    EXPECT_EQ(PointAt(dock->GraphOf(Series::kInput2), b.time_ms / 1000.0).value,
              HistoryDock::LaneLevel(5, sent.input[1]))
        << b.line;
  }

  // Hovering over the third sample reads it out exactly.
  const Arrival& third = analogue[2];
  const DeviceState third_sent = Parsed(third.line);
  QCustomPlot* plot = dock->plot();
  QCPAxisRect* values = plot->axisRect(0);
  const double x = values->axis(QCPAxis::atBottom)->coordToPixel(third.time_ms / 1000.0);
  const QPointF at(x, values->center().y());
  QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(plot, &move);
  const QString read_out = dock->read_out()->text();
  int64_t third_recorded_ms = -1;
  dock->recorder().Read([&](const std::string&, const SampleStore& store) {
    third_recorded_ms =
        store.TimeMs(Reading::kAnalogue, store.NearestIndex(Reading::kAnalogue, third.time_ms));
  });
  ASSERT_LE(std::abs(third_recorded_ms - third.time_ms), kStampSkewMs);
  EXPECT_TRUE(read_out.contains(
      QDateTime::fromMSecsSinceEpoch(third_recorded_ms).toString(QStringLiteral("HH:mm:ss.zzz"))))
      << read_out.toStdString();
  EXPECT_TRUE(read_out.contains(
      QStringLiteral("TMP_1 %1 °C").arg(QString::number(third_sent.temperature[0], 'f', 2))))
      << read_out.toStdString();
  EXPECT_TRUE(read_out.contains(QStringLiteral("TMP_3 n/a"))) << read_out.toStdString();
  EXPECT_TRUE(read_out.contains(
      QStringLiteral("ADC %1 V").arg(QString::number(third_sent.adc_voltage, 'f', 2))));

  // The CSV, through the panel's button and its file dialog: exactly the samples received.
  const QString csv_path = app.folder() + QStringLiteral("/history.csv");
  ASSERT_TRUE(ExportThroughDialog(Button(dock, QStringLiteral("Export CSV...")), csv_path));
  QFile csv(csv_path);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const std::vector<std::string> lines = Split(csv.readAll().toStdString(), '\n');
  ASSERT_GE(lines.size(), 2u);
  // The header first; the serial number is in the name the dialog offers, not in the file.
  EXPECT_EQ(lines[0].substr(0, 13), "time,session,");
  const std::vector<std::string> header = Split(lines[0].substr(0, lines[0].size() - 1), ',');
  ASSERT_EQ(header.size(), 2 + kSeriesCount);
  std::vector<std::vector<std::string>> rows;
  for (size_t k = 1; k < lines.size(); ++k) {
    if (lines[k].empty()) continue;
    rows.push_back(Split(lines[k].substr(0, lines[k].size() - 1), ','));
  }
  for (Reading reading : kReadings) {
    const std::vector<Arrival> received = arrivals.Of(reading);
    const size_t first = 2 + static_cast<size_t>(FirstSeriesOf(reading));
    std::vector<const std::vector<std::string>*> of_reading;
    for (const auto& row : rows) {
      if (!row[first].empty()) of_reading.push_back(&row);
    }
    ASSERT_EQ(of_reading.size(), received.size()) << static_cast<int>(reading);
    for (size_t i = 0; i < received.size(); ++i) {
      const std::vector<std::string>& row = *of_reading[i];
      const QDateTime time =
          QDateTime::fromString(QString::fromStdString(row[0]), Qt::ISODateWithMs);
      ASSERT_TRUE(time.isValid()) << row[0];
      // A row carries one round of replies, stamped with the first one's arrival.
      EXPECT_LE(time.toMSecsSinceEpoch(), received[i].time_ms + kStampSkewMs) << row[0];
      EXPECT_GT(time.toMSecsSinceEpoch(), received[i].time_ms - 1000 - kStampSkewMs) << row[0];
      EXPECT_EQ(row[1], "1");
      const DeviceState sent = Parsed(received[i].line);
      auto cell = [&](Series series) { return row[2 + static_cast<size_t>(series)]; };
      switch (reading) {
        case Reading::kAnalogue:
          EXPECT_EQ(std::strtof(cell(Series::kTemperature1).c_str(), nullptr), sent.temperature[0]);
          EXPECT_EQ(std::strtof(cell(Series::kTemperature2).c_str(), nullptr), sent.temperature[1]);
          EXPECT_EQ(cell(Series::kTemperature3), "");  // no sensor: no value
          EXPECT_EQ(std::strtof(cell(Series::kVoltage).c_str(), nullptr), sent.adc_voltage);
          break;
        case Reading::kStates:
          EXPECT_EQ(cell(Series::kRelay1) + cell(Series::kRelay2) + "," + cell(Series::kInput1) +
                        cell(Series::kInput2) + "," + cell(Series::kCircuit1) +
                        cell(Series::kCircuit2) + cell(Series::kCircuit3),
                    received[i].line.substr(3));
          break;
        case Reading::kGsm:
          EXPECT_EQ(cell(Series::kGsmStatus), std::to_string(sent.gsm_status));
          EXPECT_EQ(cell(Series::kGprsStatus), std::to_string(sent.gprs_status));
          EXPECT_EQ(cell(Series::kErrorCode), std::to_string(sent.error_code));
          break;
        case Reading::kCounters:
          EXPECT_EQ("#S," + cell(Series::kCallsReceived) + "," + cell(Series::kHtclConnections) +
                        "," + cell(Series::kSmsReceived) + "," + cell(Series::kSmsSent),
                    received[i].line);
          break;
      }
    }
  }

  // And the picture of the view.
  const QString png_path = app.folder() + QStringLiteral("/history.png");
  ASSERT_TRUE(ExportThroughDialog(Button(dock, QStringLiteral("Export PNG...")), png_path));
  QImage picture(png_path);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), plot->size());
  app.view().session().RemoveLineObserver(&arrivals);
}

TEST(HistoryPanelE2E, AReconnectToTheSameModuleContinuesItsHistoryAfterAGap) {
  NxsimProcess module("127.0.0.141", {"--drop-after", "4"});
  ASSERT_TRUE(module.Ready());
  AppHarness app;
  HistoryDock* dock = OpenPanel(app);
  ASSERT_NE(dock, nullptr);
  auto samples = [&] {
    size_t count = 0;
    dock->recorder().Read([&](const std::string&, const SampleStore& store) {
      count = store.Count(Reading::kAnalogue);
    });
    return count;
  };

  ASSERT_TRUE(Connect(app, "127.0.0.141"));
  ASSERT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("FonPic")); }, 10000));
  const size_t first_session = samples();
  ASSERT_GE(first_session, 2u);
  // The cover's link goes back to the same module in one click.
  ASSERT_TRUE(app.page().Click(QStringLiteral("LINK_RECONNECT")));
  ASSERT_TRUE(WaitUntil([&] { return samples() >= first_session + 2; }, 10000));
  ASSERT_TRUE(WaitUntil(
      [&] { return !app.view().session().IsUp() && app.page().IsShown(QStringLiteral("FonPic")); },
      10000));

  EXPECT_EQ(dock->recorder().Serials(), std::vector<std::string>{"CL40-100482"});
  std::vector<std::pair<int64_t, int64_t>> gaps;
  dock->recorder().Read([&](const std::string& serial, const SampleStore& store) {
    EXPECT_EQ(serial, "CL40-100482");
    EXPECT_EQ(store.segment_count(), 2u);
    EXPECT_GT(store.Count(Reading::kAnalogue), first_session);
    gaps = store.SessionGaps();
  });
  ASSERT_EQ(gaps.size(), 1u);

  dock->ShowSpan(HistoryDock::Span::kAll);
  // The lines break between the sessions: one NaN point inside the gap, none elsewhere.
  for (Series series : {Series::kTemperature1, Series::kVoltage, Series::kRelay1}) {
    int breaks = 0;
    for (const QCPGraphData& point : *dock->GraphOf(series)->data()) {
      if (!std::isnan(point.value)) continue;
      ++breaks;
      EXPECT_GE(point.key * 1000, gaps[0].first - 1);
      EXPECT_LE(point.key * 1000, gaps[0].second + 1);
    }
    EXPECT_EQ(breaks, 1) << InfoOf(series).csv_name;
  }
  // Inside the gap the read-out says so.
  EXPECT_EQ(dock->ReadOutAt((gaps[0].first + gaps[0].second) / 2000.0),
            QStringLiteral("no connection"));
}

}  // namespace
}  // namespace tavro::testing
