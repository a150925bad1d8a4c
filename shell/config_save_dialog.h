#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace tavro {

// "Save module configuration…": where to, and whether the file takes the PIN and the module
// password along (off unless ticked; such a file is readable by its owner only).
class ConfigSaveDialog : public QDialog {
  Q_OBJECT
 public:
  ConfigSaveDialog(const QString& module_text, const QString& suggested_path,
                   QWidget* parent = nullptr);

  QString path() const;
  bool include_secrets() const;

  QLineEdit* path_edit() const { return path_; }
  QCheckBox* secrets_box() const { return secrets_; }

 private:
  void Browse();

  QLineEdit* path_;
  QCheckBox* secrets_;
};

}  // namespace tavro
