// The event-reaction table and the new-event form of the main page in the real engine: slots and
// counters as the refresh timer passes them, the user's actions and the commands they send, and
// the form's tests. Page commands are only recorded here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture/page_fixture.h"

namespace tavro::testing {
namespace {

// The event cells hold these non-breaking spaces between a source and its condition. Ordinary
// spaces in an expected text would not compare equal to them.
const char kNbsp2[] = "\u00a0\u00a0";

// Each test gets its own harness and so a freshly loaded page. The helpers count rows from 1 as
// the page shows them, except Counter, which passes on the zero-based slot number that the counter
// call takes.
class CatPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.LoadPage(3001));
    // Loading the page makes it send two commands by itself. They are awaited before the list is
    // cleared, since one arriving later would be counted among the commands of the test.
    ASSERT_TRUE(harness.WaitForCommands(2));
    harness.commands.clear();
  }

  // Results are compared as text, so a length of 21 reads "21" and a missing value reads as an
  // empty string.
  QString Js(const QString& script) { return harness.Eval(script).toString(); }
  static QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

  // A failed ASSERT in a helper leaves only the helper: the test is marked as failed but runs on,
  // so later failures may just follow from this one.
  void Slot(const std::string& text) { ASSERT_TRUE(harness.Call("OLE_UpdateCAT_Slot", {text})); }
  // slot_id starts at 0 while rows and slot texts start at 1: Counter("7", ...) changes row 8.
  void Counter(const std::string& slot_id, const std::string& cnt) {
    ASSERT_TRUE(harness.Call("OLE_UpdateCAC_Slot", {slot_id, cnt}));
  }
  void Redraw() { ASSERT_TRUE(harness.Call("UpdateCAT_Table")); }
  void Phones(const std::string& p1, const std::string& p2, const std::string& p3) {
    ASSERT_TRUE(harness.Call("OLE_UpdatePHN_SET", {p1, p2, p3}));
  }

  QString Cell(const char* kind, int n) {
    return harness.Text(QStringLiteral("CAT_TD_%1_%2").arg(kind).arg(n));
  }
  // The pictures of an element in document order, by the names the page gives them.
  QString Pictures(const QString& id) {
    // getAttribute gives the name as the page wrote it, where the src property would give the
    // resolved address. Several pictures are joined with commas, and an element without pictures
    // gives an empty string.
    return Js(QStringLiteral("Array.from(document.querySelectorAll('#%1 img'))"
                             ".map(function(i){return i.getAttribute('src');}).join()")
                  .arg(id));
  }
  // Six cells are joined by five bars, so an empty row reads "|||||". The Id cell is left out,
  // because it keeps its number even when the row is empty.
  QString RowText(int n) {
    QStringList cells;
    for (const char* kind : {"EVT", "ACT", "GSM_ACT", "STS", "CNT", "BUT"}) cells << Cell(kind, n);
    return cells.join('|');
  }
  // cat is zero-based, so row n is cat[n-1]. String() makes the number 5 and the text "5" look the
  // same, so a check through Field says nothing about the type stored.
  QString Field(int n, const char* field) {
    return Js(QStringLiteral("String(cat[%1].%2)").arg(n - 1).arg(field));
  }
  // Nothing from the module became markup that could run.
  int ForeignElements() {
    // Counts scripts outside the head, any svg, an img with the source "x", and b elements in the
    // table or the phone list. These are what the markup used by the tests would leave if it were
    // parsed, so 0 means it stayed text.
    return harness
        .Eval(
            "document.querySelectorAll('script:not(head script),svg,img[src=\"x\"],"
            "#CAT_TABLE b,#FORM_CAT_GSM_PHN b').length")
        .toInt();
  }

  PageHarness harness;
};

TEST_F(CatPage, StartsWithTwentyEmptyRowsUnderItsHeaderAndTheLegendInCodeOrder) {
  EXPECT_EQ(Js("Array.from(document.querySelectorAll('#CAT_TABLE tr:first-child td'))"
               ".map(function(c){return c.textContent+'/'+c.style.width;}).join()"),
            QStringLiteral("Id/25px,Событие/100px,Реакция/100px,GSM реакция/100px,Состояние/50px,"
                           "Счетчик/60px,Actions/70px"));
  EXPECT_EQ(Js("getComputedStyle(document.querySelector('#CAT_TABLE tr')).backgroundColor"),
            "rgb(135, 151, 99)");
  // One header row and twenty slot rows.
  EXPECT_EQ(Js("document.querySelectorAll('#CAT_TABLE tr').length"), "21");
  for (int n = 1; n <= 20; ++n) {
    // The number cell is reached as the first cell in the row of the event cell.
    EXPECT_EQ(Js(QStringLiteral("document.getElementById('CAT_TD_EVT_%1').parentNode"
                                ".firstElementChild.textContent")
                     .arg(n)),
              QString::number(n));
    EXPECT_EQ(RowText(n), "|||||") << n;
  }
  EXPECT_EQ(Js("['CAT_ADD_BUTTON','CAT_ALL_OFF_BUTTON','CAT_ALL_ON_BUTTON'].map(function(i){"
               "return document.getElementById(i).value;}).join()"),
            QStringLiteral("Добавить CAT,Выключить все,Включить все"));
  EXPECT_EQ(harness.Text("CAT_REFRESH_LINK"), QStringLiteral("Обновить данные"));

  EXPECT_FALSE(harness.IsShown("CAT_ACTION_LEVELS_DIV"));
  ASSERT_TRUE(harness.Call("BlinkDIV", {"CAT_SYSTEM_DIV"}));
  ASSERT_TRUE(harness.Click("CAT_HELP_LINK"));
  // Showing and hiding are waited for after a click instead of being read at once, so the check
  // does not depend on how quickly the page reacts.
  EXPECT_TRUE(WaitUntil([&] { return harness.IsShown("CAT_ACTION_LEVELS_DIV"); }));
  // The legend puts the three levels before the three pulses. This is not the numeric order of the
  // reactions in the slot texts, where 3 draws impl_R, 4 draws impl_0 and 5 draws impl_1.
  EXPECT_EQ(Pictures("CAT_ACTION_LEVELS_DIV"),
            "level_0.gif,level_1.gif,level_R.gif,impl_0.gif,impl_1.gif,impl_R.gif");
  EXPECT_EQ(Js("Array.from(document.querySelectorAll('#CAT_ACTION_LEVELS_DIV tr'))"
               ".map(function(r){return r.cells[1].textContent+' '+r.cells[2].textContent;})"
               ".join('|')"),
            QStringLiteral("- постоянный уровень, реле OFF|- постоянный уровень, реле ON|"
                           "- постоянный уровень, противоположный текущему|"
                           "- импульс (1 сек). Реле OFF, через 1 сек - реле ON|"
                           "- импульс (1 сек). Реле ON, через 1 сек - реле OFF|"
                           "- импульс (1 сек), с противоположным состоянием"));
  ASSERT_TRUE(harness.Click("CAT_HELP_LINK"));
  EXPECT_TRUE(WaitUntil([&] { return !harness.IsShown("CAT_ACTION_LEVELS_DIV"); }));
}

// A slot text is the id, the state, the kind letter, the kind's own fields, the output line, the
// reaction, the SMS operation and the phone id. The kind's fields are a period for T, a sensor,
// condition and threshold for K, a line and transition for L, and an address and period for P.
// Storing and drawing are separate steps, and both are checked.
TEST_F(CatPage, SlotTextsOfEachKindAreStoredAndDrawnOnlyOnTheRedraw) {
  Phones("+79001234567", "89007654321", "12a");
  struct Case {
    const char* text;
    int row;
    std::string event;
    const char* event_pictures;
    std::string reaction;
    const char* reaction_pictures;
    const char* gsm;
    const char* gsm_pictures;
    const char* state;
  };
  const std::string arrow = "\u00a0\u2192 ";
  const Case cases[] = {
      {"7,1,T,60,201,0,0\r\n", 7, " 60 сек", "Clock.jpg", "RELE_1" + arrow, "level_0.gif", "", "",
       "ON"},
      {"2,2,K,1,>,30,202,5,1,1\r\n", 2, std::string(" TMP_1 ") + kNbsp2 + " > 30 \u00b0C",
       "TempSensor2.jpg", "RELE_2" + arrow, "impl_1.gif", " +79001234567", "sms.jpg", "RAISED"},
      {"4,2,L,3,2,201,2,0,0\r\n", 4, std::string(" CON_1 ") + kNbsp2 + " 2", "RArrow.jpg",
       "RELE_1" + arrow, "level_R.gif", "", "", "???"},
      {"5,1,L,1,1,202,3,1,2\r\n", 5, std::string(" IN_1 ") + kNbsp2 + " 0\u21921", "RArrow.jpg",
       "RELE_2" + arrow, "impl_R.gif", " 89007654321", "sms.jpg", "ON"},
      {"6,0,L,2,0,201,4,1,3\r\n", 6, std::string(" IN_2 ") + kNbsp2 + " 1\u21920", "RArrow.jpg",
       "RELE_1" + arrow, "impl_0.gif", "", "", "OFF"},
      {"11,1,L,5,1,201,0,1,0\r\n", 11, std::string(" CON_3 ") + kNbsp2 + " 0\u21921", "RArrow.jpg",
       "RELE_1" + arrow, "level_0.gif", "", "", "ON"},
      {"12,1,L,6,1,201,0,1,4\r\n", 12, std::string(" ??? ") + kNbsp2 + " 0\u21921", "RArrow.jpg",
       "RELE_1" + arrow, "level_0.gif", "", "", "ON"},
      {"8,2,P,192.168.0.1,5,201,1,2,2\r\n", 8, " 192.168.0.1 / 5 мин", "ping.gif", "RELE_1" + arrow,
       "level_1.gif", "? 89007654321", "", "DELAYED"},
      {"9,1,K,3,<,-25.7,150,9,1,1\r\n", 9, std::string(" TMP_3 ") + kNbsp2 + " < -25 \u00b0C",
       "TempSensor2.jpg", "OUT_150" + arrow + "?", "", " +79001234567", "sms.jpg", "ON"},
      {"10,2,T,10,200,1,1,1\r\n", 10, " 10 сек", "Clock.jpg", "OUT_200" + arrow, "level_1.gif",
       " +79001234567", "sms.jpg", "???"},
      {"13,7,K,2,=,30,201,0,0,0\r\n", 13, std::string(" TMP_2 ") + kNbsp2 + " ??? 30 \u00b0C",
       "TempSensor2.jpg", "RELE_1" + arrow, "level_0.gif", "", "", "???"},
      // SMS to a phone that is not a valid number, and an SMS with no phone id at all.
      {"14,1,T,5,201,0,1,3\r\n", 14, " 5 сек", "Clock.jpg", "RELE_1" + arrow, "level_0.gif", "", "",
       "ON"},
      {"20,0,T,5,202,2,1\r\n", 20, " 5 сек", "Clock.jpg", "RELE_2" + arrow, "level_R.gif", "", "",
       "OFF"},
  };
  // The slots are stored in mixed order, so the row has to come from the id in the text and not
  // from the order of arrival.
  for (const auto& c : cases) Slot(c.text);
  // This runs after all slots have been stored, so a slot that drew its own row, or another one,
  // would be noticed.
  for (const auto& c : cases) EXPECT_EQ(RowText(c.row), "|||||") << "drawn before the redraw";
  Redraw();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto id = [&](const char* kind) { return QStringLiteral("CAT_TD_%1_%2").arg(kind).arg(c.row); };
    EXPECT_EQ(Cell("EVT", c.row), Q(c.event));
    EXPECT_EQ(Pictures(id("EVT")), c.event_pictures);
    EXPECT_EQ(Cell("ACT", c.row), Q(c.reaction));
    EXPECT_EQ(Pictures(id("ACT")), c.reaction_pictures);
    EXPECT_EQ(Cell("GSM_ACT", c.row), c.gsm);
    EXPECT_EQ(Pictures(id("GSM_ACT")), c.gsm_pictures);
    EXPECT_EQ(Cell("STS", c.row), c.state);
    // No counter has come yet: 0, or for a ping slot 0 answered above 0 unanswered.
    EXPECT_EQ(Cell("CNT", c.row), c.event_pictures == std::string("ping.gif") ? "00" : "0");
    // The three row buttons are drawn for every state in the table, unknown ones included.
    EXPECT_EQ(Pictures(id("BUT")), "setup.gif,onoff.gif,del.gif");
  }
  // The temperature's unit reads "°C", the degree sign before the C.
  EXPECT_TRUE(Cell("EVT", 2).endsWith(QStringLiteral("\u00b0C")));
  // The degree sign has to be a character of the text. A raised element could look the same on
  // screen, and the text check above would not reveal it.
  EXPECT_EQ(Js("document.querySelectorAll('#CAT_TD_EVT_2 sup').length"), "0");

  // What the page keeps of a slot, including the cut fraction and the dropped SMS.
  struct Stored {
    int row;
    const char* fields;
  };
  // The fields are shared between kinds: timer holds the period for T and P but the threshold for
  // K, LineEvtType holds the comparison sign for K, and uiExtraParam holds the address for P.
  // Fields a kind does not use stay 0.
  const char* kFields =
      "[s.eCatType,s.bEnabled,s.uiInLine,s.LineEvtType,s.timer,s.uiExtraParam,"
      "s.uiOutLineNumber,s.uiOutValue,s.GsmAction,s.PhoneId,s.cnt].join()";
  // Row 9 came with -25.7 and keeps -25, so the fraction is cut and not rounded. Row 20 came with
  // SMS operation 1 but no phone id, and both are stored as 0.
  const Stored stored[] = {
      {7, "T,1,0,0,60,0,201,0,0,0,0"},          {2, "K,2,1,>,30,0,202,5,1,1,0"},
      {8, "P,2,0,0,5,192.168.0.1,201,1,2,2,0"}, {9, "K,1,3,<,-25,0,150,9,1,1,0"},
      {11, "L,1,5,1,0,0,201,0,0,0,0"},          {20, "T,0,0,0,5,0,202,2,0,0,0"}};
  for (const auto& s : stored) {
    EXPECT_EQ(Js(QStringLiteral("(function(s){return %1;})(cat[%2])").arg(kFields).arg(s.row - 1)),
              s.fields)
        << s.row;
  }
}

// Slot 3 is filled first so that the bad texts have something to damage. A number outside 1 to 20
// raises an alert, while an id that is missing or not a number is dropped silently.
TEST_F(CatPage, BadSlotNumbersAndUnknownKindsAreHandledAsTheModuleCannotBeTrusted) {
  Slot("3,1,T,10,201,0,0\r\n");
  Redraw();
  ASSERT_EQ(Cell("STS", 3), "ON");

  struct Case {
    const char* text;
    bool alert;
  };
  const Case cases[] = {{"21,1,T,10,201,0,0\r\n", true},
                        {"0,1,T,10,201,0,0\r\n", true},
                        {"-3,1,T,10,201,0,0\r\n", true},
                        {"x,1,T,10,201,0,0\r\n", false},
                        {",1,T,10,201,0,0\r\n", false},
                        {"", false},
                        {"\r\n", false}};
  for (const auto& c : cases) {
    // Alerts pile up over the loop, so each case is judged by how many it added.
    int alerts_before = harness.alerts.size();
    Slot(c.text);
    EXPECT_EQ(harness.alerts.size() - alerts_before, c.alert ? 1 : 0) << c.text;
    if (c.alert) {
      EXPECT_EQ(harness.alerts.back(), "dbg1") << c.text;
    }
  }
  Redraw();
  // Row 3 is skipped because it is filled. That it outlived the bad texts shows further down,
  // where its state still reads ON before the next redraw.
  for (int n = 1; n <= 20; ++n) {
    if (n != 3) {
      EXPECT_EQ(RowText(n), "|||||") << n;
    }
  }

  // An unknown kind is kept with its letter, but the row is drawn empty.
  Slot("3,1,Z,10,201,0,0\r\n");
  // The copy takes the new kind at once, while the drawn state remains ON until the redraw.
  EXPECT_EQ(Field(3, "eCatType"), "Z");
  EXPECT_EQ(Cell("STS", 3), "ON");
  Redraw();
  EXPECT_EQ(RowText(3), "|||||");
}

// Unlike slots, counters are drawn without a redraw. Row 8 is a ping slot and splits its number
// into two bytes, row 9 is a timer and shows the number as it is, and the other rows hold no slot.
TEST_F(CatPage, CountersAreWrittenAtOnceAndPingCountersAsTwoColouredBlocks) {
  Slot("8,1,P,10.0.0.1,5,201,1,0,0\r\n");
  Slot("9,1,T,60,201,0,0\r\n");
  Redraw();

  struct Case {
    const char* slot_id;
    const char* cnt;
    int row;           // the counter cell that must change; 0: none may change
    const char* cell;  // its text afterwards
    const char* kept;  // the stored counter afterwards
  };
  // The cases run in order and build on each other. After 770, a counter of -1 empties the cell of
  // row 9 but leaves 770 stored. In row 8, 65535 is 255 * 256 + 255 and so reads "255255". Slot
  // numbers 20 and -1 lie outside 0 to 19, and a text that is not a number changes nothing in
  // either position.
  const Case cases[] = {
      {"7", "770", 8, "32", "770"},     {"8", "770", 9, "770", "770"},
      {"8", "-1", 9, "", "770"},        {"19", "5", 20, "5", "5"},
      {"0", "12", 1, "12", "12"},       {"7", "65535", 8, "255255", "65535"},
      {"7", "-25536", 8, "", "65535"},  {"20", "5", 0, nullptr, nullptr},
      {"-1", "5", 0, nullptr, nullptr}, {"x", "5", 0, nullptr, nullptr},
      {"3", "x", 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.slot_id) + " " + c.cnt);
    // All twenty counter cells are captured, so a case that must change nothing also fails if it
    // writes to the wrong row.
    QString before =
        Js("Array.from(document.querySelectorAll('[id^=CAT_TD_CNT_]'))"
           ".map(function(e){return e.innerHTML;}).join('|')");
    Counter(c.slot_id, c.cnt);
    if (c.row == 0) {
      EXPECT_EQ(Js("Array.from(document.querySelectorAll('[id^=CAT_TD_CNT_]'))"
                   ".map(function(e){return e.innerHTML;}).join('|')"),
                before);
      continue;
    }
    EXPECT_EQ(Cell("CNT", c.row), c.cell);
    EXPECT_EQ(Field(c.row, "cnt"), c.kept);
  }

  // 770 = 3 * 256 + 2: three answered pings on green above two unanswered on dark red.
  Counter("7", "770");
  // The section has to be laid out before positions are measured: elements that are not displayed
  // report empty rectangles, and the difference below would be 0.
  ASSERT_TRUE(harness.Call("BlinkDIV", {"CAT_SYSTEM_DIV"}));
  EXPECT_EQ(Js("Array.from(document.querySelectorAll('#CAT_TD_CNT_8 > div')).map(function(d){"
               "return d.textContent+' '+getComputedStyle(d).backgroundColor;}).join('|')"),
            "3 rgb(57, 181, 74)|2 rgb(158, 11, 15)");
  // The second block must start lower than the first. Side by side, both would have the same top
  // and the same joined text.
  EXPECT_GT(Js("(function(){var d=document.querySelectorAll('#CAT_TD_CNT_8 > div');"
               "return d[1].getBoundingClientRect().top-d[0].getBoundingClientRect().top;})()")
                .toDouble(),
            0);
  // A redraw shows the stored counters, the emptied one included.
  Redraw();
  // Row 9 shows 770 again because the negative counter emptied only the cell, and the redraw reads
  // the stored value.
  EXPECT_EQ(Cell("CNT", 8), "32");
  EXPECT_EQ(Cell("CNT", 9), "770");
  EXPECT_EQ(Cell("CNT", 1), "");  // slot 1 is empty: its whole row is
}

// In JsCAT_I_Action the second argument selects the action: 2 deletes, 3 switches, and 1 and 7 do
// nothing here. The new state is worked out from the stored one, so 0 asks to switch on, while 1
// and 2 both ask to switch off.
TEST_F(CatPage, ActionsAskFirstAndSendOnlyWhatWasConfirmed) {
  Slot("5,1,T,60,201,0,0\r\n");
  Slot("6,2,K,1,>,30,201,0,0,0\r\n");
  Redraw();
  struct Case {
    const char* call;
    bool answer;
    const char* question;  // nullptr: no question is asked
    const char* command;   // nullptr: nothing is sent
  };
  // Slot 5 is asked about twice with the same question. The first answer sends "ICAT,5,0", but the
  // page does not change its own copy, so the slot still counts as on. Slots 4 and 20 are empty
  // and yet can be switched and deleted, while 21 is out of range and does not even raise a
  // question.
  const Case cases[] = {
      {"JsCAT_I_Action(4,3)", true, "Включить (ON) CAT событие (ID:4)?", "ICAT,4,1"},
      {"JsCAT_I_Action(5,3)", true, "Выключить (OFF) CAT событие (ID:5)?", "ICAT,5,0"},
      {"JsCAT_I_Action(6,3)", true, "Выключить (OFF) CAT событие (ID:6)?", "ICAT,6,0"},
      {"JsCAT_I_Action(5,3)", false, "Выключить (OFF) CAT событие (ID:5)?", nullptr},
      {"JsCAT_I_Action(20,2)", true, "Удалить CAT событие (ID:20)?", "ICAT,20,2"},
      {"JsCAT_I_Action(6,2)", false, "Удалить CAT событие (ID:6)?", nullptr},
      {"JsCAT_I_Action(5,7)", true, nullptr, nullptr},
      {"JsCAT_I_Action(5,1)", true, nullptr, nullptr},
      {"JsCAT_I_Action(21,3)", true, nullptr, nullptr},
      {"JsCAT_ALL_Action(0)", true, "Выключить все CAT события?", "ACAT,0"},
      {"JsCAT_ALL_Action(1)", true, "Включить все CAT события?", "ACAT,1"},
      {"JsCAT_ALL_Action(1)", false, "Включить все CAT события?", nullptr},
      {"JsCAT_ALL_Action(2)", true, nullptr, nullptr},
  };
  std::vector<std::string> sent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    harness.confirms.clear();
    harness.confirm_answers = {c.answer};
    // The trailing 0 gives the script a plain result, whatever the called function returns.
    harness.Eval(QStringLiteral("%1;0").arg(c.call));
    if (c.question) {
      EXPECT_EQ(harness.confirms, QStringList{QString::fromUtf8(c.question)});
    } else {
      EXPECT_TRUE(harness.confirms.isEmpty());
    }
    if (c.command) sent.push_back(c.command);
  }
  ASSERT_TRUE(harness.WaitForCommands(sent.size()));
  // Waiting for the expected number would not notice a surplus command, so another half second is
  // given for one to turn up.
  EXPECT_FALSE(WaitUntil([&] { return harness.commands.size() > sent.size(); }, 500));
  // One comparison at the end covers the order as well as the texts. A refused or ignored action
  // would show up here as an additional entry.
  EXPECT_EQ(harness.commands, sent);
  // A cancelled delete keeps the slot; nothing but "ICAT" ever changes the state.
  EXPECT_EQ(Field(6, "eCatType"), "K");
  // The confirmed "ICAT,5,0" left the stored state at 1.
  EXPECT_EQ(Field(5, "bEnabled"), "1");
}

// The functions behind the controls are tested above; here real clicks show which control leads to
// which of them. Slot 5 starts switched off, so its switch has to send a 1.
TEST_F(CatPage, TheRowLinksAndButtonsAreWiredToTheirActions) {
  Slot("5,0,T,60,201,0,0\r\n");
  Redraw();
  ASSERT_TRUE(harness.Call("BlinkDIV", {"CAT_SYSTEM_DIV"}));
  EXPECT_EQ(Js("document.getElementById('CAT_ONOFF_5').title"), "ON / OFF");
  EXPECT_EQ(Js("document.getElementById('CAT_DEL_5').title"), QStringLiteral("Удалить"));

  const char* clicks[] = {"CAT_ONOFF_5",     "CAT_ALL_OFF_BUTTON", "CAT_ALL_ON_BUTTON",
                          "CAT_REFRESH_PIC", "CAT_REFRESH_LINK",   "CAT_DEL_5"};
  for (const char* id : clicks) {
    // Waiting for one more command after each click keeps the commands in click order.
    size_t before = harness.commands.size();
    ASSERT_TRUE(harness.Click(id)) << id;
    ASSERT_TRUE(harness.WaitForCommands(before + 1)) << id;
  }
  EXPECT_FALSE(WaitUntil([&] { return harness.commands.size() > 7; }, 500));
  // Six clicks give seven commands, because one of the two refresh controls sends UCA as well as
  // UCT.
  EXPECT_EQ(harness.commands, (std::vector<std::string>{"ICAT,5,1", "ACAT,0", "ACAT,1", "UCT",
                                                        "UCT", "UCA", "ICAT,5,2"}));
  // The switch, the two buttons for all events and the delete ask first. The two refresh controls
  // do not.
  EXPECT_EQ(harness.confirms.size(), 4);
}

// Counter slot 4 is row 5, so the drawn row also contains the split counter, 3 above 2. The delete
// must leave that drawing alone while the copy behind it is already empty.
TEST_F(CatPage, ADeleteEmptiesTheCopyButTheRowWaitsForTheRedraw) {
  Slot("5,1,P,10.0.0.1,5,201,1,0,0\r\n");
  Counter("4", "770");
  Redraw();
  QString drawn = RowText(5);
  ASSERT_EQ(Cell("STS", 5), "ON");

  ASSERT_TRUE(harness.Call("JsCAT_I_Action", {"5", "2"}));
  ASSERT_TRUE(harness.WaitForCommands(1));
  EXPECT_EQ(harness.commands.back(), "ICAT,5,2");
  EXPECT_EQ(RowText(5), drawn);
  // Comparing the JSON texts covers every serialised field at once, the counter included, and
  // keeps working when a field is added to CatcherObject.
  EXPECT_EQ(Js("JSON.stringify(cat[4])"), Js("JSON.stringify(new CatcherObject())"));
  // The emptied slot is switched on, as an empty slot is off.
  harness.Eval("JsCAT_I_Action(5,3);0");
  EXPECT_EQ(harness.confirms.back(), QStringLiteral("Включить (ON) CAT событие (ID:5)?"));

  Redraw();
  EXPECT_EQ(RowText(5), "|||||");
}

// Each text is put where the module can place free text: the address of a ping, the condition of a
// temperature slot, an unknown kind, a counter and the phone numbers.
TEST_F(CatPage, ModuleTextsAndPhoneNumbersAreShownAsTextOnly) {
  // None of the texts contains a comma, which would split it into several slot fields and move the
  // ones after it. Three rows are used for each text, so rows 1 to 9 are filled.
  const std::vector<std::string> hostile = {"<img src=x onerror=alert(1)>",
                                            "</td><script>alert(2)</script>", "<b>3</b>"};
  int row = 1;
  for (const auto& text : hostile) {
    Slot(std::to_string(row) + ",1,P," + text + ",5,201,1,1,1\r\n");
    Slot(std::to_string(row + 1) + ",1,K,1," + text + ",30,201,1,1,1\r\n");
    Slot(std::to_string(row + 2) + "," + text + "," + text + "," + text + "\r\n");
    Counter(std::to_string(row), text);
    row += 3;
  }
  // All three are refused as phone numbers, two for their markup and the last, with its 22 digits,
  // for its length. The list therefore keeps only its first entry, and the SMS cells stay empty
  // although the slots name phone 1.
  Phones(hostile[0], "+7<b>1</b>", "1234567890123456789012");
  Redraw();
  row = 1;
  for (const auto& text : hostile) {
    EXPECT_EQ(Cell("EVT", row), Q(" " + text + " / 5 мин"));
    EXPECT_TRUE(Cell("EVT", row + 1).contains(QStringLiteral(" ??? 30 \u00b0C"))) << text;
    EXPECT_EQ(RowText(row + 2), "|||||");
    EXPECT_EQ(Cell("GSM_ACT", row), "");
    row += 3;
  }
  EXPECT_EQ(Js("Array.from(document.getElementById('FORM_CAT_GSM_PHN').options)"
               ".map(function(o){return o.text;}).join()"),
            QStringLiteral("Не выбрано"));
  EXPECT_EQ(ForeignElements(), 0);
  // An image's error handler runs some time after the element is created, so an alert is given
  // half a second to appear before its absence counts.
  EXPECT_FALSE(harness.WaitForAlerts(1, 500));
}

// ---------------------------------------------------------------------------
// The new-event form.
// ---------------------------------------------------------------------------

class NewEventForm : public CatPage {
 protected:
  // Adds a script helper that fills every entry of the form. The kind is set first, because its
  // click decides whether the SMS lists are enabled, and those lists are filled last. Radio
  // buttons are clicked so that the page's handlers run. A disabled list is skipped, so an SMS
  // choice passed along with a timer has no effect.
  void SetUp() override {
    CatPage::SetUp();
    // Fills the whole form: a kind of 0 or a negative list index leaves nothing chosen.
    harness.Eval(QStringLiteral(R"(
      window.FillCat = function(o) {
        function radio(name, v) {
          var r = document.getElementsByName(name);
          for (var i = 0; i < r.length; i++) {
            if (String(r[i].value) === String(v)) r[i].click(); else r[i].checked = false;
          }
        }
        function pick(id, v) {
          var l = document.getElementById(id);
          if (l.disabled) return;  // as for a user, who cannot change it
          if (v === null) { l.selectedIndex = -1; return; }
          l.value = String(v);
        }
        radio('FORM_CAT_TYPE', o.kind);
        pick('FORM_CAT_ID', o.id);
        radio('FORM_CAT_IN_TRANZ', o.tranz);
        pick('FORM_CAT_INIO_LINE', o.line);
        document.getElementById('FORM_CAT_TRM_VAL').value = o.period;
        pick('FORM_CAT_TEMPSENS_LINE', o.sensor);
        pick('FORM_CAT_TEMPSENS_COND', o.cond);
        document.getElementById('FORM_CAT_TEMPSENS_VAL').value = o.threshold;
        document.getElementById('FORM_CAT_PING_PERIOD').value = o.ping;
        document.getElementById('FORM_CAT_PING_IP').value = o.ip;
        pick('FORM_CAT_OUT_LINE', o.relay);
        radio('FORM_CAT_OUT_TRANZ', o.reaction);
        pick('FORM_CAT_GSM_ACT', o.gsm);
        pick('FORM_CAT_GSM_PHN', o.phone);
      };
      0)"));
    // Phones 1 and 2 are valid and 3 is empty, so the phone list offers two numbers after its "not
    // chosen" entry.
    Phones("+79001234567", "89007654321", "");
  }

  // Each entry reads "value=text". A list without entries comes back as one empty string, not as
  // an empty list, because splitting an empty text yields one part.
  QStringList Options(const char* id) {
    return Js(QStringLiteral("Array.from(document.getElementById('%1').options)"
                             ".map(function(o){return o.value+'='+o.text;}).join('|')")
                  .arg(id))
        .split('|');
  }
  // Works for text inputs as well as lists. A list with nothing selected gives an empty string.
  QString Selected(const char* id) {
    return Js(QStringLiteral("document.getElementById('%1').value").arg(id));
  }
  bool Disabled(const char* id) {
    return harness.Eval(QStringLiteral("document.getElementById('%1').disabled").arg(id)).toBool();
  }
  // Looks at the display style of each block itself and not at the blocks around it. A block can
  // thus be listed while the form that contains it is hidden, and the form's own visibility needs
  // a separate check.
  QString ShownKindBlocks() {
    return Js(
        "['DIV_CAT_IN_IO','DIV_CAT_TMR','DIV_CAT_TEMPSENS','DIV_CAT_PING',"
        "'DIV_CAT_REACTION'].filter(function(i){"
        "return getComputedStyle(document.getElementById(i)).display!='none';}).join()");
  }
};

TEST_F(NewEventForm, OpensAsACoverShowingOnlyTheKindAndIdUntilAKindIsChosen) {
  // A checked button would add a star to its entry. None is expected, so the form starts without a
  // kind.
  EXPECT_EQ(Js("Array.from(document.getElementsByName('FORM_CAT_TYPE')).map(function(r){"
               "return r.value+'='+r.parentNode.textContent.trim()+(r.checked?'*':'');}).join()"),
            QStringLiteral("1=Входная линия,2=Таймер,3=Датчик температуры,4=PING IP"));
  QStringList ids = Options("FORM_CAT_ID");
  ASSERT_EQ(ids.size(), 20);
  EXPECT_EQ(ids.front(), "1=ID: 1");
  EXPECT_EQ(ids.back(), "20=ID: 20");
  EXPECT_EQ(Selected("FORM_CAT_ID"), "1");
  EXPECT_EQ(Options("FORM_CAT_OUT_LINE"), (QStringList{"201=RELE_1", "202=RELE_2"}));
  EXPECT_EQ(Options("FORM_CAT_TEMPSENS_COND"), (QStringList{"1=>", "-1=<"}));
  EXPECT_EQ(Js("Array.from(document.getElementsByName('FORM_CAT_OUT_TRANZ')).map(function(r){"
               "return r.value+'='+r.parentNode.textContent+(r.checked?'*':'');}).join('|')"),
            QStringLiteral("0=Уровень Лог. 0|1=Уровень Лог. 1|2=Инверсный уровень|"
                           "3=Инверсный импульс|4=Лог.0 импульс|5=Лог.1 импульс"));

  ASSERT_TRUE(harness.Call("BlinkDIV", {"CAT_SYSTEM_DIV"}));
  ASSERT_TRUE(harness.Click("CAT_ADD_BUTTON"));
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("DIV_NCAT"); }));
  EXPECT_EQ(ShownKindBlocks(), "");
  // The topmost element at the centre of a link elsewhere on the page is the form, which proves
  // that it covers what lies beneath.
  EXPECT_EQ(harness.ElementAtCentreOf("LINK_SETTINGS"), "DIV_NCAT");

  // Entries survive a cancel: the form is never reset.
  harness.Eval("document.getElementById('FORM_CAT_TRM_VAL').value='77';0");
  ASSERT_TRUE(harness.Click("NCAT_CANCEL_BUTTON"));
  ASSERT_TRUE(WaitUntil([&] { return !harness.IsShown("DIV_NCAT"); }));
  ASSERT_TRUE(harness.Click("CAT_ADD_BUTTON"));
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("DIV_NCAT"); }));
  // Both openings are for a new event. Opening a new event after an edit is different and clears
  // the entries, as a later test shows.
  EXPECT_EQ(Selected("FORM_CAT_TRM_VAL"), "77");
  EXPECT_FALSE(WaitUntil([&] { return !harness.commands.empty(); }, 500));
}

// Choosing a kind also sets the SMS lists: the timer disables them and puts both at 0, while the
// other kinds enable them and choose operation 1 and the first phone.
TEST_F(NewEventForm, TheKindChoiceShowsItsBlockAndOffersSmsForAllButTheTimer) {
  struct Step {
    int kind;
    const char* blocks;
    bool gsm_enabled;
    const char* gsm;
    const char* phone;
  };
  // The timer comes twice, after an input line and after a sensor, and each time another kind
  // follows. This checks that the lists are switched both off and back on.
  const Step steps[] = {
      {1, "DIV_CAT_IN_IO,DIV_CAT_REACTION", true, "1", "1"},
      {2, "DIV_CAT_TMR,DIV_CAT_REACTION", false, "0", "0"},
      {3, "DIV_CAT_TEMPSENS,DIV_CAT_REACTION", true, "1", "1"},
      {2, "DIV_CAT_TMR,DIV_CAT_REACTION", false, "0", "0"},
      {4, "DIV_CAT_PING,DIV_CAT_REACTION", true, "1", "1"},
  };
  harness.Eval("JsAddNewCAT();0");
  for (const auto& step : steps) {
    SCOPED_TRACE(step.kind);
    harness.Eval(QStringLiteral(
                     "document.querySelector('input[name=FORM_CAT_TYPE][value=\"%1\"]').click();0")
                     .arg(step.kind));
    EXPECT_EQ(ShownKindBlocks(), step.blocks);
    EXPECT_EQ(Disabled("FORM_CAT_GSM_ACT"), !step.gsm_enabled);
    EXPECT_EQ(Disabled("FORM_CAT_GSM_PHN"), !step.gsm_enabled);
    EXPECT_EQ(Selected("FORM_CAT_GSM_ACT"), step.gsm);
    EXPECT_EQ(Selected("FORM_CAT_GSM_PHN"), step.phone);
  }
  // With no valid phone the list holds only its first entry, and stays on it.
  Phones("", "abc", "?");
  // The click is needed because the SMS choice is made when a kind is chosen, here with the new
  // phone list in place.
  harness.Eval("document.querySelector('input[name=FORM_CAT_TYPE][value=\"3\"]').click();0");
  EXPECT_EQ(Selected("FORM_CAT_GSM_ACT"), "1");
  EXPECT_EQ(Options("FORM_CAT_GSM_PHN"), QStringList{QStringLiteral("0=Не выбрано")});
  EXPECT_EQ(Selected("FORM_CAT_GSM_PHN"), "0");
}

// The value of an entry is the phone's number and not its place in the list. When phone 1 is
// dropped, phone 2 keeps the value 2 although it moves up.
TEST_F(NewEventForm, ThePhoneListIsRebuiltOnEveryArrival) {
  EXPECT_EQ(Options("FORM_CAT_GSM_PHN"),
            (QStringList{QStringLiteral("0=Не выбрано"), "1=PHN_1: +79001234567",
                         "2=PHN_2: 89007654321"}));
  harness.Eval("document.getElementById('FORM_CAT_GSM_PHN').value='2';0");
  Phones("", "89007654321", "+380441234567");
  EXPECT_EQ(Options("FORM_CAT_GSM_PHN"),
            (QStringList{QStringLiteral("0=Не выбрано"), "2=PHN_2: 89007654321",
                         "3=PHN_3: +380441234567"}));
  // Phone 2 was chosen and is still in the new list, yet the rebuild goes back to "not chosen".
  EXPECT_EQ(Selected("FORM_CAT_GSM_PHN"), "0");
}

TEST_F(NewEventForm, AddTestsTheEntriesInOrderAndSendsTheSlotDefinition) {
  // Starting point: a valid input-line slot; each case changes what it names.
  const QString base = QStringLiteral(
      "{kind:1,id:3,tranz:1,line:1,period:'10',sensor:1,cond:1,threshold:'30',ping:'1',"
      "ip:'192.168.0.1',relay:201,reaction:5,gsm:1,phone:2}");
  struct Case {
    const char* change;   // merged into the starting point
    const char* alert;    // nullptr: accepted
    const char* command;  // what an accepted form sends
  };
  const char* kPeriodAlert =
      "Укажите, пожалуйста, корректный период таймера\nДопустимые значения: от 1 до 15000 сек";
  const char* kThresholdAlert =
      "Укажите, пожалуйста, корректный температурный порог\n"
      "Допустимые значения: от -100 С до +150 С";
  const char* kPingAlert =
      "Укажите, пожалуйста, корректный период PING запроса\nДопустимые значения: от 1 до 600 мин";
  const char* kPulseAlert =
      "Для импульсного выходного сигнала период таймера должен быть не менее 5 сек";
  // Most of the first refusals break two entries at once and expect the alert for the earlier one,
  // which fixes the order: kind, id, transition, line, relay, reaction. Reactions 3, 4 and 5 are
  // pulses and need a period of at least 5, so 4.9 fails with reaction 3 while 3 passes with
  // reaction 2. Numbers are sent as typed, "1e3" included. Condition 1 is sent as ">" and -1 as
  // "<".
  const Case cases[] = {
      {"{}", nullptr, "NCAT,3,SET,L,1,1,201,5,1,2"},
      {"{line:5,tranz:0,relay:202,reaction:0,id:20}", nullptr, "NCAT,20,SET,L,5,0,202,0,1,2"},
      {"{kind:0,id:null,reaction:null}", "Укажите, пожалуйста, тип события CAT", nullptr},
      {"{id:null,tranz:null}", "Укажите, пожалуйста, ID события CAT", nullptr},
      {"{tranz:null,line:null}", "Укажите, пожалуйста, тип события на входной линии", nullptr},
      {"{line:null,relay:null}", "Укажите, пожалуйста, номер входной линии", nullptr},
      {"{relay:null,reaction:null}", "Укажите, пожалуйста, номер реле", nullptr},
      {"{reaction:null}", "Укажите, пожалуйста, тип события для реле", nullptr},
      // Timer: the period's limits, the pulse rule and no SMS.
      {"{kind:2,period:'0'}", kPeriodAlert, nullptr},
      {"{kind:2,period:'15001'}", kPeriodAlert, nullptr},
      {"{kind:2,period:''}", kPeriodAlert, nullptr},
      {"{kind:2,period:'abc'}", kPeriodAlert, nullptr},
      {"{kind:2,period:' 5'}", kPeriodAlert, nullptr},
      {"{kind:2,period:'0x10'}", kPeriodAlert, nullptr},
      {"{kind:2,period:'Infinity'}", kPeriodAlert, nullptr},
      {"{kind:2,period:'3',reaction:4}", kPulseAlert, nullptr},
      {"{kind:2,period:'4.9',reaction:3}", kPulseAlert, nullptr},
      {"{kind:2,period:'3',reaction:null}", "Укажите, пожалуйста, тип события для реле", nullptr},
      {"{kind:2,period:'5',reaction:4}", nullptr, "NCAT,3,SET,T,5,201,4,0,0"},
      {"{kind:2,period:'3',reaction:2}", nullptr, "NCAT,3,SET,T,3,201,2,0,0"},
      {"{kind:2,period:'15000',reaction:5,relay:202}", nullptr, "NCAT,3,SET,T,15000,202,5,0,0"},
      {"{kind:2,period:'1e3',reaction:1}", nullptr, "NCAT,3,SET,T,1e3,201,1,0,0"},
      // Temperature: the threshold's limits, sent as typed.
      {"{kind:3,sensor:null}", "Укажите, пожалуйста, номер датчика температуры", nullptr},
      {"{kind:3,threshold:'150.5'}", kThresholdAlert, nullptr},
      {"{kind:3,threshold:'-100.1'}", kThresholdAlert, nullptr},
      {"{kind:3,threshold:'30,1'}", kThresholdAlert, nullptr},
      {"{kind:3,threshold:'-100',sensor:2}", nullptr, "NCAT,3,SET,K,2,>,-100,201,5,1,2"},
      {"{kind:3,threshold:'150',cond:-1,sensor:3}", nullptr, "NCAT,3,SET,K,3,<,150,201,5,1,2"},
      {"{kind:3,threshold:'25.5'}", nullptr, "NCAT,3,SET,K,1,>,25.5,201,5,1,2"},
      // Ping: the period's limits before the address.
      {"{kind:4,ping:'601',ip:'x'}", kPingAlert, nullptr},
      {"{kind:4,ping:'0'}", kPingAlert, nullptr},
      {"{kind:4,ip:'192.168.0.256'}", "IP адрес указан некорректно", nullptr},
      {"{kind:4,ip:'10.0.0.1,5'}", "IP адрес указан некорректно", nullptr},
      {"{kind:4,ip:'10.0.0.1',ping:'600',phone:1}", nullptr, "NCAT,3,SET,P,10.0.0.1,600,201,5,1,1"},
      // No SMS unless both an operation and a phone are chosen.
      {"{gsm:0}", nullptr, "NCAT,3,SET,L,1,1,201,5,0,0"},
      {"{phone:0}", nullptr, "NCAT,3,SET,L,1,1,201,5,0,0"},
      {"{phone:null}", nullptr, "NCAT,3,SET,L,1,1,201,5,0,0"},
  };
  std::vector<std::string> sent;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Opens the form again, since an accepted case has closed it. The entries left by the previous
    // case do not matter, because FillCat sets them anew.
    harness.Eval("JsAddNewCAT();0");
    harness.Eval(QStringLiteral("FillCat(Object.assign(%1,%2));0").arg(base, c.change));
    harness.alerts.clear();
    harness.Eval("AddCat();0");
    if (c.alert) {
      // The whole list is compared, so a form with two wrong entries must not raise a second
      // alert.
      EXPECT_EQ(harness.alerts, QStringList{QString::fromUtf8(c.alert)});
      EXPECT_TRUE(harness.IsShown("DIV_NCAT")) << "a refused form stays open";
    } else {
      EXPECT_TRUE(harness.alerts.isEmpty()) << harness.alerts.join('/').toStdString();
      EXPECT_FALSE(harness.IsShown("DIV_NCAT"));
      sent.push_back(c.command);
    }
  }
  ASSERT_TRUE(harness.WaitForCommands(sent.size()));
  // The commands are checked together after the loop, with time for one that a refused form might
  // have sent.
  EXPECT_FALSE(WaitUntil([&] { return harness.commands.size() > sent.size(); }, 500));
  EXPECT_EQ(harness.commands, sent);
}

// Addresses the number test behind the period and threshold checks directly. It is stricter than
// JavaScript's own conversion, which accepts surrounding spaces, an empty text and hexadecimal.
TEST_F(NewEventForm, NumbersAreDecimalTextsOnly) {
  struct Case {
    const char* text;
    bool numeric;
  };
  // Digits may be missing on one side of the point but not on both, so ".5" and "5." pass and "."
  // does not. "1e999" is well formed but overflows to infinity and is refused.
  const Case cases[] = {{"5", true},    {"-100", true}, {"+150", true},      {"25.5", true},
                        {".5", true},   {"5.", true},   {"1e3", true},       {"-2.5E-1", true},
                        {"", false},    {" 5", false},  {"5 ", false},       {"0x10", false},
                        {"1e", false},  {"--1", false}, {"Infinity", false}, {"NaN", false},
                        {"1,5", false}, {"5\n", false}, {"1e999", false},    {".", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(harness.Eval(QStringLiteral("isNumeric(%1)").arg(JsString(c.text))).toBool(),
              c.numeric)
        << c.text;
  }
  // Nothing chosen is reported as -1 and not as 0, because 0 is a real choice: it stands for the
  // first reaction and for no SMS.
  EXPECT_EQ(Js("CheckRadio('FORM_CAT_TYPE')"), "-1");
  EXPECT_EQ(Js("CheckSelect('FORM_CAT_GSM_ACT')"), "0");
  EXPECT_EQ(Js("document.getElementById('FORM_CAT_ID').selectedIndex=-1;"
               "CheckSelect('FORM_CAT_ID')"),
            "-1");
}

// A slot counts as used once it has a definition, even when it is switched off as slot 2 is. With
// 1 and 2 taken, the form proposes 3.
TEST_F(NewEventForm, UsedIdsAreMarkedAndAReplacementAsksNamingWhatGoes) {
  Slot("1,1,T,60,201,0,0\r\n");
  Slot("2,0,K,2,>,35,202,1,1,2\r\n");
  Redraw();
  ASSERT_TRUE(harness.Call("JsAddNewCAT"));
  EXPECT_EQ(Selected("FORM_CAT_ID"), "3");  // the first free one
  QStringList ids = Options("FORM_CAT_ID");
  EXPECT_EQ(ids[0], QStringLiteral("1=ID: 1 (занят)"));
  EXPECT_EQ(ids[1], QStringLiteral("2=ID: 2 (занят)"));
  EXPECT_EQ(ids[2], QStringLiteral("3=ID: 3"));

  // Choosing a used id asks first; "Cancel" sends nothing and keeps the form open.
  harness.Eval("FillCat({kind:2,id:2,period:'30',relay:201,reaction:1,gsm:0,phone:0});0");
  // The question comes from AddCat, after the form is filled, and not from choosing the id. A
  // refusal must leave the entries intact, since they are needed again below.
  harness.confirm_answers = {false};
  ASSERT_TRUE(harness.Call("AddCat"));
  ASSERT_EQ(harness.confirms.size(), 1);
  EXPECT_EQ(harness.confirms.back(),
            QStringLiteral("CAT событие ID:2 уже задано:\nдатчик температуры TMP_2 > 35 \u00b0C "
                           "\u2192 RELE_2 (OFF)\nЗаменить его новым?"));
  EXPECT_FALSE(WaitUntil([&] { return !harness.commands.empty(); }, 300));
  EXPECT_TRUE(harness.IsShown("DIV_NCAT"));
  // "OK" replaces it.
  harness.confirm_answers = {true};
  // The form is not filled a second time, so the command can only come from the entries kept after
  // the refusal.
  ASSERT_TRUE(harness.Call("AddCat"));
  ASSERT_TRUE(harness.WaitForCommands(1));
  EXPECT_EQ(harness.commands.back(), "NCAT,2,SET,T,30,201,1,0,0");
}

// One row of each kind makes the round trip from the slot text through the form and back to a
// command. The command repeats the slot's fields without its state: "4,1,L,3,0,202,2,1,1" becomes
// "NCAT,4,SET,L,3,0,202,2,1,1".
TEST_F(NewEventForm, ARowOpensInTheFormFilledWithItsDefinitionAndSavesWithoutAsking) {
  const char* rows[] = {"4,1,L,3,0,202,2,1,1\r\n", "5,1,T,120,201,5,0,0\r\n",
                        "6,0,K,1,<,-5,201,0,1,2\r\n", "7,1,P,10.0.0.9,15,202,3,1,1\r\n"};
  const char* sent[] = {"NCAT,4,SET,L,3,0,202,2,1,1", "NCAT,5,SET,T,120,201,5,0,0",
                        "NCAT,6,SET,K,1,<,-5,201,0,1,2", "NCAT,7,SET,P,10.0.0.9,15,202,3,1,1"};
  for (const char* row : rows) Slot(row);
  Redraw();
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(sent[k]);
    // The rows have the ids 4 to 7, so index k belongs to id 4 + k.
    const int n = 4 + k;
    ASSERT_TRUE(harness.Call("JsEditCAT", {std::to_string(n)}));
    ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("DIV_NCAT"); }));
    EXPECT_EQ(Selected("FORM_CAT_ID"), QString::number(n));
    EXPECT_EQ(Js("document.getElementById('NCAT_TITLE').textContent"),
              QStringLiteral("CAT СОБЫТИЕ ID:%1:").arg(n));
    size_t before = harness.commands.size();
    ASSERT_TRUE(harness.Click("NCAT_ADD_BUTTON"));
    ASSERT_TRUE(harness.WaitForCommands(before + 1)) << harness.alerts.join('/').toStdString();
    EXPECT_EQ(harness.commands.back(), sent[k]);
    // The id is in use, but by the very row being edited, so no replacement is confirmed. The list
    // is not cleared between rows, so this covers the earlier ones too.
    EXPECT_TRUE(harness.confirms.isEmpty());
    // The next row is opened only after the form has closed. Otherwise the wait for it to be shown
    // could be met by the form of this row.
    ASSERT_TRUE(WaitUntil([&] { return !harness.IsShown("DIV_NCAT"); }));
  }
  // The row's own link opens it too.
  ASSERT_TRUE(harness.Call("BlinkDIV", {"CAT_SYSTEM_DIV"}));
  ASSERT_TRUE(harness.Click("CAT_EDIT_5"));
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("DIV_NCAT"); }));
  EXPECT_EQ(Selected("FORM_CAT_TRM_VAL"), "120");
}

// An edit and a new event share one form, so the button label and the entries of the edit must not
// carry over into the next new event.
TEST_F(NewEventForm, AnEditSaysSaveAndANewEventAfterItStartsFromAnEmptyForm) {
  Slot("6,0,K,1,<,-5,202,4,1,2\r\n");
  Redraw();
  // Gives the sensor, condition, threshold and relay before the bar, and the chosen kind and
  // reaction after it.
  const QString fields =
      "['FORM_CAT_TEMPSENS_LINE','FORM_CAT_TEMPSENS_COND','FORM_CAT_TEMPSENS_VAL',"
      "'FORM_CAT_OUT_LINE'].map(function(i){return document.getElementById(i).value;}).join()"
      "+'|'+['FORM_CAT_TYPE','FORM_CAT_OUT_TRANZ'].map(function(n){return CheckRadio(n);})"
      ".join()";
  ASSERT_TRUE(harness.Call("JsEditCAT", {"6"}));
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("DIV_NCAT"); }));
  EXPECT_EQ(Js("document.getElementById('NCAT_ADD_BUTTON').value"), QStringLiteral("Сохранить"));
  // The "<" of the slot is the list value -1, and the -5 after it is the threshold.
  EXPECT_EQ(Js(fields), QStringLiteral("1,-1,-5,202|3,4"));
  ASSERT_TRUE(harness.Call("CloseCatDIV"));
  ASSERT_TRUE(harness.Call("JsAddNewCAT"));
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("DIV_NCAT"); }));
  EXPECT_EQ(Js("document.getElementById('NCAT_ADD_BUTTON').value"), QStringLiteral("Добавить"));
  // Back to the first sensor, ">", 30 and the first relay, with no kind and no reaction chosen.
  // Anything left from the edit would differ in at least one of these.
  EXPECT_EQ(Js(fields), QStringLiteral("1,1,30,201|-1,-1"));
  EXPECT_EQ(ShownKindBlocks(), QString());
  // Slot 6 is the only one in use, so the first free id is 1 and the edited id is not kept.
  EXPECT_EQ(Selected("FORM_CAT_ID"), "1");
}

// Goes through the form with clicks on its controls, so the layout and the handlers take part. The
// line, the relay and the SMS operation are not touched and come from what the form offers by
// itself.
TEST_F(NewEventForm, AFormFilledByMouseSendsTheDocumentedExample) {
  ASSERT_TRUE(harness.Call("BlinkDIV", {"CAT_SYSTEM_DIV"}));
  ASSERT_TRUE(harness.Click("CAT_ADD_BUTTON"));
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("DIV_NCAT"); }));
  // The radio buttons are given ids here so that they can be clicked by id. In document order the
  // four kinds are 0 to 3, the two transitions 4 and 5 and the six reactions 6 to 11. A button
  // added to one of these groups would shift the positions used.
  harness.Eval(
      "var t=document.querySelectorAll('input[name=FORM_CAT_TYPE],input[name=FORM_CAT_IN_TRANZ],"
      "input[name=FORM_CAT_OUT_TRANZ]');"
      "t[0].id='T_KIND_1';t[4].id='T_TRANZ_01';t[11].id='T_REACT_5';"
      "document.getElementById('FORM_CAT_ID').value='3';0");
  ASSERT_TRUE(harness.Click("T_KIND_1"));
  // The transition buttons are inside this block, which stays hidden until the kind is chosen.
  ASSERT_TRUE(WaitUntil([&] { return harness.IsShown("DIV_CAT_IN_IO"); }));
  // Each click is let land before the next one scrolls the page.
  for (const char* id : {"T_TRANZ_01", "T_REACT_5"}) {
    ASSERT_TRUE(harness.Click(id));
    ASSERT_TRUE(WaitUntil([&] {
      return harness.Eval(QStringLiteral("document.getElementById('%1').checked").arg(id)).toBool();
    })) << id;
  }
  // Set after the kind, because choosing a kind puts the phone list on its first number, which is
  // phone 1.
  harness.Eval("document.getElementById('FORM_CAT_GSM_PHN').value='2';0");
  ASSERT_TRUE(harness.Click("NCAT_ADD_BUTTON"));
  ASSERT_TRUE(harness.WaitForCommands(1)) << harness.alerts.join('/').toStdString();
  EXPECT_EQ(harness.commands.front(), "NCAT,3,SET,L,1,1,201,5,1,2");
  EXPECT_TRUE(WaitUntil([&] { return !harness.IsShown("DIV_NCAT"); }));
}

// The six slots cover the four kinds and all reactions from 0 to 5, and slot 1 also has an SMS, so
// every picture these cells can draw for them is requested.
TEST_F(CatPage, EveryPictureOfTheTableAndFormIsInTheStore) {
  Slot("1,1,L,1,1,201,0,1,1\r\n");
  Slot("2,1,T,5,201,1,0,0\r\n");
  Slot("3,2,K,1,>,30,201,2,0,0\r\n");
  Slot("4,2,P,1.2.3.4,5,202,3,0,0\r\n");
  Slot("5,1,T,5,201,4,0,0\r\n");
  Slot("6,1,T,5,201,5,0,0\r\n");
  Phones("+79001234567", "", "");
  ASSERT_TRUE(harness.Call("BlinkDIV", {"CAT_SYSTEM_DIV"}));
  ASSERT_TRUE(harness.Call("BlinkDIV", {"CAT_ACTION_LEVELS_DIV"}));
  // An image counts as complete once loading has ended, even if it failed. This only waits; the
  // check below tells the failures apart.
  ASSERT_TRUE(WaitUntil([&] {
    return harness.Eval("Array.from(document.images).every(function(i){return i.complete;})")
        .toBool();
  }));
  // A picture that could not be loaded has a natural width of 0. Its name is listed, so the
  // failure message says which one it was.
  EXPECT_EQ(Js("Array.from(document.images).filter(function(i){return !i.naturalWidth;})"
               ".map(function(i){return i.getAttribute('src');}).join()"),
            QString());
  // Widths are read while the section is open, because an image that is not displayed reports its
  // natural width instead of the drawn one. The expected list follows the rows: arrow and SMS from
  // slot 1, clock from 2, sensor from 3, and clocks from 5 and 6. The ping picture of slot 4 does
  // not match the filter.
  EXPECT_EQ(Js("Array.from(document.querySelectorAll('#CAT_SYSTEM_DIV img')).filter(function(i){"
               "return /sms|RArrow|Clock|TempSensor|reset|ShadowSeparator/.test(i.src);})"
               ".map(function(i){return i.getAttribute('src')+'@'+i.width;}).join()"),
            "RArrow.jpg@24,sms.jpg@20,Clock.jpg@16,TempSensor2.jpg@16,Clock.jpg@16,Clock.jpg@16,"
            "reset.gif@25,ShadowSeparator.jpg@800");
}

}  // namespace
}  // namespace tavro::testing
