#include "shell/history_export.h"

#include <qcustomplot.h>

#include <QDateTime>
#include <QFile>
#include <fstream>

#include "history/csv_export.h"
#include "shell/save_file_prompt.h"

namespace tavro {

namespace {

SaveFilePrompt Prompt(const char* caption, const std::string& suggested_name, const char* filter) {
  return {.caption = QString::fromLatin1(caption),
          .suggested_name = QString::fromStdString(suggested_name),
          .filter = QString::fromLatin1(filter),
          .panel_title = QStringLiteral("History")};
}

}  // namespace

HistoryExport::HistoryExport(const HistoryRecorder& recorder, QCustomPlot& plot)
    : recorder_(recorder), plot_(plot) {}

bool HistoryExport::SaveCsv(const QString& path) const {
  // A copy, so that the link is not held up while the file is written.
  std::string serial;
  SampleStore store;
  recorder_.CopyShown(&serial, &store);
  std::ofstream file(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
  if (!file) return false;
  WriteCsv(file, store);
  file.close();
  return !file.fail();
}

bool HistoryExport::SavePng(const QString& path) const {
  return plot_.savePng(path);
}

void HistoryExport::AskAndSaveCsv(QWidget* parent) const {
  // The module's serial number and the date travel in the name the user is offered.
  std::string name;
  recorder_.Read([&](const std::string& serial, const SampleStore&) {
    name = CsvFileName(serial, QDateTime::currentMSecsSinceEpoch());
  });
  Prompt("Export CSV", name, "CSV files (*.csv)").Run(parent, [this](const QString& path) {
    return SaveCsv(path);
  });
}

void HistoryExport::AskAndSavePng(QWidget* parent) const {
  Prompt("Export PNG", "history.png", "PNG images (*.png)")
      .Run(parent, [this](const QString& path) { return SavePng(path); });
}

}  // namespace tavro
