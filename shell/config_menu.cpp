/*
 * Saves the connected module's configuration to a file, writes one back from a file, and undoes
 * the last settings change. A single recorder listens to the session, and each action builds its
 * ModuleConfig from what the recorder holds at that moment. Loading and undoing meet in
 * OpenPreview; accepting the preview runs StartWrite, which takes the plan and the choice from
 * that dialog. The write reports from another thread through the shared Relay, which queues the
 * work for the window thread while the menu exists. Preview, progress and message boxes delete
 * themselves on close, so they are held as QPointers.
 */
#include "shell/config_menu.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTableWidget>
#include <mutex>

#include "config/config_file.h"
#include "config/config_from_state.h"
#include "config/config_texts.h"
#include "config/config_writer.h"
#include "config/snapshot_store.h"
#include "shell/config_preview_dialog.h"
#include "shell/config_progress_dialog.h"
#include "shell/config_save_dialog.h"
#include "shell/tavro_view.h"

namespace tavro {

// Shared by the menu and the write listeners, so the lock and the pointer outlast the menu: a
// report that comes late finds null and is dropped.
struct ConfigMenu::Relay {
  std::mutex lock;
  ConfigMenu* menu = nullptr;  // guarded; null once the menu is gone

  // Runs `work` on the window thread, unless the menu is gone by then.
  template <typename Work>
  void Post(Work work) {
    // Held while posting, so the menu's destructor cannot get past its own lock in between. The
    // queued connection means `work` itself never runs under this lock.
    std::lock_guard<std::mutex> guard(lock);
    if (menu != nullptr) QMetaObject::invokeMethod(menu, std::move(work), Qt::QueuedConnection);
  }
};

namespace {

// Hears the write on the sender thread and hands everything to the progress dialog.
class RelayedWriteListener : public ConfigWriteListener {
 public:
  RelayedWriteListener(std::shared_ptr<ConfigMenu::Relay> relay,
                       QPointer<ConfigProgressDialog> dialog)
      : relay_(std::move(relay)), dialog_(std::move(dialog)) {}

  // The text is copied before posting, because the lambda runs after this call has returned. The
  // dialog pointer is tested inside the lambda, on the window thread where the dialog is deleted.
  void OnProgress(size_t sent, size_t, const std::string& shown) override {
    QString line = QString::fromStdString(shown);
    relay_->Post([dialog = dialog_, sent, line] {
      if (dialog) dialog->SetProgress(static_cast<int>(sent), line);
    });
  }
  void OnReadingBack() override {
    relay_->Post([dialog = dialog_] {
      if (dialog) dialog->SetReadingBack();
    });
  }
  // The outcome is turned into text here, since the reference need not be valid when the posted
  // lambda runs.
  void OnDone(const ConfigWriteOutcome& outcome) override {
    QString text = QString::fromStdString(outcome.Text());
    relay_->Post([dialog = dialog_, text] {
      if (dialog) dialog->Finish(text);
    });
  }

 private:
  std::shared_ptr<ConfigMenu::Relay> relay_;
  QPointer<ConfigProgressDialog> dialog_;
};

// Replaces each character outside letters, digits, underscore, dot and hyphen, so that the serial
// number fits in a file name: "AB/12 3" becomes "AB_12_3". An empty serial number gives "module".
QString FileNameFor(const ModuleConfig& config) {
  QString serial = QString::fromStdString(config.serial_number);
  serial.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
  return QStringLiteral("nx-cl40_%1_%2.json")
      .arg(serial.isEmpty() ? QStringLiteral("module") : serial,
           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmm")));
}

}  // namespace

// The file menu is the parent and deletes this object with it. `view` must not be null here,
// although later code allows for its having gone.
ConfigMenu::ConfigMenu(QMenu* file, QAction* before, CTavroView* view)
    : QObject(file), view_(view), relay_(std::make_shared<Relay>()), folder_(QDir::homePath()) {
  // Needs no lock yet: no listener shares the relay before the first write.
  relay_->menu = this;
  save_ = new QAction(QStringLiteral("Save module configuration…"), this);
  load_ = new QAction(QStringLiteral("Load configuration into module…"), this);
  undo_ = new QAction(QStringLiteral("Undo last settings change…"), this);
  save_->setObjectName(QStringLiteral("save_module_configuration"));
  load_->setObjectName(QStringLiteral("load_configuration_into_module"));
  undo_->setObjectName(QStringLiteral("undo_last_settings_change"));
  file->insertAction(before, save_);
  file->insertAction(before, load_);
  file->insertAction(before, undo_);
  file->insertSeparator(before);
  connect(save_, &QAction::triggered, this, &ConfigMenu::OnSave);
  connect(load_, &QAction::triggered, this, &ConfigMenu::OnLoad);
  connect(undo_, &QAction::triggered, this, &ConfigMenu::Undo);
  // The items are brought up to date each time the menu opens, so no signal from the session is
  // needed.
  connect(file, &QMenu::aboutToShow, this, &ConfigMenu::UpdateActions);
  view->session().AddLineObserver(recorder_.get());
  SetSnapshotStore(SnapshotStore::ForUser());
  UpdateActions();
}

ConfigMenu::~ConfigMenu() {
  {
    // Comes first, so that no write report is queued for this object while the rest is taken down.
    std::lock_guard<std::mutex> guard(relay_->lock);
    relay_->menu = nullptr;
  }
  // The view takes the link, and the link its observers, with it when it goes first.
  if (view_) {
    // The session has plain pointers to the keeper and the recorder, so both are withdrawn before
    // the members go.
    view_->session().SetSettingsWatcher(nullptr);
    view_->session().RemoveLineObserver(recorder_.get());
  }
}

void ConfigMenu::SetSnapshotStore(SnapshotStore store) {
  keeper_ = std::make_unique<SnapshotKeeper>(recorder_, std::move(store));
  if (view_) view_->session().SetSettingsWatcher(keeper_.get());
}

// Rebuilds the marks only when the key differs from the one of the last call. For serial A1 with
// two snapshots, the last named s2, after 3 parameter rounds and 1 table round, the key holds A1,
// 2, s2 and 3/1; another table round makes it 3/2 and the marks are made again.
std::vector<SettingsChangeMark> ConfigMenu::SettingsChangeMarksOf(const std::string& serial) {
  const std::vector<SnapshotEntry> entries = keeper_->store().List(serial);
  const ConfigRecorder::Snapshot read = recorder_->Take();
  std::optional<ModuleConfig> current;
  // A half-read configuration is not used, as its missing part would look like a change.
  if (read.parameters_read() && read.table_read()) {
    current = ConfigFromDeviceState(read.record, false);
    // Readings of another module must not be compared with this one's snapshots. Without `current`
    // the round counts also stay out of the key, so those readings do not spoil the cache.
    if (current->serial_number != serial) current.reset();
  }
  std::string key = serial + '\n' + std::to_string(entries.size());
  if (!entries.empty()) key += '\n' + entries.back().name;
  if (current) {
    key += '\n' + std::to_string(read.parameter_rounds) + '/' + std::to_string(read.table_rounds);
  }
  if (key != marks_key_) {
    marks_key_ = std::move(key);
    marks_ = SettingsChangeMarks(entries, current);
  }
  return marks_;
}

// Needs a running session as well as both readings, because the recorder's data alone does not
// show that the module is still there.
void ConfigMenu::UpdateActions() {
  ConfigRecorder::Snapshot snapshot = recorder_->Take();
  bool ready =
      view_ && view_->session().IsUp() && snapshot.parameters_read() && snapshot.table_read();
  save_->setEnabled(ready);
  load_->setEnabled(ready);
  undo_->setEnabled(ready);
}

void ConfigMenu::ShowMessage(bool problem, const QString& text) {
  // Only one message is kept: a new one replaces the one still open. If the old one was closed and
  // deleted, the QPointer is null.
  if (message_) message_->deleteLater();
  message_ = new QMessageBox(problem ? QMessageBox::Warning : QMessageBox::Information,
                             QStringLiteral("Tavro"), text, QMessageBox::Ok, view_);
  message_->setObjectName(QStringLiteral("config_message"));
  message_->setAttribute(Qt::WA_DeleteOnClose);
  message_->open();
}

void ConfigMenu::OnSave() {
  // The session may have ended since the menu was opened, so the state is checked again before
  // acting.
  UpdateActions();
  if (!save_->isEnabled()) return;
  // Made without secrets, as it only serves the dialog's heading and the suggested name. SaveTo
  // reads the recorder again and applies the user's choice about secrets.
  ModuleConfig config = ConfigFromDeviceState(recorder_->Take().record, false);
  auto* dialog = new ConfigSaveDialog(QString::fromStdString(ModuleText(config)),
                                      QDir(folder_).filePath(FileNameFor(config)), view_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this,
          [this, dialog] { SaveTo(dialog->path(), dialog->include_secrets()); });
  dialog->open();
}

bool ConfigMenu::SaveTo(const QString& path, bool include_secrets) {
  ModuleConfig config = ConfigFromDeviceState(recorder_->Take().record, include_secrets,
                                              ConfigTimeText(std::chrono::system_clock::now()));
  std::string error;
  if (!WriteConfigFile(QFile::encodeName(path).toStdString(), config, &error)) {
    ShowMessage(true, QStringLiteral("The configuration was not saved.\n\n%1")
                          .arg(QString::fromStdString(error)));
    return false;
  }
  // The folder is remembered only after a successful save; the next save or load dialog starts
  // there.
  folder_ = QFileInfo(path).absolutePath();
  ShowMessage(false, QStringLiteral("The configuration of %1 was saved to\n%2%3")
                         .arg(QString::fromStdString(ModuleText(config)), path,
                              include_secrets ? QStringLiteral("\n(with the PIN and the module "
                                                               "password; readable by you only)")
                                              : QString()));
  return true;
}

void ConfigMenu::OnLoad() {
  UpdateActions();
  if (!load_->isEnabled()) return;
  QString path =
      QFileDialog::getOpenFileName(view_, QStringLiteral("Load configuration into module"), folder_,
                                   QStringLiteral("Module configuration (*.json);;All files (*)"));
  if (!path.isEmpty()) LoadFrom(path);
}

// Sends nothing itself: an unreadable file ends in a message, a readable one in the preview, and
// only accepting that starts a write.
void ConfigMenu::LoadFrom(const QString& path) {
  ConfigReadResult read = ReadConfigFile(QFile::encodeName(path).toStdString());
  if (!read.ok()) {
    ShowMessage(true, QStringLiteral("%1 cannot be loaded into the module. Nothing was sent.\n\n%2")
                          .arg(QFileInfo(path).fileName(), QString::fromStdString(read.Message())));
    return;
  }
  folder_ = QFileInfo(path).absolutePath();
  OpenPreview(*read.config, QFileInfo(path).fileName());
}

void ConfigMenu::OpenPreview(const ModuleConfig& file, const QString& file_name) {
  // Includes the secrets, unlike the save path, so that the preview can compare that group too.
  ModuleConfig current = ConfigFromDeviceState(recorder_->Take().record, true);
  if (preview_) preview_->deleteLater();
  preview_ = new ConfigPreviewDialog(current, file, file_name, view_);
  preview_->setAttribute(Qt::WA_DeleteOnClose);
  connect(preview_, &QDialog::accepted, this, &ConfigMenu::StartWrite);
  preview_->open();
}

void ConfigMenu::Undo() {
  UpdateActions();
  if (!undo_->isEnabled()) return;
  const ModuleConfig current = ConfigFromDeviceState(recorder_->Take().record, true);
  const std::vector<SnapshotEntry> entries = keeper_->store().List(current.serial_number);
  // Points into `entries`, which therefore has to stay unchanged until the end of this method.
  const SnapshotEntry* snapshot = SnapshotToUndo(entries, current);
  if (snapshot == nullptr) {
    ShowMessage(false, QStringLiteral("There is no settings change of %1 to undo: the module "
                                      "holds what the settings kept before each change hold.")
                           .arg(QString::fromStdString(ModuleText(current))));
    return;
  }
  // Through the same checks as any file: a damaged snapshot writes nothing.
  ConfigReadResult read = ReadSnapshot(*snapshot);
  if (!read.ok()) {
    ShowMessage(true, QStringLiteral("The last settings change cannot be undone: its snapshot "
                                     "%1 cannot be read. Nothing was sent.\n\n%2")
                          .arg(QString::fromStdString(snapshot->name),
                               QString::fromStdString(read.Message())));
    return;
  }
  // Has to come before the lines below, which turn the new preview_ from a file load into an undo.
  OpenPreview(*read.config, QString::fromStdString(snapshot->name) + QStringLiteral(".json"));
  // The confirmation shows what will change back; the whole table comes back, slots defined
  // since are deleted.
  preview_->setWindowTitle(QStringLiteral("Undo last settings change"));
  for (ConfigGroup group : {ConfigGroup::kGsmGprs, ConfigGroup::kNetwork, ConfigGroup::kEventTable,
                            ConfigGroup::kSecrets}) {
    // A group the preview has no table for gives null and is skipped. Column 3 is the one
    // DiffTable titles "File".
    if (QTableWidget* table = preview_->table(group)) {
      table->setHorizontalHeaderItem(3, new QTableWidgetItem(QStringLiteral("Before the change")));
    }
  }
  // Ticking the box emits toggled, so the preview updates its summary and its write button for the
  // full replacement.
  if (preview_->replace_box() != nullptr) preview_->replace_box()->setChecked(true);
}

void ConfigMenu::StartWrite() {
  if (!preview_ || !view_) return;
  // Plan, choice and file are taken as copies, because the preview deletes itself once it has
  // closed.
  WritePlan plan = preview_->plan();
  WriteChoice choice = preview_->choice();
  // The plan was made against what the module reported when the preview opened; the file is
  // the preview's, the current values are read again at the end of the write.
  ModuleConfig file = preview_->file();
  if (progress_) progress_->deleteLater();
  progress_ = new ConfigProgressDialog(static_cast<int>(plan.lines.size()), view_);
  progress_->setAttribute(Qt::WA_DeleteOnClose);
  Session& session = view_->session();
  connect(progress_, &ConfigProgressDialog::cancelRequested, this,
          [&session] { session.CancelPreparedLines(); });
  // Made after progress_ is set, since the listener keeps its own pointer to that dialog.
  auto listener = std::make_shared<RelayedWriteListener>(relay_, progress_);
  if (!StartConfigWrite(session, recorder_, plan, file, choice, listener)) {
    // A refused write uses the same dialog, already finished, to show the reason.
    progress_->Finish(
        QStringLiteral("Nothing was written: the module is not connected, or the "
                       "settings forms are still writing."));
  }
  // Reports that arrived during the start are still queued, so they reach the dialog only after it
  // is open.
  progress_->open();
}

}  // namespace tavro
