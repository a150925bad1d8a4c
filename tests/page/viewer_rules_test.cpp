/*
 * Two pure functions are checked here without a page or a module. Command texts go through
 * ReadPageCommand and only the resulting kind is compared, while whole page calls go through
 * WithoutSecrets and are compared by name and arguments.
 */
#include "page/viewer_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "page/page_functions.h"

namespace tavro {
namespace {

// The whole text decides, not its beginning: "UPS" is a look but "UPSREL,1,0" is a change, and so
// is "UCA," for its trailing comma. "NCX,$NX,REL,1,1" stays a look although it contains REL.
TEST(ViewerRules, OnlyKnownHarmlessCommandsPassAsLooks) {
  struct Case {
    const char* command;
    PageCommandKind kind;
  };
  for (const Case& c : {
           Case{"CON,127.0.0.1", PageCommandKind::kConnect},
           Case{"NAV,1", PageCommandKind::kLeave},
           Case{"UPS", PageCommandKind::kLooks},
           Case{"UCT", PageCommandKind::kLooks},
           Case{"UCA", PageCommandKind::kLooks},
           Case{"RCN", PageCommandKind::kLooks},
           Case{"NCX,$NX,REL,1,1", PageCommandKind::kLooks},
           // Everything that changes the module, and whatever is not known, is a change.
           Case{"REL,1,0", PageCommandKind::kChanges},
           Case{"RTC,26/12/16,10:00:00+00", PageCommandKind::kChanges},
           Case{"SET1;PIN,1234", PageCommandKind::kChanges},
           Case{"SET2;GTW,192.168.0.1", PageCommandKind::kChanges},
           Case{"RST,1", PageCommandKind::kChanges},
           Case{"DEF,1", PageCommandKind::kChanges},
           Case{"NCS,#PAS?", PageCommandKind::kRawLine},
           Case{"ICAT,1,DEL", PageCommandKind::kChanges},
           Case{"ACAT,CLR", PageCommandKind::kChanges},
           Case{"NCAT,5", PageCommandKind::kChanges},
           Case{"UPSREL,1,0", PageCommandKind::kChanges},
           Case{"UCA,", PageCommandKind::kChanges},
           Case{"", PageCommandKind::kChanges},
           Case{"rel,1,0", PageCommandKind::kChanges},
       }) {
    EXPECT_EQ(ReadPageCommand(c.command).kind, c.kind) << c.command;
  }
}

TEST(ViewerRules, SimPinAndGsmPasswordAreBlankedAndNothingElse) {
  // Arguments 0 and 3 come back as empty strings rather than being removed, so the two between
  // them keep their positions.
  PageFunctionCall settings{page_function::kUpdateGsmSettings,
                            {"1234", "internet.apn", "htcl.example", "secret7"}};
  PageFunctionCall masked = WithoutSecrets(settings);
  EXPECT_EQ(masked.name, settings.name);
  EXPECT_EQ(masked.args, (std::vector<std::string>{"", "internet.apn", "htcl.example", ""}));

  PageFunctionCall phones{page_function::kUpdatePhones, {"+100", "+200", "+300"}};
  EXPECT_EQ(WithoutSecrets(phones), phones);
  // With one argument there is no index 3 to blank, and the list must not grow to make one.
  PageFunctionCall short_call{page_function::kUpdateGsmSettings, {"1234"}};
  EXPECT_EQ(WithoutSecrets(short_call).args, std::vector<std::string>{""});
}

}  // namespace
}  // namespace tavro
