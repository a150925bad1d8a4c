#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "config/config_recorder.h"
#include "config/snapshot_keeper.h"
#include "shell/config_preview_dialog.h"
#include "shell/config_progress_dialog.h"

class QAction;
class QMenu;

namespace tavro {

class CTavroView;

// The File menu's configuration items and what they lead to: saving what the connected module
// reports into a file, loading a file into the module (check, preview, write with progress,
// read-back), and undoing the last settings change by writing back the snapshot kept before it
// the same way. Each is enabled once the module's parameters and event table have been read in
// the running session. Dialogs open window-modal and never block the window thread.
//
// Before every settings batch of the session (forms, a loaded file, an undo) the module's
// configuration as read is kept as a snapshot (SnapshotKeeper).
class ConfigMenu : public QObject {
  Q_OBJECT
 public:
  // Puts the items, and a separator after them, before `before` in `file`.
  ConfigMenu(QMenu* file, QAction* before, CTavroView* view);
  ~ConfigMenu() override;

  QAction* save_action() const { return save_; }
  QAction* load_action() const { return load_; }
  QAction* undo_action() const { return undo_; }

  // Enables the items when the module's configuration has been read; the menu asks before it
  // opens.
  void UpdateActions();

  // The steps behind the items, after their file dialogs.
  bool SaveTo(const QString& path, bool include_secrets);
  void LoadFrom(const QString& path);
  // Opens the confirmation of an undo: the newest snapshot of the connected module beside what
  // it holds now; accepting writes it back.
  void Undo();
  // The settings changes of the module with `serial` for the history: one mark per snapshot,
  // what changed after the newest read from the module when it is the one connected. Answered
  // from a cache while the snapshots and the readings stay as they were.
  std::vector<SettingsChangeMark> SettingsChangeMarksOf(const std::string& serial);
  // The snapshots are kept here; "snapshots" in the user's data folder unless told otherwise.
  void SetSnapshotStore(SnapshotStore store);

  // What is open now (or last), for those who watch: tests, diagnostics.
  ConfigPreviewDialog* preview() const { return preview_; }
  ConfigProgressDialog* progress() const { return progress_; }
  QMessageBox* message() const { return message_; }

  // Carries a write's reports from the sender thread to this object, while it lives.
  struct Relay;

 private:
  void OnSave();
  void OnLoad();
  void OpenPreview(const ModuleConfig& file, const QString& file_name);
  void StartWrite();
  void ShowMessage(bool problem, const QString& text);

  QPointer<CTavroView> view_;
  QAction* save_;
  QAction* load_;
  QAction* undo_;
  std::shared_ptr<ConfigRecorder> recorder_ = std::make_shared<ConfigRecorder>();
  std::unique_ptr<SnapshotKeeper> keeper_;
  std::string marks_key_;  // what the cached marks were made from
  std::vector<SettingsChangeMark> marks_;
  std::shared_ptr<Relay> relay_;
  QPointer<ConfigPreviewDialog> preview_;
  QPointer<ConfigProgressDialog> progress_;
  QPointer<QMessageBox> message_;
  QString folder_;
};

}  // namespace tavro
