// The main page while the module reports the same values again and again: the status displays
// are left alone when a value is already on screen, and a value that moves rewrites only its
// own element. Counted with a MutationObserver over the whole document, in the real engine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/page_fixture.h"

namespace tavro::testing {
namespace {

struct UpdateCase {
  const char* function;
  std::vector<std::string> first;    // differs from the freshly loaded page
  std::vector<std::string> changed;  // differs from `first` in one value
  std::vector<const char*> own;      // the only elements `changed` may touch
  const char* probe;                 // element whose text shows the change, or nullptr
  const char* shown;                 // its text after `changed`
};

const std::vector<UpdateCase>& Cases() {
  static const std::vector<UpdateCase> cases = {
      {"OLE_UpdateTime",
       {"03.07 00:01:45"},
       {"03.07 00:01:46"},
       {"SysTime"},
       "SysTime",
       "Март, 07 00:01:46"},
      {"OLE_UpdateTMP",
       {"25.50", "-273.00", "30.00"},
       {"25.75", "-273.00", "30.00"},
       {"TempSensor1"},
       "TempSensor1",
       "25.75 oC"},
      {"OLE_UpdateTMP",
       {"25.50", "-273.00", "30.00"},
       {"25.50", "-300.00", "-273.00"},
       {"TempSensor3"},
       "TempSensor3",
       "n/a"},
      {"OLE_UpdateRele", {"1", "1"}, {"1", "0"}, {"Rele_Pic1"}, nullptr, nullptr},
      {"OLE_UpdateIN", {"2", "1"}, {"2", "0"}, {"In_Pic2"}, nullptr, nullptr},
      {"OLE_UpdateCON", {"3", "1"}, {"3", "0"}, {"Con_Pic3"}, nullptr, nullptr},
      {"OLE_UpdateADC", {"12.35"}, {"12.36"}, {"ADC_CH"}, "ADC_CH", "12.36"},
      {"OLE_UpdateSTAT",
       {"1", "2", "3", "4"},
       {"1", "2", "5", "4"},
       {"STAT_DTMF_RCV"},
       "STAT_DTMF_RCV",
       "5"},
      {"OLE_UpdateErrorAlarm",
       {"3"},
       {"5"},
       {"MOD_ERR"},
       "MOD_ERR",
       "ERROR! Ошибка параметров GPRS"},
      {"OLE_UpdateGG_Status",
       {"1", "1", "2", "1"},
       {"1", "1", "2", "2"},
       {"GPRS_STATE"},
       "GPRS_STATE",
       "CONNECTED"},
      {"OLE_UpdateGG_Status",
       {"1", "1", "2", "2"},
       {"0", "1", "2", "2"},
       {"GSM_STATE", "GPRS_STATE"},
       "GSM_STATE",
       "BLOCKED"},
      {"OLE_UpdateFWSN",
       {"1.0", "NX40 000123"},
       {"1.1", "NX40 000123"},
       {"FW_web"},
       "FW_web",
       "1.1"},
  };
  return cases;
}

// The status calls of one refresh tick, in the tick's order, with every value on screen.
std::vector<PageFunctionCall> TickCalls(const std::string& time) {
  return {{"OLE_UpdateTime", {time}},
          {"OLE_UpdateTMP", {"23.50", "-273.00", "24.00"}},
          {"OLE_UpdateRele", {"1", "1"}},
          {"OLE_UpdateRele", {"2", "0"}},
          {"OLE_UpdateIN", {"1", "0"}},
          {"OLE_UpdateIN", {"2", "1"}},
          {"OLE_UpdateCON", {"1", "1"}},
          {"OLE_UpdateCON", {"2", "0"}},
          {"OLE_UpdateCON", {"3", "1"}},
          {"OLE_UpdateADC", {"12.35"}},
          {"OLE_UpdateSTAT", {"3", "1", "0", "7"}},
          {"OLE_UpdateErrorAlarm", {"0"}},
          {"OLE_UpdateGG_Status", {"1", "1", "2", "2"}}};
}

class IdleUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.LoadPage(3001));
    ASSERT_TRUE(harness.WaitForCommands(2));
  }

  void Call(const std::string& function, const std::vector<std::string>& args) {
    ASSERT_TRUE(harness.Call(function, args)) << function;
  }

  // Runs a tick's calls the way the refresh timer sends them: one script, in order.
  void Tick(const std::vector<PageFunctionCall>& calls) {
    ASSERT_TRUE(harness.page_calls().CallPageFunctions(calls));
    // Scripts run in the order sent: once this answers, the tick has run.
    harness.Eval(QStringLiteral("0"));
    EXPECT_EQ(harness.page_calls().LastError(), "");
  }

  // Records the target of every change of the document from now on.
  void Watch() {
    harness.Eval(QStringLiteral(
        "window.test_targets=[];if(window.test_observer)window.test_observer.disconnect();"
        "window.test_observer=new MutationObserver(function(r){"
        "r.forEach(function(m){window.test_targets.push(m.target);});});"
        "window.test_observer.observe(document,{subtree:true,childList:true,"
        "attributes:true,characterData:true});0"));
  }
  void Collect() {
    harness.Eval(
        QStringLiteral("window.test_observer.takeRecords().forEach(function(m){"
                       "window.test_targets.push(m.target);});0"));
  }
  int Changes() {
    Collect();
    return harness.Eval(QStringLiteral("window.test_targets.length")).toInt();
  }
  // Changes whose target lies outside all of the given elements.
  int ChangesOutside(const std::vector<const char*>& ids) {
    Collect();
    QString list;
    for (const char* id : ids) list += QStringLiteral("'%1',").arg(QLatin1String(id));
    return harness
        .Eval(QStringLiteral("(function(){var own=[%1].map(function(i){"
                             "return document.getElementById(i);});"
                             "return window.test_targets.filter(function(t){"
                             "return !own.some(function(e){return e&&e.contains(t);});}).length;"
                             "})()")
                  .arg(list))
        .toInt();
  }

  PageHarness harness;
};

TEST_F(IdleUpdates, AnUpdateCalledAgainWithTheSameValuesChangesNothing) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.function);
    Call(c.function, c.first);
    Watch();
    Call(c.function, c.first);
    Call(c.function, c.first);
    EXPECT_EQ(Changes(), 0);
  }
}

TEST_F(IdleUpdates, AChangedValueRewritesOnlyItsOwnElement) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.function + std::string(" ") + c.own.front());
    Call(c.function, c.first);
    Watch();
    Call(c.function, c.changed);
    EXPECT_GT(Changes(), 0);
    EXPECT_EQ(ChangesOutside(c.own), 0);
    if (c.probe != nullptr) {
      EXPECT_EQ(harness.Text(c.probe), QString::fromUtf8(c.shown));
    }
  }
}

TEST_F(IdleUpdates, ATickOfUnchangedValuesChangesNothingAndAMovingClockOnlyTheClock) {
  Tick(TickCalls("03.07 00:01:45"));
  Watch();
  Tick(TickCalls("03.07 00:01:45"));
  Tick(TickCalls("03.07 00:01:45"));
  EXPECT_EQ(Changes(), 0);

  Tick(TickCalls("03.07 00:01:46"));
  EXPECT_GT(Changes(), 0);
  EXPECT_EQ(ChangesOutside({"SysTime"}), 0);
  EXPECT_EQ(harness.Text("SysTime"), QStringLiteral("Март, 07 00:01:46"));
}

// The page calls leave out a display's call that this document already shows: counted by wrapping
// the page's own functions, which is where the calls' script looks them up.
TEST_F(IdleUpdates, ADisplayIsCalledOnlyWhenItsValuesChangeAndAReloadedPageGetsThemAll) {
  const QString count_calls = QStringLiteral(
      "window.test_calls=0;['OLE_UpdateTime','OLE_UpdateTMP','OLE_UpdateRele','OLE_UpdateIN',"
      "'OLE_UpdateCON','OLE_UpdateADC','OLE_UpdateSTAT','OLE_UpdateErrorAlarm',"
      "'OLE_UpdateGG_Status'].forEach(function(n){var f=window[n];"
      "window[n]=function(){window.test_calls++;return f.apply(this,arguments);};});0");
  harness.Eval(count_calls);
  Tick(TickCalls("03.07 00:01:45"));
  EXPECT_EQ(harness.Eval(QStringLiteral("window.test_calls")).toInt(), 13);
  Tick(TickCalls("03.07 00:01:45"));
  Tick(TickCalls("03.07 00:01:46"));
  EXPECT_EQ(harness.Eval(QStringLiteral("window.test_calls")).toInt(), 14);

  // A new document shows "—" everywhere: the same values go to it in full.
  ASSERT_TRUE(harness.LoadPage(3001));
  EXPECT_EQ(harness.Text("SysTime"), QStringLiteral("—"));
  harness.Eval(count_calls);
  Tick(TickCalls("03.07 00:01:46"));
  EXPECT_EQ(harness.Eval(QStringLiteral("window.test_calls")).toInt(), 13);
  EXPECT_EQ(harness.Text("SysTime"), QStringLiteral("Март, 07 00:01:46"));
  EXPECT_EQ(harness.Text("ADC_CH"), QStringLiteral("12.35"));
  EXPECT_EQ(harness.Eval(QStringLiteral("document.getElementById('Rele_Pic1').src"))
                .toString()
                .endsWith(QStringLiteral("Rele_Green.jpg")),
            true);
}

TEST_F(IdleUpdates, AfterACallThatFailedTheNextTickGivesEveryValueAgain) {
  harness.Eval(QStringLiteral(
      "window.test_adc=0;var adc=window.OLE_UpdateADC;window.OLE_UpdateADC=function(v){"
      "if(++window.test_adc===1)throw new Error('busy');return adc(v);};0"));
  ASSERT_TRUE(harness.page_calls().CallPageFunctions(TickCalls("03.07 00:01:45")));
  harness.Eval(QStringLiteral("0"));
  EXPECT_EQ(harness.page_calls().LastError(), "JSCall Error:\nOLE_UpdateADC: Error: busy");
  EXPECT_EQ(harness.Text("ADC_CH"), QStringLiteral("—"));

  ASSERT_TRUE(harness.page_calls().CallPageFunctions(TickCalls("03.07 00:01:45")));
  harness.Eval(QStringLiteral("0"));
  EXPECT_EQ(harness.Eval(QStringLiteral("window.test_adc")).toInt(), 2);
  EXPECT_EQ(harness.Text("ADC_CH"), QStringLiteral("12.35"));
}

TEST_F(IdleUpdates, TemperaturesKeepTheirFormThroughMissingAndMovingReadings) {
  struct Step {
    const char* value;
    const char* shown;
    bool rewrites;
  };
  const Step steps[] = {
      {"25.50", "25.50 oC", true},      {"25.50", "25.50 oC", false},
      {"-300.00", "n/a", true},         {"-273.00", "n/a", false},
      {"26.00", "26.00 oC", true},      {"-200.00", "-200.00 oC", true},
      {"-200.00", "-200.00 oC", false},
  };
  // The other two sensors are on screen already, so every step below is about the first one.
  Call("OLE_UpdateTMP", {"-300.00", "20.00", "20.00"});
  for (const auto& s : steps) {
    SCOPED_TRACE(s.value);
    Watch();
    Call("OLE_UpdateTMP", {s.value, "20.00", "20.00"});
    EXPECT_EQ(Changes() > 0, s.rewrites);
    EXPECT_EQ(ChangesOutside({"TempSensor1"}), 0);
    EXPECT_EQ(harness.Text("TempSensor1"), QString::fromUtf8(s.shown));
    // The degree sign is a superscript o, whichever way the display was reached.
    EXPECT_EQ(harness.Eval(QStringLiteral("document.querySelectorAll('#TempSensor1 sup').length"))
                  .toInt(),
              QString::fromUtf8(s.shown).endsWith(QStringLiteral("oC")) ? 1 : 0);
  }
}

}  // namespace
}  // namespace tavro::testing
