#pragma once

#include <QDialog>
#include <map>

#include "config/module_config.h"
#include "config/write_plan.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tavro {

// What loading a file would change: per group, the module's value beside the file's, changed
// rows marked, and a tick for each group to write. The network starts unticked for a file from
// another module. The event table offers "replace the table". Accepting means "write".
class ConfigPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  ConfigPreviewDialog(const ModuleConfig& current, const ModuleConfig& file,
                      const QString& file_name, QWidget* parent = nullptr);

  WriteChoice choice() const;
  WritePlan plan() const;
  const ModuleConfig& file() const { return file_; }

  QGroupBox* group_box(ConfigGroup group) const;
  QTableWidget* table(ConfigGroup group) const;
  QCheckBox* replace_box() const { return replace_; }
  QPushButton* write_button() const { return write_; }
  QLabel* summary() const { return summary_; }

 private:
  void UpdateSummary();

  ModuleConfig current_;
  ModuleConfig file_;
  std::map<ConfigGroup, QGroupBox*> boxes_;
  std::map<ConfigGroup, QTableWidget*> tables_;
  QCheckBox* replace_ = nullptr;
  QPushButton* write_ = nullptr;
  QLabel* summary_ = nullptr;
};

}  // namespace tavro
