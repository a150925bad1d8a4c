#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "config/config_recorder.h"
#include "shell/config_preview_dialog.h"
#include "shell/config_progress_dialog.h"

class QAction;
class QMenu;

namespace tavro {

class CTavroView;

// The File menu's two configuration items and what they lead to: saving what the connected
// module reports into a file, and loading a file into the module (check, preview, write with
// progress, read-back). Both are enabled once the module's parameters and event table have been
// read in the running session. Dialogs open window-modal and never block the window thread.
class ConfigMenu : public QObject {
  Q_OBJECT
 public:
  // Puts the items, and a separator after them, before `before` in `file`.
  ConfigMenu(QMenu* file, QAction* before, CTavroView* view);
  ~ConfigMenu() override;

  QAction* save_action() const { return save_; }
  QAction* load_action() const { return load_; }

  // Enables the items when the module's configuration has been read; the menu asks before it
  // opens.
  void UpdateActions();

  // The steps behind the items, after their file dialogs.
  bool SaveTo(const QString& path, bool include_secrets);
  void LoadFrom(const QString& path);

  // What is open now (or last), for those who watch: tests, diagnostics.
  ConfigPreviewDialog* preview() const { return preview_; }
  ConfigProgressDialog* progress() const { return progress_; }
  QMessageBox* message() const { return message_; }

  // Carries a write's reports from the sender thread to this object, while it lives.
  struct Relay;

 private:
  void OnSave();
  void OnLoad();
  void StartWrite();
  void ShowMessage(bool problem, const QString& text);

  QPointer<CTavroView> view_;
  QAction* save_;
  QAction* load_;
  std::shared_ptr<ConfigRecorder> recorder_ = std::make_shared<ConfigRecorder>();
  std::shared_ptr<Relay> relay_;
  QPointer<ConfigPreviewDialog> preview_;
  QPointer<ConfigProgressDialog> progress_;
  QPointer<QMessageBox> message_;
  QString folder_;
};

}  // namespace tavro
