/*
 * Shows the module's configuration beside another one, group by group, and lets the user tick what
 * to write. The constructor takes the first ticks from DefaultWriteChoice and the rows from
 * DiffConfigs, and makes a checkable box with a table for each group. The boxes are the only
 * record of the selection: choice() reads them, plan() computes the write from them, and
 * UpdateSummary runs on each toggle to renew the summary and the write button. Accepting only
 * closes the dialog; the caller then fetches the plan and starts the write.
 */
#include "shell/config_preview_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/config_diff.h"
#include "config/config_texts.h"

namespace tavro {

namespace {

constexpr int kMarkColumn = 0;
const QColor kChangedBackground(255, 244, 204);

// Lists unchanged rows as well. A row whose `changed` flag is set gets the mark in column 0 and a
// bold, coloured look in all four cells; the flag decides this, not a comparison of the texts
// shown.
QTableWidget* DiffTable(const GroupDiff& group, QWidget* parent) {
  auto* table = new QTableWidget(static_cast<int>(group.rows.size()), 4, parent);
  table->setObjectName(QStringLiteral("config_preview_") + ConfigGroupKey(group.group));
  table->setHorizontalHeaderLabels({QString(), QStringLiteral("Setting"),
                                    QStringLiteral("This module"), QStringLiteral("File")});
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  table->setFocusPolicy(Qt::NoFocus);
  for (int r = 0; r < static_cast<int>(group.rows.size()); ++r) {
    const DiffRow& row = group.rows[r];
    QString texts[4] = {row.changed ? QStringLiteral("≠") : QString(),
                        QString::fromStdString(row.label), QString::fromStdString(row.current),
                        QString::fromStdString(row.file)};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      if (row.changed) {
        item->setBackground(kChangedBackground);
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        item->setToolTip(QStringLiteral("Differs from the module"));
      }
      table->setItem(r, c, item);
    }
  }
  table->horizontalHeader()->setSectionResizeMode(kMarkColumn, QHeaderView::ResizeToContents);
  table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  // The row heights must be final before they are added up below.
  table->resizeRowsToContents();
  // Every row visible without a scroll bar of its own; the dialog scrolls as a whole.
  int height = table->horizontalHeader()->height() + 2 * table->frameWidth();
  // With a header of 24, a frame of 1 and three rows of 30 pixels, the height is 24 + 2 + 90 =
  // 116.
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  table->setFixedHeight(height);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return table;
}

}  // namespace

ConfigPreviewDialog::ConfigPreviewDialog(const ModuleConfig& current, const ModuleConfig& file,
                                         const QString& file_name, QWidget* parent)
    : QDialog(parent), current_(current), file_(file) {
  setWindowTitle(QStringLiteral("Load configuration into module"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  resize(860, 700);

  auto* content = new QWidget;
  auto* groups = new QVBoxLayout(content);
  WriteChoice choice = DefaultWriteChoice(current, file);

  auto* heading = new QLabel(
      QString::fromStdString(ConfigFileHeading(file, file_name.toStdString(), current)), this);
  heading->setWordWrap(true);
  groups->addWidget(heading);
  // An unticked network group in the default choice is what counts here as a file from another
  // module.
  if (!choice.network) {
    auto* warning = new QLabel(
        QStringLiteral("The file comes from another module. Its network settings are not "
                       "written unless you tick them: two modules with one address would clash."),
        this);
    warning->setObjectName(QStringLiteral("config_preview_other_module"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #9e0b0f;"));
    groups->addWidget(warning);
  }

  for (const GroupDiff& group : DiffConfigs(current, file)) {
    auto* box = new QGroupBox(QString::fromUtf8(ConfigGroupTitle(group.group)) +
                                  (group.changed() ? QString() : QStringLiteral(" (no change)")),
                              content);
    box->setObjectName(QStringLiteral("config_group_") + ConfigGroupKey(group.group));
    box->setCheckable(true);
    box->setChecked(choice.Includes(group.group));
    auto* layout = new QVBoxLayout(box);
    QTableWidget* table = DiffTable(group, box);
    layout->addWidget(table);
    // Only the event table has this extra choice. If the diff holds no such group, no box is made,
    // so users of replace_ test it for null.
    if (group.group == ConfigGroup::kEventTable) {
      replace_ = new QCheckBox(QStringLiteral("replace the table"), box);
      replace_->setObjectName(QStringLiteral("config_replace_table"));
      replace_->setChecked(choice.replace_table);
      auto* note = new QLabel(QStringLiteral("Slots the file leaves free are deleted on the module "
                                             "only with this choice; otherwise the module keeps "
                                             "them."),
                              box);
      note->setWordWrap(true);
      note->setEnabled(false);
      layout->addWidget(replace_);
      layout->addWidget(note);
      connect(replace_, &QCheckBox::toggled, this, &ConfigPreviewDialog::UpdateSummary);
    }
    // Connected after the starting ticks are set: UpdateSummary needs summary_ and write_, which
    // are created further down.
    connect(box, &QGroupBox::toggled, this, &ConfigPreviewDialog::UpdateSummary);
    boxes_[group.group] = box;
    tables_[group.group] = table;
    groups->addWidget(box);
  }
  groups->addStretch(1);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  // The content has its layout by now, which QScrollArea requires to show it properly; the scroll
  // area takes ownership of it.
  scroll->setWidget(content);

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("config_preview_summary"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  write_ = buttons->addButton(QStringLiteral("Write to module"), QDialogButtonBox::AcceptRole);
  write_->setObjectName(QStringLiteral("config_preview_write"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll, 1);
  layout->addWidget(summary_);
  layout->addWidget(buttons);
  // The first run, once all the widgets it touches exist; it also disables the write button if the
  // default choice leaves nothing to write.
  UpdateSummary();
}

// Starts with everything off, so a group without a box is never chosen. With only the event table
// and its replace box ticked, just those two come back true. The replace box keeps its tick when
// its group is unticked, so replace_table can be true without the table itself.
WriteChoice ConfigPreviewDialog::choice() const {
  WriteChoice choice{false, false, false, false, false};
  for (const auto& [group, box] : boxes_) choice.Set(group, box->isChecked());
  choice.replace_table = replace_ != nullptr && replace_->isChecked();
  return choice;
}

// Worked out anew on each call, so it matches the ticks at that moment and not those of an earlier
// summary.
WritePlan ConfigPreviewDialog::plan() const {
  return PlanWrite(current_, file_, choice());
}

// Null when the diff had no such group, as with table() below; callers have to check.
QGroupBox* ConfigPreviewDialog::group_box(ConfigGroup group) const {
  auto it = boxes_.find(group);
  return it == boxes_.end() ? nullptr : it->second;
}

QTableWidget* ConfigPreviewDialog::table(ConfigGroup group) const {
  auto it = tables_.find(group);
  return it == tables_.end() ? nullptr : it->second;
}

void ConfigPreviewDialog::UpdateSummary() {
  WritePlan plan = this->plan();
  summary_->setText(QString::fromStdString(PlanSummary(plan)));
  // A plan without lines disables the button: unticking the last group that has something to write
  // is enough, and ticking it again brings the button back.
  write_->setEnabled(!plan.lines.empty());
}

}  // namespace tavro
