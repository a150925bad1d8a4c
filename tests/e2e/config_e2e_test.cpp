// A module's configuration through the real program, its engine and two substitute modules:
// saved from one, loaded into another, which then reports the same configuration; bad files
// refused with nothing sent.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "config/config_file.h"
#include "fixture/app_fixture.h"
#include "shell/config_menu.h"
#include "shell/config_save_dialog.h"
#include "shell/main_frame.h"
#include "shell/recent_addresses.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A module set up unlike the defaults in every group, with several event slots of every kind.
const std::vector<std::string> kSourceSetUp = {
    "--serial", "CL40-200311",
    "--setup",  "$NX,INIT,1",
    "--setup",  "$NX,PIN,SET,2468",
    "--setup",  "$NX,PHN,2,SET,+74951234567",
    "--setup",  "$NX,PHN,3,SET,89161112233",
    "--setup",  "$NX,GPRS,SET,apn.kvartal.ru",
    "--setup",  "$NX,HTCL,SET,telemetry.kvartal.ru",
    "--setup",  "$NX,HTCL,PER,SET,3",
    "--setup",  "$NX,PAS,SET,s3cret",
    "--setup",  "$NX,IP,SET,192.168.7.70",
    "--setup",  "$NX,GTW,SET,192.168.7.1",
    "--setup",  "$NX,CAT,2,DEL",
    "--setup",  "$NX,CAT,3,OFF",
    "--setup",  "$NX,CAT,7,SET,P,10.0.0.254,30,202,4,1,2",
    "--setup",  "$NX,CAT,7,OFF",
    "--setup",  "$NX,CAT,12,SET,L,4,0,201,1,1,3",
    "--setup",  "$NX,CAT,14,SET,L,1,2,202,0,0,0",
    "--setup",  "$NX,CAT,15,SET,T,5,201,5,0,0",
    "--setup",  "$NX,CAT,19,SET,T,3600,202,2,0,0",
    "--setup",  "$NX,CAT,20,SET,K,2,<,-15,201,5,1,1",
};

class ConfigE2E : public ::testing::Test {
 protected:
  ConfigMenu& menu() { return *app.frame().config_menu(); }

  // The connect page fills its field with the last address used once the window hands it the
  // list; an address typed before that would be overwritten. Wait for the list, then connect,
  // and make sure it is the module asked for.
  bool ConnectTo(const std::string& address) {
    if (!RecentAddresses::Load().isEmpty()) {
      WaitUntil([&] {
        return app.page()
                   .Eval(
                       QStringLiteral("(document.getElementById('recent_addresses')||{options:[]})"
                                      ".options.length"))
                   .toInt() > 0;
      });
    }
    return app.ConnectTo(address) &&
           app.frame().windowTitle().startsWith(QString::fromStdString(address + " "));
  }

  bool WaitForReadiness() {
    return WaitUntil(
        [&] {
          menu().UpdateActions();
          return menu().save_action()->isEnabled() && menu().load_action()->isEnabled();
        },
        15000);
  }

  void Disconnect() {
    app.page().Eval(QStringLiteral("JsNavigatePage(1);0"));
    ASSERT_TRUE(WaitUntil([&] { return !app.view().session().IsUp(); }));
  }

  QString MessageText() { return menu().message() ? menu().message()->text() : QString(); }

  std::string File(const char* name) { return (app.folder() + "/" + name).toStdString(); }

  AppHarness app;
};

TEST_F(ConfigE2E, SavedFromOneModuleAndLoadedIntoAnotherWhichThenReportsTheSameConfiguration) {
  NxsimProcess source("127.0.0.161", kSourceSetUp);
  NxsimProcess target("127.0.0.162");
  ASSERT_TRUE(source.Ready());
  ASSERT_TRUE(target.Ready());

  // Before the module's configuration has been read, there is nothing to save or load.
  menu().UpdateActions();
  EXPECT_FALSE(menu().save_action()->isEnabled());
  EXPECT_FALSE(menu().load_action()->isEnabled());

  // Save from the first module, through the save dialog, with the secrets.
  ASSERT_TRUE(ConnectTo("127.0.0.161"));
  ASSERT_TRUE(WaitForReadiness()) << source.Transcript();
  menu().save_action()->trigger();
  auto* save = app.view().findChild<ConfigSaveDialog*>();
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->include_secrets());
  EXPECT_TRUE(save->path_edit()->text().contains(QStringLiteral("CL40-200311")));
  std::string saved = File("source.json");
  save->path_edit()->setText(QString::fromStdString(saved));
  save->secrets_box()->setChecked(true);
  save->accept();
  ASSERT_TRUE(WaitUntil([&] { return MessageText().contains(QStringLiteral("was saved")); }))
      << MessageText().toStdString();
  struct stat info {};
  ASSERT_EQ(stat(saved.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ConfigReadResult file = ReadConfigFile(saved);
  ASSERT_TRUE(file.ok()) << file.Message();
  EXPECT_EQ(file.config->serial_number, "CL40-200311");
  EXPECT_EQ(file.config->gsm_gprs.phones[1], "+74951234567");
  EXPECT_EQ(file.config->secrets->sim_pin, "2468");
  EXPECT_FALSE(file.config->event_slots[1].defined);
  EXPECT_FALSE(file.config->event_slots[6].enabled);
  EXPECT_EQ(file.config->event_slots[19].event.threshold, -15);

  // Load into the second module.
  Disconnect();
  ASSERT_TRUE(ConnectTo("127.0.0.162"));
  ASSERT_TRUE(WaitForReadiness()) << target.Transcript();
  size_t before = target.Received().size();
  menu().LoadFrom(QString::fromStdString(saved));
  ConfigPreviewDialog* preview = menu().preview();
  ASSERT_NE(preview, nullptr) << MessageText().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return preview->isVisible(); }));
  // Another module's file: its network stays out unless chosen; the rest is ticked.
  EXPECT_FALSE(preview->group_box(ConfigGroup::kNetwork)->isChecked());
  EXPECT_TRUE(preview->group_box(ConfigGroup::kGsmGprs)->isChecked());
  EXPECT_TRUE(preview->group_box(ConfigGroup::kEventTable)->isChecked());
  EXPECT_TRUE(preview->group_box(ConfigGroup::kSecrets)->isChecked());
  EXPECT_FALSE(preview->replace_box()->isChecked());
  // Changed rows are marked: phone 2 differs, phone 1 does not.
  QTableWidget* gsm = preview->table(ConfigGroup::kGsmGprs);
  auto row_of = [](QTableWidget* table, const QString& label) {
    for (int r = 0; r < table->rowCount(); ++r) {
      if (table->item(r, 1)->text() == label) return r;
    }
    return -1;
  };
  int phone2 = row_of(gsm, QStringLiteral("Phone 2"));
  int phone1 = row_of(gsm, QStringLiteral("Phone 1"));
  ASSERT_GE(phone2, 0);
  EXPECT_EQ(gsm->item(phone2, 0)->text(), QStringLiteral("≠"));
  EXPECT_EQ(gsm->item(phone2, 2)->text(), QStringLiteral("(none)"));
  EXPECT_EQ(gsm->item(phone2, 3)->text(), QStringLiteral("+74951234567"));
  EXPECT_EQ(gsm->item(phone1, 0)->text(), QString());
  QTableWidget* network = preview->table(ConfigGroup::kNetwork);
  EXPECT_EQ(network->item(row_of(network, QStringLiteral("IP address")), 3)->text(),
            QStringLiteral("192.168.7.70"));
  // The second module's slot 2 is not in the file: only "replace the table" deletes it.
  preview->replace_box()->setChecked(true);
  EXPECT_TRUE(preview->summary()->text().contains(QStringLiteral("lines to write")));
  size_t lines = preview->plan().lines.size();
  ASSERT_GT(lines, 15u);
  EXPECT_EQ(target.Received().size(), before);  // a preview sends nothing

  auto write_started = Clock::now();
  preview->write_button()->click();
  ConfigProgressDialog* progress = menu().progress();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->bar()->maximum(), static_cast<int>(lines));
  ASSERT_TRUE(WaitUntil([&] { return progress->finished(); }, 30000)) << target.Transcript();
  auto write_took = Clock::now() - write_started;
  EXPECT_EQ(progress->status()->text(), QStringLiteral("Result: written and confirmed"))
      << progress->report()->toPlainText().toStdString() << "\n"
      << target.Transcript();
  EXPECT_EQ(progress->bar()->value(), static_cast<int>(lines));
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(write_took).count();
  std::printf("[ figures  ] write of %zu lines with read-back: %lld ms; pacing %zu ms\n", lines,
              static_cast<long long>(ms), lines * 150);

  // What reached the second module: no network line, the slots through their own commands.
  std::vector<std::string> received = target.Received();
  received.erase(received.begin(), received.begin() + static_cast<long>(before));
  auto got = [&](const std::string& line) {
    return std::find(received.begin(), received.end(), line) != received.end();
  };
  EXPECT_TRUE(got("$NX,CAT,7,SET,P,10.0.0.254,30,202,4,1,2"));
  EXPECT_TRUE(got("$NX,CAT,7,OFF"));
  EXPECT_TRUE(got("$NX,CAT,2,DEL"));
  EXPECT_TRUE(got("$NX,PIN,SET,****"));  // as nxsim prints it
  for (const std::string& line : received) EXPECT_EQ(line.find("$NX,IP,SET"), std::string::npos);
  progress->button()->click();

  // The second module, read afresh in a new session, reports the file's configuration.
  Disconnect();
  ASSERT_TRUE(ConnectTo("127.0.0.162"));
  ASSERT_TRUE(WaitForReadiness());
  std::string copy = File("target.json");
  ASSERT_TRUE(menu().SaveTo(QString::fromStdString(copy), true));
  ConfigReadResult reported = ReadConfigFile(copy);
  ASSERT_TRUE(reported.ok()) << reported.Message();
  EXPECT_EQ(reported.config->gsm_gprs, file.config->gsm_gprs);
  EXPECT_EQ(reported.config->event_slots, file.config->event_slots);
  EXPECT_EQ(reported.config->secrets, file.config->secrets);
  EXPECT_EQ(reported.config->serial_number, "CL40-100482");
  EXPECT_EQ(reported.config->network.ip_address, "192.168.0.101");  // not chosen, not written
  EXPECT_TRUE(WaitUntil([&] {
    return app.page().Eval(QStringLiteral("document.getElementById('BAS_PHN2').value")) ==
           QStringLiteral("+74951234567");
  }));
}

TEST_F(ConfigE2E, BadFilesAreRefusedWithTheirMessageAndNothingIsSent) {
  NxsimProcess module("127.0.0.163");
  ASSERT_TRUE(module.Ready());
  ASSERT_TRUE(ConnectTo("127.0.0.163"));
  ASSERT_TRUE(WaitForReadiness());
  std::string good = File("good.json");
  ASSERT_TRUE(menu().SaveTo(QString::fromStdString(good), false));
  std::ifstream in(good);
  std::string text((std::istreambuf_iterator<char>(in)), {});

  struct Bad {
    const char* name;
    std::string contents;
    const char* message;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string copy = text;
    copy.replace(copy.find(from), from.size(), to);
    return copy;
  };
  const Bad bad[] = {
      {"empty.json", "", "The file is empty."},
      {"truncated.json", text.substr(0, text.size() / 3), "ends too early"},
      {"newer.json", replaced("\"format_version\": 1", "\"format_version\": 4"),
       "format_version: the file was written by a newer Tavro (format version 4)"},
      {"range.json", replaced("\"period_seconds\": 600", "\"period_seconds\": 20000"),
       "event_table[slot 2].period_seconds: must be from 1 to 15000 s (is 20000)"},
      // Hostile nesting under the size limit: refused with a message, not a crash.
      {"nested.json",
       replaced("\"format_version\": 1",
                "\"format_version\": " + std::string(100000, '[') + std::string(100000, ']')),
       "format_version: lists and objects nest more than 8 deep"},
      {"brackets.json", std::string(1024 * 1024, '['), "it holds a list, not an object"},
  };
  size_t before = module.Received().size();
  for (const Bad& b : bad) {
    std::string path = File(b.name);
    std::ofstream(path, std::ios::binary) << b.contents;
    menu().LoadFrom(QString::fromStdString(path));
    EXPECT_TRUE(WaitUntil([&] { return MessageText().contains(QString::fromUtf8(b.message)); }))
        << b.name << ": " << MessageText().toStdString();
    EXPECT_TRUE(MessageText().contains(QStringLiteral("Nothing was sent."))) << b.name;
    EXPECT_EQ(menu().preview(), nullptr) << b.name;
  }
  // Time for anything that was sent to arrive; nothing was, and the session runs on.
  QTest::qWait(500);
  EXPECT_EQ(module.Received().size(), before);
  EXPECT_TRUE(app.view().session().IsUp());
}

// Loads `path` and presses "Write to module" with "replace the table" ticked.
ConfigProgressDialog* StartWriting(ConfigMenu& menu, const std::string& path) {
  menu.LoadFrom(QString::fromStdString(path));
  ConfigPreviewDialog* preview = menu.preview();
  if (preview == nullptr) return nullptr;
  preview->replace_box()->setChecked(true);
  if (!preview->write_button()->isEnabled()) {
    ADD_FAILURE() << "nothing to write: " << preview->summary()->text().toStdString();
  }
  preview->write_button()->click();
  return menu.progress();
}

// Lines nxsim printed as received after the first `skip`, without the requests of the program
// that are not part of the write.
std::vector<std::string> WriteLines(NxsimProcess& module, size_t skip) {
  std::vector<std::string> lines = module.Received();
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(skip));
  std::erase_if(lines, [](const std::string& line) {
    return line == "$NX,PAR" || line == "$NX,CAT,GET" || line == "$NX,CAC,GET";
  });
  return lines;
}

TEST_F(ConfigE2E, CancelStopsTheWriteAndSaysWhatWasAndWasNotWritten) {
  NxsimProcess source("127.0.0.164", kSourceSetUp);
  ASSERT_TRUE(source.Ready());
  ASSERT_TRUE(ConnectTo("127.0.0.164"));
  ASSERT_TRUE(WaitForReadiness());
  std::string path = File("source.json");
  ASSERT_TRUE(menu().SaveTo(QString::fromStdString(path), true));
  Disconnect();
  // Back to the factory settings: now the file differs in everything it holds.
  NxsimProcess target("127.0.0.165");
  ASSERT_TRUE(target.Ready());
  ASSERT_TRUE(ConnectTo("127.0.0.165"));
  ASSERT_TRUE(WaitForReadiness());
  size_t before = target.Received().size();

  ConfigProgressDialog* progress = StartWriting(menu(), path);
  ASSERT_NE(progress, nullptr) << MessageText().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return progress->bar()->value() >= 3; }));
  progress->button()->click();  // Cancel
  EXPECT_FALSE(progress->button()->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return progress->finished(); }));
  int sent = progress->bar()->value();
  QString report = progress->report()->toPlainText();
  EXPECT_TRUE(report.startsWith(
      QStringLiteral("Cancelled: %1 of %2 lines were written.\nWritten:\n  1. $NX,INIT,1\n")
          .arg(sent)
          .arg(progress->bar()->maximum())))
      << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("\nNot written:\n  %1. ").arg(sent + 1)));
  // The module got exactly the lines the dialog lists as written.
  QTest::qWait(400);
  EXPECT_EQ(WriteLines(target, before).size(), static_cast<size_t>(sent)) << target.Transcript();
  EXPECT_TRUE(app.view().session().IsUp());
}

TEST_F(ConfigE2E, ALostConnectionShowsTheCoverAndTheLinesThatReachedTheSocket) {
  NxsimProcess source("127.0.0.166", kSourceSetUp);
  ASSERT_TRUE(source.Ready());
  ASSERT_TRUE(ConnectTo("127.0.0.166"));
  ASSERT_TRUE(WaitForReadiness());
  std::string path = File("source.json");
  ASSERT_TRUE(menu().SaveTo(QString::fromStdString(path), true));
  Disconnect();
  NxsimProcess target("127.0.0.167");
  ASSERT_TRUE(target.Ready());
  ASSERT_TRUE(ConnectTo("127.0.0.167"));
  ASSERT_TRUE(WaitForReadiness());
  size_t before = target.Received().size();

  ConfigProgressDialog* progress = StartWriting(menu(), path);
  ASSERT_NE(progress, nullptr) << MessageText().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return progress->bar()->value() >= 3; }));
  std::vector<std::string> got = WriteLines(target, before);
  target.Stop();  // the module goes away mid-write
  ASSERT_TRUE(WaitUntil([&] { return progress->finished(); }, 15000));
  int sent = progress->bar()->value();
  ASSERT_LT(sent, progress->bar()->maximum());
  EXPECT_TRUE(progress->report()->toPlainText().startsWith(
      QStringLiteral("The connection to the module was lost: %1 of %2 lines reached the module's "
                     "socket.")
          .arg(sent)
          .arg(progress->bar()->maximum())))
      << progress->report()->toPlainText().toStdString();
  // The main page is under its bad-connection cover, as with any lost connection.
  EXPECT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("FonPic")); }));
  EXPECT_LE(got.size(), static_cast<size_t>(sent));
  menu().UpdateActions();
  EXPECT_FALSE(menu().load_action()->isEnabled());
}

}  // namespace
}  // namespace tavro::testing
