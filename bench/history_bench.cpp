// The history's figures, in one run: the cost of one append (flat from an empty store to ten
// days), the memory of 24 h at one sample a second of every series, and the time to redraw the
// full 24 h view decimated to the plot's pixel columns, with QCustomPlot (the panel itself) and
// with Qt Charts fed the same points, side by side. Runs headless (offscreen) unless a display
// platform is chosen.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "history/history_recorder.h"
#include "link/reply_parser.h"
#include "shell/history_dock.h"

namespace tavro {
namespace {

constexpr int64_t kStartMs = 1'700'000'000'000;
constexpr int kDaySeconds = 86'400;
constexpr int kPlotWidth = 1280;
constexpr int kPlotHeight = 700;

// What the figures summary prints at the end: name -> milliseconds or megabytes.
std::map<std::string, double>& Figures() {
  static std::map<std::string, double> figures;
  return figures;
}

// One day of a module as the link reports it: every second "#A,", "#B,", "#I,", "#S,", with
// wandering readings, a third sensor that is missing now and then, relays and lines that switch,
// and a reconnect every six hours.
void FeedDay(HistoryRecorder& recorder, int64_t& now_ms) {
  DeviceState state;
  std::mt19937 random(5);
  std::uniform_int_distribution<int> step(-1, 1);
  int adc = 520, t1 = 462, t2 = 478, t3 = 500;
  auto receive = [&](const std::string& text) {
    const std::string line = text + "\r\n";
    ReplyParser::ApplyReply(line.c_str(), state);
    recorder.OnLineReceived(line, state);
  };
  for (int s = 0; s < kDaySeconds; ++s) {
    if (s % (6 * 3600) == 0) {
      if (s > 0) recorder.OnSessionEnded(EndReason::kModuleClosed);
      now_ms += 120'000;
      recorder.OnSessionStarted("127.0.0.140");
      receive("#VER,1,2.10,CL40-100482");
    }
    adc = std::clamp(adc + step(random), 400, 640);
    t1 = std::clamp(t1 + step(random), 300, 700);
    t2 = std::clamp(t2 + step(random), 300, 700);
    t3 = std::clamp(t3 + step(random), 300, 700);
    const bool t3_missing = (s / 1800) % 7 == 3;
    receive("#A," + std::to_string(adc) + "," + std::to_string(t1) + "," + std::to_string(t2) +
            "," + std::to_string(t3_missing ? 0 : t3));
    const int r1 = (s / 600) % 2, r2 = (s / 1700) % 2, in = (s / 97) % 4;
    receive("#B," + std::to_string(r1) + std::to_string(r2) + "," + std::to_string(in % 2) +
            std::to_string(in / 2) + ",1" + std::to_string((s / 5000) % 2) + "1");
    receive("#I,1,1,0," + std::to_string(s % 21600 < 30 ? 1 : 2) + ",2,1");
    receive("#S," + std::to_string(s / 3000) + "," + std::to_string(s / 900) + "," +
            std::to_string(s / 2500) + "," + std::to_string(s / 4000));
    now_ms += 1000;
  }
  recorder.OnSessionEnded(EndReason::kModuleClosed);
}

// --- Append ---------------------------------------------------------------------------------

void BM_AppendToStore(benchmark::State& state) {
  const auto prefill = static_cast<size_t>(state.range(0));
  SampleStore store;
  const std::vector<double> values = {23.5, 22.1, std::nan(""), 12.8};
  int64_t t = kStartMs;
  for (size_t i = 0; i < prefill; ++i) store.Append(Reading::kAnalogue, t++, values);
  for (auto _ : state) {
    store.Append(Reading::kAnalogue, t++, values);
  }
  benchmark::DoNotOptimize(store.Count(Reading::kAnalogue));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendToStore)->Arg(0)->Arg(kDaySeconds)->Arg(10 * kDaySeconds)->Iterations(2'000'000);

// The whole road of one reply through the recorder: key, record fields, clock, lock, append.
void BM_RecorderSample(benchmark::State& state) {
  int64_t now = kStartMs;
  HistoryRecorder recorder([&] { return ++now; });
  DeviceState record;
  recorder.OnSessionStarted("127.0.0.140");
  recorder.OnLineReceived("#VER,1,2.10,CL40-100482\r\n", record);
  const std::string line = "#A,520,462,478,0\r\n";
  ReplyParser::ApplyReply(line.c_str(), record);
  for (auto _ : state) recorder.OnLineReceived(line, record);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecorderSample)->Iterations(2'000'000);

// --- Memory ---------------------------------------------------------------------------------

void BM_MemoryOfADay(benchmark::State& state) {
  for (auto _ : state) {
    const size_t heap_before = mallinfo2().uordblks;
    int64_t now = kStartMs;
    auto recorder = std::make_unique<HistoryRecorder>([&] { return now; });
    FeedDay(*recorder, now);
    const size_t heap_after = mallinfo2().uordblks;
    size_t store_bytes = 0;
    size_t samples = 0;
    recorder->Read([&](const std::string&, const SampleStore& store) {
      store_bytes = store.MemoryBytes();
      for (Reading reading : kReadings) samples += store.Count(reading);
    });
    state.counters["store_MB"] = store_bytes / 1e6;
    state.counters["heap_MB"] = (heap_after - heap_before) / 1e6;
    state.counters["samples"] = static_cast<double>(samples);
    Figures()["memory of 24 h, store (MB)"] = store_bytes / 1e6;
    Figures()["memory of 24 h, heap growth (MB)"] = (heap_after - heap_before) / 1e6;
  }
}
BENCHMARK(BM_MemoryOfADay)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Redraw ---------------------------------------------------------------------------------

struct Day {
  Day() : dock(nullptr, nullptr, [this] { return now_ms; }) { FeedDay(dock.recorder(), now_ms); }
  int64_t now_ms = kStartMs;
  HistoryDock dock;
};

// Built once, on first use, and destroyed before the application object.
std::unique_ptr<Day>& SharedDayHolder() {
  static std::unique_ptr<Day> day;
  return day;
}

Day& SharedDay() {
  if (!SharedDayHolder()) SharedDayHolder() = std::make_unique<Day>();
  return *SharedDayHolder();
}

// Times each iteration itself so the summary can print the mean and the best: the machine is
// shared, and the best iteration is the one least disturbed by others.
class IterationClock {
 public:
  explicit IterationClock(std::string name) : name_(std::move(name)) {}
  ~IterationClock() {
    if (count_ == 0) return;
    Figures()[name_ + " mean"] = total_ms_ / count_;
    Figures()[name_ + " best"] = best_ms_;
  }
  template <typename F>
  void Time(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    total_ms_ += ms;
    best_ms_ = count_ == 0 ? ms : std::min(best_ms_, ms);
    ++count_;
  }

 private:
  std::string name_;
  double total_ms_ = 0;
  double best_ms_ = 0;
  int count_ = 0;
};

// Only the store's part: every curve the panel draws, decimated to 1280 columns.
void BM_DecimateDay(benchmark::State& state) {
  HistoryDock& dock = SharedDay().dock;
  std::vector<PlotPoint> points;
  IterationClock clock("decimation of 24 h, all curves, ms");
  for (auto _ : state) {
    clock.Time([&] {
      dock.recorder().Read([&](const std::string&, const SampleStore& store) {
        const int64_t from = store.FirstTimeMs(), to = store.LastTimeMs();
        for (const SeriesInfo& info : AllSeries()) {
          store.Decimate(info.series, from, to, kPlotWidth, points);
          benchmark::DoNotOptimize(points.data());
        }
      });
    });
  }
}
BENCHMARK(BM_DecimateDay)->Unit(benchmark::kMillisecond);

// The panel as it is: decimate the visible range into its curves and replot at once.
void BM_RedrawDay_QCustomPlot(benchmark::State& state) {
  HistoryDock& dock = SharedDay().dock;
  dock.resize(kPlotWidth, kPlotHeight);
  dock.show();
  dock.SetCountersShown(state.range(0) != 0);
  dock.ShowSpan(HistoryDock::Span::kAll);
  dock.plot()->replot(QCustomPlot::rpImmediateRefresh);
  size_t points = 0;
  for (int k = 0; k < dock.plot()->graphCount(); ++k) points += dock.plot()->graph(k)->dataCount();
  IterationClock clock(state.range(0) ? "redraw 24 h + counters, QCustomPlot, ms"
                                      : "redraw 24 h, QCustomPlot, ms");
  for (auto _ : state) {
    clock.Time([&] {
      dock.Redraw();
      dock.plot()->replot(QCustomPlot::rpImmediateRefresh);
    });
  }
  state.counters["points_drawn"] = static_cast<double>(points);
  dock.hide();
}
BENCHMARK(BM_RedrawDay_QCustomPlot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The painting alone: the same curves replotted without new data.
void BM_ReplotOnly_QCustomPlot(benchmark::State& state) {
  HistoryDock& dock = SharedDay().dock;
  dock.resize(kPlotWidth, kPlotHeight);
  dock.show();
  dock.SetCountersShown(false);
  dock.ShowSpan(HistoryDock::Span::kAll);
  IterationClock clock("replot only 24 h, QCustomPlot, ms");
  for (auto _ : state) {
    clock.Time([&] { dock.plot()->replot(QCustomPlot::rpImmediateRefresh); });
  }
  dock.hide();
}
BENCHMARK(BM_ReplotOnly_QCustomPlot)->Unit(benchmark::kMillisecond);

// Without our decimation: every sample handed to QCustomPlot, which samples adaptively itself.
void BM_RedrawDayUndecimated_QCustomPlot(benchmark::State& state) {
  HistoryDock& dock = SharedDay().dock;
  dock.resize(kPlotWidth, kPlotHeight);
  dock.show();
  dock.SetCountersShown(false);
  dock.ShowSpan(HistoryDock::Span::kAll);
  std::map<QCPGraph*, QVector<QCPGraphData>> raw;
  dock.recorder().Read([&](const std::string&, const SampleStore& store) {
    for (int k = 0; k < 4; ++k) {
      const auto series = static_cast<Series>(k);
      QVector<QCPGraphData>& data = raw[dock.GraphOf(series)];
      for (size_t i = 0; i < store.Count(Reading::kAnalogue); ++i) {
        data.push_back({store.TimeMs(Reading::kAnalogue, i) / 1000.0, store.Value(series, i)});
      }
    }
  });
  IterationClock clock("redraw 24 h undecimated (4 lines), QCustomPlot, ms");
  for (auto _ : state) {
    clock.Time([&] {
      for (auto& [graph, data] : raw) graph->data()->set(data, true);
      dock.plot()->replot(QCustomPlot::rpImmediateRefresh);
    });
  }
  dock.hide();
}
BENCHMARK(BM_RedrawDayUndecimated_QCustomPlot)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same two strips in Qt Charts: the values on two axes, and the nine lanes as lines with
// their steps spelled out (Qt Charts draws no steps). Qt Charts has no line breaks either, so
// the gaps are left out: it draws less than the panel does.
class ChartsDay {
 public:
  ChartsDay() {
    window.resize(kPlotWidth, kPlotHeight);
    auto* layout = new QVBoxLayout(&window);
    values_chart = new QChart;
    lanes_chart = new QChart;
    for (QChart* chart : {values_chart, lanes_chart}) {
      auto* view = new QChartView(chart, &window);
      // As the panel draws: smooth value lines, plain steps.
      view->setRenderHint(QPainter::Antialiasing, chart == values_chart);
      layout->addWidget(view, chart == values_chart ? 3 : 2);
      chart->legend()->setVisible(chart == values_chart);
      chart->setAnimationOptions(QChart::NoAnimation);
    }
    auto add_axes = [](QChart* chart) {
      auto* time = new QDateTimeAxis;
      time->setFormat(QStringLiteral("HH:mm"));
      chart->addAxis(time, Qt::AlignBottom);
      return time;
    };
    QDateTimeAxis* values_time = add_axes(values_chart);
    QDateTimeAxis* lanes_time = add_axes(lanes_chart);
    celsius = new QValueAxis;
    volts = new QValueAxis;
    values_chart->addAxis(celsius, Qt::AlignLeft);
    values_chart->addAxis(volts, Qt::AlignRight);
    lanes_axis = new QValueAxis;
    lanes_axis->setRange(-0.1, 9.1);
    lanes_chart->addAxis(lanes_axis, Qt::AlignLeft);
    for (int k = 0; k < 4; ++k) {
      auto* series = new QLineSeries;
      series->setPen(QPen(QColor(0x1f, 0x77, 0xb4), 1));  // the panel's one-pixel pens
      values_chart->addSeries(series);
      series->attachAxis(values_time);
      series->attachAxis(k < 3 ? celsius : volts);
      lines.push_back(series);
    }
    for (int k = 0; k < 9; ++k) {
      auto* series = new QLineSeries;
      series->setPen(QPen(QColor(0x2c, 0x7b, 0x3a), 1));
      lanes_chart->addSeries(series);
      series->attachAxis(lanes_time);
      series->attachAxis(lanes_axis);
      lanes.push_back(series);
    }
    time_axes = {values_time, lanes_time};
  }

  // Decimates like the panel and hands the points over.
  void Update(const SampleStore& store) {
    const int64_t from = store.FirstTimeMs(), to = store.LastTimeMs();
    std::vector<PlotPoint> points;
    QList<QPointF> list;
    auto to_list = [&](auto level, bool steps) {
      list.clear();
      for (const PlotPoint& p : points) {
        if (std::isnan(p.value)) continue;
        const double y = level(p.value);
        if (steps && !list.isEmpty()) list.append(QPointF(p.time_s * 1000, list.back().y()));
        list.append(QPointF(p.time_s * 1000, y));
      }
    };
    for (int k = 0; k < 4; ++k) {
      store.Decimate(static_cast<Series>(k), from, to, kPlotWidth, points);
      to_list([](double v) { return v; }, false);
      lines[k]->replace(list);
    }
    for (int k = 0; k < 7; ++k) {
      store.Decimate(static_cast<Series>(static_cast<int>(Series::kRelay1) + k), from, to,
                     kPlotWidth, points);
      to_list([k](double v) { return HistoryDock::LaneLevel(8 - k, v); }, true);
      lanes[k]->replace(list);
    }
    for (int k = 0; k < 2; ++k) {
      store.Decimate(Series::kGsmStatus, from, to, kPlotWidth, points);
      to_list([k](double v) { return k + 0.15 + 0.2 * v; }, true);
      lanes[7 + k]->replace(list);
    }
    for (QDateTimeAxis* axis : time_axes) {
      axis->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    }
    celsius->setRange(-10, 60);
    volts->setRange(9, 16);
  }

  QWidget window;
  QChart* values_chart;
  QChart* lanes_chart;
  QValueAxis* celsius;
  QValueAxis* volts;
  QValueAxis* lanes_axis;
  std::vector<QLineSeries*> lines;
  std::vector<QLineSeries*> lanes;
  std::vector<QDateTimeAxis*> time_axes;
};

void BM_RedrawDay_QtCharts(benchmark::State& state) {
  ChartsDay charts;
  charts.window.show();
  HistoryDock& dock = SharedDay().dock;
  IterationClock clock("redraw 24 h, Qt Charts, ms");
  size_t points = 0;
  for (auto _ : state) {
    clock.Time([&] {
      dock.recorder().Read(
          [&](const std::string&, const SampleStore& store) { charts.Update(store); });
      QPixmap picture = charts.window.grab();
      benchmark::DoNotOptimize(picture.cacheKey());
    });
  }
  for (auto* s : charts.lines) points += s->count();
  for (auto* s : charts.lanes) points += s->count();
  state.counters["points_drawn"] = static_cast<double>(points);
}
BENCHMARK(BM_RedrawDay_QtCharts)->Unit(benchmark::kMillisecond);

// Qt Charts given every sample of the four lines.
void BM_RedrawDayUndecimated_QtCharts(benchmark::State& state) {
  ChartsDay charts;
  charts.window.show();
  std::vector<QList<QPointF>> raw(4);
  SharedDay().dock.recorder().Read([&](const std::string&, const SampleStore& store) {
    for (int k = 0; k < 4; ++k) {
      for (size_t i = 0; i < store.Count(Reading::kAnalogue); ++i) {
        const double v = store.Value(static_cast<Series>(k), i);
        if (!std::isnan(v)) raw[k].append(QPointF(store.TimeMs(Reading::kAnalogue, i), v));
      }
    }
    charts.Update(store);
  });
  IterationClock clock("redraw 24 h undecimated (4 lines), Qt Charts, ms");
  for (auto _ : state) {
    clock.Time([&] {
      for (int k = 0; k < 4; ++k) charts.lines[k]->replace(raw[k]);
      QPixmap picture = charts.window.grab();
      benchmark::DoNotOptimize(picture.cacheKey());
    });
  }
}
BENCHMARK(BM_RedrawDayUndecimated_QtCharts)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // A picture of what was measured, to look at: HISTORY_BENCH_PNG=day.png
  if (const QString png = qEnvironmentVariable("HISTORY_BENCH_PNG"); !png.isEmpty()) {
    tavro::HistoryDock& dock = tavro::SharedDay().dock;
    dock.resize(tavro::kPlotWidth, tavro::kPlotHeight);
    dock.show();
    dock.SetCountersShown(true);
    dock.ShowSpan(tavro::HistoryDock::Span::kAll);
    dock.plot()->replot(QCustomPlot::rpImmediateRefresh);
    dock.Redraw();
    dock.plot()->replot(QCustomPlot::rpImmediateRefresh);
    dock.grab().save(png);
  }

  std::printf("\nHistory figures (plot %dx%d, %s):\n", tavro::kPlotWidth, tavro::kPlotHeight,
              qPrintable(QGuiApplication::platformName()));
  for (const auto& [name, value] : tavro::Figures())
    std::printf("  %-55s %9.2f\n", name.c_str(), value);
  tavro::SharedDayHolder().reset();
  return 0;
}
