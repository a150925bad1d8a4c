/*
 * Writes the shown module's samples as CSV and the drawn plot as PNG, each either straight to a
 * path or through a save prompt. The Ask functions give the prompt a caption, a name, a filter and
 * a callback to SaveCsv or SavePng, whose result says whether the file was written. The class
 * holds references to the recorder and the plot and owns neither, so both must outlive it.
 */
#include "shell/history_export.h"

#include <qcustomplot.h>

#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <fstream>

#include "history/csv_export.h"
#include "link/cp1251.h"
#include "shell/history_plot.h"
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

HistoryExport::HistoryExport(const HistoryRecorder& recorder, HistoryPlot& plot)
    : recorder_(recorder), plot_(plot) {}

bool HistoryExport::HasData() const {
  bool any = false;
  recorder_.Read([&](const std::string&, const SampleStore& store) { any = !store.Empty(); });
  return any;
}

QString HistoryExport::PngTitle() const {
  std::string serial;
  recorder_.Read(
      [&](const std::string& shown_serial, const SampleStore&) { serial = shown_serial; });
  // The axis counts in seconds and QDateTime in milliseconds, hence the factor of 1000.
  const QCPRange range = plot_.TimeRange();
  const QDateTime from = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(range.lower * 1000));
  const QDateTime to = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(range.upper * 1000));
  const QString format = QStringLiteral("dd.MM.yyyy HH:mm:ss");
  const QString module =
      serial.empty()
          ? QStringLiteral("no module")
          : QStringLiteral("module %1").arg(QString::fromStdString(Cp1251ToUtf8(serial)));
  // The end carries its date only when it differs from the start's: a plot from 10:00 to 11:00 of
  // one day ends in just "11:00:00".
  return QStringLiteral("Tavro history, %1, %2 – %3")
      .arg(
          module, from.toString(format),
          from.date() == to.date() ? to.toString(QStringLiteral("HH:mm:ss")) : to.toString(format));
}

bool HistoryExport::SaveCsv(const QString& path) const {
  // A copy, so that the link is not held up while the file is written.
  std::string serial;
  SampleStore store;
  recorder_.CopyShown(&serial, &store);
  // No file at all rather than an empty one that looks like an export.
  if (store.Empty()) return false;
  // Binary mode keeps the line ends as WriteCsv makes them; encodeName() gives the path in the
  // file system's own encoding.
  std::ofstream file(QFile::encodeName(path).toStdString(), std::ios::binary | std::ios::trunc);
  if (!file) return false;
  WriteCsv(file, store);
  file.close();
  // close() writes out what is still buffered, so only after it does fail() cover a disk that
  // filled up at the end.
  return !file.fail();
}

bool HistoryExport::SavePng(const QString& path) const {
  return plot_.SaveTitledPng(path, PngTitle());
}

void HistoryExport::AskAndSaveCsv(QWidget* parent) const {
  // Tested before the prompt, so that the user is not asked for a name that SaveCsv would then
  // refuse.
  if (!HasData()) {
    QMessageBox::information(parent, QStringLiteral("History"),
                             QStringLiteral("There is no data to export yet: nothing has been "
                                            "received from a module."));
    return;
  }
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
  // No test for data here: an empty plot still has its strips and its note to draw.
  Prompt("Export PNG", "history.png", "PNG images (*.png)")
      .Run(parent, [this](const QString& path) { return SavePng(path); });
}

}  // namespace tavro
