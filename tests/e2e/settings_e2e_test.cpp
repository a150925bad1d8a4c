// The settings forms and module actions through the real program and nxsim: a changed form
// travels as one batch under the update cover and comes back as the module's new values; the
// clock, the terminal, the relays, reset and defaults reach the module.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <string>

#include "fixture/app_fixture.h"
#include "shell/page_store.h"
#include "shell/tavro_view.h"

namespace tavro::testing {
namespace {

const char kResetNeeded[] = "Требуется RESET модуля для того чтобы изменения вступили в силу";

class SettingsE2E : public ::testing::Test {
 protected:
  // The send log is written to the working folder: keep it in the test's own folder.
  void SetUp() override {
    previous_folder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(app.folder()));
  }
  void TearDown() override { QDir::setCurrent(previous_folder); }

  QString Value(const char* id) {
    return app.page()
        .Eval(QStringLiteral("document.getElementById('%1').value").arg(id))
        .toString();
  }
  int Period() {
    return app.page()
        .Eval(QStringLiteral("document.getElementById('SET_PER').selectedIndex"))
        .toInt();
  }
  QString Src(const char* id) {
    return app.page()
        .Eval(QStringLiteral("String(document.getElementById('%1').getAttribute('src'))").arg(id))
        .toString();
  }
  void SetValue(const char* id, const QString& text) {
    app.page().Eval(
        QStringLiteral("document.getElementById('%1').value=%2;0").arg(id, JsString(text)));
  }
  // Connects and waits until the forms hold the module's parameters.
  void Connect(NxsimProcess& module, const std::string& address) {
    ASSERT_TRUE(module.Ready()) << address;
    ASSERT_TRUE(app.ConnectTo(address)) << address << "\n" << module.Transcript();
    ASSERT_TRUE(WaitUntil(
        [&] { return Value("GPRS_ANP") == QStringLiteral("internet.example.net"); }, 15000))
        << Value("GPRS_ANP").toStdString() << "\n"
        << module.Transcript();
  }
  void ClickWhenShown(const char* id) {
    ASSERT_TRUE(WaitUntil([&] { return app.page().IsShown(id); })) << id;
    ASSERT_TRUE(app.page().Click(id)) << id;
  }
  std::string SendLog() {
    QFile file(QDir(app.folder()).filePath(QStringLiteral("NX_SEND.txt")));
    if (!file.open(QIODevice::ReadOnly)) return "<none>";
    return file.readAll().toStdString();
  }

  AppHarness app;
  QString previous_folder;
};

TEST_F(SettingsE2E, AGsmGprsChangeTravelsAsOneBatchAndComesBackAsTheModulesValues) {
  NxsimProcess module("127.0.0.181");
  ASSERT_NO_FATAL_FAILURE(Connect(module, "127.0.0.181"));
  EXPECT_EQ(Value("BAS_PHN1"), QStringLiteral("+79001234567"));
  EXPECT_EQ(Period(), 1);
  EXPECT_EQ(Src("GPRS_MODE_PIC"), "ON.jpg");

  ASSERT_TRUE(app.page().Click(QStringLiteral("LINK_SETTINGS")));
  ClickWhenShown("LINK_SETTINGS_GSM");
  // The panel settles as the module's values fill it; a click that landed before is repeated.
  auto under_edit = [&] { return app.page().Eval(QStringLiteral("SettingsUnderEdit")).toBool(); };
  for (int attempt = 0; attempt < 3 && !under_edit(); ++attempt) {
    ClickWhenShown("BUT_ChangeSettings");
    WaitUntil(under_edit, 3000);
  }
  ASSERT_TRUE(under_edit());
  SetValue("SIM_PIN", QStringLiteral("4321"));
  SetValue("BAS_PHN2", QStringLiteral("+79007654321"));
  SetValue("GPRS_ANP", QStringLiteral("apn.example.org"));
  app.page().Eval(QStringLiteral("document.getElementById('SET_PER').selectedIndex=3;0"));
  ASSERT_TRUE(app.page().Click(QStringLiteral("GPRS_MODE_PIC")));
  ASSERT_TRUE(WaitUntil([&] { return Src("GPRS_MODE_PIC") == "OFF.jpg"; }));
  // The batch's own question, then, once it is done, the reset it needs: declined here.
  app.page().confirm_answers = {true, false};
  ASSERT_TRUE(app.page().Click(QStringLiteral("BUT_ApplySettings")));

  // The click travels through the engine's input path: the cover comes once the page has it.
  EXPECT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("SET_UPDATE_DIV")); }));
  // The cover counts the lines as they go.
  EXPECT_TRUE(WaitUntil([&] {
    return app.page()
        .Text(QStringLiteral("SET_UPDATE_PROGRESS"))
        .startsWith(QStringLiteral("Строка "));
  }));
  // nxsim prints, and so reports, a received PIN starred out.
  for (const char* line : {"$NX,INIT,1", "$NX,PIN,SET,****", "$NX,PHN,2,SET,+79007654321",
                           "$NX,GPRS,SET,apn.example.org", "$NX,HTCL,PER,SET,3", "$NX,PAR"}) {
    EXPECT_TRUE(module.WaitForReceived(line)) << line << "\n" << module.Transcript();
  }
  // The cover goes when the batch is done, the page says so and offers the reset; the form
  // shows what the module now reports.
  ASSERT_TRUE(
      WaitUntil([&] { return !app.page().IsShown(QStringLiteral("SET_UPDATE_DIV")); }, 15000));
  EXPECT_EQ(app.page().Text(QStringLiteral("SET_RESULT")),
            QStringLiteral("Настройки записаны (5 из 5)."));
  ASSERT_TRUE(WaitUntil([&] { return app.page().confirms.size() == 2; }));
  EXPECT_TRUE(app.page().confirms.back().startsWith(QString::fromUtf8(kResetNeeded)));
  EXPECT_TRUE(app.page().alerts.isEmpty());
  EXPECT_TRUE(WaitUntil([&] { return Value("BAS_PHN2") == QStringLiteral("+79007654321"); }));
  EXPECT_EQ(Value("GPRS_ANP"), QStringLiteral("apn.example.org"));
  EXPECT_EQ(Value("SIM_PIN"), QStringLiteral("4321"));
  // The module reports its period and modes in its status line, which the form takes with the
  // next parameter report: the refresh link asks for one.
  app.page().Eval(QStringLiteral("OpenCloseSettings();SelectSettingsType('GSM');0"));
  ClickWhenShown("LINK_UPD_SET_GSM");
  EXPECT_TRUE(WaitUntil([&] { return Period() == 3; }, 15000)) << Period();
  // The refresh empties the form; the phones come back with their own calls, which may be a tick
  // after the period's.
  EXPECT_TRUE(WaitUntil([&] { return Value("BAS_PHN2") == QStringLiteral("+79007654321"); }))
      << Value("BAS_PHN2").toStdString();
  EXPECT_EQ(Src("GSM_MODE_PIC"), "ON.jpg");
  EXPECT_EQ(Src("GPRS_MODE_PIC"), "OFF.jpg");
  EXPECT_EQ(SendLog(),
            "$NX,INIT,1\r\n$NX,PIN,SET,****\r\n$NX,PHN,2,SET,+79007654321\r\n"
            "$NX,GPRS,SET,apn.example.org\r\n$NX,HTCL,PER,SET,3\r\n$NX,PAR\r\n");
}

TEST_F(SettingsE2E, ANetworkChangeTravelsAsOneBatchAndComesBack) {
  NxsimProcess module("127.0.0.182");
  ASSERT_NO_FATAL_FAILURE(Connect(module, "127.0.0.182"));
  EXPECT_EQ(Value("SET_MAC"), QStringLiteral("0.4.163.17.34.51"));

  app.page().Eval(QStringLiteral("OpenCloseSettings();SelectSettingsType('NET');0"));
  ClickWhenShown("BUT_IP_ChangeSettings");
  ASSERT_TRUE(
      WaitUntil([&] { return app.page().Eval(QStringLiteral("IP_SettingsUnderEdit")).toBool(); }));
  SetValue("SET_IP", QStringLiteral("192.168.0.150"));
  SetValue("SET_MAC", QStringLiteral("2.4.6.8.10.12"));
  app.page().confirm_answers = {true, false};
  ASSERT_TRUE(app.page().Click(QStringLiteral("BUT_IP_ApplySettings")));

  ASSERT_TRUE(WaitUntil([&] { return !app.page().confirms.isEmpty(); }));
  EXPECT_EQ(app.page().confirms.front(),
            QStringLiteral("Применить новые сетевые настройки модуля?\n"
                           "IP: 192.168.0.150\nMAC: 2.4.6.8.10.12\n"));
  EXPECT_TRUE(module.WaitForReceived("$NX,IP,SET,192.168.0.150")) << module.Transcript();
  EXPECT_TRUE(module.WaitForReceived("$NX,MAC,SET,2.4.6.8.10.12"));
  ASSERT_TRUE(
      WaitUntil([&] { return !app.page().IsShown(QStringLiteral("SET_UPDATE_DIV")); }, 15000));
  EXPECT_TRUE(WaitUntil([&] { return Value("SET_IP") == QStringLiteral("192.168.0.150"); }));
  EXPECT_EQ(Value("SET_MAC"), QStringLiteral("2.4.6.8.10.12"));
  EXPECT_EQ(Value("SET_GTW"), QStringLiteral("192.168.0.1"));
  // A network change needs a reset: it is offered once the batch is done.
  ASSERT_TRUE(WaitUntil([&] { return app.page().confirms.size() == 2; }));
  EXPECT_TRUE(app.page().confirms.back().startsWith(QString::fromUtf8(kResetNeeded)));
}

TEST_F(SettingsE2E, TheClockTerminalAndRelaysReachTheModuleAndItsReportsComeBack) {
  NxsimProcess module("127.0.0.183");
  ASSERT_NO_FATAL_FAILURE(Connect(module, "127.0.0.183"));

  app.page().Eval(QStringLiteral(
      "window.TestRealDate=Date;Date=function(){return new TestRealDate(2014,5,4,17,21,30);};"
      "JsUpdateRTC();Date=TestRealDate;0"));
  EXPECT_TRUE(module.WaitForReceived("$NX,CLK,14/06/04,17:21:30+00")) << module.Transcript();
  EXPECT_TRUE(WaitUntil([&] {
    return app.page().Text(QStringLiteral("SysTime")).startsWith(QStringLiteral("Июнь, 04 17:2"));
  })) << app.page().Text(QStringLiteral("SysTime")).toStdString();

  app.page().Eval(QStringLiteral("OpenCloseSettings();SelectSettingsType('SRV');0"));
  ASSERT_TRUE(WaitUntil([&] { return app.page().IsShown(QStringLiteral("NX_TEXT_TO_BE_SENT")); }));
  SetValue("NX_TEXT_TO_BE_SENT", QStringLiteral("$NX,REL,2,1"));
  ASSERT_TRUE(app.page().Click(QStringLiteral("BUT_SendNxCommand")));
  EXPECT_TRUE(module.WaitForReceived("$NX,REL,2,1")) << module.Transcript();
  EXPECT_TRUE(WaitUntil([&] { return Src("Rele_Pic2") == "Rele_Green.jpg"; }));
  EXPECT_EQ(Value("NX_TEXT_TO_BE_SENT"), QStringLiteral("$NX,REL,2,1"));

  // Relay 2 shows on: a click asks for off.
  app.page().Eval(QStringLiteral("OpenCloseSettings();0"));
  ASSERT_TRUE(app.page().Click(QStringLiteral("Rele_Pic2")));
  EXPECT_TRUE(module.WaitForReceived("$NX,REL,2,0")) << module.Transcript();
  EXPECT_TRUE(WaitUntil([&] { return Src("Rele_Pic2") == "Rele_Gray.jpg"; }));
  EXPECT_TRUE(app.page().alerts.isEmpty());
}

TEST_F(SettingsE2E, ResetAndDefaultsReachTheModuleAndLeadBackToTheConnectPage) {
  NxsimProcess module("127.0.0.184");
  ASSERT_NO_FATAL_FAILURE(Connect(module, "127.0.0.184"));
  struct Action {
    const char* control;
    const char* line;
  };
  for (const Action& action :
       {Action{"LINK_RESET", "$NX,RST"}, Action{"PIC_DEFAULT", "$NX,DEFAULT"}}) {
    SCOPED_TRACE(action.control);
    app.page().Eval(QStringLiteral("OpenCloseSettings();SelectSettingsType('SRV');0"));
    ClickWhenShown(action.control);
    ASSERT_TRUE(module.WaitForReceived(action.line)) << module.Transcript();
    ASSERT_TRUE(
        WaitUntil([&] { return app.view().page()->url() == PageStore::PageUrl(kConnectPage); }));
    if (std::string(action.line) == "$NX,RST") {
      ASSERT_NO_FATAL_FAILURE(Connect(module, "127.0.0.184"));
    }
  }
  EXPECT_EQ(app.page().confirms.size(), 2);
}

}  // namespace
}  // namespace tavro::testing
