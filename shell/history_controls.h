#pragma once

#include <QWidget>

#include "shell/history_span.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace tavro {

// The row above the History plot: the span to show, the counters strip, the module whose
// history is drawn, and the two export buttons.
class HistoryControls : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryControls(QWidget* parent);

  // Set from the program: they tell nothing back.
  void ShowSpan(HistorySpan span);
  // After a zoom or a drag: none of the named spans, "custom".
  void ShowCustomSpan();
  QString shown_span() const;
  void ShowCounters(bool shown);
  void ShowModule(const QString& serial);

 signals:
  void SpanChosen(HistorySpan span);
  void CountersToggled(bool shown);
  void ExportCsvPressed();
  void ExportPngPressed();

 private:
  QComboBox* span_choice_;
  QCheckBox* counters_choice_;
  QLabel* module_label_;
  int custom_index_ = 0;
};

}  // namespace tavro
