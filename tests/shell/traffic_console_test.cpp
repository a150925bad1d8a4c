// The traffic console: how module text is shown, the console's lines and their bound, the
// answer marks, and the panel in the real main window, fed through its tap as the link feeds it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "config/line_words.h"
#include "fixture/page_fixture.h"
#include "shell/main_frame.h"
#include "shell/module_text.h"
#include "shell/tavro_view.h"
#include "shell/traffic_console_dock.h"
#include "shell/traffic_console_model.h"

// Failures show texts as text.
static void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tavro::testing {
namespace {

using Kind = TrafficEntry::Kind;

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// `bytes` is a std::string and not a C string because one case holds a NUL in the middle.
struct TextCase {
  std::string bytes;
  const char* shown;  // UTF-8
};

TEST(ModuleText, ShowsWindows1251AsUnicodeAndEverythingInvisibleAsAnEscape) {
  // The third case gives its length, 13, because the NUL in it would otherwise end the text; it
  // shows as \x00. The right-to-left case is split into two literals because a hex escape takes
  // every hex digit that follows, and "abc" are hex digits. In the last rows "\r\n\r\n" loses one
  // line end and shows the other, and a bare "\r\n" shows as an empty line.
  const std::vector<TextCase> cases = {
      {"#T,1 03.07 00:01:45\r\n", "#T,1 03.07 00:01:45"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xEE\xE4\xF3\xEB\xFC\r\n", "Привет, модуль"},
      {std::string("a\rb\nc\td\0e\x1B\x7F\r\n", 13), "a\\rb\\nc\\td\\x00e\\x1B\\x7F"},
      // A backslash of the module's is doubled, so it cannot pass for an escape.
      {"C:\\x41\\\r\n", "C:\\\\x41\\\\"},
      // The byte without a character and the invisible soft hyphen.
      {"\x98|\xAD|\xA0\r\n", "\\x98|\\xAD|\xC2\xA0"},
      // Markup and script are text like any other.
      {"<b>bold</b><script>alert(1)</script>&amp;\r\n",
       "<b>bold</b><script>alert(1)</script>&amp;"},
      // The UTF-8 bytes of a right-to-left override are three windows-1251 letters.
      {"\xE2\x80\xAE"
       "abc\r\n",
       "вЂ®abc"},
      // Only one line end is the entry's own; a line cut without one shows what it has.
      {"abc\r\n\r\n", "abc\\r\\n"},
      {"abc", "abc"},
      {"\r\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModuleTextForDisplay(c.bytes), Q(c.shown)) << c.shown;
  }
}

TEST(ModuleText, EscapesBidiControlsAndOtherHiddenCharacters) {
  QString text =
      Q("a\u202Eb\u2066c\u200Fd\u00ADe\u2028f\u200Bg\\h\U000F0000") + QChar(0x0007) + Q("Жж €");
  EXPECT_EQ(EscapeHiddenCharacters(text),
            Q("a\\u{202E}b\\u{2066}c\\u{200F}d\\u{00AD}e\\u{2028}f\\u{200B}g\\\\h\\u{F0000}"
              "\\u{0007}Жж €"));
  for (char32_t bidi : {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,
                        0x2067, 0x2068, 0x2069}) {
    EXPECT_TRUE(IsHiddenCharacter(bidi)) << std::hex << uint32_t(bidi);
  }
  // The no-break space counts as visible, which agrees with the windows-1251 byte A0 being shown
  // as a character and not as an escape.
  for (char32_t shown : {U'a', U'Ж', U' ', U'€', U'№', U'\u00A0'}) {
    EXPECT_FALSE(IsHiddenCharacter(shown)) << std::hex << uint32_t(shown);
  }
}

// A fixed moment to build entries at: 2014-08-01 12:34:56.789 UTC.
constexpr int64_t kBase = 1406896496789;

// Builds one entry. `count` matters to the two dropped kinds and `reason` to a session's end, so
// calls for other kinds leave them at their defaults.
TrafficEntry Entry(Kind kind, int64_t time_ms, std::string bytes = {}, uint64_t count = 0,
                   EndReason reason = EndReason::kUser) {
  TrafficEntry entry;
  entry.kind = kind;
  entry.time_ms = time_ms;
  entry.bytes = std::move(bytes);
  entry.count = count;
  entry.reason = reason;
  return entry;
}

TrafficEntry Received(int64_t time_ms, std::string bytes) {
  return Entry(Kind::kReceived, time_ms, std::move(bytes));
}

// The clock part as the console shows it, worked out by Qt rather than by the console.
QString Clock(int64_t time_ms) {
  return QDateTime::fromMSecsSinceEpoch(time_ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

QStringList Shown(const TrafficConsoleModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) rows << model.ShownLine(row);
  return rows;
}

QStringList Texts(const TrafficConsoleModel& model) {
  QStringList rows;
  for (const QString& row : Shown(model)) rows << row.mid(13);  // after "HH:MM:SS.mmm "
  return rows;
}

TEST(TrafficConsoleModel, ShowsEachEntryAsOneLineWithItsTimeAndDirection) {
  TrafficConsoleModel model;
  // Each entry has its own offset from kBase, so that a time shown on the wrong row is noticed.
  // `count` is a number of bytes for kLineDropped and a number of lines for kEarlierDropped. Of
  // the session ends, the module's closing and the watchdog read as a lost link, the other two as
  // an ordinary end.
  model.Append({
      Entry(Kind::kSessionStarted, kBase, "127.0.0.130"),
      Entry(Kind::kSent, kBase + 1, "$NX,REL,1,1\r\n"),
      Received(kBase + 12, "#B,10,00,111\r\n"),
      Received(kBase + 13, "#PIN,****\r\n"),
      Entry(Kind::kLineDropped, kBase + 14, {}, 1023),
      Entry(Kind::kEarlierDropped, kBase + 15, {}, 7),
      Entry(Kind::kSessionEnded, kBase + 1000, {}, 0, EndReason::kModuleClosed),
      Entry(Kind::kSessionEnded, kBase + 1001, {}, 0, EndReason::kWatchdog),
      Entry(Kind::kSessionEnded, kBase + 1002, {}, 0, EndReason::kUser),
      Entry(Kind::kSessionEnded, kBase + 1003, {}, 0, EndReason::kProgramExit),
  });
  EXPECT_EQ(Texts(model), (QStringList{
                              Q("• connected to 127.0.0.130"),
                              Q("→ $NX,REL,1,1"),
                              Q("← #B,10,00,111"),
                              Q("← #PIN,****"),
                              Q("• over-long line dropped (1023 bytes)"),
                              Q("• 7 earlier lines dropped"),
                              Q("• link lost (the module closed the connection)"),
                              Q("• link lost (the module stopped answering)"),
                              Q("• session ended"),
                              Q("• session ended (the program is closing)"),
                          }));
  std::vector<int64_t> times = {0, 1, 12, 13, 14, 15, 1000, 1001, 1002, 1003};
  for (int row = 0; row < model.rowCount(); ++row) {
    // The first 13 characters are the clock and the space after it, the part that Texts cuts off.
    EXPECT_EQ(model.ShownLine(row).left(13), Clock(kBase + times[row]) + ' ') << row;
    EXPECT_EQ(model.data(model.index(row), Qt::DisplayRole).toString(), model.ShownLine(row));
  }
  // Row 0 tells of the session and is a mark; row 2 is a line of the module and is not.
  EXPECT_TRUE(model.data(model.index(0), TrafficConsoleModel::kMarkRole).toBool());
  EXPECT_FALSE(model.data(model.index(2), TrafficConsoleModel::kMarkRole).toBool());
}

TEST(TrafficConsoleModel, SavesTheShownLinesWithTheirFullLocalDateAndTime) {
  TrafficConsoleModel model;
  // Around a new year, so that the date part changes between lines.
  const int64_t new_year = QDateTime(QDate(2025, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
  // Rows follow the order of arrival, not of time: the last entry is years older than the two
  // before it.
  model.Append({Entry(Kind::kSent, new_year - 1, "$NX,PAR\r\n"),
                Received(new_year, "#VER,1,2.10,CL40-100482\r\n"),
                Received(kBase, "#T,1 03.07 00:01:45\r\n")});
  // Capture 1 is the date and time with its offset from UTC, capture 2 the rest of the line.
  static const QRegularExpression iso(
      QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(?:[+-]\d\d:\d\d)) (.*)$)"));
  std::vector<int64_t> times = {new_year - 1, new_year, kBase};
  // Characters 0 to 10 of capture 1 are the date and the "T", and the 12 after them the clock, so
  // the last check in the loop puts the shown line together from its parts.
  for (int row = 0; row < model.rowCount(); ++row) {
    QRegularExpressionMatch match = iso.match(model.SavedLine(row));
    ASSERT_TRUE(match.hasMatch()) << model.SavedLine(row).toStdString();
    // Read back with its offset, the text must give the same instant to the millisecond, whatever
    // time zone the test runs in.
    EXPECT_EQ(QDateTime::fromString(match.captured(1), Qt::ISODateWithMs).toMSecsSinceEpoch(),
              times[row]);
    // The same line as shown, after the date.
    EXPECT_EQ(match.captured(1).mid(11, 12) + ' ' + match.captured(2), model.ShownLine(row));
  }
  EXPECT_TRUE(model.SavedLine(1).startsWith(QStringLiteral("2025-01-01T00:00:00.000")));
  EXPECT_TRUE(model.SavedLine(0).startsWith(QStringLiteral("2024-12-31T23:59:59.999")));
}

struct FilterCase {
  const char* name;
  const char* filter;
  bool hide_status;
  QStringList texts;
};

TEST(TrafficConsoleModel, TheFilterAndTheStatusSwitchChooseTheRows) {
  // The filter is matched against the line as shown, so an arrow or the words of a mark can be
  // searched for, in either case. A row has to pass both the filter and the switch: "#B" with
  // status lines hidden leaves nothing. "#TT" stays when "#T" goes, so a status line is not
  // recognised by its first letters alone.
  const std::vector<FilterCase> cases = {
      {"All",
       "",
       false,
       {Q("→ $NX,REL,1,1"), Q("← #T,1 03.07 00:01:45"), Q("← #B,10,00,111"), Q("← #A,1,2,3,4"),
        Q("← #I,1,1,0,1,1,3"), Q("← #S,1,2,3,4"), Q("✗ #ERR,UNKNOWN"), Q("← #TT"),
        Q("• session ended")}},
      {"NoStatus",
       "",
       true,
       {Q("→ $NX,REL,1,1"), Q("✗ #ERR,UNKNOWN"), Q("← #TT"), Q("• session ended")}},
      {"AnyCase", "err", false, {Q("✗ #ERR,UNKNOWN")}},
      {"Sent", "→", false, {Q("→ $NX,REL,1,1")}},
      {"StatusFiltered", "#B", false, {Q("← #B,10,00,111")}},
      {"StatusHidden", "#B", true, {}},
      {"Marks", "session", true, {Q("• session ended")}},
  };
  const std::deque<TrafficEntry> entries = {Entry(Kind::kSent, kBase, "$NX,REL,1,1\r\n"),
                                            Received(kBase, "#T,1 03.07 00:01:45\r\n"),
                                            Received(kBase, "#B,10,00,111\r\n"),
                                            Received(kBase, "#A,1,2,3,4\r\n"),
                                            Received(kBase, "#I,1,1,0,1,1,3\r\n"),
                                            Received(kBase, "#S,1,2,3,4\r\n"),
                                            Received(kBase, "#ERR,UNKNOWN\r\n"),
                                            Received(kBase, "#TT\r\n"),
                                            Entry(Kind::kSessionEnded, kBase)};
  for (const auto& c : cases) {
    // Chosen before the lines come, and chosen after: the same rows.
    TrafficConsoleModel before;
    before.SetFilterText(Q(c.filter));
    before.SetHideStatusLines(c.hide_status);
    before.Append(entries);
    EXPECT_EQ(Texts(before), c.texts) << c.name;
    // The setters are also called in the opposite order here, so neither may undo the other's
    // choice.
    TrafficConsoleModel after;
    after.Append(entries);
    after.SetHideStatusLines(c.hide_status);
    after.SetFilterText(Q(c.filter));
    EXPECT_EQ(Texts(after), c.texts) << c.name;
  }
}

// Each line either way in words: the words of the line words module (the parser's own reading),
// as a tool tip always, beside the line and under the filter only while switched on.
TEST(TrafficConsoleModel, TellsEachLineInWordsAsItsToolTipAndBesideItWhenAsked) {
  const std::deque<TrafficEntry> entries = {Entry(Kind::kSessionStarted, kBase, "127.0.45.1"),
                                            Entry(Kind::kSent, kBase, "$NX,REL,1,1\r\n"),
                                            Received(kBase, "#A,519,461,478,0\r\n"),
                                            Received(kBase, "#B,10,01,110\r\n"),
                                            Received(kBase, "#CAT,3,1,L,1,1,201,5,0\r\n"),
                                            Received(kBase, "#PIN,****\r\n"),
                                            Received(kBase, "#TT\r\n")};
  // Row for row the same lines as in `entries`; the session mark has an empty string because it
  // has no words.
  const std::vector<std::string> lines = {"",
                                          "$NX,REL,1,1\r\n",
                                          "#A,519,461,478,0\r\n",
                                          "#B,10,01,110\r\n",
                                          "#CAT,3,1,L,1,1,201,5,0\r\n",
                                          "#PIN,****\r\n",
                                          "#TT\r\n"};
  TrafficConsoleModel model;
  model.Append(entries);
  const QStringList plain = Texts(model);
  ASSERT_EQ(model.rowCount(), int(lines.size()));
  for (int row = 0; row < model.rowCount(); ++row) {
    const std::string words = row == 0   ? std::string()
                              : row == 1 ? SentLineWords(lines[row])
                                         : ReceivedLineWords(lines[row]);
    const QVariant tip = model.data(model.index(row), Qt::ToolTipRole);
    EXPECT_EQ(tip.toString().toStdString(), words) << row;
    // Without words the role has to give an invalid QVariant, not merely an empty string.
    EXPECT_EQ(tip.isValid(), !words.empty()) << row;
  }
  // Two fixed wordings as well, since the loop above would also pass if both of its sides changed
  // together.
  EXPECT_EQ(model.data(model.index(1), Qt::ToolTipRole).toString(), Q("switch relay 1 on"));
  EXPECT_EQ(model.data(model.index(4), Qt::ToolTipRole).toString(),
            Q("slot 3 on: IN_1 0->1 → relay_1 pulse_1"));

  // Words are found by the filter only while they are shown.
  model.SetFilterText(Q("relay 1 on"));
  EXPECT_EQ(Texts(model), QStringList{});
  // Switching the words on applies the filter again: rows 1 and 3 now contain "relay 1 on" and
  // appear. In "#B,10,01,110" each digit is one item, so "10" reads relay 1 on, relay 2 off, and
  // "110" reads CON_1 and CON_2 intact, CON_3 broken.
  model.SetShowWords(true);
  EXPECT_EQ(Texts(model), (QStringList{Q("→ $NX,REL,1,1  —  switch relay 1 on"),
                                       Q("← #B,10,01,110  —  relay 1 on, relay 2 off, IN_1 off, "
                                         "IN_2 on, CON_1 intact, CON_2 intact, CON_3 broken")}));
  model.SetFilterText(QString());
  QStringList worded = Texts(model);
  ASSERT_EQ(worded.size(), plain.size());
  EXPECT_EQ(worded[0], plain[0]);  // a mark has no words
  EXPECT_EQ(worded[2], plain[2] + Q("  —  TMP_1 23.58 °C, TMP_2 22.11 °C, TMP_3 no sensor, "
                                    "ADC 12.80 V"));
  EXPECT_EQ(worded[5], plain[5] + Q("  —  SIM PIN ****"));
  EXPECT_EQ(worded[6], plain[6]);  // nothing the program reads
  // Saved and copied as shown.
  EXPECT_TRUE(model.SavedLine(1).endsWith(Q("switch relay 1 on")));
  model.SetShowWords(false);
  EXPECT_EQ(Texts(model), plain);
}

TEST(TrafficConsoleModel, KeepsTheNewestLinesAndCountsWhatWentInOneMarkOnTop) {
  TrafficConsoleModel model(nullptr, 10);
  std::deque<TrafficEntry> batch;
  for (int i = 0; i < 25; ++i) batch.push_back(Received(kBase + i, "#L," + std::to_string(i)));
  model.Append(batch);
  QStringList texts = Texts(model);
  ASSERT_EQ(texts.size(), 11);
  EXPECT_EQ(texts[0], Q("• 15 earlier lines dropped"));
  EXPECT_EQ(model.ShownLine(0).left(12), Clock(kBase + 14));  // where the newest dropped one was
  EXPECT_EQ(texts[1], Q("← #L,15"));
  EXPECT_EQ(texts[10], Q("← #L,24"));

  // A mark of the tap's own scrolls off with the lines it stands for.
  model.Append({Entry(Kind::kEarlierDropped, kBase + 30, {}, 100)});
  // The mark just added takes a place like a line and pushes out #L,15. These ten push out #L,16
  // to #L,24 and then the mark, whose own 100 is added: 15 + 1 + 9 + 100 = 125.
  for (int i = 0; i < 10; ++i) model.Append({Received(kBase + 40 + i, "#M," + std::to_string(i))});
  texts = Texts(model);
  ASSERT_EQ(texts.size(), 11);
  EXPECT_EQ(texts[0], Q("• 125 earlier lines dropped"));  // all 25 lines and the 100 of the mark
  EXPECT_EQ(texts[1], Q("← #M,0"));
  EXPECT_EQ(model.held(), 11u);

  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  // Clear also forgets how many lines were dropped: the next line stands alone, with no mark above
  // it.
  model.Append({Received(kBase, "#ERR,VALUE\r\n")});
  EXPECT_EQ(Texts(model), QStringList{Q("✗ #ERR,VALUE")});
}

TEST(TrafficConsoleModel, KeepsItsTextWithinABudgetWhenLinesAreLong) {
  // The third argument bounds the text: each line has about 1003 bytes, so three of them pass 3000
  // and only two fit. The limit of 1000 lines is never reached here.
  TrafficConsoleModel model(nullptr, 1000, 3000);
  for (int i = 0; i < 20; ++i) {
    model.Append({Received(kBase + i, std::to_string(i) + "," + std::string(1000, 'x'))});
  }
  QStringList texts = Texts(model);
  ASSERT_EQ(texts.size(), 3);  // the mark and two lines of about 1000 characters
  EXPECT_EQ(texts[0], Q("• 18 earlier lines dropped"));
  EXPECT_TRUE(texts[2].startsWith(Q("← 19,xxx")));
}

TEST(TrafficConsoleModel, TheDropMarkFollowsTheFilterAsItsCountChanges) {
  TrafficConsoleModel model(nullptr, 2);
  model.SetFilterText(QStringLiteral("3 earlier"));
  // Lines the filter hides are still held and counted: with room for 2, the fifth line makes the
  // third drop.
  for (int i = 0; i < 5; ++i) model.Append({Received(kBase + i, "#L," + std::to_string(i))});
  EXPECT_EQ(Texts(model), QStringList{Q("• 3 earlier lines dropped")});
  // The mark's text changes with its count, so it has to be tested against the filter again at
  // each drop.
  model.Append({Received(kBase + 5, "#L,5")});
  EXPECT_EQ(model.rowCount(), 0);  // "4 earlier lines dropped" does not match
  model.SetFilterText(QString());
  EXPECT_EQ(Texts(model), (QStringList{Q("• 4 earlier lines dropped"), Q("← #L,4"), Q("← #L,5")}));
}

TEST(TrafficConsoleModel, MarksOnlyLinesThatCanAnswerATerminalCommandWithinTwoSeconds) {
  TrafficConsoleModel model;
  model.Append({Received(kBase + 5, "#EARLY\r\n")});  // came in before the call was handled
  // The window is judged by the entries' times, so a line already in the model that came 5 ms
  // after the start is marked afterwards.
  model.MarkAnswersFrom(kBase);
  // Only #IP qualifies in this batch. The sent line and the session end are inside the window but
  // are not lines of the module, #T is a status line, and #LATE is 2001 ms after the start, just
  // past the two seconds.
  model.Append({Entry(Kind::kSent, kBase + 1, "$NX,PAR\r\n"),
                Received(kBase + 100, "#IP,1.2.3.4\r\n"),
                Received(kBase + 2000, "#T,1 03.07 00:01:45\r\n"),
                Received(kBase + 2001, "#LATE\r\n"), Entry(Kind::kSessionEnded, kBase + 1500)});
  // The module's periodic status line cannot be the answer, even inside the window.
  EXPECT_EQ(Texts(model),
            (QStringList{Q("⇐ #EARLY"), Q("→ $NX,PAR"), Q("⇐ #IP,1.2.3.4"),
                         Q("← #T,1 03.07 00:01:45"), Q("← #LATE"), Q("• session ended")}));
  std::vector<bool> answers;
  for (int row = 0; row < model.rowCount(); ++row) {
    answers.push_back(model.data(model.index(row), TrafficConsoleModel::kAnswerRole).toBool());
    // The background is set for answers alone; other rows must give no value, so that the view
    // keeps its own colour.
    EXPECT_EQ(model.data(model.index(row), Qt::BackgroundRole).isValid(), answers.back()) << row;
  }
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false, false, false}));
  EXPECT_EQ(model.answer_lines(), (QStringList{Q("⇐ #EARLY"), Q("⇐ #IP,1.2.3.4")}));
  // A second command opens a window of its own.
  model.MarkAnswersFrom(kBase + 10000);
  // #BEFORE arrives after the call, but its time is 1 ms earlier than the new start, so it is no
  // answer.
  model.Append({Received(kBase + 9999, "#BEFORE\r\n"), Received(kBase + 11000, "#SECOND\r\n")});
  EXPECT_EQ(Texts(model).mid(6), (QStringList{Q("← #BEFORE"), Q("⇐ #SECOND")}));
  // answer_lines() holds the answers of the latest window only.
  EXPECT_EQ(model.answer_lines(), (QStringList{Q("⇐ #SECOND")}));
}

TEST(TrafficConsoleModel, TheModulesErrorsAreShownAsErrors) {
  struct Case {
    const char* received;
    bool in_window;
    const char* shown;
    bool error;
  };
  // An error is a line that starts with "#ERR", so "#ERRAND" is one and "ERR" without the sign is
  // not. The cross takes the place of the answer arrow and appears outside a window too.
  const Case cases[] = {
      {"#ERR,UNKNOWN\r\n", true, "✗ #ERR,UNKNOWN", true},
      {"#ERR\r\n", false, "✗ #ERR", true},
      {"#ERRAND\r\n", true, "✗ #ERRAND", true},
      {"#VER,1,2.10,CL40\r\n", true, "⇐ #VER,1,2.10,CL40", false},
      {"ERR\r\n", true, "⇐ ERR", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    TrafficConsoleModel model;
    if (c.in_window) model.MarkAnswersFrom(kBase);
    model.Append({Received(kBase + 10, c.received)});
    EXPECT_EQ(Texts(model), QStringList{Q(c.shown)});
    const QModelIndex row = model.index(0);
    EXPECT_EQ(model.data(row, TrafficConsoleModel::kErrorRole).toBool(), c.error);
    // Compared with a bool so that both directions are checked: errors are red and other lines are
    // not.
    EXPECT_EQ(model.data(row, Qt::ForegroundRole) == QVariant(QColor(176, 0, 0)), c.error);
    // Set only for an error that is also an answer; the "#ERR" outside a window must leave it
    // false.
    EXPECT_EQ(model.answer_has_error(), c.error && c.in_window);
  }
}

// The panel in the real main window.
class TrafficConsole : public ::testing::Test {
 protected:
  // Settings are sent to a temporary folder before a main window is built, so a test neither reads
  // nor changes the placement kept for the user running it, and each test begins as a first start.
  void SetUp() override {
    ASSERT_TRUE(settings_dir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir.path());
  }

  // The window's console, hidden, once it has taken one status line from the link.
  static TrafficConsoleDock& HiddenConsoleWithOneLine(CMainFrame& frame) {
    TrafficConsoleDock& dock = *frame.traffic_console();
    EXPECT_FALSE(dock.isVisible());
    DeviceState state{};
    // Hidden, the panel still takes what comes, only less often.
    dock.tap().OnLineReceived("#T,1 03.07 00:01:44\r\n", state);
    // The wait is long because a hidden panel empties its tap at the slower period. The line has
    // left the tap when this succeeds, so the tests that use this helper count from one row.
    EXPECT_TRUE(WaitUntil([&] { return dock.model().rowCount() == 1; }, 3000));
    return dock;
  }

  // Found by its exact menu text; null when the View menu has no such action.
  static QAction* ConsoleAction(CMainFrame& frame) {
    for (QAction* action : frame.view_menu()->actions()) {
      if (action->text() == QStringLiteral("Traffic console")) return action;
    }
    return nullptr;
  }

  QTemporaryDir settings_dir;
};

TEST_F(TrafficConsole, IsShownAndHiddenFromTheViewMenuAndItsShortcutAndRemembersItsPlace) {
  {
    // The first two windows live in blocks of their own, so each is closed and destroyed before
    // the next one reads the settings. The first leaves the panel visible on the right, the second
    // leaves it hidden there, and the third must find both facts.
    CMainFrame frame;
    frame.RestorePlacement();
    frame.show();
    TrafficConsoleDock* dock = frame.traffic_console();
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Traffic console"));
    EXPECT_FALSE(dock->isVisible());  // first start: hidden
    QAction* action = ConsoleAction(frame);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    action->trigger();
    EXPECT_TRUE(dock->isVisible());
    action->trigger();
    EXPECT_FALSE(dock->isVisible());

    // The shortcut works while the page has the keyboard.
    ASSERT_TRUE(WaitUntil([&] { return frame.view()->focusProxy() != nullptr; }));
    frame.activateWindow();
    frame.view()->setFocus();
    // The key goes to the focus proxy, the widget inside the web view that takes the keyboard.
    QTest::keyClick(frame.view()->focusProxy(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(WaitUntil([&] { return dock->isVisible(); }, 2000));

    frame.addDockWidget(Qt::RightDockWidgetArea, dock);
    frame.close();  // saves the placement
  }
  {
    CMainFrame frame;
    frame.RestorePlacement();
    frame.show();
    TrafficConsoleDock* dock = frame.traffic_console();
    EXPECT_TRUE(WaitUntil([&] { return dock->isVisible(); }, 2000));
    EXPECT_EQ(frame.dockWidgetArea(dock), Qt::RightDockWidgetArea);
    ConsoleAction(frame)->trigger();
    frame.close();
  }
  CMainFrame frame;
  frame.RestorePlacement();
  frame.show();
  // A panel restored late would show itself in this time; without it the check could pass too
  // early.
  QTest::qWait(200);
  EXPECT_FALSE(frame.traffic_console()->isVisible());
  EXPECT_EQ(frame.dockWidgetArea(frame.traffic_console()), Qt::RightDockWidgetArea);
}

TEST_F(TrafficConsole, TakesWhatTheLinkReportsInBatchesAndPausesWithoutLosingIt) {
  CMainFrame frame;
  frame.show();
  TrafficConsoleDock& dock = *frame.traffic_console();
  TrafficConsoleModel& model = dock.model();
  // Counts insertions, not rows, to see in how many pieces the model was fed. The number expected
  // below is 5001 divided by kLinesPerTurn, rounded up.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  DeviceState state{};

  // The tap only collects. The event loop does not run between here and the first check, so no
  // drain can happen and the model must still be empty. The session mark and the 5000 lines make
  // 5001 entries.
  dock.tap().OnSessionStarted("127.0.0.131");
  for (int i = 0; i < 5000; ++i)
    dock.tap().OnLineReceived("#L," + std::to_string(i) + "\r\n", state);
  // Nothing reaches the window until its next period...
  EXPECT_EQ(model.rowCount(), 0);
  ASSERT_TRUE(WaitUntil([&] { return model.rowCount() == 5001; }, 2000));
  // ... and then all of it, in a few pieces.
  EXPECT_EQ(inserted.count(), int((5001 + TrafficConsoleDock::kLinesPerTurn - 1) /
                                  TrafficConsoleDock::kLinesPerTurn));

  auto* pause = dock.findChild<QPushButton*>(QStringLiteral("pause"));
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
  pause->click();
  EXPECT_TRUE(dock.paused());
  EXPECT_EQ(pause->text(), QStringLiteral("Resume"));
  dock.tap().OnLineSent("$NX,PAR\r\n");
  dock.tap().OnLineReceived("#IP,192.168.0.101\r\n", state);
  QTest::qWait(3 * TrafficConsoleDock::kDrainPeriodMs);
  EXPECT_EQ(model.rowCount(), 5001);
  EXPECT_EQ(dock.tap().Pending(), 2u);  // still collected
  // Resuming drains the tap within the click, so the row count is checked without a wait.
  pause->click();
  EXPECT_FALSE(dock.paused());
  EXPECT_EQ(model.rowCount(), 5003);
  EXPECT_EQ(Texts(model).mid(5001), (QStringList{Q("→ $NX,PAR"), Q("← #IP,192.168.0.101")}));

  // The controls reach the lines.
  dock.findChild<QCheckBox*>(QStringLiteral("hide_status"))->setChecked(true);
  dock.findChild<QLineEdit*>(QStringLiteral("filter"))->setText(QStringLiteral("#L,499"));
  EXPECT_EQ(model.rowCount(), 11);  // #L,499 and #L,4990 to #L,4999
  dock.findChild<QLineEdit*>(QStringLiteral("filter"))->clear();
  dock.findChild<QPushButton*>(QStringLiteral("clear"))->click();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(TrafficConsole, OpeningThePanelShowsAtOnceWhatCameWhileItWasAway) {
  CMainFrame frame;
  frame.show();
  TrafficConsoleDock& dock = HiddenConsoleWithOneLine(frame);
  ASSERT_EQ(dock.model().rowCount(), 1);
  DeviceState state{};
  dock.tap().OnLineReceived("#IP,192.168.0.101\r\n", state);
  dock.tap().OnLineSent("$NX,PAR\r\n");
  ConsoleAction(frame)->trigger();
  ASSERT_TRUE(dock.isVisible());
  // No wait here: showing the panel has to empty the tap itself, not leave it to the timer.
  EXPECT_EQ(dock.model().rowCount(), 3);
  EXPECT_EQ(dock.tap().Pending(), 0u);
  // Shown, it follows the link at its quick pace.
  dock.tap().OnLineReceived("#S,1\r\n", state);
  // The limit is half the hidden period, to tell the quick pace from the hidden one.
  EXPECT_TRUE(WaitUntil([&] { return dock.model().rowCount() == 4; },
                        TrafficConsoleDock::kHiddenDrainPeriodMs / 2));
}

TEST_F(TrafficConsole, KeepsTheNewestLineInSightUntilTheUserScrollsAway) {
  CMainFrame frame;
  frame.resize(1100, 820);
  frame.show();
  TrafficConsoleDock& dock = *frame.traffic_console();
  QScrollBar* scroll = dock.findChild<QListView*>(QStringLiteral("lines"))->verticalScrollBar();
  DeviceState state{};
  auto report = [&](int from, int to) {
    for (int i = from; i < to; ++i) dock.tap().OnLineReceived("#L," + std::to_string(i), state);
  };
  // With nothing to scroll, value and maximum are both 0, which must not pass for being at the
  // end.
  auto at_end = [&] { return scroll->maximum() > 0 && scroll->value() == scroll->maximum(); };
  // Lines that came while the panel was hidden: it opens on the newest.
  report(0, 300);
  ASSERT_TRUE(WaitUntil([&] { return dock.model().rowCount() == 300; }, 3000));
  ConsoleAction(frame)->trigger();
  EXPECT_TRUE(WaitUntil(at_end, 2000)) << scroll->value() << " of " << scroll->maximum();
  // A panel made smaller stays on the newest line.
  frame.resizeDocks({&dock}, {120}, Qt::Vertical);
  EXPECT_TRUE(WaitUntil(at_end, 2000)) << scroll->value() << " of " << scroll->maximum();
  // Scrolled up, the user's place is kept while lines come...
  scroll->setValue(10);
  report(300, 400);
  ASSERT_TRUE(WaitUntil([&] { return dock.model().rowCount() == 400; }, 2000));
  // Two more periods, so that a scroll made after the insertion would be seen too.
  QTest::qWait(2 * TrafficConsoleDock::kDrainPeriodMs);
  EXPECT_EQ(scroll->value(), 10);
  // ... and back at the end, it follows again.
  scroll->setValue(scroll->maximum());
  report(400, 500);
  ASSERT_TRUE(WaitUntil([&] { return dock.model().rowCount() == 500; }, 2000));
  EXPECT_TRUE(WaitUntil(at_end, 2000)) << scroll->value() << " of " << scroll->maximum();
  // A new filter, typed while scrolled up, shows the newest line that passes it.
  scroll->setValue(10);
  dock.findChild<QLineEdit*>(QStringLiteral("filter"))->setText(QStringLiteral("#L,4"));
  ASSERT_EQ(dock.model().rowCount(), 111);  // #L,4, #L,40 to #L,49, #L,400 to #L,499
  EXPECT_TRUE(WaitUntil(at_end, 2000)) << scroll->value() << " of " << scroll->maximum();
}

TEST_F(TrafficConsole, AFullConsoleKeepsTheLineTheUserIsReadingInPlaceWhileOldOnesGo) {
  CMainFrame frame;
  frame.resize(1100, 820);
  frame.show();
  TrafficConsoleDock& dock = *frame.traffic_console();
  QListView* list = dock.findChild<QListView*>(QStringLiteral("lines"));
  ConsoleAction(frame)->trigger();
  DeviceState state{};
  auto report = [&](int from, int to) {
    for (int i = from; i < to; ++i) dock.tap().OnLineReceived("#L," + std::to_string(i), state);
  };
  // One row's text, and the row on top of the list (a re-layout in batches may show another
  // for a moment, so checks wait for it).
  auto line_at = [&](int row) { return dock.model().ShownLine(row).mid(13); };
  // The point lies a few pixels inside the list, in its first visible row.
  auto top_line = [&] { return line_at(list->indexAt(QPoint(4, 4)).row()); };
  auto top_becomes = [&](const QString& line) {
    return WaitUntil([&] { return top_line() == line; }, 3000);
  };
  const int full = int(TrafficConsoleModel::kMaxLines);
  report(0, full);
  // Exactly full, with nothing dropped and no mark yet, so row n still holds #L,n.
  ASSERT_TRUE(WaitUntil([&] { return dock.model().rowCount() == full; }, 5000));

  // The user scrolls up to read a line; the console is full, so each new line takes an old one.
  ASSERT_TRUE(WaitUntil(
      [&] {
        // Repeated until it holds, because the list lays out its rows in batches and may not have
        // reached this one yet.
        list->scrollTo(dock.model().index(15000), QAbstractItemView::PositionAtTop);
        return top_line() == Q("← #L,15000");
      },
      5000));
  for (int step = 1; step <= 3; ++step) {
    report(full + (step - 1) * 400, full + step * 400);
    // 400 lines more push out the 400 oldest and put the mark in row 0, so row 1 is #L,400, then
    // #L,800 and #L,1200. The line being read gets a new row number each time, and the scroll
    // position has to follow it.
    ASSERT_TRUE(
        WaitUntil([&] { return line_at(1) == Q("← #L,") + QString::number(step * 400); }, 3000));
    EXPECT_TRUE(top_becomes(Q("← #L,15000")))
        << "after " << step * 400 << " more: " << top_line().toStdString();
  }
  QTest::qWait(300);  // whatever the list does after the last lines, it has done now
  EXPECT_TRUE(top_becomes(Q("← #L,15000"))) << top_line().toStdString();

  // When the line read goes itself, the oldest line held is on top, and the list does not
  // start following on its own.
  list->scrollTo(dock.model().index(100), QAbstractItemView::PositionAtTop);
  // Row 100 is #L,1299 now, with the mark in row 0 and #L,1200 in row 1. Another 500 lines drop
  // everything up to #L,1699, the line read among them.
  report(full + 1200, full + 1700);
  ASSERT_TRUE(WaitUntil([&] { return line_at(1) == Q("← #L,1700"); }, 3000));
  EXPECT_TRUE(top_becomes(Q("← #L,1700"))) << top_line().toStdString();
  report(full + 1700, full + 1800);
  ASSERT_TRUE(WaitUntil([&] { return line_at(1) == Q("← #L,1800"); }, 3000));
  QTest::qWait(300);
  EXPECT_TRUE(top_becomes(Q("← #L,1800"))) << top_line().toStdString();
  // At the end of the bar the list would be following the newest line again.
  EXPECT_LT(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
}

TEST_F(TrafficConsole, HoldsTheNewestLinesOfAFloodWithOneMarkForTheRest) {
  CMainFrame frame;
  frame.show();
  TrafficConsoleDock& dock = *frame.traffic_console();
  DeviceState state{};
  const int total = int(TrafficConsoleModel::kMaxLines) + 10000;
  for (int i = 0; i < total; ++i) dock.tap().OnLineReceived("#L," + std::to_string(i), state);
  ASSERT_TRUE(
      WaitUntil([&] { return Texts(dock.model()).value(0).endsWith("earlier lines dropped"); }));
  // The mark may appear before all the lines have arrived, so the full count is waited for
  // separately; the one extra row is the mark.
  ASSERT_TRUE(WaitUntil([&] {
    return dock.model().rowCount() == int(TrafficConsoleModel::kMaxLines) + 1;
  })) << dock.model().rowCount();
  QStringList texts = Texts(dock.model());
  EXPECT_EQ(texts.first(), Q("• 10000 earlier lines dropped"));
  EXPECT_EQ(texts[1], Q("← #L,10000"));
  EXPECT_EQ(texts.last(), Q("← #L,") + QString::number(total - 1));
}

TEST_F(TrafficConsole, CopiesAndSavesTheLinesAsShown) {
  CMainFrame frame;
  frame.show();
  TrafficConsoleDock& dock = *frame.traffic_console();
  dock.show();
  DeviceState state{};
  dock.tap().OnSessionStarted("127.0.0.132");
  dock.tap().OnLineSent("$NX,CAT,GET\r\n");
  dock.tap().OnLineReceived("#CAT,1,\xCF\xF0\xE8\xE2\xE5\xF2<b>\r\n", state);
  dock.tap().OnLineReceived("#T,1 03.07 00:01:45\r\n", state);
  dock.tap().OnLineDropped(1023);
  ASSERT_TRUE(WaitUntil([&] { return dock.model().rowCount() == 5; }, 2000));

  auto* list = dock.findChild<QListView*>(QStringLiteral("lines"));
  ASSERT_NE(list, nullptr);
  // Selected in the order 3, 1, yet the copy has to come in row order.
  list->selectionModel()->select(dock.model().index(3), QItemSelectionModel::Select);
  list->selectionModel()->select(dock.model().index(1), QItemSelectionModel::Select);
  QApplication::clipboard()->clear();
  dock.findChild<QPushButton*>(QStringLiteral("copy"))->click();
  EXPECT_EQ(QApplication::clipboard()->text(),
            dock.model().ShownLine(1) + '\n' + dock.model().ShownLine(3));
  // Emptied again so that the keyboard shortcut is proved by itself and not by what the button
  // left.
  QApplication::clipboard()->clear();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(),
            dock.model().ShownLine(1) + '\n' + dock.model().ShownLine(3));

  // The file holds what the console shows, with the status line hidden as on screen.
  dock.findChild<QCheckBox*>(QStringLiteral("hide_status"))->setChecked(true);
  QTemporaryDir folder;
  QString path = folder.filePath(QStringLiteral("traffic.txt"));
  ASSERT_TRUE(dock.SaveTo(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QStringList saved = QString::fromUtf8(file.readAll()).split('\n');
  ASSERT_EQ(saved.size(), 5);  // four lines and the end of the last one
  EXPECT_EQ(saved.last(), QString());
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(saved[row], dock.model().SavedLine(row));
    // Character 12 is the space after the clock, and the text follows it. The clock cannot be
    // included in this match, since the saved line has the UTC offset between clock and text.
    EXPECT_TRUE(saved[row].endsWith(dock.model().ShownLine(row).mid(12))) << row;
  }
  EXPECT_TRUE(saved[2].endsWith(Q(" ← #CAT,1,Привет<b>")));
}

TEST_F(TrafficConsole, SaveAsAsksWhichRowsWhileSomeAreHiddenAndSavesTheChoice) {
  CMainFrame frame;
  frame.show();
  TrafficConsoleDock& dock = *frame.traffic_console();
  dock.show();
  DeviceState state{};
  dock.tap().OnLineSent("$NX,CAT,GET\r\n");
  dock.tap().OnLineReceived("#T,1 03.07 00:01:45\r\n", state);
  dock.tap().OnLineReceived("#CAT,1,x\r\n", state);
  ASSERT_TRUE(WaitUntil([&] { return dock.model().rowCount() == 3; }, 2000));
  QTemporaryDir folder;
  struct Case {
    bool hide_status;
    const char* choice;  // the box's button; null when no box may come
    int lines;           // in the file; -1: no file
  };
  // With nothing hidden both choices would save the same, so no question may come. With the status
  // line hidden, "All lines" still writes 3 and "Shown lines only" 2.
  const Case cases[] = {
      {false, nullptr, 3},
      {true, "All lines", 3},
      {true, "Shown lines only", 2},
      {true, "Cancel", -1},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(run);
    dock.findChild<QCheckBox*>(QStringLiteral("hide_status"))->setChecked(c.hide_status);
    const QString path = folder.filePath(QStringLiteral("traffic%1.txt").arg(run++));
    QString asked;
    // AskWhichRows blocks in the box's own event loop; timers go on firing there, so this one can
    // find the box and press the button.
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked = box->text();
        for (QAbstractButton* button : box->buttons()) {
          // Button texts may hold an "&" for a keyboard mnemonic, which is removed before
          // comparing.
          if (button->text().remove('&') == QString::fromUtf8(c.choice)) button->click();
        }
      }
    });
    user.start();
    // What the button asks before its file dialog.
    const TrafficConsoleDock::Rows rows = dock.AskWhichRows();
    user.stop();
    EXPECT_EQ(asked.isEmpty(), c.choice == nullptr) << asked.toStdString();
    if (c.lines < 0) {
      // Cancelling gives kNone, and nothing is written for this case.
      EXPECT_EQ(rows, TrafficConsoleDock::Rows::kNone);
      continue;
    }
    ASSERT_TRUE(dock.SaveTo(path, rows));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A line feed ends each saved line, so their number is the number of lines.
    EXPECT_EQ(QString::fromUtf8(file.readAll()).count('\n'), c.lines);
  }
}

TEST_F(TrafficConsole, TheAnswerStaysInSightAboveTheStream) {
  CMainFrame frame;
  frame.show();
  TrafficConsoleDock& dock = HiddenConsoleWithOneLine(frame);
  DeviceState state{};
  EXPECT_FALSE(dock.answer()->isVisible());
  // A terminal command starts the answer window even without a connection; no sent line is added
  // to the model then.
  frame.view()->DispatchPageCommand("NCS,$NX,FOO");
  dock.tap().OnLineReceived("#ERR,UNKNOWN\r\n", state);
  ASSERT_TRUE(WaitUntil([&] { return dock.answer()->isVisible(); }, 2000));
  EXPECT_EQ(dock.answer()->text(), Q("Answer: ✗ #ERR,UNKNOWN"));
  // Status lines streaming on do not take its place.
  for (int k = 0; k < 50; ++k) dock.tap().OnLineReceived("#T,1 03.07 00:01:45\r\n", state);
  // The first status line, the error and the 50 lines just reported make 52.
  ASSERT_TRUE(WaitUntil([&] { return dock.model().rowCount() == 52; }, 2000));
  EXPECT_EQ(dock.answer()->text(), Q("Answer: ✗ #ERR,UNKNOWN"));
  // The next command starts a new answer.
  frame.view()->DispatchPageCommand("NCS,$NX,PAR");
  dock.tap().OnLineReceived("#IP,192.168.0.101\r\n", state);
  ASSERT_TRUE(
      WaitUntil([&] { return dock.answer()->text() == Q("Answer: ⇐ #IP,192.168.0.101"); }, 2000));
}

TEST_F(TrafficConsole, ATerminalCommandOpensThePanelAndMarksWhatComesBack) {
  CMainFrame frame;
  frame.show();
  TrafficConsoleDock& dock = HiddenConsoleWithOneLine(frame);
  ASSERT_EQ(dock.model().rowCount(), 1);
  DeviceState state{};
  // No connection: the command goes nowhere, but the panel still comes up.
  frame.view()->DispatchPageCommand("NCS,$NX,PAR");
  // Checked without a wait: the panel opens within the dispatch itself.
  EXPECT_TRUE(dock.isVisible());
  dock.tap().OnLineReceived("#IP,192.168.0.101\r\n", state);
  ASSERT_TRUE(WaitUntil([&] { return dock.model().rowCount() == 2; }, 2000));
  // The line from before the command keeps its plain arrow; only the one after it is marked as an
  // answer.
  EXPECT_EQ(Texts(dock.model()),
            (QStringList{Q("← #T,1 03.07 00:01:44"), Q("⇐ #IP,192.168.0.101")}));
  // Other page commands do not.
  dock.hide();
  frame.view()->DispatchPageCommand("UPS");
  EXPECT_FALSE(dock.isVisible());
}

}  // namespace
}  // namespace tavro::testing
