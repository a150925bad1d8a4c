#pragma once

#include <QString>

#include "history/history_recorder.h"

class QWidget;

namespace tavro {

class HistoryPlot;

// The History panel's two files: the shown module's samples as CSV and the plot as it is drawn
// as PNG, written to a path given or to one the user picks.
class HistoryExport {
 public:
  HistoryExport(const HistoryRecorder& recorder, HistoryPlot& plot);

  // False, and no file, while nothing has been recorded.
  bool SaveCsv(const QString& path) const;
  // The PNG is titled with the module and the time it shows; the mouse's cursor stays out.
  bool SavePng(const QString& path) const;
  void AskAndSaveCsv(QWidget* parent) const;
  void AskAndSavePng(QWidget* parent) const;
  QString PngTitle() const;

 private:
  bool HasData() const;

  const HistoryRecorder& recorder_;
  HistoryPlot& plot_;
};

}  // namespace tavro
