#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "checkup/module_checkup.h"
#include "history/history_recorder.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tavro {

class CTavroView;

// File › "Check module…": watches the running session for a while with the same check-up as
// `tavroctl doctor`, then shows its report, each finding with what to do, and offers the support
// bundle. Asks the module for its event table and counters at the start and for the counters
// again at the end. Window-modal; closing it stops the check.
class CheckupDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kDefaultSeconds = 20;

  CheckupDialog(CTavroView* view, int seconds, QWidget* parent = nullptr);
  ~CheckupDialog() override;

  // The report once the check is done; empty while it runs.
  QString report() const { return report_; }
  bool done() const { return !report_.isEmpty(); }
  int findings() const { return findings_; }
  bool SaveBundle(const QString& path);

 signals:
  void finished_check();

 private:
  void Tick();
  void Finish();
  void Detach();
  void AskForBundle();

  QPointer<CTavroView> view_;
  const int seconds_;
  int elapsed_ = 0;
  ModuleCheckup checkup_;
  HistoryRecorder history_;
  bool attached_ = false;
  QTimer tick_;
  QLabel* status_;
  QProgressBar* progress_;
  QPlainTextEdit* text_;
  QPushButton* bundle_;
  QString report_;
  int findings_ = 0;
};

}  // namespace tavro
