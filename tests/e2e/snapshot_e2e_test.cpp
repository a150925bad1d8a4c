// Settings snapshots in the window against nxsim: a forms' batch keeps the module's settings
// first, the History panel marks the change with what changed, and "Undo last settings change"
// confirms what will change back and writes it back through the configuration write.

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <chrono>
#include <cstdlib>

#include "config/snapshot_store.h"
#include "fixture/app_fixture.h"
#include "shell/config_menu.h"
#include "shell/config_preview_dialog.h"
#include "shell/config_progress_dialog.h"
#include "shell/history_dock.h"
#include "shell/history_plot.h"
#include "shell/main_frame.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

constexpr char kSerial[] = "UNDO-4720";
constexpr char kOldApn[] = "internet.example.net";  // nxsim's own
constexpr char kNewApn[] = "apn.undo.example";

int RowOf(QTableWidget* table, const QString& label) {
  for (int r = 0; r < table->rowCount(); ++r) {
    if (table->item(r, 1)->text() == label) return r;
  }
  return -1;
}

TEST(SnapshotE2E, AFormsChangeIsMarkedInTheHistoryAndUndoneFromTheMenu) {
  AppHarness app;
  ConfigMenu& menu = *app.frame().config_menu();
  const QString data = QDir(app.folder()).filePath(QStringLiteral("snapshots"));
  SnapshotStore store(data.toStdString());
  menu.SetSnapshotStore(store);
  NxsimProcess module("127.0.47.20", {"--serial", kSerial});
  ASSERT_TRUE(module.Ready());
  ASSERT_TRUE(app.ConnectTo("127.0.47.20")) << module.Transcript();
  auto ready = [&] {
    menu.UpdateActions();
    return menu.undo_action()->isEnabled();
  };
  ASSERT_TRUE(WaitUntil(ready, 15000)) << module.Transcript();

  // Nothing changed yet: nothing to undo.
  menu.undo_action()->trigger();
  ASSERT_TRUE(WaitUntil([&] { return menu.message() && menu.message()->isVisible(); }));
  EXPECT_TRUE(menu.message()->text().startsWith(QStringLiteral("There is no settings change")))
      << menu.message()->text().toStdString();
  menu.message()->close();

  // The forms' batch, as the settings page hands it over.
  app.view().session().SendSettings("ANP," + std::string(kNewApn));
  ASSERT_TRUE(module.WaitForReceived("$NX,GPRS,SET," + std::string(kNewApn)));
  std::vector<SnapshotEntry> entries = store.List(kSerial);
  ASSERT_EQ(entries.size(), 1u);
  ConfigReadResult kept = ReadSnapshot(entries[0]);
  ASSERT_TRUE(kept.ok()) << kept.Message();
  EXPECT_EQ(kept.config->gsm_gprs.apn, kOldApn);
  EXPECT_FALSE(kept.config->secrets) << "a change in the forms keeps no secret";

  // The History panel marks the change once the module has been read back after the batch.
  auto* history = app.frame().findChild<HistoryDock*>();
  ASSERT_NE(history, nullptr);
  history->show();
  const std::string change = "GPRS APN: \"" + std::string(kOldApn) + "\" -> \"" + kNewApn + "\"";
  ASSERT_TRUE(WaitUntil(
      [&] {
        history->UpdateSettingsMarks();
        const auto& marks = history->history_plot()->settings_marks();
        return marks.size() == 1 && marks[0].changes == std::vector<std::string>{change};
      },
      15000));
  const double mark_s = history->history_plot()->settings_marks()[0].time_ms / 1000.0;
  const QString told = history->history_plot()->SettingsMarkText(mark_s + 1, 2);
  EXPECT_TRUE(told.startsWith(QStringLiteral("Settings changed at "))) << told.toStdString();
  EXPECT_TRUE(told.contains(QString::fromStdString(change))) << told.toStdString();
  EXPECT_TRUE(history->history_plot()->SettingsMarkText(mark_s + 30, 2).isEmpty());
  if (const char* shots = std::getenv("TAVRO_SCREENSHOTS")) {
    // Some history after the change, the mark in the middle, the mouse on it (under Xvfb the
    // screen shows its tooltip).
    WaitUntil([] { return false; }, 6000);
    history->resize(1100, 420);
    QCustomPlot* plot = history->plot();
    plot->axisRect(0)->axis(QCPAxis::atBottom)->setRange(mark_s - 8, mark_s + 7);
    history->Redraw();
    QApplication::processEvents();
    const QPoint at(
        static_cast<int>(plot->axisRect(0)->axis(QCPAxis::atBottom)->coordToPixel(mark_s)),
        plot->axisRect(0)->center().y());
    QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    WaitUntil([] { return false; }, 500);
    history->grab().save(QDir(shots).filePath(QStringLiteral("history_settings_mark.png")));
    QApplication::primaryScreen()->grabWindow(0).save(
        QDir(shots).filePath(QStringLiteral("history_settings_mark_screen.png")));
  }

  // Undo: the confirmation shows what comes back, the write restores it and reads it back.
  ASSERT_TRUE(WaitUntil([&] { return !app.view().session().BatchRunning(); }));
  menu.undo_action()->trigger();
  ConfigPreviewDialog* preview = menu.preview();
  ASSERT_NE(preview, nullptr) << (menu.message() ? menu.message()->text().toStdString() : "");
  ASSERT_TRUE(WaitUntil([&] { return preview->isVisible(); }));
  EXPECT_EQ(preview->windowTitle(), QStringLiteral("Undo last settings change"));
  QTableWidget* gsm = preview->table(ConfigGroup::kGsmGprs);
  const int apn = RowOf(gsm, QStringLiteral("GPRS APN"));
  ASSERT_GE(apn, 0);
  EXPECT_EQ(gsm->item(apn, 0)->text(), QStringLiteral("≠"));
  EXPECT_EQ(gsm->item(apn, 2)->text(), QString::fromUtf8(kNewApn));
  EXPECT_EQ(gsm->item(apn, 3)->text(), QString::fromUtf8(kOldApn));
  EXPECT_EQ(gsm->horizontalHeaderItem(3)->text(), QStringLiteral("Before the change"));
  EXPECT_TRUE(preview->replace_box()->isChecked());
  EXPECT_FALSE(preview->group_box(ConfigGroup::kSecrets)) << "no secret was kept to write";
  ASSERT_EQ(preview->plan().lines.size(), 1u);
  if (const char* shots = std::getenv("TAVRO_SCREENSHOTS")) {
    preview->grab().save(QDir(shots).filePath(QStringLiteral("undo_confirmation.png")));
  }
  preview->write_button()->click();
  ConfigProgressDialog* progress = menu.progress();
  ASSERT_NE(progress, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return progress->finished(); }, 20000)) << module.Transcript();
  EXPECT_EQ(progress->status()->text().toStdString(), "Result: written and confirmed");
  EXPECT_TRUE(module.WaitForReceived("$NX,GPRS,SET," + std::string(kOldApn)));
  // The undo kept what it replaced: it can be undone in turn.
  EXPECT_EQ(store.List(kSerial).size(), 2u);
  progress->button()->click();
}

}  // namespace
}  // namespace tavro::testing
