// The main page in the real engine: the status displays as the refresh timer drives them, the
// covers, the load commands and hostile module texts. Page commands are only recorded here.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "fixture/page_fixture.h"

namespace tavro::testing {
namespace {

// Payloads that would run script if a display ever parsed module text as markup.
const std::vector<std::string> kHostileTexts = {
    "<img src=x onerror=alert(1)>",
    "</span><script>alert(2)</script>",
    "<svg/onload=alert(3)>",
    "&lt;b&gt;&amp;",
};

// Every test gets its own fixture object, so harness and what it has recorded start afresh each
// time. A test pushes module reports with harness.Call or clicks an element, then reads back
// texts, pictures and recorded commands. The two commands the page sends on loading stay in
// harness.commands, so the first command a test causes is the third one: WaitForCommands(3) waits
// for that one, not for three more.
class MainPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps GoogleTest from running the test body, so the tests can take
    // a loaded page and both load commands for granted.
    ASSERT_TRUE(harness.LoadPage(3001));
    // The page asks for the event table and its counters as soon as it has loaded.
    ASSERT_TRUE(harness.WaitForCommands(2));
  }

  QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
  QString Js(const QString& script) { return harness.Eval(script).toString(); }
  // Reads the attribute as it is written in the document. The src property would give an address
  // resolved against the page, and the comparisons with bare file names would fail.
  QString Src(const QString& id) {
    return Js(QStringLiteral("document.getElementById('%1').getAttribute('src')").arg(id));
  }
  // The computed style reports a colour as "rgb(r, g, b)" however the page wrote it, which is the
  // form the tests compare with. The selector placeholder has no quotes of its own, because
  // JsString supplies the script literal.
  QString Colour(const QString& selector) {
    return Js(QStringLiteral("getComputedStyle(document.querySelector(%1)).color")
                  .arg(JsString(selector)));
  }

  // Counts every change of the document from now on, so a test can tell "left alone" from
  // "rewritten with the same content".
  void WatchDocument() {
    // An observer left from an earlier call is disconnected first, or each change would be counted
    // twice. The closing 0 gives the script a plain number as its result.
    harness.Eval(QStringLiteral(
        "window.test_changes=0;if(window.test_observer)window.test_observer.disconnect();"
        "window.test_observer=new MutationObserver(function(r){window.test_changes+=r.length;});"
        "window.test_observer.observe(document.body,{subtree:true,childList:true,"
        "attributes:true,characterData:true});0"));
  }
  // Adds the records the observer has not been handed yet to those already counted. takeRecords
  // also empties that queue without counting it, so read the number once per WatchDocument: with
  // two records still queued, a first call gives 2 and a second gives 0.
  int Changes() {
    return harness
        .Eval(QStringLiteral("window.test_changes+window.test_observer.takeRecords().length"))
        .toInt();
  }

  PageHarness harness;
};

TEST_F(MainPage, LoadsWithItsInitialDisplaysAndAsksForTheEventTableThenItsCounters) {
  EXPECT_EQ(harness.page()->title(), QStringLiteral("Nx-CL40 Web Interface"));
  // The expected outcome is that the wait runs out: a whole second passes without a third command.
  // Checking the list right after loading would miss a command sent late.
  EXPECT_FALSE(WaitUntil([&] { return harness.commands.size() > 2; }, 1000));
  // Comparing whole vectors fixes the order as well as the content: the event table is asked for
  // before the counters.
  EXPECT_EQ(harness.commands, (std::vector<std::string>{"UCT", "UCA"}));

  for (const char* id :
       {"GSM_STATE", "GPRS_STATE", "STAT_SMS_RCV", "STAT_SMS_SNT", "STAT_DTMF_RCV", "STAT_GPRS_SNT",
        "SysTime", "TempSensor1", "TempSensor2", "TempSensor3", "ADC_CH"}) {
    EXPECT_EQ(harness.Text(id), QStringLiteral("\u2014")) << id;  // unknown until reported
  }
  // The blanks around the dash belong to the initial text of these two displays, and Text is
  // compared with them included.
  EXPECT_EQ(harness.Text("SN_web"), QStringLiteral(" \u2014 "));
  EXPECT_EQ(harness.Text("FW_web"), QStringLiteral(" \u2014 "));
  EXPECT_EQ(harness.Text("MOD_ERR"), QString());
  for (const char* id : {"Rele_Pic1", "Rele_Pic2"}) EXPECT_EQ(Src(id), "Rele_Gray.jpg") << id;
  for (const char* id : {"In_Pic1", "In_Pic2", "Con_Pic1", "Con_Pic2", "Con_Pic3"}) {
    EXPECT_EQ(Src(id), "In_Gray.jpg") << id;
  }

  struct Block {
    const char* id;
    // nullptr for a block whose width is not checked.
    const char* width;
  };
  const Block blocks[] = {{"SETTINGS_MAIN", "800px"},  {"SETTINGS_GSM", "800px"},
                          {"SETTINGS_NET", "800px"},   {"SETTINGS_SRV", "800px"},
                          {"CAT_SYSTEM_DIV", "950px"}, {"FonPic", nullptr},
                          {"SET_UPDATE_DIV", nullptr}, {"DIV_NCAT", nullptr}};
  for (const auto& block : blocks) {
    EXPECT_FALSE(harness.IsShown(block.id)) << block.id;
    // The page's own helper has to agree with what the harness sees, since other tests read the
    // state of the blocks through it.
    EXPECT_EQ(harness.Eval(QStringLiteral("IsDIV_Displayed('%1')").arg(block.id)).toInt(), 0)
        << block.id;
    if (block.width) {
      EXPECT_EQ(Js(QStringLiteral("document.getElementById('%1').style.width").arg(block.id)),
                block.width);
    }
  }
  EXPECT_TRUE(Js("document.body.textContent").contains(QStringLiteral("© Tavro developers")));
}

// The text must be a month and day joined by one dot, one blank, and a time. A month from 1 to 12
// with a day from 1 to 31 gives the month's name and the day as sent, so "1.5" becomes "Январь, 5"
// and "03.07" keeps its zero. A date outside those ranges, such as "05.32", leaves the time alone
// on show. A text of any other shape, even with one blank too many, changes nothing.
TEST_F(MainPage, TheClockNamesTheMonthOrShowsTheTimeAloneOrStaysAsItWas) {
  struct Case {
    const char* text;
    const char* shown;  // nullptr: the display keeps what it showed before
  };
  const Case cases[] = {
      {"12.31 23:59:59", "Декабрь, 31 23:59:59"},
      {"03.07 00:01:45", "Март, 07 00:01:45"},
      {"1.5 08:00:00", "Январь, 5 08:00:00"},
      {"13.01 10:00:00", "10:00:00"},
      {"00.05 10:00:00", "10:00:00"},
      {"05.00 10:00:00", "10:00:00"},
      {"05.32 10:00:00", "10:00:00"},
      {"xx.05 10:00:00", "10:00:00"},
      {"03.07", nullptr},
      {"03.07  10:00:00", nullptr},
      {"03.07 10:00:00 ", nullptr},
      {"03.07.01 10:00:00", nullptr},
      {"0307 10:00:00", nullptr},
      {"", nullptr},
  };
  const QString before = QStringLiteral("Июнь, 15 12:00:00");
  for (const auto& c : cases) {
    // Every case starts from the same known display. Otherwise a case that expects no change would
    // be compared with whatever the case before it had left there.
    ASSERT_TRUE(harness.Call("OLE_UpdateTime", {"06.15 12:00:00"}));
    ASSERT_EQ(harness.Text("SysTime"), before);
    ASSERT_TRUE(harness.Call("OLE_UpdateTime", {c.text}));
    EXPECT_EQ(harness.Text("SysTime"), c.shown ? QString::fromUtf8(c.shown) : before) << c.text;
  }
}

// The limit itself still counts as a reading: "-200.00" is shown with its unit, while "-200.01"
// turns into "n/a".
TEST_F(MainPage, TemperaturesBelowMinus200ShowSilverNaAndOthersADegreeSign) {
  struct Case {
    const char* value;
    const char* shown;
  };
  const Case cases[] = {{"-300.00", "n/a"}, {"25.50", "25.50 oC"}, {"-200.00", "-200.00 oC"},
                        {"-273.00", "n/a"}, {"-200.01", "n/a"},    {"0.00", "0.00 oC"}};
  // One call fills all three sensors, so the cases are used in threes: six cases make two calls,
  // at i = 0 and i = 3. The condition passes over an incomplete last group, so new cases have to
  // be added three at a time to be run.
  for (size_t i = 0; i + 3 <= std::size(cases); i += 3) {
    ASSERT_TRUE(
        harness.Call("OLE_UpdateTMP", {cases[i].value, cases[i + 1].value, cases[i + 2].value}));
    for (size_t k = 0; k < 3; ++k) {
      // The sensors are numbered from 1 in the page, so k = 0 belongs to TempSensor1.
      QString id = QStringLiteral("TempSensor%1").arg(k + 1);
      EXPECT_EQ(harness.Text(id), cases[i + k].shown) << cases[i + k].value;
    }
  }
  // Texts alone cannot show the styling, so one call with both kinds of value is examined further.
  // The degree sign is an "o" in a sup element, which is why the plain text above reads "25.50
  // oC".
  ASSERT_TRUE(harness.Call("OLE_UpdateTMP", {"-300.00", "25.50", "1"}));
  EXPECT_EQ(Colour("#TempSensor1 > *"), "rgb(192, 192, 192)");
  EXPECT_EQ(Js("document.querySelector('#TempSensor2 > sup').textContent"), "o");
}

// Each lamp goes through off, on, on again, off and on. Both repeated states must leave the
// document untouched, which the change counter shows and the picture name alone could not.
TEST_F(MainPage, LampsChangeOnlyWhenTheReportedStateDiffersFromTheShownOne) {
  struct Lamp {
    const char* function;
    const char* picture;
    int lines;
    const char* on;
    const char* off;
  };
  const Lamp lamps[] = {{"OLE_UpdateRele", "Rele_Pic", 2, "Rele_Green.jpg", "Rele_Gray.jpg"},
                        {"OLE_UpdateIN", "In_Pic", 2, "In_Green.jpg", "In_Gray.jpg"},
                        {"OLE_UpdateCON", "Con_Pic", 3, "In_Green.jpg", "In_Gray.jpg"}};
  // The first report takes the waiting note away, once; from then on only the lamps may change.
  ASSERT_TRUE(harness.Call("ReportArrived"));
  for (const auto& lamp : lamps) {
    for (int line = 1; line <= lamp.lines; ++line) {
      std::string id = std::to_string(line);
      QString picture = QStringLiteral("%1%2").arg(lamp.picture).arg(line);
      SCOPED_TRACE(picture.toStdString());

      WatchDocument();
      ASSERT_TRUE(harness.Call(lamp.function, {id, "0"}));
      EXPECT_EQ(Changes(), 0) << "state 0 on a fresh page must leave it alone";

      ASSERT_TRUE(harness.Call(lamp.function, {id, "1"}));
      EXPECT_EQ(Src(picture), lamp.on);
      // Counting starts anew here, because switching the lamp on has just changed its picture.
      WatchDocument();
      ASSERT_TRUE(harness.Call(lamp.function, {id, "1"}));
      EXPECT_EQ(Changes(), 0) << "a repeated state must not touch the page";

      ASSERT_TRUE(harness.Call(lamp.function, {id, "0"}));
      EXPECT_EQ(Src(picture), lamp.off);
      ASSERT_TRUE(harness.Call(lamp.function, {id, "1"}));
    }
    // Every line of the kind was switched on independently of the others.
    for (int line = 1; line <= lamp.lines; ++line) {
      EXPECT_EQ(Src(QStringLiteral("%1%2").arg(lamp.picture).arg(line)), lamp.on);
    }
  }
  // Unknown lines are ignored rather than breaking the page.
  WatchDocument();
  for (const char* id : {"0", "3", "x", ""}) ASSERT_TRUE(harness.Call("OLE_UpdateRele", {id, "1"}));
  EXPECT_EQ(Changes(), 0);
}

// The command carries the state the relay has now, not the one wanted: a click on the gray relay 2
// sends "REL,2,0", and a click on relay 1 after it was reported on sends "REL,1,1".
TEST_F(MainPage, ARelayClickPassesTheStateTheRelayShows) {
  ASSERT_TRUE(harness.Click("Rele_Pic2"));
  ASSERT_TRUE(harness.Call("OLE_UpdateRele", {"1", "1"}));
  ASSERT_TRUE(harness.Click("Rele_Pic1"));
  ASSERT_TRUE(harness.WaitForCommands(4));
  EXPECT_EQ(harness.commands, (std::vector<std::string>{"UCT", "UCA", "REL,2,0", "REL,1,1"}));
}

// The steps depend on their order, since "rebuilt" is relative to the code of the step before.
// Codes are compared as numbers, so "03" after "3" changes nothing. It is the code that counts and
// not the text: "-1" after "9" rebuilds the line although both read "Unknown error...". The first
// "0" finds the page fresh and must leave the whole document alone, the waiting note included.
TEST_F(MainPage, TheErrorLineIsBuiltOncePerChangeOfCode) {
  struct Step {
    const char* code;
    const char* shown;
    bool rebuilt;
  };
  const Step steps[] = {
      {"0", "", false},
      {"3", "ERROR! Некорректный SIM PIN", true},
      {"3", "ERROR! Некорректный SIM PIN", false},
      {"03", "ERROR! Некорректный SIM PIN", false},
      {"0", "", true},
      {"1", "ERROR! Ошибка серийного номера", true},
      {"2", "ERROR! Некорректный GSM пароль", true},
      {"4", "ERROR! Некорректный базовый телефон", true},
      {"5", "ERROR! Ошибка параметров GPRS", true},
      {"6", "ERROR! Не установлена SIM карточка", true},
      {"7", "ERROR! SIM PIN указан ошибочно", true},
      {"8", "ERROR! Критическая ошибка выполнения", true},
      {"9", "ERROR! Unknown error...", true},
      {"-1", "ERROR! Unknown error...", true},
      {"-1", "ERROR! Unknown error...", false},
      {"0", "", true},
  };
  for (const auto& step : steps) {
    WatchDocument();
    ASSERT_TRUE(harness.Call("OLE_UpdateErrorAlarm", {step.code}));
    EXPECT_EQ(harness.Text("MOD_ERR"), QString::fromUtf8(step.shown)) << step.code;
    // Just whether anything changed is compared; how many records one rebuild produces is left
    // open.
    EXPECT_EQ(Changes() > 0, step.rebuilt) << step.code;
  }
  ASSERT_TRUE(harness.Call("OLE_UpdateErrorAlarm", {"6"}));
  EXPECT_EQ(Js("document.querySelector('#MOD_ERR img').getAttribute('src')"), "Warning.jpg");
  EXPECT_EQ(Colour("#MOD_ERR span"), "rgb(255, 0, 0)");
}

TEST_F(MainPage, GsmAndGprsStatesFollowTheTableAndABlockedGprsWins) {
  struct Case {
    const char* gsm_enab;
    const char* gprs_enab;
    const char* gsm_status;
    const char* gprs_status;
    const char* gsm_shown;
    const char* gprs_shown;
  };
  const Case cases[] = {
      {"0", "1", "2", "2", "BLOCKED", "BLOCKED"},
      {"1", "1", "0", "2", "OFF", "OFF"},
      {"1", "1", "1", "2", "SETUP...", "OFF"},
      {"1", "1", "2", "0", "CONNECTED", "OFF"},
      {"1", "1", "2", "1", "CONNECTED", "SETUP..."},
      {"1", "1", "2", "2", "CONNECTED", "CONNECTED"},
      {"1", "1", "2", "7", "CONNECTED", "???"},
      {"1", "1", "5", "2", "???", "???"},
      {"1", "0", "2", "2", "CONNECTED", "BLOCKED"},
      {"1", "0", "9", "9", "???", "BLOCKED"},
      {"7", "1", "2", "2", "CONNECTED", "CONNECTED"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(harness.Call("OLE_UpdateGG_Status",
                             {c.gsm_enab, c.gprs_enab, c.gsm_status, c.gprs_status}));
    std::string label =
        std::string(c.gsm_enab) + "," + c.gprs_enab + "," + c.gsm_status + "," + c.gprs_status;
    EXPECT_EQ(harness.Text("GSM_STATE"), c.gsm_shown) << label;
    EXPECT_EQ(harness.Text("GPRS_STATE"), c.gprs_shown) << label;
    // The settings form starts from the flags last reported.
    EXPECT_EQ(Js("Save_gsm_st + '/' + Save_gprs_st"),
              QStringLiteral("%1/%2").arg(c.gsm_enab, c.gprs_enab))
        << label;
  }
  // One report brings up two styles: the connected state is told by its green text, the setup
  // state by its yellow background.
  ASSERT_TRUE(harness.Call("OLE_UpdateGG_Status", {"1", "1", "2", "1"}));
  EXPECT_EQ(Colour("#GSM_STATE > span"), "rgb(0, 128, 0)");
  EXPECT_EQ(Js("getComputedStyle(document.querySelector('#GPRS_STATE > span')).backgroundColor"),
            "rgb(255, 255, 0)");
  ASSERT_TRUE(harness.Call("OLE_UpdateGG_Status", {"0", "0", "0", "0"}));
  EXPECT_EQ(Colour("#GSM_STATE > span"), "rgb(255, 0, 0)");
}

// The values go to the displays as texts, without being read as numbers: "-1" and "2147483647"
// come out just as they were sent.
TEST_F(MainPage, CountersVoltageFirmwareAndSerialAreWrittenAsReceived) {
  ASSERT_TRUE(harness.Call("OLE_UpdateSTAT", {"5", "-1", "0", "2147483647"}));
  ASSERT_TRUE(harness.Call("OLE_UpdateADC", {"12.35"}));
  ASSERT_TRUE(harness.Call("OLE_UpdateFWSN", {"1.5.2", "NX40 000123"}));
  struct Expect {
    const char* id;
    const char* text;
  };
  const Expect expected[] = {{"STAT_SMS_RCV", "5"},    {"STAT_SMS_SNT", "-1"},
                             {"STAT_DTMF_RCV", "0"},   {"STAT_GPRS_SNT", "2147483647"},
                             {"ADC_CH", "12.35"},      {"FW_web", "1.5.2"},
                             {"SN_web", "NX40 000123"}};
  for (const auto& e : expected) EXPECT_EQ(harness.Text(e.id), e.text) << e.id;
  // The unit is a Cyrillic letter standing in the parent element, outside ADC_CH, so it survives
  // when the value is rewritten.
  EXPECT_TRUE(Js("document.getElementById('ADC_CH').parentNode.textContent").endsWith(" В"));
}

// Each text goes through every display that takes one and must come out character for character.
// The last text covers entities: parsed as markup, "&lt;b&gt;&amp;" would read "<b>&".
TEST_F(MainPage, ModuleTextsAreShownAsTextAndNeverRun) {
  for (const auto& hostile : kHostileTexts) {
    SCOPED_TRACE(hostile);
    ASSERT_TRUE(harness.Call("OLE_UpdateFWSN", {hostile, hostile}));
    ASSERT_TRUE(harness.Call("OLE_UpdateSTAT", {hostile, hostile, hostile, hostile}));
    ASSERT_TRUE(harness.Call("OLE_UpdateADC", {hostile}));
    ASSERT_TRUE(harness.Call("OLE_UpdateTMP", {hostile, hostile, hostile}));
    ASSERT_TRUE(harness.Call("OLE_UpdateErrorAlarm", {hostile}));
    ASSERT_TRUE(harness.Call("OLE_UpdateGG_Status", {hostile, hostile, hostile, hostile}));
    std::string no_blanks = hostile;
    // The clock ignores a text with a second blank, so an unchanged payload might never reach the
    // display. With the blanks replaced, "<img src=x onerror=alert(1)>" arrives as one piece in
    // the place of the time.
    for (auto& ch : no_blanks) {
      if (ch == ' ') ch = '_';
    }
    ASSERT_TRUE(harness.Call("OLE_UpdateTime", {"03.07 " + no_blanks}));

    for (const char* id : {"FW_web", "SN_web", "STAT_SMS_RCV", "STAT_SMS_SNT", "STAT_DTMF_RCV",
                           "STAT_GPRS_SNT", "ADC_CH"}) {
      EXPECT_EQ(harness.Text(id), Q(hostile)) << id;
    }
    // A text that is no number is not below -200 either, so it is shown with the unit like a
    // reading.
    EXPECT_EQ(harness.Text("TempSensor1"), Q(hostile + " oC"));
    EXPECT_EQ(harness.Text("SysTime"), QStringLiteral("Март, 07 ") + Q(no_blanks));
    EXPECT_EQ(harness.Text("MOD_ERR"), QStringLiteral("ERROR! Unknown error..."));
    EXPECT_EQ(harness.Text("GSM_STATE"), QStringLiteral("???"));
    // Nothing the module sent became an element.
    EXPECT_EQ(harness
                  .Eval("document.querySelectorAll('script:not(head script),svg,"
                        "img[src=\"x\"]').length")
                  .toInt(),
              0);
  }
  // An onerror handler runs when the picture has failed to load, which can be later than the
  // checks above, so a last wait gives it time to show up.
  EXPECT_FALSE(harness.WaitForAlerts(1, 1000));
}

// The three covers are opened by different functions but must behave alike, so one table drives
// the same checks for each.
TEST_F(MainPage, ACoverShowsOnceOverTheWholeDocumentAndTakesEveryClick) {
  struct Cover {
    const char* id;
    const char* show;
    const char* hide;
  };
  const Cover covers[] = {
      {"FonPic", "DisplayBadConnection('1')", "DisplayBadConnection('0')"},
      {"SET_UPDATE_DIV", "DisplayUpdateDIV('1')", "DisplayUpdateDIV('2')"},
      {"DIV_NCAT", "DisplayDIVFull('DIV_NCAT',1)", "DisplayDIVFull('DIV_NCAT',0)"},
  };
  for (const auto& cover : covers) {
    SCOPED_TRACE(cover.id);
    // Showing the cover twice in one script proves that the call sets a state: if it toggled, the
    // second call would hide the cover again.
    harness.Eval(QStringLiteral("%1;%1;0").arg(cover.show));
    EXPECT_TRUE(harness.IsShown(cover.id));
    // Counts the covers on display, so that opening one cannot bring up another unnoticed.
    EXPECT_EQ(Js("Array.from(document.querySelectorAll('#FonPic,#SET_UPDATE_DIV,#DIV_NCAT'))"
                 ".filter(function(e){return getComputedStyle(e).display!='none';}).length"),
              "1");
    // The rectangle is relative to the visible window. Adding the scroll offsets gives its place
    // in the document, and the size is compared with the full scrollable extent, so a cover over
    // just the visible part would fail.
    EXPECT_EQ(
        Js(QStringLiteral("(function(){var c=document.getElementById('%1').getBoundingClientRect();"
                          "var d=document.documentElement;"
                          "return [c.left+scrollX,c.top+scrollY,c.width>=d.scrollWidth,"
                          "c.height>=d.scrollHeight].join();})()")
               .arg(cover.id)),
        "0,0,true,true");
    // Asks which element lies topmost at the centre of a control. A cover that is shown but
    // stacked below the controls fails here.
    for (const char* beneath : {"Rele_Pic1", "LINK_SETTINGS", "In_Pic2"}) {
      EXPECT_EQ(harness.ElementAtCentreOf(beneath), cover.id) << beneath;
    }
    harness.Click("Rele_Pic1");
    harness.Click("LINK_SETTINGS");
    // The two load commands are still in the list, so a third would mean that the relay click had
    // reached the picture beneath.
    EXPECT_FALSE(WaitUntil([&] { return harness.commands.size() > 2; }, 500));
    EXPECT_FALSE(harness.IsShown("SETTINGS_MAIN"));

    harness.Eval(QStringLiteral("%1;0").arg(cover.hide));
    EXPECT_FALSE(harness.IsShown(cover.id));
    EXPECT_EQ(harness.ElementAtCentreOf("Rele_Pic1"), "Rele_Pic1");
  }
  // A hide on a hidden cover keeps it hidden; the page is usable again.
  ASSERT_TRUE(harness.Call("DisplayBadConnection", {"0"}));
  EXPECT_FALSE(harness.IsShown("FonPic"));
  ASSERT_TRUE(harness.Click("Rele_Pic1"));
  ASSERT_TRUE(harness.WaitForCommands(3));
  EXPECT_EQ(harness.commands.back(), "REL,1,0");
}

TEST_F(MainPage, TheBadConnectionCoverReconnectsInOneClickOrOffersTheConnectPage) {
  ASSERT_TRUE(harness.Call("DisplayBadConnection", {"1"}));
  // simplified() folds the blanks and line ends that come from the markup, which leaves just the
  // words to compare.
  EXPECT_EQ(harness.Text("RECONNECT_LINKS").simplified(),
            QStringLiteral("Подключиться заново Другой модуль..."));
  EXPECT_FALSE(harness.IsShown("RECONNECT_WAIT"));
  // One click asks for the same module again; the cover says it is waiting.
  ASSERT_TRUE(harness.Click("LINK_RECONNECT"));
  ASSERT_TRUE(harness.WaitForCommands(3));
  EXPECT_EQ(harness.commands.back(), "RCN");
  EXPECT_TRUE(harness.IsShown("RECONNECT_WAIT"));
  EXPECT_FALSE(harness.IsShown("RECONNECT_LINKS"));
  // Nobody answered: the cover says so and offers both ways again.
  ASSERT_TRUE(harness.Call("BadConnect"));
  // The alert is waited for, and the links must be back together with it: without them the user
  // would be left under a cover that still says it is waiting.
  ASSERT_TRUE(harness.WaitForAlerts(1));
  EXPECT_EQ(harness.alerts.front(), QStringLiteral("Невозможно подключиться к модулю"));
  EXPECT_TRUE(harness.IsShown("FonPic"));
  EXPECT_TRUE(harness.IsShown("RECONNECT_LINKS"));
  EXPECT_FALSE(harness.IsShown("RECONNECT_WAIT"));
  ASSERT_TRUE(harness.Click("LINK_OTHER_MODULE"));
  ASSERT_TRUE(harness.WaitForCommands(4));
  EXPECT_EQ(harness.commands.back(), "NAV,1");
}

// Each of the eight report functions has to be able to end the wait on its own, as the test does
// not presume which report comes first.
TEST_F(MainPage, AWaitingNoteStandsUntilTheModulesFirstReport) {
  struct Case {
    const char* function;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"OLE_UpdateTime", {"08.14 12:30:05"}},
      {"OLE_UpdateTMP", {"21.50", "22.00", "-300.00"}},
      {"OLE_UpdateRele", {"1", "1"}},
      {"OLE_UpdateIN", {"2", "0"}},
      {"OLE_UpdateCON", {"3", "1"}},
      {"OLE_UpdateADC", {"12.10"}},
      {"OLE_UpdateSTAT", {"1", "2", "3", "4"}},
      {"OLE_UpdateGG_Status", {"1", "1", "2", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // The note goes with the first report, so each function needs a freshly loaded page to be the
    // first one again.
    ASSERT_TRUE(harness.LoadPage(3001));
    EXPECT_TRUE(harness.IsShown("WAIT_NOTE"));
    EXPECT_EQ(harness.Text("WAIT_NOTE"), QStringLiteral("Ожидание первого отчёта модуля..."));
    // Hiding the connection cover is no report, so the note must outlast it.
    ASSERT_TRUE(harness.Call("DisplayBadConnection", {"0"}));
    EXPECT_TRUE(harness.IsShown("WAIT_NOTE"));
    ASSERT_TRUE(harness.Call(c.function, c.args));
    EXPECT_FALSE(harness.IsShown("WAIT_NOTE"));
  }
}

TEST_F(MainPage, HeaderLinksOpenAndCloseTheirBlocks) {
  struct Link {
    const char* link;
    const char* block;
  };
  for (const Link& l :
       {Link{"LINK_SETTINGS", "SETTINGS_MAIN"}, Link{"LINK_CAT_SYSTEM", "CAT_SYSTEM_DIV"}}) {
    ASSERT_TRUE(harness.Click(l.link));
    // The outcome of a click is waited for, both for opening and for closing, instead of being
    // read at once.
    EXPECT_TRUE(WaitUntil([&] { return harness.IsShown(l.block); })) << l.block;
    ASSERT_TRUE(harness.Click(l.link));
    EXPECT_TRUE(WaitUntil([&] { return !harness.IsShown(l.block); })) << l.block;
  }
  // Still just the two load commands: opening and closing a block asks the module for nothing.
  EXPECT_EQ(harness.commands.size(), 2u);
}

TEST_F(MainPage, SharedBlockHelpersAndTheDottedNumberTest) {
  EXPECT_EQ(Js("DisplayDIV('SETTINGS_NET',1);IsDIV_Displayed('SETTINGS_NET')"), "1");
  EXPECT_EQ(Js("DisplayDIV('SETTINGS_NET',7);IsDIV_Displayed('SETTINGS_NET')"), "0");
  EXPECT_EQ(Js("BlinkDIV('SETTINGS_GSM');IsDIV_Displayed('SETTINGS_GSM')"), "1");
  EXPECT_EQ(Js("BlinkDIV('SETTINGS_GSM');IsDIV_Displayed('SETTINGS_GSM')"), "0");

  struct Case {
    const char* text;
    // One less than the number of parts: 3 for an IP address or mask, 5 for a MAC address written
    // as six decimal numbers.
    int dots;
    bool valid;
  };
  const Case cases[] = {{"192.168.0.101", 3, true},    {"010.0.0.255", 3, true},
                        {"192.168.0.256", 3, false},   {"1.2.3", 3, false},
                        {"1..2.3", 3, false},          {"1.2.3.4 ", 3, false},
                        {"-1.2.3.4", 3, false},        {"1.2.3.1234", 3, false},
                        {"0.4.163.17.34.51", 5, true}, {"255.255.255.0", 5, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        harness.Eval(QStringLiteral("CheckDotString(%1,%2)").arg(JsString(c.text)).arg(c.dots))
            .toBool(),
        c.valid)
        << c.text;
  }
}

// Each pair is checked both ways. Looking just for the wrong spelling would also pass if the whole
// sentence had disappeared.
TEST_F(MainPage, ItsTextsAreSpelledRight) {
  struct Word {
    const char* wrong;
    const char* right;
  };
  const Word words[] = {
      {"соответсвует", "соответствует"},
      {"противоположенный", "противоположный"},
      {"противоположенным", "противоположным"},
      {"адресс", "IP адрес"},
  };
  // The inner markup of the whole document includes the source of its inline scripts, so texts
  // that appear only in a dialog are searched too.
  const QString text = Js(QStringLiteral("document.documentElement.innerHTML"));
  for (const Word& word : words) {
    EXPECT_FALSE(text.contains(QString::fromUtf8(word.wrong))) << word.wrong;
    EXPECT_TRUE(text.contains(QString::fromUtf8(word.right))) << word.right;
  }
}

TEST_F(MainPage, EveryFunctionTheHostCallsExists) {
  struct HostCall {
    const char* name;
    // How many arguments the host passes; the loop fills them all with "0".
    int args;
  };
  const HostCall calls[] = {
      {"DisplayBadConnection", 1}, {"DisplayUpdateDIV", 1},    {"OLE_UpdateTime", 1},
      {"OLE_UpdateTMP", 3},        {"OLE_UpdateRele", 2},      {"OLE_UpdateIN", 2},
      {"OLE_UpdateCON", 2},        {"OLE_UpdateADC", 1},       {"OLE_UpdateSTAT", 4},
      {"OLE_UpdateErrorAlarm", 1}, {"OLE_UpdateGG_Status", 4}, {"OLE_UpdateFWSN", 2},
      {"OLE_UpdateGSM_SET", 4},    {"OLE_UpdatePHN_SET", 3},   {"OLE_UpdateNET", 4},
      {"OLE_UpdateGSM_SET2", 3},   {"OLE_UpdateCAT_Slot", 1},  {"OLE_UpdateCAC_Slot", 2},
      {"UpdateCAT_Table", 0},
  };
  for (const auto& call : calls) {
    EXPECT_TRUE(harness.Call(call.name, std::vector<std::string>(call.args, "0"))) << call.name;
  }
  // The counter-check: Call has to report a missing function, or the loop above would prove
  // nothing.
  EXPECT_FALSE(harness.Call("NoSuchPageFunction"));
}

TEST_F(MainPage, EveryPictureTheStatusAreaShowsIsInTheStore) {
  // Bring the pictures that appear only on a report into the document as well.
  ASSERT_TRUE(harness.Call("OLE_UpdateRele", {"1", "1"}));
  ASSERT_TRUE(harness.Call("OLE_UpdateIN", {"1", "1"}));
  ASSERT_TRUE(harness.Call("OLE_UpdateErrorAlarm", {"6"}));
  ASSERT_TRUE(harness.Call("DisplayUpdateDIV", {"1"}));
  // "complete" also becomes true for a picture that failed to load, so this just waits until
  // loading has ended. The failures are then picked out by their natural width of 0.
  ASSERT_TRUE(WaitUntil([&] {
    return harness.Eval("Array.from(document.images).every(function(i){return i.complete;})")
        .toBool();
  }));
  // Joining the names of the missing pictures makes a failure say which ones they are.
  EXPECT_EQ(Js("Array.from(document.images).filter(function(i){return !i.naturalWidth;})"
               ".map(function(i){return i.getAttribute('src');}).join()"),
            QString());
}

// dispatchEvent returns false when a handler has prevented the default action, which here is the
// browser's menu. The event must be cancelable for that, and it bubbles so that a handler higher
// up in the document sees it as well.
TEST_F(MainPage, ARightClickOpensNoBrowserMenu) {
  EXPECT_FALSE(harness
                   .Eval(QStringLiteral("document.getElementById('Rele_Pic1').dispatchEvent("
                                        "new MouseEvent('contextmenu',"
                                        "{bubbles:true,cancelable:true}))"))
                   .toBool());
}

}  // namespace
}  // namespace tavro::testing
