// The settings panel of the main page in the real engine: the GSM/GPRS and network forms with
// their checks, batches and edit mode, the switch pictures, the services panel with the clock
// and the command terminal, and the relay clicks. Page commands are only recorded here.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <string>
#include <utility>
#include <vector>

#include "fixture/page_fixture.h"

namespace tavro::testing {
namespace {

// In the table of GSM cases this text marks a row whose change needs a reset. It is not expected
// as an alert there: the loop takes it out of the list and checks the flag reset_offer_pending
// instead.
const char kResetNeeded[] = "Требуется RESET модуля для того чтобы изменения вступили в силу";
// The first line of the confirmation. The changed settings follow it, one to a line, and each test
// row supplies those lines.
const char kGsmQuestion[] = "Применить новые настройки модуля?\n";
const char kNetQuestion[] = "Применить новые сетевые настройки модуля?\n";
const char kPinAlert[] = "SIM PIN указан некорректно.\nPIN должен состоять из 4 цифр.";
const char kAnpAlert[] = "GPRS APN указан некорректно.\nДлина от 4 до 30 символов.";
const char kHostAlert[] = "HTCL хост указан некорректно.\nДлина от 4 до 30 символов.";
// The length is a separate test with its own alert, so this text is expected for names of a
// permitted length that hold a wrong character.
const char kAnpNameAlert[] =
    "GPRS APN указан некорректно.\n"
    "Допустимы только латинские буквы, цифры и знаки, без пробелов и запятых.";
const char kHostNameAlert[] =
    "HTCL хост указан некорректно.\n"
    "Допустимы только латинские буквы, цифры и знаки, без пробелов и запятых.";
const char kTerminalAlert[] = "Похоже, команда записана некорректно.\nОтправка невозможна";

// Payloads that would run script if a form ever put a module text into the page as markup.
const std::vector<std::string> kHostileTexts = {
    "<img src=x onerror=alert(1)>",
    "\"><script>alert(2)</script>",
    "<svg/onload=alert(3)>",
    "&lt;b&gt;&amp;",
};

using Fields = std::vector<std::pair<const char*, std::string>>;

QString Q(const std::string& utf8) {
  return QString::fromUtf8(utf8.c_str());
}

QStringList QList(const std::vector<std::string>& utf8) {
  QStringList list;
  for (const auto& text : utf8) list << Q(text);
  return list;
}

// Works like a user at the settings forms: push the module's values, enter edit mode, change
// entries, apply or cancel, then compare dialogs, sent commands and the state of the form. Unlike
// a plain page load, the list of commands starts out empty here, so WaitForCommands(1) waits for
// the first command a test causes.
class SettingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.LoadPage(3001));
    // The page's own load commands.
    ASSERT_TRUE(harness.WaitForCommands(2));
    // Without this the page's two load commands would turn up in the first result of CommandsOf
    // and in every comparison of the whole list.
    harness.commands.clear();
  }

  // The module's settings as the refresh timer pushes them after a parameter report.
  void PushModuleSettings() {
    // This call and the next agree on GSM on and GPRS off. The status call supplies the flags that
    // cancelling goes back to; the other one sets the switch pictures and the period, here the
    // first entry of the list. The forms judge what has changed against all these values, and a
    // form in edit mode does not take them over.
    ASSERT_TRUE(harness.Call("OLE_UpdateGG_Status", {"1", "0", "2", "0"}));
    ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET2", {"1", "0", "0"}));
    // The last argument is the module's password. No field takes it, which the last test of the
    // file checks by looking for "secret" all over the page.
    ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET",
                             {"1234", "internet.mts.ru", "htcl.example.net", "secret"}));
    ASSERT_TRUE(harness.Call("OLE_UpdatePHN_SET", {"+79001234567", "89001112233", "112"}));
    ASSERT_TRUE(harness.Call(
        "OLE_UpdateNET", {"192.168.0.101", "0.4.163.17.34.51", "255.255.255.0", "192.168.0.1"}));
  }

  QString Js(const QString& script) { return harness.Eval(script).toString(); }
  QString Value(const char* id) {
    return Js(QStringLiteral("document.getElementById('%1').value").arg(id));
  }
  void SetValue(const char* id, const std::string& utf8) {
    harness.Eval(
        QStringLiteral("document.getElementById('%1').value=%2;0").arg(id, JsString(Q(utf8))));
  }
  // String() turns a missing attribute into the text "null", so that a switch without a picture
  // can be compared like any other name.
  QString Src(const char* id) {
    return Js(QStringLiteral("String(document.getElementById('%1').getAttribute('src'))").arg(id));
  }
  // Evaluates a global of the page by its name.
  bool Flag(const char* name) { return harness.Eval(name).toBool(); }

  // Runs a user action and returns the page commands sent since the last clear. A marker command
  // from a later script turn shows that everything the action sent has arrived.
  std::vector<std::string> CommandsOf(const QString& script) {
    // Commands recorded before the call and not yet cleared are part of the result, so clear the
    // list first where that matters. With an empty script the function just collects what earlier
    // actions have sent.
    harness.Eval(script + QStringLiteral(";0"));
    // The marker is sent after the action's commands by the page's own sending function. Once it
    // is the last entry, an empty result really means that nothing was sent, without waiting for a
    // timeout.
    harness.Eval(QStringLiteral("SendPageCommand('MARK');0"));
    EXPECT_TRUE(
        WaitUntil([&] { return !harness.commands.empty() && harness.commands.back() == "MARK"; }));
    std::vector<std::string> sent = harness.commands;
    // Takes the marker off again. The check for an empty list covers a wait that timed out with
    // nothing recorded, as pop_back on an empty vector is undefined.
    if (!sent.empty()) sent.pop_back();
    // The next call starts from an empty list and does not return these commands a second time.
    harness.commands.clear();
    return sent;
  }

  // Answers are cleared along with the dialogs: a case that raises no question leaves its prepared
  // answer unused, and it must not be there for the next case.
  void ClearDialogs() {
    harness.alerts.clear();
    harness.confirms.clear();
    harness.confirm_answers.clear();
  }

  PageHarness harness;
};

// Choosing a sub-panel hides the one shown before, and choosing the open one closes it: the second
// click on the network link leaves none on show while the main panel stays. Closing the main panel
// also closes the sub-panel, so reopening it starts with the menu alone.
TEST_F(SettingsPage, TheMenuShowsOneSubPanelAtATimeAndClosingKeepsEditMode) {
  ASSERT_TRUE(harness.Click("LINK_SETTINGS"));
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("SETTINGS_MAIN"); }));

  struct Step {
    const char* link;
    const char* shown;  // the one sub-panel shown afterwards, or nullptr
  };
  const Step steps[] = {
      {"LINK_SETTINGS_GSM", "SETTINGS_GSM"}, {"LINK_SETTINGS_NET", "SETTINGS_NET"},
      {"LINK_SETTINGS_NET", nullptr},        {"LINK_SETTINGS_SRV", "SETTINGS_SRV"},
      {"LINK_SETTINGS_GSM", "SETTINGS_GSM"},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(harness.Click(step.link));
    ASSERT_TRUE(WaitUntil([&] { return !step.shown || harness.IsShown(step.shown); })) << step.link;
    EXPECT_TRUE(harness.IsShown("SETTINGS_MAIN")) << step.link;
    for (const char* panel : {"SETTINGS_GSM", "SETTINGS_NET", "SETTINGS_SRV"}) {
      // For a step without a panel the expected value is false for all three, so the same
      // comparison covers both kinds of step.
      EXPECT_EQ(harness.IsShown(panel), step.shown && std::string(step.shown) == panel)
          << step.link << " " << panel;
    }
  }

  // Closing the panel hides everything but leaves the form in edit mode (one opened on values
  // read from the module: before them the form cannot be changed).
  PushModuleSettings();
  ASSERT_TRUE(harness.Click("BUT_ChangeSettings"));
  ASSERT_TRUE(WaitUntil([&] { return Flag("SettingsUnderEdit"); }));
  ASSERT_TRUE(harness.Click("LINK_SETTINGS"));
  ASSERT_TRUE(WaitUntil([&] { return !harness.IsShown("SETTINGS_MAIN"); }));
  for (const char* panel : {"SETTINGS_GSM", "SETTINGS_NET", "SETTINGS_SRV"}) {
    EXPECT_FALSE(harness.IsShown(panel)) << panel;
  }
  // Edit mode is a state of the page and not of the visible panel, so it outlives closing and
  // opening.
  EXPECT_TRUE(Flag("SettingsUnderEdit"));
  ASSERT_TRUE(harness.Click("LINK_SETTINGS"));
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("SETTINGS_MAIN"); }));
  EXPECT_FALSE(harness.IsShown("SETTINGS_GSM"));
  // Moving through the menu and entering edit mode send nothing to the module.
  EXPECT_TRUE(harness.commands.empty());
}

TEST_F(SettingsPage, FormsStartInViewingStateWithTheirInitialValues) {
  // Opens all panels at once with DisplayDIV, which the menu would not allow, so that the buttons
  // and pictures of every form can be checked in one go.
  harness.Eval(
      "DisplayDIV('SETTINGS_GSM',1);DisplayDIV('SETTINGS_NET',1);"
      "DisplayDIV('SETTINGS_SRV',1);DisplayDIV('SETTINGS_MAIN',1);0");
  EXPECT_EQ(Src("GSM_MODE_PIC"), "ON.jpg");
  EXPECT_EQ(Src("GPRS_MODE_PIC"), "OFF.jpg");
  // The initial name is tested for its shape alone, lower-case parts joined by at least one dot,
  // so another default of that shape passes too.
  EXPECT_TRUE(Value("GPRS_ANP").contains(QRegularExpression("^[a-z0-9-]+(\\.[a-z0-9-]+)+$")))
      << Value("GPRS_ANP").toStdString();
  EXPECT_EQ(Js("document.getElementById('SIM_PIN').type"), "password");
  // The position in this list is what the form sends: choosing "30 min" at index 3 makes the entry
  // "PER,3". A changed order would change the meaning of the command.
  EXPECT_EQ(Js("Array.from(document.getElementById('SET_PER').options)"
               ".map(function(o){return o.index+'='+o.text;}).join()"),
            "0=OFF,1=5 min,2=10 min,3=30 min,4=60 min");
  EXPECT_EQ(harness.Eval("document.getElementById('SET_PER').selectedIndex").toInt(), 0);
  for (const char* id : {"SIM_PIN", "BAS_PHN1", "BAS_PHN2", "BAS_PHN3", "HTCL_HOST", "SET_IP",
                         "SET_MAC", "SET_MSK", "SET_GTW", "NX_TEXT_TO_BE_SENT"}) {
    EXPECT_EQ(Value(id), QString()) << id;
  }
  for (const char* id : {"SIM_PIN", "BAS_PHN1", "BAS_PHN2", "BAS_PHN3", "GPRS_ANP", "HTCL_HOST",
                         "SET_PER", "SET_IP", "SET_MAC", "SET_MSK", "SET_GTW"}) {
    EXPECT_TRUE(
        harness.Eval(QStringLiteral("document.getElementById('%1').disabled").arg(id)).toBool())
        << id;
  }
  for (const char* id :
       {"BUT_ChangeSettings", "TD_UPD_SET_GSM", "BUT_IP_ChangeSettings", "TD_UPD_SET_NET"}) {
    EXPECT_TRUE(harness.IsShown(id)) << id;
  }
  for (const char* id : {"BUT_ApplySettings", "BUT_CancelChangeSettings", "BUT_IP_ApplySettings",
                         "BUT_IP_CancelChangeSettings"}) {
    EXPECT_FALSE(harness.IsShown(id)) << id;
  }
  // The order of the ids is pinned as well as their number, and the check below expects one save
  // slot for each of the 13.
  EXPECT_EQ(Js("CTRL_IDS.join()"),
            "GSM_MODE,GPRS_MODE,SET_IP,SET_MAC,SET_MSK,SET_GTW,SIM_PIN,"
            "BAS_PHN1,BAS_PHN2,BAS_PHN3,GPRS_ANP,HTCL_HOST,SET_PER");
  // An array of the right length filled with empty texts shows that no entry has been saved before
  // the first edit.
  EXPECT_EQ(
      harness.Eval("SET_SAVE.length===13&&SET_SAVE.every(function(v){return v==='';})").toBool(),
      true);
  // Every picture of the panels is in the store.
  ASSERT_TRUE(WaitUntil([&] {
    return harness.Eval("Array.from(document.images).every(function(i){return i.complete;})")
        .toBool();
  }));
  // A picture that could not be loaded has a natural width of 0. Joining the names makes a failure
  // say which ones are missing.
  EXPECT_EQ(Js("Array.from(document.querySelectorAll('.set_panel img'))"
               ".filter(function(i){return !i.naturalWidth;})"
               ".map(function(i){return i.getAttribute('src');}).join()"),
            QString());
}

// Numbers and texts are both accepted as long as they mean 0 or 1. For any other state the picture
// loses its src, and reading the switch back gives -1.
TEST_F(SettingsPage, SwitchPicturesShowOnlyZeroOrOneAndSayWhenTheyCannot) {
  struct Case {
    const char* state;  // a script value
    const char* src;
    bool afs;
    int read;
  };
  const Case cases[] = {
      {"0", "OFF.jpg", false, 0},  {"'0'", "OFF.jpg", false, 0}, {"1", "ON.jpg", false, 1},
      {"'1'", "ON.jpg", false, 1}, {"'2'", "null", true, -1},    {"''", "null", true, -1},
      {"'on'", "null", true, -1},
  };
  for (const auto& c : cases) {
    ClearDialogs();
    harness.Eval(QStringLiteral("SetGG_Picture('GPRS_MODE_PIC',%1);0").arg(c.state));
    EXPECT_EQ(Src("GPRS_MODE_PIC"), c.src) << c.state;
    EXPECT_EQ(harness.Eval("GetGG_Picture('GPRS_MODE_PIC')").toInt(), c.read) << c.state;
    // The order tells the two functions apart: setting a bad state raises "afs", and reading the
    // missing picture afterwards raises "e2".
    QStringList expected;
    if (c.afs)
      expected << "afs"
               << "e2";
    EXPECT_EQ(harness.alerts, expected) << c.state;
  }

  // A period outside the list leaves the selection; a bad switch state from the host shows "afs".
  ClearDialogs();
  // Selects index 3 first, so that the periods 5 and -1, on either side of the list's 0 to 4, have
  // a selection they could wrongly change.
  ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET2", {"1", "1", "3"}));
  ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET2", {"7", "0", "5"}));
  // One alert for the bad GSM state "7". There is no "e2", since nothing has read the switch, and
  // the period outside the list raises no alert at all.
  EXPECT_EQ(harness.alerts, QStringList{"afs"});
  EXPECT_EQ(Src("GSM_MODE_PIC"), "null");
  EXPECT_EQ(Src("GPRS_MODE_PIC"), "OFF.jpg");
  EXPECT_EQ(harness.Eval("document.getElementById('SET_PER').selectedIndex").toInt(), 3);
  ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET2", {"1", "0", "-1"}));
  EXPECT_EQ(harness.Eval("document.getElementById('SET_PER').selectedIndex").toInt(), 3);
}

// GSM going off switches GPRS off with it, but GSM coming back on does not bring GPRS back. GPRS
// can still be turned on in the form while GSM is off. The cursor shape tells the user whether the
// switches react.
TEST_F(SettingsPage, SwitchesFlipOnlyInEditModeAndGsmOffTakesGprsAlong) {
  PushModuleSettings();
  harness.Eval("OpenCloseSettings();SelectSettingsType('GSM');0");
  EXPECT_EQ(Js("document.getElementById('ID_ChangeGSM_ONOFF').style.cursor"), "default");
  ASSERT_TRUE(harness.Click("GSM_MODE_PIC"));
  ASSERT_TRUE(harness.Click("GPRS_MODE_PIC"));
  // The wait is meant to run out: the pictures still show the reported state after both clicks.
  EXPECT_FALSE(WaitUntil([&] { return Src("GSM_MODE_PIC") != "ON.jpg"; }, 300));
  EXPECT_EQ(Src("GPRS_MODE_PIC"), "OFF.jpg");

  ASSERT_TRUE(harness.Click("BUT_ChangeSettings"));
  ASSERT_TRUE(WaitUntil([&] { return Flag("SettingsUnderEdit"); }));
  for (const char* link : {"ID_ChangeGSM_ONOFF", "ID_ChangeGPRS_ONOFF"}) {
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('%1').style.cursor").arg(link)),
              "pointer");
  }

  // Each row holds the state after its click and builds on the row before, starting from GSM on
  // and GPRS off as pushed. The first two rows give ON/ON and then OFF/OFF from a single click on
  // GSM.
  struct Step {
    const char* click;
    const char* gsm;
    const char* gprs;
  };
  const Step steps[] = {
      {"GPRS_MODE_PIC", "ON.jpg", "ON.jpg"},  {"GSM_MODE_PIC", "OFF.jpg", "OFF.jpg"},
      {"GSM_MODE_PIC", "ON.jpg", "OFF.jpg"},  {"GSM_MODE_PIC", "OFF.jpg", "OFF.jpg"},
      {"GPRS_MODE_PIC", "OFF.jpg", "ON.jpg"}, {"GPRS_MODE_PIC", "OFF.jpg", "OFF.jpg"},
  };
  for (const auto& step : steps) {
    // Every step changes at least one of the pictures, so waiting for a difference from this pair
    // shows that the click has taken effect before both are compared.
    QString gsm_before = Src("GSM_MODE_PIC"), gprs_before = Src("GPRS_MODE_PIC");
    ASSERT_TRUE(harness.Click(step.click));
    ASSERT_TRUE(WaitUntil(
        [&] { return Src("GSM_MODE_PIC") != gsm_before || Src("GPRS_MODE_PIC") != gprs_before; }));
    EXPECT_EQ(Src("GSM_MODE_PIC"), step.gsm) << step.click;
    EXPECT_EQ(Src("GPRS_MODE_PIC"), step.gprs) << step.click;
  }
  EXPECT_TRUE(harness.alerts.isEmpty());
}

// One run of the form: the edits made to the pushed settings, the user's answer, and what must
// come of it. There are four outcomes: nothing changed, a check failed, the confirmation was
// refused, or a batch was sent. A failed check is the outcome that keeps the form open.
struct GsmCase {
  const char* name;
  Fields fields;
  // The order matters. From GSM on and GPRS off, "PG" ends with both off because GSM takes GPRS
  // along, while "GP" ends with GSM off and GPRS on.
  const char* switches;  // 'G' flips the GSM switch, 'P' the GPRS switch, in order
  int period;            // a new selection, or -1
  bool answer;           // the answer to the confirmation
  const char* question;  // the lines after the first, or nullptr for no confirmation
  const char* command;   // or nullptr
  std::vector<std::string> alerts;
  bool still_editing;
  // The default lets the rows leave this out; just the "GPRS off" row needs a module that reports
  // GPRS as enabled.
  const char* gprs_reported = "0";  // the GPRS enable flag the module reported
};

// The batch starts with "SET1;" and holds one entry per changed setting in a fixed order: INIT,
// PIN, PHN1 to PHN3, ANP, HOST, PER. INIT is 0 with GSM off, 1 with GSM alone and 2 with both on.
// An emptied phone is sent as "Z". The question shows the PIN as "****", while the command carries
// its digits. INIT, PIN and ANP entries call for a reset; phones, host and period do not.
TEST_F(SettingsPage, ApplyingTheGsmFormChecksInOrderAndSendsOnlyTheChanges) {
  // The longest permitted name and the first one that is too long, as names may have 4 to 30
  // characters.
  const std::string thirty(30, 'a'), thirty_one(31, 'a');
  // The same pair of limits for phone numbers, which may have up to 20 characters.
  const std::string twenty_digits(20, '7'), twenty_one_digits(21, '7');
  const GsmCase cases[] = {
      {"nothing changed", {}, "", -1, true, nullptr, nullptr, {}, false},
      {"period 30 min", {}, "", 3, true, "HTCL Period: 30 min\n", "SET1;PER,3;", {}, false},
      {"phone 2 emptied", {{"BAS_PHN2", ""}}, "", -1, true, "PHN2: \n", "SET1;PHN2,Z;", {}, false},
      {"GPRS on", {}, "P", -1, true, "GPRS: ON\n", "SET1;INIT,2;", {kResetNeeded}, false},
      {"GSM off", {}, "G", -1, true, "GSM: OFF\n", "SET1;INIT,0;", {kResetNeeded}, false},
      {"GPRS on then GSM off takes GPRS along",
       {},
       "PG",
       -1,
       true,
       "GSM: OFF\n",
       "SET1;INIT,0;",
       {kResetNeeded},
       false},
      {"GSM off and on again", {}, "PGG", -1, true, nullptr, nullptr, {}, false},
      {"GPRS off", {}, "P", -1, true, "GPRS: OFF\n", "SET1;INIT,1;", {kResetNeeded}, false, "1"},
      {"GPRS on without GSM",
       {},
       "GP",
       -1,
       true,
       "GSM: OFF\nGPRS: ON\n",
       "SET1;INIT,0;",
       {"e2", kResetNeeded},
       false},
      {"PIN of four digits",
       {{"SIM_PIN", "4321"}},
       "",
       -1,
       true,
       "SIM PIN: ****\n",
       "SET1;PIN,4321;",
       {kResetNeeded},
       false},
      {"PIN with a letter",
       {{"SIM_PIN", "12a4"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {kPinAlert},
       true},
      {"PIN of three digits",
       {{"SIM_PIN", "123"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {kPinAlert},
       true},
      {"PIN of five digits",
       {{"SIM_PIN", "12345"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {kPinAlert},
       true},
      {"plus and eleven digits",
       {{"BAS_PHN1", "+12345678901"}},
       "",
       -1,
       true,
       "PHN1: +12345678901\n",
       "SET1;PHN1,+12345678901;",
       {},
       false},
      {"lone plus", {{"BAS_PHN1", "+"}}, "", -1, true, "PHN1: +\n", "SET1;PHN1,+;", {}, false},
      {"plus inside",
       {{"BAS_PHN1", "12+3"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {"Телефон #1 указан некорректно.\n"},
       true},
      {"a blank in a number",
       {{"BAS_PHN2", "8 900"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {"Телефон #2 указан некорректно.\n"},
       true},
      {"twenty digits",
       {{"BAS_PHN3", twenty_digits}},
       "",
       -1,
       true,
       "PHN3: 77777777777777777777\n",
       "SET1;PHN3,77777777777777777777;",
       {},
       false},
      {"twenty-one digits",
       {{"BAS_PHN3", twenty_one_digits}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {"Телефон #3 указан некорректно.\n"},
       true},
      {"ANP of 3", {{"GPRS_ANP", "abc"}}, "", -1, true, nullptr, nullptr, {kAnpAlert}, true},
      {"ANP of 4",
       {{"GPRS_ANP", "abcd"}},
       "",
       -1,
       true,
       "GPRS APN: abcd\n",
       "SET1;ANP,abcd;",
       {kResetNeeded},
       false},
      {"ANP of 30",
       {{"GPRS_ANP", thirty}},
       "",
       -1,
       true,
       "GPRS APN: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
       "SET1;ANP,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;",
       {kResetNeeded},
       false},
      {"ANP of 31", {{"GPRS_ANP", thirty_one}}, "", -1, true, nullptr, nullptr, {kAnpAlert}, true},
      {"ANP holding an entry separator",
       {{"GPRS_ANP", "apn;PAS,0000"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {"GPRS APN указан некорректно.\nСимвол \";\" недопустим."},
       true},
      {"ANP with escapes travels as typed",
       {{"GPRS_ANP", "a%3Bb%0D%0A%2C#?"}},
       "",
       -1,
       true,
       "GPRS APN: a%3Bb%0D%0A%2C#?\n",
       "SET1;ANP,a%3Bb%0D%0A%2C#?;",
       {kResetNeeded},
       false},
      // What the module keeps in a name: visible ASCII without ",".
      {"ANP holding a comma",
       {{"GPRS_ANP", "apn,kvartal"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {kAnpNameAlert},
       true},
      {"ANP in Cyrillic",
       {{"GPRS_ANP", "интернет"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {kAnpNameAlert},
       true},
      {"host holding a blank",
       {{"HTCL_HOST", "htcl example.ru"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {kHostNameAlert},
       true},
      {"host holding a tab",
       {{"HTCL_HOST", "htcl\texample.ru"}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {kHostNameAlert},
       true},
      {"host of 3", {{"HTCL_HOST", "h.n"}}, "", -1, true, nullptr, nullptr, {kHostAlert}, true},
      {"host of 30 needs no reset",
       {{"HTCL_HOST", thirty}},
       "",
       -1,
       true,
       "HTCL HOST: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
       "SET1;HOST,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;",
       {},
       false},
      {"host of 31",
       {{"HTCL_HOST", thirty_one}},
       "",
       -1,
       true,
       nullptr,
       nullptr,
       {kHostAlert},
       true},
      {"the first failing test ends it all",
       {{"SIM_PIN", "4321"}, {"BAS_PHN2", "x"}, {"GPRS_ANP", "ab"}},
       "P",
       2,
       true,
       nullptr,
       nullptr,
       {"Телефон #2 указан некорректно.\n"},
       true},
      {"everything, in order",
       {{"SIM_PIN", "4321"},
        {"BAS_PHN1", "111"},
        {"BAS_PHN2", ""},
        {"BAS_PHN3", "+333"},
        {"GPRS_ANP", "apn.example.org"},
        {"HTCL_HOST", "host.example.org"}},
       "P",
       4,
       true,
       "GPRS: ON\nSIM PIN: ****\nPHN1: 111\nPHN2: \nPHN3: +333\nGPRS APN: apn.example.org\n"
       "HTCL HOST: host.example.org\nHTCL Period: 60 min\n",
       "SET1;INIT,2;PIN,4321;PHN1,111;PHN2,Z;PHN3,+333;ANP,apn.example.org;"
       "HOST,host.example.org;PER,4;",
       {kResetNeeded},
       false},
      {"cancelled confirmation",
       {{"SIM_PIN", "4321"}},
       "P",
       1,
       false,
       "GPRS: ON\nSIM PIN: ****\nHTCL Period: 5 min\n",
       nullptr,
       {},
       false},
  };
  PushModuleSettings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row with a failed check leaves the form in edit mode, where the values pushed next would
    // be ignored, and a row that sent a batch leaves the cover up. Both are undone before the new
    // row starts.
    harness.Eval("CancelChangeSettingsButton();DisplayUpdateDIV('0');0");
    PushModuleSettings();
    // The reported GPRS flag goes into both calls: the first keeps it as the module's state, the
    // second puts it into the picture. If the two disagreed, the row would begin with a change
    // nobody had made.
    ASSERT_TRUE(harness.Call("OLE_UpdateGG_Status", {"1", c.gprs_reported, "2", "0"}));
    ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET2", {"1", c.gprs_reported, "0"}));
    // Cleared after the pushes, so that just the dialogs of this row's own edits and of applying
    // them are compared.
    ClearDialogs();
    // Edit mode has to begin after the pushes, since the form refuses them from here on and
    // compares the entries with what it held at this point.
    harness.Eval("ChangeSettingsButton();0");
    for (const auto& field : c.fields) SetValue(field.first, field.second);
    for (const char* flip = c.switches; *flip; ++flip) {
      // The switch functions are called directly, as the panel is not opened in this test and
      // there is no visible picture to click.
      harness.Eval(*flip == 'G' ? "ChangeGSM_ONOFF();0" : "ChangeGPRS_ONOFF();0");
    }
    if (c.period >= 0) {
      harness.Eval(
          QStringLiteral("document.getElementById('SET_PER').selectedIndex=%1;0").arg(c.period));
    }
    // An answer is prepared for every row, even where no question is expected; ClearDialogs
    // removes an unused one before the next row.
    harness.confirm_answers.push_back(c.answer);

    std::vector<std::string> sent = CommandsOf("ApplySettingsButton()");

    EXPECT_EQ(harness.confirms,
              c.question ? QStringList{Q(std::string(kGsmQuestion) + c.question)} : QStringList{});
    EXPECT_EQ(sent, c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{});
    // The reset a change needs is offered once the batch is done, not noted at once.
    QStringList alerts = QList(c.alerts);
    // removeAll does two jobs: it strips the marker from the expected alerts, and its count tells
    // whether it was there. The row "GPRS on without GSM" is left with "e2" and a pending reset.
    const bool reset_needed = alerts.removeAll(Q(kResetNeeded)) > 0;
    EXPECT_EQ(harness.alerts, alerts);
    EXPECT_EQ(Flag("reset_offer_pending"), reset_needed);
    // The flag is lowered by hand, because no batch report follows here, and the next row must
    // start without a pending offer.
    harness.Eval("reset_offer_pending=false;0");
    EXPECT_EQ(Flag("SettingsUnderEdit"), c.still_editing);
    // The cover belongs to a batch on its way, so it must be up exactly when a command was sent.
    EXPECT_EQ(harness.IsShown("SET_UPDATE_DIV"), c.command != nullptr);
    if (c.still_editing) {
      // The user's entries stay for correcting.
      for (const auto& field : c.fields) EXPECT_EQ(Value(field.first), Q(field.second));
      EXPECT_TRUE(harness.IsShown("BUT_ApplySettings"));
    }
  }
}

// Plays the host's side of a batch: progress, the cover taken down, then the final count. The
// reset question comes with that final report and not earlier.
TEST_F(SettingsPage, ABatchShowsItsCountThenSaysDoneAndOffersTheResetItNeeds) {
  // Sets up by hand what a sent batch with a reset-worthy change leaves behind: the cover shown
  // and the offer pending.
  harness.Eval("DisplayUpdateDIV('1');reset_offer_pending=true;0");
  ASSERT_TRUE(harness.Call("OLE_BatchProgress", {"2", "5"}));
  EXPECT_EQ(harness.Text("SET_UPDATE_PROGRESS"), QStringLiteral("Строка 2 из 5"));
  ClearDialogs();
  harness.confirm_answers = {true};
  ASSERT_TRUE(harness.Call("DisplayUpdateDIV", {"0"}));
  ASSERT_TRUE(harness.Call("OLE_BatchDone", {"5", "5"}));
  EXPECT_EQ(harness.Text("SET_RESULT"), QStringLiteral("Настройки записаны (5 из 5)."));
  ASSERT_EQ(harness.confirms.size(), 1);
  // The question goes on after this sentence, so just its beginning is compared.
  EXPECT_TRUE(harness.confirms.front().startsWith(Q(kResetNeeded)));
  ASSERT_TRUE(harness.WaitForCommands(1));
  EXPECT_EQ(harness.commands.back(), "RST,");
  // A batch that needs no reset offers none; one cut short says how far it got.
  ClearDialogs();
  // The pending flag is not raised again, so this report must ask nothing, although the flag was
  // set for the batch before.
  ASSERT_TRUE(harness.Call("OLE_BatchDone", {"3", "5"}));
  EXPECT_EQ(harness.Text("SET_RESULT"), QStringLiteral("Записано только 3 из 5 строк настроек."));
  EXPECT_TRUE(harness.confirms.isEmpty());
  // ClearDialogs leaves the commands alone, so the one counted here is still the reset from the
  // first batch.
  EXPECT_EQ(harness.commands.size(), 1u);
}

// Follows one batch from the click on the edit button to the module's new values. The three edits,
// made in a different order, come out as INIT, PHN1 and PER.
TEST_F(SettingsPage, AConfirmedGsmBatchClosesThePanelUnderTheCoverAndAwaitsFreshValues) {
  PushModuleSettings();
  harness.Eval("OpenCloseSettings();SelectSettingsType('GSM');0");
  ASSERT_TRUE(harness.Click("BUT_ChangeSettings"));
  // The apply button appears with edit mode; the entries are changed after that, so they are
  // compared with the pushed values.
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("BUT_ApplySettings"); }));
  SetValue("BAS_PHN1", "+70000000000");
  harness.Eval("document.getElementById('SET_PER').selectedIndex=2;0");
  ASSERT_TRUE(harness.Click("GPRS_MODE_PIC"));
  ASSERT_TRUE(WaitUntil([&] { return Src("GPRS_MODE_PIC") == "ON.jpg"; }));
  ASSERT_TRUE(harness.Click("BUT_ApplySettings"));

  ASSERT_TRUE(harness.WaitForCommands(1));
  EXPECT_EQ(harness.commands, std::vector<std::string>{"SET1;INIT,2;PHN1,+70000000000;PER,2;"});
  EXPECT_TRUE(harness.alerts.isEmpty());
  // Raised by the INIT entry; the phone and the period alone would not need a reset.
  EXPECT_TRUE(Flag("reset_offer_pending"));
  EXPECT_TRUE(harness.IsShown("SET_UPDATE_DIV"));
  for (const char* panel : {"SETTINGS_MAIN", "SETTINGS_GSM", "SETTINGS_NET", "SETTINGS_SRV"}) {
    EXPECT_FALSE(harness.IsShown(panel)) << panel;
  }
  // The sent form is emptied instead of keeping the entries: until the module reports them,
  // nothing shows that it has taken them over.
  for (const char* id : {"SIM_PIN", "BAS_PHN1", "BAS_PHN2", "BAS_PHN3", "GPRS_ANP", "HTCL_HOST"}) {
    EXPECT_EQ(Value(id), QString()) << id;
  }
  EXPECT_EQ(harness.Eval("document.getElementById('SET_PER').selectedIndex").toInt(), 0);
  // The switches show what the module last reported until it reports the new state.
  EXPECT_EQ(Src("GSM_MODE_PIC"), "ON.jpg");
  EXPECT_EQ(Src("GPRS_MODE_PIC"), "OFF.jpg");
  EXPECT_FALSE(Flag("SettingsUnderEdit"));
  EXPECT_TRUE(harness.Eval("document.getElementById('BAS_PHN1').disabled").toBool());
  // The network form keeps its values.
  EXPECT_EQ(Value("SET_IP"), "192.168.0.101");

  // The host's next pushes fill the form again.
  ASSERT_TRUE(harness.Call("OLE_UpdatePHN_SET", {"+70000000000", "89001112233", "112"}));
  EXPECT_EQ(Value("BAS_PHN1"), "+70000000000");
}

// Cancelling draws on two sources. The text fields and the period go back to what they held when
// editing began, while the switches take the state the module reported last, even if that report
// came during the edit.
TEST_F(SettingsPage, CancellingRestoresTheSavedEntriesAndTheReportedSwitches) {
  PushModuleSettings();
  // Both forms are put into edit mode together, as each has its own flag and its own cancel
  // button.
  harness.Eval("ChangeSettingsButton();ChangeIP_SettingsButton();0");
  SetValue("SIM_PIN", "0000");
  SetValue("BAS_PHN3", "999");
  SetValue("HTCL_HOST", "changed.example");
  SetValue("SET_MSK", "255.0.0.0");
  harness.Eval("document.getElementById('SET_PER').selectedIndex=4;ChangeGPRS_ONOFF();0");
  // The module reports GSM blocked meanwhile: the switches follow the report, not the edit.
  ASSERT_TRUE(harness.Call("OLE_UpdateGG_Status", {"0", "0", "0", "0"}));

  // Cancelling both forms sends nothing, and the checks at the end show that it asks nothing
  // either.
  EXPECT_TRUE(CommandsOf("CancelChangeSettingsButton();CancelChangeIP_SettingsButton()").empty());
  EXPECT_EQ(Value("SIM_PIN"), "1234");
  EXPECT_EQ(Value("BAS_PHN3"), "112");
  EXPECT_EQ(Value("HTCL_HOST"), "htcl.example.net");
  EXPECT_EQ(Value("SET_MSK"), "255.255.255.0");
  EXPECT_EQ(harness.Eval("document.getElementById('SET_PER').selectedIndex").toInt(), 0);
  // OFF although editing began with ON: the report received in between said that GSM is disabled.
  EXPECT_EQ(Src("GSM_MODE_PIC"), "OFF.jpg");
  EXPECT_EQ(Src("GPRS_MODE_PIC"), "OFF.jpg");
  EXPECT_FALSE(Flag("SettingsUnderEdit"));
  EXPECT_FALSE(Flag("IP_SettingsUnderEdit"));
  for (const char* id :
       {"BUT_ChangeSettings", "TD_UPD_SET_GSM", "BUT_IP_ChangeSettings", "TD_UPD_SET_NET"}) {
    EXPECT_TRUE(harness.IsShown(id)) << id;
  }
  EXPECT_EQ(Js("document.getElementById('ID_ChangeGPRS_ONOFF').style.cursor"), "default");
  EXPECT_TRUE(harness.Eval("document.getElementById('SET_MSK').disabled").toBool());
  EXPECT_TRUE(harness.alerts.isEmpty());
  EXPECT_TRUE(harness.confirms.isEmpty());
}

// One run of the network form. A row names a question, a question with a command, an alert, or
// none of them when nothing was changed.
struct NetCase {
  const char* name;
  Fields fields;
  bool answer;
  const char* question;  // the lines after the first, or nullptr
  const char* command;
  const char* alert;  // the failed test's alert, or nullptr
};

// The checks and the entries run in the order IP, MAC, MSK, GTW, and the first failure ends the
// run with one alert. The row with all four lists its edits the other way round, so the order of
// the batch comes from the page. A MAC address is six decimal numbers with dots, as in
// "0.4.163.17.34.52"; the form with colons is refused.
TEST_F(SettingsPage, ApplyingTheNetworkFormChecksInOrderAndAlwaysAsksForAReset) {
  const NetCase cases[] = {
      {"nothing changed", {}, true, nullptr, nullptr, nullptr},
      {"new address",
       {{"SET_IP", "192.168.0.102"}},
       true,
       "IP: 192.168.0.102\n",
       "SET2;IP,192.168.0.102;",
       nullptr},
      {"empty address", {{"SET_IP", ""}}, true, nullptr, nullptr, "IP адрес указан некорректно"},
      {"MAC in colon form",
       {{"SET_MAC", "00:04:A3:11:22:33"}},
       true,
       nullptr,
       nullptr,
       "MAC адрес указан некорректно"},
      {"MAC of five numbers",
       {{"SET_MAC", "0.4.163.17.34"}},
       true,
       nullptr,
       nullptr,
       "MAC адрес указан некорректно"},
      {"MAC of six decimal numbers",
       {{"SET_MAC", "0.4.163.17.34.52"}},
       true,
       "MAC: 0.4.163.17.34.52\n",
       "SET2;MAC,0.4.163.17.34.52;",
       nullptr},
      {"short mask",
       {{"SET_MSK", "255.255.255"}},
       true,
       nullptr,
       nullptr,
       "Маска подсети указана некорректно"},
      {"gateway out of range",
       {{"SET_GTW", "192.168.0.256"}},
       true,
       nullptr,
       nullptr,
       "Адрес шлюза указан некорректно"},
      {"the first failing test ends it all",
       {{"SET_IP", "10.0.0.1.5"}, {"SET_MAC", "00:04:A3:11:22:33"}},
       true,
       nullptr,
       nullptr,
       "IP адрес указан некорректно"},
      {"all four, in order",
       {{"SET_GTW", "10.0.0.254"},
        {"SET_MSK", "255.0.0.0"},
        {"SET_MAC", "2.4.6.8.10.12"},
        {"SET_IP", "10.0.0.7"}},
       true,
       "IP: 10.0.0.7\nMAC: 2.4.6.8.10.12\nMSK: 255.0.0.0\nGTW: 10.0.0.254\n",
       "SET2;IP,10.0.0.7;MAC,2.4.6.8.10.12;MSK,255.0.0.0;GTW,10.0.0.254;",
       nullptr},
      {"cancelled confirmation",
       {{"SET_GTW", "10.0.0.254"}},
       false,
       "GTW: 10.0.0.254\n",
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the edit mode that a failed row leaves behind and takes the cover away, so that the
    // pushed values are accepted again.
    harness.Eval("CancelChangeIP_SettingsButton();DisplayUpdateDIV('0');0");
    PushModuleSettings();
    ClearDialogs();
    harness.Eval("ChangeIP_SettingsButton();0");
    for (const auto& field : c.fields) SetValue(field.first, field.second);
    harness.confirm_answers.push_back(c.answer);

    std::vector<std::string> sent = CommandsOf("ApplyIP_SettingsButton()");

    EXPECT_EQ(harness.confirms,
              c.question ? QStringList{Q(std::string(kNetQuestion) + c.question)} : QStringList{});
    EXPECT_EQ(sent, c.command ? std::vector<std::string>{c.command} : std::vector<std::string>{});
    QStringList alerts;
    if (c.alert) alerts << Q(c.alert);
    EXPECT_EQ(harness.alerts, alerts);
    // A network change always needs a reset: it is offered once the batch is done.
    EXPECT_EQ(Flag("reset_offer_pending"), c.command != nullptr);
    harness.Eval("reset_offer_pending=false;0");
    // The form stays open after a failed check and closes in every other outcome, a refused
    // confirmation included.
    EXPECT_EQ(Flag("IP_SettingsUnderEdit"), c.alert != nullptr);
    EXPECT_EQ(harness.IsShown("SET_UPDATE_DIV"), c.command != nullptr);
    // Three outcomes for the fields: after an alert the user's entries stay, after a sent batch
    // the four network fields are empty, and otherwise the pushed values are back.
    if (c.alert) {
      for (const auto& field : c.fields) EXPECT_EQ(Value(field.first), Q(field.second));
    } else if (c.command) {
      for (const char* id : {"SET_IP", "SET_MAC", "SET_MSK", "SET_GTW"}) {
        EXPECT_EQ(Value(id), QString()) << id;
      }
      // The GSM form is not part of this batch and keeps what was pushed to it.
      EXPECT_EQ(Value("HTCL_HOST"), "htcl.example.net");
    } else {
      EXPECT_EQ(Value("SET_IP"), "192.168.0.101");
    }
  }
}

// Every value pushed to an edited form differs from the one it holds, so a field that gives way
// shows at once. The flags are separate: GSM editing lets the network values through, and network
// editing lets the GSM values through.
TEST_F(SettingsPage, EditModeKeepsTheUsersEntriesAgainstTheHostsPushes) {
  PushModuleSettings();
  // Puts a counter around the page's table redraw. Page code that calls the function by its global
  // name reaches this wrapper, which still runs the original.
  harness.Eval(
      "window.test_redraws=0;var test_redraw=UpdateCAT_Table;"
      "UpdateCAT_Table=function(){test_redraws++;test_redraw();};0");
  harness.Eval("ChangeSettingsButton();0");
  SetValue("BAS_PHN1", "555");

  ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET", {"9999", "other.apn", "other.host", "x"}));
  ASSERT_TRUE(harness.Call("OLE_UpdatePHN_SET", {"1", "2", "3"}));
  ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET2", {"0", "1", "4"}));
  ASSERT_TRUE(harness.Call("OLE_UpdateGG_Status", {"1", "1", "2", "2"}));
  ASSERT_TRUE(harness.Call("OLE_UpdateNET", {"10.1.1.1", "1.2.3.4.5.6", "255.0.0.0", "10.1.1.2"}));

  EXPECT_EQ(Value("SIM_PIN"), "1234");
  EXPECT_EQ(Value("GPRS_ANP"), "internet.mts.ru");
  EXPECT_EQ(Value("HTCL_HOST"), "htcl.example.net");
  EXPECT_EQ(Value("BAS_PHN1"), "555");
  EXPECT_EQ(Value("BAS_PHN2"), "89001112233");
  // The page's phone list is held back together with the fields, and no redraw follows: the table
  // must not use numbers that the form does not show.
  EXPECT_EQ(Js("PhoneArr.join()"), "+79001234567,89001112233,112");
  EXPECT_EQ(harness.Eval("test_redraws").toInt(), 0);
  EXPECT_EQ(Src("GSM_MODE_PIC"), "ON.jpg");
  EXPECT_EQ(Src("GPRS_MODE_PIC"), "OFF.jpg");
  EXPECT_EQ(harness.Eval("document.getElementById('SET_PER').selectedIndex").toInt(), 0);
  // The status still arrives, and the network form is not being edited.
  EXPECT_EQ(Js("Save_gsm_st+'/'+Save_gprs_st"), "1/1");
  EXPECT_EQ(Value("SET_IP"), "10.1.1.1");

  // The network form's edit mode shields only the network form.
  harness.Eval("CancelChangeSettingsButton();ChangeIP_SettingsButton();0");
  ASSERT_TRUE(
      harness.Call("OLE_UpdateNET", {"10.9.9.9", "9.9.9.9.9.9", "255.255.0.0", "10.9.9.1"}));
  ASSERT_TRUE(harness.Call("OLE_UpdatePHN_SET", {"1", "2", "3"}));
  ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET2", {"0", "0", "4"}));
  EXPECT_EQ(Value("SET_IP"), "10.1.1.1");
  EXPECT_EQ(Value("SET_MAC"), "1.2.3.4.5.6");
  EXPECT_EQ(Value("BAS_PHN1"), "1");
  EXPECT_EQ(Js("PhoneArr.join()"), "1,2,3");
  // The count runs over the whole test: it was still 0 after the refused phones, so this one
  // redraw came after GSM editing had ended.
  EXPECT_EQ(harness.Eval("test_redraws").toInt(), 1);
  EXPECT_EQ(Src("GSM_MODE_PIC"), "OFF.jpg");
  EXPECT_EQ(harness.Eval("document.getElementById('SET_PER').selectedIndex").toInt(), 4);
  EXPECT_TRUE(harness.alerts.isEmpty());
}

// A refresh empties both forms at once, so editing either of them has to block it: otherwise a
// refresh in one form would wipe the entries being made in the other.
TEST_F(SettingsPage, TheRefreshEmptiesBothFormsAndAsksOnlyOutsideEditMode) {
  PushModuleSettings();
  harness.Eval("OpenCloseSettings();SelectSettingsType('GSM');0");

  const std::pair<const char*, const char*> edits[] = {
      {"ChangeSettingsButton()", "TD_UPD_SET_GSM"},
      {"ChangeIP_SettingsButton()", "TD_UPD_SET_NET"}};
  // Each form is tried alone in edit mode. Its refresh cell must be hidden, and a direct call of
  // the function behind it must still send nothing and empty nothing.
  for (const auto& [edit, refresh_cell] : edits) {
    SCOPED_TRACE(edit);
    harness.Eval(QStringLiteral("%1;0").arg(edit));
    EXPECT_FALSE(harness.IsShown(refresh_cell));
    EXPECT_TRUE(CommandsOf("JsUpdateSettings()").empty());
    EXPECT_EQ(Value("BAS_PHN1"), "+79001234567");
    EXPECT_EQ(Value("SET_IP"), "192.168.0.101");
    // Cancels both forms whichever was open, so that the second round begins with just its own
    // form in edit mode.
    harness.Eval("CancelChangeSettingsButton();CancelChangeIP_SettingsButton();0");
  }

  harness.commands.clear();
  // This link can be clicked because the GSM panel was opened at the start and edit mode, which
  // hides it, is over.
  ASSERT_TRUE(harness.Click("LINK_UPD_SET_GSM"));
  ASSERT_TRUE(harness.WaitForCommands(1));
  EXPECT_EQ(harness.commands, std::vector<std::string>{"UPS"});
  for (const char* id : {"SIM_PIN", "BAS_PHN1", "BAS_PHN2", "BAS_PHN3", "GPRS_ANP", "HTCL_HOST",
                         "SET_IP", "SET_MAC", "SET_MSK", "SET_GTW"}) {
    EXPECT_EQ(Value(id), QString()) << id;
  }
  EXPECT_EQ(harness.Eval("document.getElementById('SET_PER').selectedIndex").toInt(), 0);
  // The switches have no empty state, so they go on showing the last report while the fields wait
  // for new values.
  EXPECT_EQ(Src("GSM_MODE_PIC"), "ON.jpg");
}

// The result is 1 for a usable number, 0 for an empty one and -1 for anything else. The 0 keeps an
// emptied phone apart from a wrong one, as the form sends it as "Z". The limit of 20 characters
// includes a leading plus: plus and 19 digits pass, plus and 20 do not. Full-width digits are
// refused, so a digit means "0" to "9".
TEST_F(SettingsPage, PhoneNumberTest) {
  struct Case {
    const char* value;
    int result;
  };
  const Case cases[] = {
      {"", 0},
      {"+", 1},
      {"+12345678901", 1},
      {"89001112233", 1},
      {"12345678901234567890", 1},
      {"123456789012345678901", -1},
      {"+1234567890123456789", 1},
      {"+12345678901234567890", -1},
      {"1+2", -1},
      {"++1", -1},
      {"8-900", -1},
      {" 89", -1},
      {"８９", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        harness.Eval(QStringLiteral("CheckPhoneValidity(%1)").arg(JsString(Q(c.value)))).toInt(),
        c.result)
        << c.value;
  }
}

// The fields are local time with two digits each, and the zone is always sent as +00: 17:21:30 on
// the local clock goes out as "17:21:30+00". Script months count from 0, so "2014,5,4" is
// 14/06/04.
TEST_F(SettingsPage, TheClockCommandWritesTwoDigitFieldsAndZonePlus00) {
  struct Case {
    const char* date;  // script Date arguments: local year, month from 0, day, h, m, s
    const char* command;
  };
  const Case cases[] = {
      {"2014,5,4,17,21,30", "RTC,14/06/04,17:21:30+00"},
      {"2014,5,4,9,5,3", "RTC,14/06/04,09:05:03+00"},
      {"2015,0,1,0,0,0", "RTC,15/01/01,00:00:00+00"},
      {"2009,11,31,23,59,59", "RTC,09/12/31,23:59:59+00"},
  };
  // Keeps the real constructor, which the replacements below need for building their dates and
  // which has to be put back afterwards.
  harness.Eval("window.TestRealDate=Date;0");
  for (const auto& c : cases) {
    // A constructor that returns an object hands that object to its caller, so "new Date()" in the
    // page yields the fixed date of this case.
    harness.Eval(QStringLiteral("Date=function(){return new TestRealDate(%1);};0").arg(c.date));
    EXPECT_EQ(CommandsOf("JsUpdateRTC()"), std::vector<std::string>{c.command}) << c.date;
  }
  harness.Eval("Date=TestRealDate;DisplayDIV('SETTINGS_SRV',1);0");
  ASSERT_TRUE(harness.Click("LINK_RTC"));
  ASSERT_TRUE(harness.WaitForCommands(1));
  // With the real clock back the time is not known beforehand, so just the shape of the command is
  // checked.
  EXPECT_TRUE(
      QString::fromStdString(harness.commands[0])
          .contains(QRegularExpression("^RTC,\\d\\d/\\d\\d/\\d\\d,\\d\\d:\\d\\d:\\d\\d\\+00$")))
      << harness.commands[0];
  // Setting the clock asks for no confirmation, unlike the reset and the defaults.
  EXPECT_TRUE(harness.confirms.isEmpty());
}

// The text follows "NCS," without any change: escapes such as "%0D%0A", commas, blanks and
// Cyrillic letters are neither decoded nor refused. The field keeps the text whether it was sent
// or not, so the user can correct or repeat it.
TEST_F(SettingsPage, TheTerminalSendsThreeToFiftyCharactersAsTypedAndKeepsThem) {
  struct Case {
    std::string text;
    bool sent;
  };
  // The limits are tried from both sides: two characters are too few and three are enough, while
  // "$NX," with 46 more makes 50 and passes, and with 47 more makes 51 and is refused.
  const Case cases[] = {
      {"AB", false},
      {"ABC", true},
      {"$NX," + std::string(46, 'X'), true},
      {"$NX," + std::string(47, 'X'), false},
      {"", false},
      {"$NX,REL,1,1", true},
      {"$NX,CAT,1,SET%0D%0A$NX,RST #x?y", true},
      {"Привет модуль", true},
  };
  harness.Eval("DisplayDIV('SETTINGS_MAIN',1);DisplayDIV('SETTINGS_SRV',1);0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ClearDialogs();
    SetValue("NX_TEXT_TO_BE_SENT", c.text);
    harness.commands.clear();
    ASSERT_TRUE(harness.Click("BUT_SendNxCommand"));
    if (c.sent) {
      ASSERT_TRUE(harness.WaitForCommands(1));
      EXPECT_EQ(harness.commands, std::vector<std::string>{"NCS," + c.text});
      EXPECT_TRUE(harness.alerts.isEmpty());
    } else {
      ASSERT_TRUE(harness.WaitForAlerts(1));
      EXPECT_EQ(harness.alerts, QStringList{Q(kTerminalAlert)});
      // The empty script starts no action of its own; it collects what the click may have sent, so
      // an empty result proves that the refused text stayed in the page.
      EXPECT_TRUE(CommandsOf("").empty());
    }
    EXPECT_EQ(Value("NX_TEXT_TO_BE_SENT"), Q(c.text));
  }
}

// The link and the picture of each action must raise the same question and send the same command.
// Relay clicks need no confirmation.
TEST_F(SettingsPage, ResetAndDefaultsAskFirstAndRelayClicksPassTheStateShown) {
  harness.Eval("DisplayDIV('SETTINGS_MAIN',1);DisplayDIV('SETTINGS_SRV',1);0");
  struct Case {
    const char* control;
    const char* question;
    const char* command;
  };
  const Case cases[] = {
      {"LINK_RESET", "Выполнить сброс модуля?\nПотребуется переподключиться к модулю.", "RST,"},
      {"PIC_RESET", "Выполнить сброс модуля?\nПотребуется переподключиться к модулю.", "RST,"},
      {"LINK_DEFAULT",
       "Установить настройки модуля в значения по умолчанию?\nПотребуется переподключиться к "
       "модулю.",
       "DEF,"},
      {"PIC_DEFAULT",
       "Установить настройки модуля в значения по умолчанию?\nПотребуется переподключиться к "
       "модулю.",
       "DEF,"},
  };
  for (const auto& c : cases) {
    // Refusing comes first and must send nothing; accepting the same question then sends the
    // command.
    for (bool answer : {false, true}) {
      ClearDialogs();
      harness.commands.clear();
      harness.confirm_answers.push_back(answer);
      ASSERT_TRUE(harness.Click(c.control));
      // The question is waited for before the commands are collected, as otherwise a click not yet
      // handled could pass for one that sent nothing.
      ASSERT_TRUE(WaitUntil([&] { return !harness.confirms.isEmpty(); })) << c.control;
      EXPECT_EQ(harness.confirms, QStringList{Q(c.question)}) << c.control;
      EXPECT_EQ(CommandsOf(""),
                answer ? std::vector<std::string>{c.command} : std::vector<std::string>{})
          << c.control << " " << answer;
    }
  }

  // Two clicks before the module reports the new state ask for the same new state twice.
  EXPECT_EQ(CommandsOf("JsClickRele(1);0"), std::vector<std::string>{"REL,1,0"});
  EXPECT_EQ(CommandsOf("JsClickRele(1);0"), std::vector<std::string>{"REL,1,0"});
  // The command follows the report and not the clicks: once the relay is reported on, the same
  // click sends state 1. Relay 2 was never reported on and still sends 0.
  ASSERT_TRUE(harness.Call("OLE_UpdateRele", {"1", "1"}));
  EXPECT_EQ(CommandsOf("JsClickRele(1);0"), std::vector<std::string>{"REL,1,1"});
  EXPECT_EQ(CommandsOf("JsClickRele(2);0"), std::vector<std::string>{"REL,2,0"});
  EXPECT_TRUE(harness.alerts.isEmpty());
}

// The texts must arrive in the value of each input unchanged, and none may become an element. They
// also pass through PhoneArr, which is checked separately because the page keeps the numbers there
// as well.
TEST_F(SettingsPage, HostTextsArriveAsInputValuesAndNeverAsMarkup) {
  for (const auto& hostile : kHostileTexts) {
    SCOPED_TRACE(hostile);
    ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET", {hostile, hostile, hostile, hostile}));
    ASSERT_TRUE(harness.Call("OLE_UpdatePHN_SET", {hostile, hostile, hostile}));
    ASSERT_TRUE(harness.Call("OLE_UpdateNET", {hostile, hostile, hostile, hostile}));
    for (const char* id : {"SIM_PIN", "GPRS_ANP", "HTCL_HOST", "BAS_PHN1", "BAS_PHN2", "BAS_PHN3",
                           "SET_IP", "SET_MAC", "SET_MSK", "SET_GTW"}) {
      EXPECT_EQ(Value(id), Q(hostile)) << id;
    }
    EXPECT_EQ(harness.Eval("PhoneArr[2]").toString(), Q(hostile));
    ClearDialogs();
    ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET2", {hostile, hostile, hostile}));
    // One alert for each of the two switches. The third argument is no usable period either, but
    // that raises no alert.
    EXPECT_EQ(harness.alerts, (QStringList{"afs", "afs"}));
    EXPECT_EQ(harness
                  .Eval("document.querySelectorAll('script:not(head script),svg,"
                        "img[src=\"x\"]').length")
                  .toInt(),
              0);
  }
  // Ordinary values replace the payloads, with a password that can be searched for. The visible
  // text and the input values are looked through separately, since textContent does not include
  // what is in an input.
  ASSERT_TRUE(harness.Call("OLE_UpdateGSM_SET", {"1234", "apn.example", "host.example", "secret"}));
  // The module's password is shown nowhere.
  EXPECT_FALSE(harness
                   .Eval("document.body.textContent.indexOf('secret')>=0||"
                         "Array.from(document.querySelectorAll('input')).some("
                         "function(i){return i.value.indexOf('secret')>=0;})")
                   .toBool());
}

}  // namespace
}  // namespace tavro::testing
