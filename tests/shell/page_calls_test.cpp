// The page store, the "app:" interception and the page calls into scripts, in the real engine.

#include <gtest/gtest.h>

#include <QFile>
#include <QWebEngineView>

#include "fixture/page_fixture.h"
#include "link/cp1251.h"
#include "shell/page_store.h"

namespace tavro::testing {
namespace {

// Lookup ignores case and accepts one leading "./" or "/", but a longer path is not reduced to its
// last part: "3001" is found while "../3001" is not. An unknown name is reported as an empty path,
// and so is the empty name.
TEST(PageStore, FindsEntriesIgnoringCaseAndNothingElse) {
  EXPECT_FALSE(PageStore::ResourcePath("3001").isEmpty());
  EXPECT_FALSE(PageStore::ResourcePath("3002").isEmpty());
  EXPECT_EQ(PageStore::ResourcePath("In_Gray.jpg"), PageStore::ResourcePath("IN_GRAY.JPG"));
  EXPECT_EQ(PageStore::ResourcePath("./styles.css"), PageStore::ResourcePath("STYLES.CSS"));
  EXPECT_FALSE(PageStore::ResourcePath("/TRANSPARENT_FONT.png").isEmpty());
  for (const char* unknown : {"", "3003", "nothing.gif", "../3001", "pictures/IN_GRAY.JPG"}) {
    EXPECT_TRUE(PageStore::ResourcePath(unknown).isEmpty()) << unknown;
  }
}

// A page under test: its script can do what any page does.
class ScratchPage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(harness.LoadPage(3002)); }
  PageHarness harness;
};

TEST_F(ScratchPage, EveryPictureOfBothPagesLoadsFromTheStore) {
  for (int page : {3002, 3001}) {
    ASSERT_TRUE(harness.LoadPage(page));
    // Every picture named in the markup, loaded again by a fresh image, must decode.
    QString script = QStringLiteral(
        "new Promise(function(done){var names=[].map.call(document.querySelectorAll('img'),"
        "function(i){return i.getAttribute('src');});"
        "var rule=[].slice.call(document.styleSheets).length;"
        "var left=names.length,bad=[];if(!left)done('none');"
        "names.forEach(function(n){var i=new "
        "Image();i.onload=function(){if(!--left)done(bad.join());};"
        "i.onerror=function(){bad.push(n);if(!--left)done(bad.join());};i.src=n;});})");
    // The promise resolves with the comma-joined names that failed: an empty string means every
    // picture loaded, and "none" means the markup has no img at all. `done` is kept apart from the
    // result because the good answer is itself empty.
    bool done = false;
    QString missing;
    // runJavaScript does not hand back what a promise resolves to, so the result is parked in
    // window.__t, which is null until then, and polled below.
    harness.page()->runJavaScript(
        QStringLiteral("window.__t=null;(%1).then(function(r){window.__t=r;});").arg(script));
    WaitUntil([&] {
      QVariant value = harness.Eval(QStringLiteral("window.__t"));
      if (value.isNull()) return false;
      missing = value.toString();
      done = true;
      return true;
    });
    ASSERT_TRUE(done) << page;
    EXPECT_NE(missing, "none") << "page " << page << " names no pictures";
    EXPECT_TRUE(missing.isEmpty() || missing == "none")
        << "page " << page << ": " << missing.toStdString();
    // The style sheet arrived: the page's classes have their fonts.
    EXPECT_EQ(harness
                  .Eval(QStringLiteral("document.styleSheets.length>0&&"
                                       "document.styleSheets[0].cssRules.length>0"))
                  .toBool(),
              true);
  }
}

TEST_F(ScratchPage, AnUnknownNameFailsToLoadAndNothingElse) {
  bool finished = false, ok = true;
  QObject::connect(harness.page(), &QWebEnginePage::loadFinished, [&](bool success) {
    finished = true;
    ok = success;
  });
  harness.page()->load(QUrl(QStringLiteral("tavro://store/NOSUCH.HTML")));
  ASSERT_TRUE(WaitUntil([&] { return finished; }));
  EXPECT_FALSE(ok);
}

TEST_F(ScratchPage, AppNavigationsAreTakenAndCancelled) {
  struct Case {
    const char* script_address;
    const char* expected;  // empty: nothing reaches the dispatcher
  };
  // The scheme matches in either case, and the text after it arrives as written: spaces, Cyrillic
  // letters, quotes and angle brackets must come out of the address without percent escapes.
  const Case cases[] = {
      {"app:REL,1,0", "REL,1,0"},
      {"APP:REL,1,0", "REL,1,0"},
      {"app:NCS,AT INFO", "NCS,AT INFO"},
      {"app:NCS,привет мир", "NCS,привет мир"},
      {"app:NCS,a\"b'c<d>", "NCS,a\"b'c<d>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script_address);
    harness.commands.clear();
    // JsString makes a script literal of the address, which keeps the quotes in the last case from
    // ending it. The closing ";0" gives the script a plain number as its value.
    harness.Eval(QStringLiteral("window.location.href=%1;0")
                     .arg(JsString(QString::fromUtf8(c.script_address))));
    ASSERT_TRUE(harness.WaitForCommands(1)) << c.script_address;
    EXPECT_EQ(harness.commands.front(), c.expected);
    // The page did not change: still the connect page, its field still there.
    EXPECT_EQ(harness.page()->url(), PageStore::PageUrl(3002));
    EXPECT_EQ(harness.Eval(QStringLiteral("document.getElementById('con_ip')!==null")).toBool(),
              true);
  }
}

// An assignment to location normally replaces a navigation still pending from the same turn, so
// the second command could swallow the first. The exact comparison at the end also rules out an
// empty command from the bare "app:", a duplicate and a changed order.
TEST_F(ScratchPage, AppAloneDoesNothingAndTwoCommandsInOneTurnBothArrive) {
  harness.Eval(QStringLiteral("window.location.href='app:';0"));
  harness.Eval(QStringLiteral("window.location.href='app:UCT';window.location.href='app:UCA';0"));
  ASSERT_TRUE(harness.WaitForCommands(2));
  WaitUntil([] { return false; }, 300);  // anything late would show up now
  EXPECT_EQ(harness.commands, (std::vector<std::string>{"UCT", "UCA"}));
}

TEST_F(ScratchPage, OtherNavigationsGoAhead) {
  harness.Eval(QStringLiteral("window.location.href='tavro://store/3001';0"));
  ASSERT_TRUE(WaitUntil([&] { return harness.page()->url() == PageStore::PageUrl(3001); }));
  EXPECT_TRUE(harness.commands.empty());
}

class ScriptCalls : public ScratchPage {
 protected:
  void SetUp() override {
    // The page has to be loaded first: functions set on window belong to the current document and
    // go with it.
    ScratchPage::SetUp();
    harness.Eval(QStringLiteral(
        "window.__calls=[];"
        "window.Record=function(){window.__calls.push([].slice.call(arguments));return 7;};"
        "window.Throw=function(){throw new Error('boom');};0"));
  }
  QVariantList Calls() { return harness.Eval(QStringLiteral("window.__calls")).toList(); }
};

TEST_F(ScriptCalls, ArgumentsArriveInOrderAsStrings) {
  ASSERT_TRUE(harness.Call("Record", {"2", "1"}));
  ASSERT_TRUE(harness.Call("Record", {}));
  // An empty string is still an argument: this call must show four of them, while the call before
  // it shows an empty list.
  ASSERT_TRUE(harness.Call("Record", {"", "Разрыв", "a", "b"}));
  QVariantList calls = Calls();
  ASSERT_EQ(calls.size(), 3);
  EXPECT_EQ(calls[0].toStringList(), (QStringList{"2", "1"}));
  EXPECT_TRUE(calls[1].toList().isEmpty());
  EXPECT_EQ(calls[2].toStringList(), (QStringList{"", QStringLiteral("Разрыв"), "a", "b"}));
}

TEST_F(ScriptCalls, NoTextCanChangeTheScriptThatRuns) {
  // Pasted in unescaped, these texts would end a quoted literal, a script element or a line, or
  // escape the closing quote. The last one is U+2028, a line separator, in UTF-8.
  const std::string hostile[] = {"\"); window.__pwned=1; (\"",
                                 "'); window.__pwned=1; ('",
                                 "</script><script>window.__pwned=1</script>",
                                 "\\",
                                 "\n\r\t",
                                 std::string("\xE2\x80\xA8", 3)};
  for (const auto& text : hostile) {
    ASSERT_TRUE(harness.Call("Record", {text}));
  }
  // Here the function name carries the script. None of it may run, which is why six calls are
  // expected below and not a seventh with "x".
  harness.page_calls().CallPageFunction("window.__pwned=1;Record", std::vector<std::string>{"x"});
  WaitUntil([] { return false; }, 200);
  EXPECT_FALSE(harness.Eval(QStringLiteral("window.__pwned===1")).toBool());
  QVariantList calls = Calls();
  ASSERT_EQ(calls.size(), 6);
  // The texts are compared after a trip through windows-1251 and back, since that is the form in
  // which they reach the page. The sixth, the line separator, is counted above but not compared.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(calls[i].toStringList().value(0).toStdString(),
              Cp1251ToUtf8(Utf8ToCp1251(hostile[i])));
  }
}

TEST_F(ScriptCalls, FailuresAreRecordedNotRaised) {
  EXPECT_FALSE(harness.Call("NoSuchFunction", {"1"}));
  EXPECT_EQ(harness.page_calls().LastError().rfind("JSCall Error:\n", 0), 0u);
  EXPECT_FALSE(harness.Call("Throw"));
  EXPECT_NE(harness.page_calls().LastError().find("boom"), std::string::npos);
  // The page goes on working after both.
  EXPECT_TRUE(harness.Call("Record", {"after"}));
}

// Both failures come back through the return value and LastError, which the second one overwrites;
// the callback is not run for a call that never started.
TEST(BridgeWithoutDocument, ACallBeforeAnyPageFailsHarmlessly) {
  CWebPage calls;
  bool called = false;
  EXPECT_FALSE(calls.CallPageFunction("OLE_UpdateTime", {"03.07 00:01:45"},
                                      [&](bool, const QVariant&) { called = true; }));
  EXPECT_EQ(calls.LastError(), "JSCall Error:\nCannot GetScript");
  EXPECT_FALSE(calls.AttachDocument(nullptr));
  EXPECT_EQ(calls.LastError(), "JSCall Error:\nNULL pointer");
  EXPECT_FALSE(called);
}

TEST_F(ScratchPage, APageThatSendsCommandsWhileLoadingStillCountsAsLoaded) {
  // The main page sends two commands from its load handler; the engine then reports its load
  // as failed, yet the document is there and must be reachable.
  int completions = 0;
  // Connected after SetUp has loaded page 3002, so that load is not in the count.
  QObject::connect(harness.page(), &TavroPage::documentComplete, [&] { ++completions; });
  ASSERT_TRUE(harness.LoadPage(3001));
  ASSERT_TRUE(harness.WaitForCommands(2));
  EXPECT_TRUE(harness.Call("DisplayBadConnection", {"0"}));
  // Later commands are no new documents.
  harness.Eval(QStringLiteral("window.location.href='app:UCT';0"));
  ASSERT_TRUE(harness.WaitForCommands(3));
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(completions, 1);
}

TEST_F(ScratchPage, AfterALoadCallsGoToTheNewPage) {
  // Loading the same page again still makes a new document, so a function defined on the old
  // window is gone while the page's own BadConnect is there again.
  harness.Eval(QStringLiteral("window.Marker=function(){document.title='old';};0"));
  ASSERT_TRUE(harness.LoadPage(3002));
  EXPECT_FALSE(harness.Call("Marker"));  // the new document has no such function
  EXPECT_TRUE(harness.Call("BadConnect"));
}

}  // namespace
}  // namespace tavro::testing
