/*
 * Asks for a target path and whether the secrets go along, and writes nothing itself. Accepting
 * only closes the dialog; the caller then reads path() and include_secrets(). Save is enabled
 * while the trimmed path is not empty, with the same trimming that path() applies, so spaces alone
 * do not count as a path.
 */
#include "shell/config_save_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavro {

ConfigSaveDialog::ConfigSaveDialog(const QString& module_text, const QString& suggested_path,
                                   QWidget* parent)
    : QDialog(parent),
      path_(new QLineEdit(suggested_path, this)),
      secrets_(new QCheckBox(QStringLiteral("include PIN and module password"), this)) {
  setWindowTitle(QStringLiteral("Save module configuration"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  path_->setObjectName(QStringLiteral("config_save_path"));
  path_->setMinimumWidth(420);
  secrets_->setObjectName(QStringLiteral("config_save_secrets"));
  auto* browse = new QPushButton(QStringLiteral("Browse…"), this);
  connect(browse, &QPushButton::clicked, this, &ConfigSaveDialog::Browse);
  auto* secrets_note = new QLabel(
      QStringLiteral("A file with the PIN and the password can be read by you only."), this);
  // Disabling a label only greys it, so that it reads as a side note.
  secrets_note->setEnabled(false);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  QPushButton* save = buttons->button(QDialogButtonBox::Save);
  save->setDefault(true);
  // `save` is also the context object, so the connection ends with the button the lambda holds.
  connect(path_, &QLineEdit::textChanged, save,
          [save](const QString& text) { save->setEnabled(!text.trimmed().isEmpty()); });
  // The field got its text before the connection was made, so no textChanged covers the starting
  // state; without this line an empty suggestion would leave Save enabled.
  save->setEnabled(!suggested_path.trimmed().isEmpty());

  auto* file_row = new QHBoxLayout;
  file_row->addWidget(path_, 1);
  file_row->addWidget(browse);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(module_text, this));
  layout->addSpacing(8);
  layout->addWidget(new QLabel(QStringLiteral("File:"), this));
  layout->addLayout(file_row);
  layout->addSpacing(8);
  layout->addWidget(secrets_);
  layout->addWidget(secrets_note);
  layout->addSpacing(12);
  layout->addWidget(buttons);
}

QString ConfigSaveDialog::path() const {
  return path_->text().trimmed();
}

bool ConfigSaveDialog::include_secrets() const {
  return secrets_->isChecked();
}

void ConfigSaveDialog::Browse() {
  QString chosen =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save module configuration"), path(),
                                   QStringLiteral("Module configuration (*.json);;All files (*)"));
  // An empty result means the file dialog was cancelled, and the path typed so far stays.
  // Otherwise setText() sets off the textChanged check, and Save follows the new path.
  if (!chosen.isEmpty()) path_->setText(chosen);
}

}  // namespace tavro
