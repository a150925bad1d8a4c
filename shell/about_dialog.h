#pragma once

#include <QDialog>

namespace tavro {

// The About box: icon, name and version, and OK (Enter and Escape close it too).
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace tavro
