// The configuration dialogs on their own: what the preview ticks and marks and what it would
// write, how the progress dialog takes Cancel, and the save dialog's defaults.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "shell/config_preview_dialog.h"
#include "shell/config_progress_dialog.h"
#include "shell/config_save_dialog.h"

namespace tavro::testing {
namespace {

// The baseline both preview tests start from: each copies it into a file configuration and alters
// a few fields, so every expected mark or line traces back to one of those edits. Index 1 of the
// event slots is slot 2 in the module's commands, and output 202 is what the preview spells as
// "relay_2 level_0".
ModuleConfig Module() {
  ModuleConfig c;
  c.serial_number = "CL40-1";
  c.firmware = "2.10";
  c.gsm_gprs = {true, true, "internet.ru", "htcl.ru", 1, {"+7900", "", ""}};
  c.network = {"192.168.0.101", "0.4.163.17.34.51", "255.255.255.0", "192.168.0.1"};
  c.event_slots[1] = {true, true, {.kind = EventKind::kTimer, .period = 600, .output = 202}};
  c.secrets = Secrets{"0000", "nx1234"};
  return c;
}

// Reads a column's cell texts from top to bottom. Every cell in it must hold an item, because
// QTableWidget returns null for a cell that was never set and the result is dereferenced
// unchecked.
QStringList Column(QTableWidget* table, int column) {
  QStringList texts;
  for (int r = 0; r < table->rowCount(); ++r) texts << table->item(r, column)->text();
  return texts;
}

TEST(ConfigPreview, OwnFileTicksEveryGroupMarksOnlyChangesAndCountsTheLines) {
  ModuleConfig current = Module();
  ModuleConfig file = current;
  // The save time differs as well, yet the plan below has just two lines, one for the phone and
  // one for the slot: the time is not something to write.
  file.saved_at = "2024-05-01T12:00:00Z";
  file.gsm_gprs.phones[2] = "+7999";
  file.event_slots[1].enabled = false;
  ConfigPreviewDialog preview(current, file, QStringLiteral("own.json"));

  for (ConfigGroup group : {ConfigGroup::kGsmGprs, ConfigGroup::kNetwork, ConfigGroup::kEventTable,
                            ConfigGroup::kSecrets}) {
    // Stops the test here if a group has no box, since the next line dereferences it.
    ASSERT_NE(preview.group_box(group), nullptr);
    EXPECT_TRUE(preview.group_box(group)->isChecked()) << ConfigGroupKey(group);
  }
  QTableWidget* gsm = preview.table(ConfigGroup::kGsmGprs);
  // The table has one row per GSM/GPRS value: five single values, then the three phones. The
  // edited phones[2] is therefore row 5 + 2 = 7, and row 6 is an untouched phone.
  EXPECT_EQ(Column(gsm, 0), (QStringList{"", "", "", "", "", "", "", "≠"}));
  EXPECT_TRUE(gsm->item(7, 3)->font().bold());
  EXPECT_FALSE(gsm->item(6, 3)->font().bold());
  EXPECT_EQ(Column(preview.table(ConfigGroup::kEventTable), 0).count(QStringLiteral("≠")), 1);
  // Column 3 holds the file's value: the slot is enabled in the module and off only in the file.
  EXPECT_EQ(preview.table(ConfigGroup::kEventTable)->item(1, 3)->text(),
            QStringLiteral("off: timer 600 s → relay_2 level_0"));
  EXPECT_EQ(preview.plan().lines.size(), 2u);
  // Only the first 35 characters are compared, enough to fix the line count and the time estimate
  // while leaving the rest of the sentence free.
  EXPECT_EQ(preview.summary()->text().left(35),
            QStringLiteral("2 lines to write, about 2 s with th"));

  // Unticking a group takes its lines out of the plan.
  preview.group_box(ConfigGroup::kEventTable)->setChecked(false);
  // What remains is the line for the changed phone.
  EXPECT_EQ(preview.plan().lines.size(), 1u);
  preview.group_box(ConfigGroup::kGsmGprs)->setChecked(false);
  EXPECT_TRUE(preview.plan().lines.empty());
  EXPECT_FALSE(preview.write_button()->isEnabled());
  EXPECT_TRUE(preview.summary()->text().startsWith(QStringLiteral("Nothing to write")));
}

TEST(ConfigPreview, AnotherModulesFileLeavesTheNetworkOutAndShowsNoSecret) {
  ModuleConfig current = Module();
  ModuleConfig file = current;
  // The differing serial number is what makes this another module's file.
  file.serial_number = "CL40-2";
  file.network.ip_address = "192.168.0.102";
  file.secrets = Secrets{"9999", "other"};
  file.event_slots[1] = EventSlotConfig{};
  ConfigPreviewDialog preview(current, file, QStringLiteral("other.json"));
  EXPECT_FALSE(preview.group_box(ConfigGroup::kNetwork)->isChecked());
  EXPECT_NE(preview.findChild<QLabel*>(QStringLiteral("config_preview_other_module")), nullptr);
  // The PIN and the password: changed, never shown.
  QTableWidget* secrets = preview.table(ConfigGroup::kSecrets);
  EXPECT_EQ(Column(secrets, 0), (QStringList{"≠", "≠"}));
  EXPECT_EQ(Column(secrets, 3), (QStringList{"****", "****"}));
  for (QTableWidget* table : preview.findChildren<QTableWidget*>()) {
    for (int column : {2, 3}) {
      // One secret is taken from each side, the file's PIN and the current configuration's
      // password, and both value columns of every table are searched.
      EXPECT_FALSE(Column(table, column).join(' ').contains(QStringLiteral("9999")));
      EXPECT_FALSE(Column(table, column).join(' ').contains(QStringLiteral("nx1234")));
    }
  }
  // Slot 2 is free in the file: only "replace the table" deletes it.
  auto lines = [&] {
    // Reads the plan afresh on each call, so a check made after a box is toggled sees the
    // recalculated lines.
    QStringList texts;
    for (const PlannedLine& line : preview.plan().lines) texts << QString::fromStdString(line.line);
    return texts;
  };
  EXPECT_FALSE(lines().contains(QStringLiteral("$NX,CAT,2,DEL\r\n")));
  preview.replace_box()->setChecked(true);
  EXPECT_TRUE(lines().contains(QStringLiteral("$NX,CAT,2,DEL\r\n")));
  // Replacing the table does not bring the network in; that group needs its own tick.
  EXPECT_FALSE(lines().contains(QStringLiteral("$NX,IP,SET,192.168.0.102\r\n")));
  preview.group_box(ConfigGroup::kNetwork)->setChecked(true);
  EXPECT_TRUE(lines().contains(QStringLiteral("$NX,IP,SET,192.168.0.102\r\n")));
}

TEST(ConfigProgress, CancelAsksOnceAndTheDialogStaysUntilTheWriteHasEnded) {
  ConfigProgressDialog progress(20);
  QSignalSpy cancels(&progress, &ConfigProgressDialog::cancelRequested);
  progress.show();
  progress.SetProgress(3, QStringLiteral("$NX,PHN,1,SET,Z"));
  EXPECT_EQ(progress.bar()->value(), 3);
  EXPECT_EQ(progress.bar()->text(), QStringLiteral("3 of 20 lines sent"));
  progress.button()->click();
  // Escape is a second way to ask for cancelling. After the click it must neither emit another
  // request nor close the dialog.
  QTest::keyClick(&progress, Qt::Key_Escape);
  EXPECT_EQ(cancels.count(), 1);
  EXPECT_TRUE(progress.isVisible());
  EXPECT_FALSE(progress.button()->isEnabled());
  // Progress can still arrive after Cancel, and it must not overwrite the cancelling message with
  // the name of a line.
  progress.SetProgress(4, QStringLiteral("$NX,GPRS,SET,x.ru"));
  EXPECT_EQ(progress.status()->text(), QStringLiteral("Cancelling after the line in flight…"));

  // The text up to the first line break becomes the status.
  progress.Finish(QStringLiteral("Cancelled: 4 of 20 lines were written.\nWritten:\n  1. a"));
  EXPECT_EQ(progress.status()->text(), QStringLiteral("Cancelled: 4 of 20 lines were written."));
  EXPECT_TRUE(progress.report()->isVisibleTo(&progress));
  EXPECT_EQ(progress.button()->text(), QStringLiteral("Close"));
  // The same button now closes the dialog. A disabled button ignores click(), so this also shows
  // that Finish enabled it again, and the count below shows that closing is not taken as another
  // cancel.
  progress.button()->click();
  EXPECT_FALSE(progress.isVisible());
  EXPECT_EQ(cancels.count(), 1);
}

TEST(ConfigSave, SecretsAreLeftOutUnlessTickedAndAFileIsNeeded) {
  ConfigSaveDialog save(QStringLiteral("Nx-CL40, serial CL40-1, firmware 2.10"),
                        QStringLiteral("/tmp/m.json"));
  EXPECT_FALSE(save.include_secrets());
  EXPECT_EQ(save.secrets_box()->text(), QStringLiteral("include PIN and module password"));
  auto* ok = save.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
  EXPECT_TRUE(ok->isEnabled());
  // Save follows the path field as it is edited: the path given at construction enables it, an
  // empty one disables it.
  save.path_edit()->clear();
  EXPECT_FALSE(ok->isEnabled());
  // Spaces around a typed path are trimmed before it is handed out.
  save.path_edit()->setText(QStringLiteral(" /tmp/x.json "));
  EXPECT_EQ(save.path(), QStringLiteral("/tmp/x.json"));
}

}  // namespace
}  // namespace tavro::testing
