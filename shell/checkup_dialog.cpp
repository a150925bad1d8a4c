/*
 * Watches a running session for a set number of seconds, then shows a report and offers to save a
 * bundle. The constructor attaches two observers to the session and starts a one-second timer;
 * Tick counts up to the limit and asks for the counters again, and Finish detaches, fills in the
 * report and enables saving. SaveBundle later reads from the same two observers, which are members
 * and so remain after they are detached.
 */
#include "shell/checkup_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <chrono>

#include "checkup/support_bundle.h"
#include "config/config_from_state.h"
#include "shell/save_file_prompt.h"
#include "shell/tavro_view.h"

namespace tavro {

namespace {
// The counters' answer to the last request, before the report is made.
constexpr int kCounterWaitMs = 1500;
}  // namespace

// A length of 0 or less becomes 1, so the progress range never turns into 0 to 0, which Qt draws
// as a busy bar without end.
CheckupDialog::CheckupDialog(CTavroView* view, int seconds, QWidget* parent)
    : QDialog(parent),
      view_(view),
      seconds_(std::max(seconds, 1)),
      status_(new QLabel),
      progress_(new QProgressBar),
      text_(new QPlainTextEdit),
      bundle_(new QPushButton(QStringLiteral("Save bundle…"))) {
  setWindowTitle(QStringLiteral("Check module"));
  setObjectName(QStringLiteral("checkup"));
  setWindowModality(Qt::WindowModal);
  text_->setObjectName(QStringLiteral("report"));
  text_->setReadOnly(true);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setMinimumSize(560, 300);
  progress_->setRange(0, seconds_);
  bundle_->setObjectName(QStringLiteral("save_bundle"));
  bundle_->setEnabled(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  buttons->addButton(bundle_, QDialogButtonBox::ActionRole);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(progress_);
  layout->addWidget(text_, 1);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(bundle_, &QPushButton::clicked, this, &CheckupDialog::AskForBundle);

  // Without a session the timer never starts, so Finish is not reached and the bundle button stays
  // disabled.
  if (!view_ || !view_->session().IsUp()) {
    status_->setText(QStringLiteral("No module is connected."));
    return;
  }
  // The check keeps a history of its own, from now on.
  history_.OnSessionStarted({});
  // Both observers are attached before the requests go out, so that they hear the answers.
  view_->session().AddLineObserver(&checkup_);
  view_->session().AddLineObserver(&history_);
  attached_ = true;
  view_->session().RequestParameters();
  view_->session().RequestTable();
  view_->session().RequestCounters();
  status_->setText(QStringLiteral("Watching the module for %1 s…").arg(seconds_));
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, &CheckupDialog::Tick);
  tick_.start();
}

// The session holds plain pointers to two members of this dialog, so they must be taken off before
// the members are destroyed.
CheckupDialog::~CheckupDialog() {
  Detach();
}

// Can be called repeatedly: Tick, Finish and the destructor all come here, and attached_ lets only
// the first call remove the observers. If the view is gone, there is no session left to remove
// them from.
void CheckupDialog::Detach() {
  tick_.stop();
  if (!attached_) return;
  attached_ = false;
  if (!view_) return;
  view_->session().RemoveLineObserver(&checkup_);
  view_->session().RemoveLineObserver(&history_);
}

void CheckupDialog::Tick() {
  if (!view_ || !view_->session().IsUp()) {
    Detach();
    status_->setText(QStringLiteral("The session ended before the check-up was done."));
    return;
  }
  // With 20 seconds, ticks 1 to 19 return below and the 20th goes on to the last request.
  progress_->setValue(++elapsed_);
  if (elapsed_ < seconds_) return;
  tick_.stop();
  status_->setText(QStringLiteral("Reading the event counters…"));
  view_->session().RequestCounters();
  // The observers stay attached during this wait, so the answer still counts. The dialog is the
  // timer's context, so a dialog destroyed meanwhile gets no call.
  QTimer::singleShot(kCounterWaitMs, this, &CheckupDialog::Finish);
}

void CheckupDialog::Finish() {
  Detach();
  const ModuleConfig config = ConfigFromDeviceState(
      checkup_.Record(), false, ConfigTimeText(std::chrono::system_clock::now()));
  findings_ = static_cast<int>(checkup_.Findings(config).size());
  report_ = QString::fromStdString(checkup_.Report(config));
  text_->setPlainText(report_);
  if (findings_ == 0) {
    status_->setText(QStringLiteral("Nothing found."));
  } else if (findings_ == 1) {
    status_->setText(QStringLiteral("One thing found; what to do is under it."));
  } else {
    status_->setText(QStringLiteral("%1 things found; what to do is under each.").arg(findings_));
  }
  bundle_->setEnabled(true);
  // Emitted last, when report(), done() and findings() already give their final values.
  emit finished_check();
}

bool CheckupDialog::SaveBundle(const QString& path) {
  std::string serial;
  SampleStore store;
  history_.CopyShown(&serial, &store);
  const ModuleConfig config = ConfigFromDeviceState(
      checkup_.Record(), false, ConfigTimeText(std::chrono::system_clock::now()));
  // The parts point to the local store, so it has to live until the bundle's bytes are made.
  const SupportBundleParts parts{report_.toStdString(), config, checkup_.TrafficLines(), &store};
  const std::string bytes =
      SupportBundle(parts, std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count());
  // QSaveFile writes to a temporary file and replaces the target only in commit(), which also
  // returns false if the write before it failed.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return file.commit();
}

void CheckupDialog::AskForBundle() {
  const SaveFilePrompt prompt{.caption = QStringLiteral("Save bundle…"),
                              .suggested_name = QStringLiteral("tavro-checkup.tar"),
                              .filter = QStringLiteral("Tar archives (*.tar);;All files (*)"),
                              .panel_title = QStringLiteral("Check module")};
  prompt.Run(this, [this](const QString& path) { return SaveBundle(path); });
}

}  // namespace tavro
