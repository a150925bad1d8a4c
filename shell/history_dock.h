#pragma once

#include <QDockWidget>
#include <QPointer>
#include <QTimer>
#include <array>
#include <vector>

#include "history/history_recorder.h"

class QCheckBox;
class QComboBox;
class QCPAxis;
class QCPAxisRect;
class QCPGraph;
class QCPItemRect;
class QCPItemStraightLine;
class QCustomPlot;
class QLabel;
class QPushButton;

namespace tavro {

class CTavroView;

// The "History" panel: what the module measured over time. Temperatures (°C) and the analogue
// voltage (V) as lines on two value axes; relays, input lines, circuits and the GSM/GPRS states
// as step lanes under them; the counters in a third strip on request. The wheel zooms and a drag
// pans the time axis; "last 5 min / 1 h / 24 h / all" follows the newest samples. A reading the
// module reported as unavailable, and the time between two sessions, are gaps.
//
// Each redraw asks the store for the visible range decimated to the plot's pixel columns, so the
// cost depends on the width of the plot, not on the length of the history.
class HistoryDock : public QDockWidget {
  Q_OBJECT
 public:
  enum class Span { kLast5Minutes, kLastHour, kLastDay, kAll };

  // Records what `view`'s link reports from now on; without a view the recorder is fed by hand.
  // `clock` stamps the samples and places "now" on the time axis.
  explicit HistoryDock(CTavroView* view, QWidget* parent = nullptr,
                       HistoryRecorder::Clock clock = HistoryRecorder::SystemClockMs);
  ~HistoryDock() override;

  HistoryRecorder& recorder() { return recorder_; }
  QCustomPlot* plot() const { return plot_; }
  // The curve of a temperature, the voltage, a relay, input, circuit or counter.
  QCPGraph* GraphOf(Series series) const;
  QCPGraph* gsm_lane() const { return gsm_lane_; }
  QCPGraph* gprs_lane() const { return gprs_lane_; }
  QLabel* read_out() const { return read_out_; }

  // Shows the span and follows new samples, until the user zooms or pans.
  void ShowSpan(Span span);
  void SetCountersShown(bool shown);
  bool following() const { return following_; }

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
  void BuildPlot();
  void OnRangeChanged(QCPAxis* changed);
  void OnTick();
  void OnMouseMove(QMouseEvent* event);
  void ChooseCsvFile();
  void ChoosePngFile();
  void ApplySpan();
  void SetTimeRange(double from_s, double to_s);
  void UpdateTimeFormat();
  void MarkGaps(const std::vector<std::pair<int64_t, int64_t>>& gaps);

  HistoryRecorder recorder_;
  QPointer<CTavroView> view_;

  QComboBox* span_choice_;
  QCheckBox* counters_choice_;
  QPushButton* export_csv_;
  QPushButton* export_png_;
  QLabel* module_label_;
  QLabel* read_out_;
  QCustomPlot* plot_;
  QCPAxisRect* values_rect_;
  QCPAxisRect* lanes_rect_;
  QCPAxisRect* counters_rect_;
  std::array<QCPGraph*, kSeriesCount> graphs_{};
  QCPGraph* gsm_lane_ = nullptr;
  QCPGraph* gprs_lane_ = nullptr;
  std::vector<QCPItemStraightLine*> cursor_lines_;
  std::vector<QCPItemRect*> gap_marks_;  // shaded time between sessions, three per gap

  QTimer tick_;
  Span span_ = Span::kLast5Minutes;
  bool following_ = true;
  bool counters_shown_ = false;
  bool setting_range_ = false;
  uint64_t drawn_revision_ = ~uint64_t{0};
  std::vector<PlotPoint> points_;  // reused by every redraw
};

}  // namespace tavro
