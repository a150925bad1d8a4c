// What the traffic console costs, per line on the link's threads and per batch on the window
// thread, with the lines nxsim's flood sends. The flood itself is bench/console_flood.sh.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <deque>
#include <string>
#include <vector>

#include "session/traffic_tap.h"
#include "nxsim/junk_generator.h"
#include "shell/module_text.h"
#include "shell/traffic_console_model.h"

namespace tavro {
namespace {

// The lines of a flood, cut as the link's splitter cuts them (at CR LF, over-long ones dropped).
const std::vector<std::string>& FloodLines() {
  static const std::vector<std::string> lines = [] {
    JunkGenerator junk(42);
    std::string stream = junk.Lines(4 << 20);
    std::vector<std::string> cut;
    std::string line;
    for (size_t i = 0; i < stream.size(); ++i) {
      if (line.size() == 1023) line.clear();
      line += stream[i];
      if (line.size() >= 2 && line.ends_with("\r\n")) {
        cut.push_back(line);
        line.clear();
      }
    }
    return cut;
  }();
  return lines;
}

std::deque<TrafficEntry> Batch(size_t count, size_t offset) {
  const auto& lines = FloodLines();
  std::deque<TrafficEntry> batch;
  for (size_t i = 0; i < count; ++i) {
    TrafficEntry entry;
    entry.kind = TrafficEntry::Kind::kReceived;
    entry.time_ms = 1'700'000'000'000 + int64_t(offset + i);
    entry.bytes = lines[(offset + i) % lines.size()];
    batch.push_back(std::move(entry));
  }
  return batch;
}

// The receive thread's cost: one received line into the tap, which stays full.
void BM_TapTakesALine(benchmark::State& state) {
  const auto& lines = FloodLines();
  TrafficTap tap;
  DeviceState record{};
  size_t i = 0;
  for (auto _ : state) {
    tap.OnLineReceived(lines[i++ % lines.size()], record);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TapTakesALine);

// The floor of a batch: turning its bytes into shown text, nothing else.
void BM_TextOfABatch(benchmark::State& state) {
  std::deque<TrafficEntry> batch = Batch(state.range(0), 0);
  for (auto _ : state) {
    for (const TrafficEntry& entry : batch)
      benchmark::DoNotOptimize(ModuleTextForDisplay(entry.bytes));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TextOfABatch)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One drain of the window into a full console shown in a list, until the list has laid out and
// painted: what the window thread spends per 100 ms under a flood.
void BM_BatchIntoAFullConsole(benchmark::State& state) {
  TrafficConsoleModel model;
  QListView list;
  list.setUniformItemSizes(true);
  list.setLayoutMode(QListView::Batched);  // as the console sets it
  list.setBatchSize(2000);
  list.setModel(&model);
  list.resize(1000, 300);
  list.show();
  size_t offset = 0;
  for (size_t filled = 0; filled < TrafficConsoleModel::kMaxLines; filled += 5000) {
    model.Append(Batch(5000, offset));
    offset += 5000;
  }
  QApplication::processEvents();
  for (auto _ : state) {
    model.Append(Batch(state.range(0), offset));
    offset += state.range(0);
    list.scrollToBottom();
    QApplication::processEvents();
    list.repaint();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BatchIntoAFullConsole)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
