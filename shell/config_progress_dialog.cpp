/*
 * Follows one write of a configuration and holds the dialog open until that write has ended. The
 * caller drives it with SetProgress, then SetReadingBack, then Finish, and listens for
 * cancelRequested. finished_ and cancelling_ decide what leaving means: before Finish the button
 * and Escape both end in reject(), which only asks for a stop; afterwards either one closes the
 * dialog.
 */
#include "shell/config_progress_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

ConfigProgressDialog::ConfigProgressDialog(int total_lines, QWidget* parent)
    : QDialog(parent),
      bar_(new QProgressBar(this)),
      status_(new QLabel(this)),
      report_(new QPlainTextEdit(this)),
      button_(new QPushButton(QStringLiteral("Cancel"), this)) {
  setWindowTitle(QStringLiteral("Writing configuration"));
  setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) & ~Qt::WindowCloseButtonHint);
  resize(560, 320);

  bar_->setObjectName(QStringLiteral("config_progress_bar"));
  // A total of 0 gives the range 0 to 0, which Qt draws as a busy indicator instead of a count.
  bar_->setRange(0, total_lines);
  bar_->setValue(0);
  bar_->setFormat(QStringLiteral("%v of %m lines sent"));
  status_->setObjectName(QStringLiteral("config_progress_status"));
  status_->setWordWrap(true);
  status_->setText(QStringLiteral("Writing…"));
  report_->setObjectName(QStringLiteral("config_progress_report"));
  report_->setReadOnly(true);
  report_->hide();
  button_->setObjectName(QStringLiteral("config_progress_button"));
  connect(button_, &QPushButton::clicked, this, [this] {
    if (finished_) {
      accept();
    } else {
      reject();
    }
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(button_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(bar_);
  layout->addWidget(status_);
  layout->addWidget(report_, 1);
  layout->addLayout(buttons);
}

void ConfigProgressDialog::SetProgress(int sent, const QString& line) {
  bar_->setValue(sent);
  // The line in flight may still report after Cancel, and must not overwrite the cancelling
  // message.
  if (!cancelling_) status_->setText(QStringLiteral("Sent: %1").arg(line));
}

void ConfigProgressDialog::SetReadingBack() {
  status_->setText(QStringLiteral("Reading the configuration back from the module…"));
  button_->setEnabled(false);
}

void ConfigProgressDialog::Finish(const QString& text) {
  finished_ = true;
  // The first line goes to the status and the whole text to the report, which is shown only when
  // there is a second line.
  status_->setText(text.section(QLatin1Char('\n'), 0, 0));
  report_->setPlainText(text);
  report_->setVisible(text.contains(QLatin1Char('\n')));
  button_->setText(QStringLiteral("Close"));
  button_->setEnabled(true);
}

void ConfigProgressDialog::reject() {
  // Escape and Cancel both ask the write to stop; the dialog stays until it has.
  if (finished_) {
    QDialog::reject();
    return;
  }
  if (cancelling_) return;
  // Set before the signal, so that a repeated Escape asks only once.
  cancelling_ = true;
  button_->setEnabled(false);
  status_->setText(QStringLiteral("Cancelling after the line in flight…"));
  emit cancelRequested();
}

}  // namespace tavro
