#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/snapshot_store.h"
#include "history/history_recorder.h"
#include "shell/history_span.h"

class QCPGraph;
class QCustomPlot;
class QLabel;

namespace tavro {

class CTavroView;
class HistoryControls;
class HistoryExport;
class HistoryPlot;

// The "History" panel: what the module measured over time. It owns the recorder of what the
// link reports and puts together the controls row, the plot (HistoryPlot) and the read-out line
// under it, and the export of both files. The plot follows the clock only while the panel can be
// seen.
class HistoryDock : public QDockWidget {
  Q_OBJECT
 public:
  using Span = HistorySpan;

  // Records what `view`'s link reports from now on; without a view the recorder is fed by hand.
  // `clock` stamps the samples and places "now" on the time axis.
  explicit HistoryDock(CTavroView* view, QWidget* parent = nullptr,
                       HistoryRecorder::Clock clock = HistoryRecorder::SystemClockMs);
  ~HistoryDock() override;

  HistoryRecorder& recorder() { return recorder_; }
  HistoryPlot* history_plot() const { return plot_; }

  // Where the marks of settings changes come from: asked with the serial number (UTF-8) of the
  // module shown whenever the panel refreshes (it answers from a cache when nothing changed).
  using SettingsMarksSource = std::function<std::vector<SettingsChangeMark>(const std::string&)>;
  void SetSettingsMarksSource(SettingsMarksSource source);
  // Asks the source now and draws its marks.
  void UpdateSettingsMarks();
  QCustomPlot* plot() const;
  // The curve of a temperature, the voltage, a relay, input, circuit or counter.
  QCPGraph* GraphOf(Series series) const;
  QCPGraph* gsm_lane() const;
  QCPGraph* gprs_lane() const;
  QLabel* read_out() const { return read_out_; }

  // Shows the span and follows new samples, until the user zooms or pans.
  void ShowSpan(Span span);
  void SetCountersShown(bool shown);
  bool following() const;
  // What the span box shows.
  QString shown_span() const;
  // The note an empty plot shows; empty while there is something drawn.
  QString empty_note() const;

  // Decimates the visible range into the curves and repaints the plot.
  void Redraw();
  // The exact values at the sample nearest to `time_s` (seconds since the epoch).
  QString ReadOutAt(double time_s) const;

  bool ExportCsv(const QString& path) const;
  bool ExportPng(const QString& path) const;

  // Lane value of a one-digit state and of a GSM/GPRS state, in the lane's own units (lane k
  // counted from the bottom spans k to k+1).
  static double LaneLevel(int lane, double state);
  static double LinkLaneLevel(int lane, LinkLaneState state);

 private:
  void OnTick();

  HistoryRecorder recorder_;
  QPointer<CTavroView> view_;

  HistoryControls* controls_;
  HistoryPlot* plot_;
  QLabel* read_out_;
  std::unique_ptr<HistoryExport> export_;
  SettingsMarksSource settings_marks_source_;
  QTimer tick_;
};

}  // namespace tavro
