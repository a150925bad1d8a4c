#pragma once

#include <QString>

#include "history/history_recorder.h"

class QCustomPlot;
class QWidget;

namespace tavro {

// The History panel's two files: the shown module's samples as CSV and the plot as it is drawn
// as PNG, written to a path given or to one the user picks.
class HistoryExport {
 public:
  HistoryExport(const HistoryRecorder& recorder, QCustomPlot& plot);

  bool SaveCsv(const QString& path) const;
  bool SavePng(const QString& path) const;
  void AskAndSaveCsv(QWidget* parent) const;
  void AskAndSavePng(QWidget* parent) const;

 private:
  const HistoryRecorder& recorder_;
  QCustomPlot& plot_;
};

}  // namespace tavro
