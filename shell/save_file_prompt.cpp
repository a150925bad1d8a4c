/*
 * Asks for a path and hands it to the caller's writer, returning only once the dialog and any
 * warning box are closed.
 */
#include "shell/save_file_prompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace tavro {

void SaveFilePrompt::Run(QWidget* parent,
                         const std::function<bool(const QString& path)>& write) const {
  const QString path = QFileDialog::getSaveFileName(parent, caption, suggested_name, filter);
  if (path.isEmpty()) return;
  if (!write(path)) {
    QMessageBox::warning(parent, panel_title, QStringLiteral("Cannot write %1").arg(path));
  }
}

}  // namespace tavro
