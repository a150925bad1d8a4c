#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tavro {

// The write of a configuration as it goes: a bar of the lines sent out of the total, the line
// in flight, Cancel (the write stops after that line), and at the end what was written and what
// the module confirms. Closing is possible only once the write has ended.
class ConfigProgressDialog : public QDialog {
  Q_OBJECT
 public:
  ConfigProgressDialog(int total_lines, QWidget* parent = nullptr);

  // `sent` lines out of the total have reached the socket; `line` is the last one, for people.
  void SetProgress(int sent, const QString& line);
  void SetReadingBack();
  // The write is over; `text` says how it ended.
  void Finish(const QString& text);

  bool finished() const { return finished_; }
  QProgressBar* bar() const { return bar_; }
  QLabel* status() const { return status_; }
  QPlainTextEdit* report() const { return report_; }
  QPushButton* button() const { return button_; }

 signals:
  void cancelRequested();

 protected:
  void reject() override;

 private:
  QProgressBar* bar_;
  QLabel* status_;
  QPlainTextEdit* report_;
  QPushButton* button_;
  bool finished_ = false;
  bool cancelling_ = false;
};

}  // namespace tavro
