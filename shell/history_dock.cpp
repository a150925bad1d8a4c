/*
 * Puts the History panel together and passes calls between its parts. The recorder gets its data
 * as a line observer on the view's session; the plot and the export read from that recorder, and
 * the controls and the plot reach each other through the connections made here. A change of span
 * or counters goes to both of them, so that the row and the drawing agree. A timer, running only
 * while the panel is visible, fetches the settings marks and refreshes the plot.
 */
#include "shell/history_dock.h"

#include <qcustomplot.h>

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "link/cp1251.h"
#include "shell/history_controls.h"
#include "shell/history_export.h"
#include "shell/history_plot.h"
#include "shell/history_strips.h"
#include "shell/tavro_view.h"

namespace tavro {

namespace {

constexpr int kRefreshMs = 1000;

}  // namespace

HistoryDock::HistoryDock(CTavroView* view, QWidget* parent, HistoryRecorder::Clock clock)
    : QDockWidget(QStringLiteral("History"), parent), recorder_(std::move(clock)), view_(view) {
  setObjectName(QStringLiteral("history_dock"));

  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 4, 4, 4);
  controls_ = new HistoryControls(body);
  layout->addWidget(controls_);
  plot_ = new HistoryPlot(recorder_, body);
  plot_->setMinimumHeight(HistoryPlot::kLeastHeight);
  layout->addWidget(plot_, 1);
  read_out_ = new QLabel(body);
  read_out_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  read_out_->setMinimumWidth(1);  // long read-outs must not widen the dock
  layout->addWidget(read_out_);
  setWidget(body);
  // The export keeps references to the recorder and the plot, so it is made once both exist.
  export_ = std::make_unique<HistoryExport>(recorder_, *plot_);

  connect(controls_, &HistoryControls::SpanChosen, this, &HistoryDock::ShowSpan);
  connect(controls_, &HistoryControls::CountersToggled, this, &HistoryDock::SetCountersShown);
  connect(controls_, &HistoryControls::ExportCsvPressed, this,
          [this] { export_->AskAndSaveCsv(this); });
  connect(controls_, &HistoryControls::ExportPngPressed, this,
          [this] { export_->AskAndSavePng(this); });
  connect(plot_, &HistoryPlot::ModuleShown, controls_, &HistoryControls::ShowModule);
  connect(plot_, &HistoryPlot::ReadOutChanged, read_out_, &QLabel::setText);
  connect(plot_, &HistoryPlot::SpanLeft, controls_, &HistoryControls::ShowCustomSpan);
  // The chart follows the clock only while it can be seen: a hidden panel wakes nobody.
  tick_.setInterval(kRefreshMs);
  connect(&tick_, &QTimer::timeout, this, &HistoryDock::OnTick);
  connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
    if (!visible) {
      tick_.stop();
      return;
    }
    // Drawn at once as well, because the chart stood still while hidden and the first tick comes
    // only after kRefreshMs.
    tick_.start();
    OnTick();
  });

  // The recorder is registered by address, so the destructor has to take it back before the
  // recorder goes.
  if (view_) view_->session().AddLineObserver(&recorder_);
  ShowSpan(Span::kLast5Minutes);
}

HistoryDock::~HistoryDock() {
  // The view goes first when the window closes; its link then calls nobody any more.
  if (view_) view_->session().RemoveLineObserver(&recorder_);
}

QCustomPlot* HistoryDock::plot() const {
  return plot_;
}

QCPGraph* HistoryDock::GraphOf(Series series) const {
  return plot_->GraphOf(series);
}

QCPGraph* HistoryDock::gsm_lane() const {
  return plot_->gsm_lane();
}

QCPGraph* HistoryDock::gprs_lane() const {
  return plot_->gprs_lane();
}

void HistoryDock::ShowSpan(Span span) {
  // The box is set without a signal, so this does not come back through SpanChosen.
  controls_->ShowSpan(span);
  plot_->ShowSpan(span);
}

void HistoryDock::SetCountersShown(bool shown) {
  controls_->ShowCounters(shown);
  plot_->SetCountersShown(shown);
}

QString HistoryDock::shown_span() const {
  return controls_->shown_span();
}

QString HistoryDock::empty_note() const {
  return plot_->empty_note();
}

bool HistoryDock::following() const {
  return plot_->following();
}

void HistoryDock::Redraw() {
  plot_->Redraw();
}

QString HistoryDock::ReadOutAt(double time_s) const {
  return plot_->ReadOutAt(time_s);
}

bool HistoryDock::ExportCsv(const QString& path) const {
  return export_->SaveCsv(path);
}

bool HistoryDock::ExportPng(const QString& path) const {
  return export_->SavePng(path);
}

double HistoryDock::LaneLevel(int lane, double state) {
  return HistoryStrips::LaneLevel(lane, state);
}

double HistoryDock::LinkLaneLevel(int lane, LinkLaneState state) {
  return HistoryStrips::LinkLaneLevel(lane, state);
}

void HistoryDock::SetSettingsMarksSource(SettingsMarksSource source) {
  settings_marks_source_ = std::move(source);
  UpdateSettingsMarks();
}

void HistoryDock::UpdateSettingsMarks() {
  if (!settings_marks_source_) return;
  std::string serial;
  // Only the serial is copied out inside Read(); the source is asked after it has returned, so its
  // work does not hold up the recorder. The recorder's serial is CP1251 and the source expects
  // UTF-8. With no serial the plot gets an empty list, which clears the marks of the module shown
  // before.
  recorder_.Read([&](const std::string& shown, const SampleStore&) { serial = shown; });
  plot_->SetSettingsMarks(serial.empty() ? std::vector<SettingsChangeMark>{}
                                         : settings_marks_source_(Cp1251ToUtf8(serial)));
}

void HistoryDock::OnTick() {
  if (!isVisible()) return;
  UpdateSettingsMarks();
  plot_->Refresh();
}

}  // namespace tavro
