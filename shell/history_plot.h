#pragma once

#include <qcustomplot.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "config/snapshot_store.h"
#include "history/history_recorder.h"
#include "shell/history_span.h"

namespace tavro {

// The History panel's chart of what the recorder holds. Temperatures (°C) and the analogue
// voltage (V) as lines on two value axes; relays, input lines, circuits and the GSM/GPRS states
// as step lanes under them; the counters in a third strip on request. The wheel zooms and a drag
// pans the time axis of every strip at once; a span follows the newest samples until the user
// does either. A reading the module reported as unavailable, and the time between two sessions,
// are gaps. Moving the mouse over it draws a cursor and reads out the samples there.
//
// Each redraw asks the store for the visible range decimated to the plot's pixel columns, so the
// cost depends on the width of the plot, not on the length of the history.
class HistoryPlot : public QCustomPlot {
  Q_OBJECT
 public:
  HistoryPlot(const HistoryRecorder& recorder, QWidget* parent);
  // The plot is never lower than this, nor than its strips need (every lane's label, a few
  // values, the time axis, as measured after each layout).
  static constexpr int kLeastHeight = 260;

  // The curve of a temperature, the voltage, a relay, input, circuit or counter.
  QCPGraph* GraphOf(Series series) const;
  QCPGraph* gsm_lane() const { return gsm_lane_; }
  QCPGraph* gprs_lane() const { return gprs_lane_; }

  // Shows the span and follows new samples, until the user zooms or pans.
  void ShowSpan(HistorySpan span);
  void SetCountersShown(bool shown);
  bool counters_shown() const { return counters_shown_; }
  bool following() const { return following_; }

  // Keeps up with the clock while following, else draws what came since the last redraw.
  void Refresh();
  // Decimates the visible range into the curves and repaints the plot.
  void Redraw();
  // The exact values at the sample nearest to `time_s` (seconds since the epoch).
  QString ReadOutAt(double time_s) const;
  // The note over an empty plot; empty while there is something to draw.
  QString empty_note() const;
  QCPLegend* strip_legend() const { return legend_; }
  QCPRange TimeRange() const;
  // The times the module's settings were changed (of the module shown), each a dashed line
  // across the strips with a label over it; the mouse on one tells what changed.
  void SetSettingsMarks(std::vector<SettingsChangeMark> marks);
  const std::vector<SettingsChangeMark>& settings_marks() const { return settings_marks_; }
  // What the mark within `tolerance_s` of `time_s` says (the nearest); empty where none is.
  QString SettingsMarkText(double time_s, double tolerance_s) const;
  // Draws into `path` as it stands, titled with `title`, without the mouse's cursor.
  bool SaveTitledPng(const QString& path, const QString& title);

 signals:
  // After every redraw: the serial number of the module drawn, empty before any.
  void ModuleShown(const QString& serial);
  // The mouse moved to another time: the read-out there.
  void ReadOutChanged(const QString& read_out);
  // The user zoomed or panned: the span shown is no longer one of the named ones.
  void SpanLeft();

 private:
  QCPAxisRect* AddStrip(int row, QCPMarginGroup* margins,
                        const QSharedPointer<QCPAxisTicker>& time_ticker);
  void AddLegend();
  void AddLaneFloor(QCPGraph* lane_graph, int lane, QCPAxis* lanes, const QColor& color);
  QCPGraph* AddCurve(Series series, QCPAxis* value_axis, const QColor& color, QCPAxisRect* strip);
  void BuildValuesStrip();
  void BuildLanesStrip();
  void BuildCountersStrip();
  void BuildCursor();
  std::array<QCPAxisRect*, 3> strips() const { return {values_rect_, lanes_rect_, counters_rect_}; }
  QCPAxis* TimeAxis() const;

  void OnRangeChanged(QCPAxis* changed);
  void OnMouseMove(QMouseEvent* event);
  void ApplySpan();
  void SetTimeRange(double from_s, double to_s);
  void UpdateTimeFormat();
  void DrawCurves(const SampleStore& store, int64_t from_ms, int64_t to_ms, int columns);
  void FitValueAxes();
  void MarkGaps(const std::vector<std::pair<int64_t, int64_t>>& gaps);
  void PlaceSettingsMarks();
  void ShowEmptyNote(bool recorded_any);
  void SetFloors();

  const HistoryRecorder& recorder_;
  QCPAxisRect* values_rect_ = nullptr;
  QCPAxisRect* lanes_rect_ = nullptr;
  QCPAxisRect* counters_rect_ = nullptr;
  QCPLegend* legend_ = nullptr;  // in its own row above the strips, never over the curves
  QCPItemText* empty_note_ = nullptr;
  std::vector<std::pair<QCPGraph*, double>> floors_;  // each lane's floor graph and its level
  std::array<QCPGraph*, kSeriesCount> graphs_{};
  QCPGraph* gsm_lane_ = nullptr;
  QCPGraph* gprs_lane_ = nullptr;
  std::vector<QCPItemStraightLine*> cursor_lines_;
  std::vector<QCPItemRect*> gap_marks_;  // shaded time between sessions, three per gap
  std::vector<SettingsChangeMark> settings_marks_;
  std::vector<QCPItemStraightLine*> change_lines_;  // three per mark, one in each strip
  std::vector<QCPItemText*> change_labels_;         // one per mark

  HistorySpan span_ = HistorySpan::kLast5Minutes;
  bool following_ = true;
  bool counters_shown_ = false;
  bool setting_range_ = false;
  bool drawing_picture_ = false;
  uint64_t drawn_revision_ = ~uint64_t{0};
  std::vector<PlotPoint> points_;  // reused by every redraw
};

}  // namespace tavro
