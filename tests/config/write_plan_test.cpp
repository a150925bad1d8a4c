// The lines a configuration is written with: the settings forms' and the event table's own
// formats, only what differs, and a plan that really makes a module hold the file's values.

#include "config/write_plan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "commands/settings_batch_sender.h"
#include "config/config_diff.h"
#include "config/config_json.h"
#include "config_samples.h"

namespace tavro::testing {
namespace {

using ::testing::ElementsAre;

// Checks the planner that turns the difference between a module's configuration and a file's into
// command lines. The expected lines come from three sides: literal text, the settings batch's own
// line builder, and a simulated module that runs the plan and is then read again. Lines in a plan
// end with CR LF, while the simulated module takes bare commands, so the tests cut the last two
// characters before handing them over. What is written depends on the chosen groups and on whether
// the table is to be replaced.
WriteChoice Everything(bool replace = true) {
  WriteChoice choice;
  choice.replace_table = replace;
  return choice;
}

std::vector<std::string> Lines(const WritePlan& plan) {
  std::vector<std::string> lines;
  for (const PlannedLine& line : plan.lines) lines.push_back(line.line);
  return lines;
}

// The groups a module reports, without what only a file has (time, serial, firmware).
void ExpectSameSettings(const ModuleConfig& module, const ModuleConfig& file) {
  EXPECT_EQ(module.gsm_gprs, file.gsm_gprs);
  EXPECT_EQ(module.network, file.network);
  for (int i = 0; i < ModuleConfig::kSlotCount; ++i) {
    // The summary gives a readable message when slots differ; the full comparison after it also
    // covers fields the summary may not show.
    EXPECT_EQ(SlotSummary(module.event_slots[i]), SlotSummary(file.event_slots[i])) << i + 1;
    EXPECT_EQ(module.event_slots[i], file.event_slots[i]) << "slot " << i + 1;
  }
  EXPECT_EQ(module.secrets, file.secrets);
}

TEST(WritePlan, SettingsLinesAreTheLinesTheSettingsBatchBuildsForTheFormsEntries) {
  ModuleModel module = MakeModule();
  // Read with its secrets, so that the PIN and password of the file can be compared and planned.
  ModuleConfig current = ConfigOfModule(module);
  ModuleConfig file = RichConfig();
  // UTF-8 in the configuration, one byte per letter on the line: the expected entry below spells
  // the same name as F5 EE F1 F2, a dot, F0 F4.
  file.gsm_gprs.htcl_host = "хост.рф";  // windows-1251 bytes on the line
  WritePlan plan = PlanWrite(current, file, Everything());

  // The entry each settings form sends for a field, as "SET1;"/"SET2;" carry it.
  std::map<std::string, std::string> entries = {
      {"gsm_gprs.gsm_enabled", "INIT,1"},
      {"secrets.sim_pin", "PIN,4321"},
      {"gsm_gprs.phone_1", "PHN1,+79161234567"},
      {"gsm_gprs.phone_3", "PHN3,84951112233"},
      {"gsm_gprs.apn", "ANP,apn.kvartal.ru"},
      {"gsm_gprs.htcl_host", "HOST,\xF5\xEE\xF1\xF2.\xF0\xF4"},
      {"gsm_gprs.htcl_period", "PER,3"},
      {"secrets.module_password", "PAS,pw_7"},
      {"network.ip_address", "IP,192.168.1.77"},
      {"network.mac_address", "MAC,0.4.163.1.2.3"},
      {"network.net_mask", "MSK,255.255.0.0"},
      {"network.gateway", "GTW,192.168.1.1"},
  };
  std::vector<std::string> fields;
  for (const PlannedLine& line : plan.lines) {
    // Table lines have no counterpart in the settings forms and are checked in the next test.
    if (line.field.starts_with("event_table")) continue;
    fields.push_back(line.field);
    // Stops here for an unknown field, since the lookup by operator[] below would quietly add an
    // empty entry.
    ASSERT_TRUE(entries.contains(line.field)) << line.field;
    SettingsBatch batch{};
    // The entry goes through the builder the forms use, into a new batch each time so that the
    // result is in lines[0]. A format changed on one side alone therefore fails here.
    SettingsBatchSender::QueueSettingLine(batch, entries[line.field]);
    EXPECT_EQ(line.line, std::string(batch.lines[0])) << line.field;
  }
  // The forms' order: GSM/GPRS (phone 2 is already empty), the password, the network.
  EXPECT_THAT(fields,
              ElementsAre("gsm_gprs.gsm_enabled", "secrets.sim_pin", "gsm_gprs.phone_1",
                          "gsm_gprs.phone_3", "gsm_gprs.apn", "gsm_gprs.htcl_host",
                          "gsm_gprs.htcl_period", "secrets.module_password", "network.ip_address",
                          "network.mac_address", "network.net_mask", "network.gateway"));
  EXPECT_TRUE(plan.reset_needed);
}

TEST(WritePlan, SlotsAreWrittenThroughTheirOwnCommands) {
  ModuleModel module = MakeModule();
  ModuleConfig current = ConfigOfModule(module);  // slots 1, 2, 3, 5 defined and on
  ModuleConfig file = current;
  // Index 0 is slot 1. Its event is unchanged, so a bare OFF is enough and the definition is not
  // sent again.
  file.event_slots[0].enabled = false;       // only switched off
  file.event_slots[1].event.period = 300;    // redefined, stays on
  // SET leaves a slot switched on, so a slot that is redefined and off needs SET followed by OFF.
  // In the other order the slot would end up on.
  file.event_slots[2].event.threshold = 35;  // redefined and off
  file.event_slots[2].enabled = false;
  file.event_slots[4] = EventSlotConfig{};  // left free in the file
  // A new slot that is on needs just its SET line; no ON follows.
  file.event_slots[9] = Slot(true, {.kind = EventKind::kInputLine,
                                    .input_line = 1,
                                    .transition = 1,
                                    .output = 201,
                                    .reaction = 5,
                                    .sms_phone = 2});

  EXPECT_THAT(Lines(PlanWrite(current, file, Everything(false))),
              ElementsAre("$NX,CAT,1,OFF\r\n", "$NX,CAT,2,SET,T,300,202,2,0,0\r\n",
                          "$NX,CAT,3,SET,K,1,>,35,202,1,1,1\r\n", "$NX,CAT,3,OFF\r\n",
                          "$NX,CAT,10,SET,L,1,1,201,5,1,2\r\n"));
  // Only "replace the table" deletes the slot the file leaves free.
  EXPECT_THAT(Lines(PlanWrite(current, file, Everything(true))),
              ::testing::Contains("$NX,CAT,5,DEL\r\n"));
  // The five lines from above plus the one deletion.
  EXPECT_EQ(PlanWrite(current, file, Everything(true)).lines.size(), 6u);
}

TEST(WritePlan, OnlyWhatDiffersIsWrittenAndOnlyInTheChosenGroups) {
  ModuleModel module = MakeModule();
  ModuleConfig current = ConfigOfModule(module);
  // Comparing a configuration with itself must give an empty plan, the baseline for the cases
  // below.
  EXPECT_TRUE(PlanWrite(current, current, Everything()).lines.empty());

  ModuleConfig file = current;
  // Phone 2 is already empty in the module, so this gives no line, while clearing phone 1 is sent
  // as "Z".
  file.gsm_gprs.phones[1] = "";
  file.gsm_gprs.phones[0] = "";
  file.network.gateway = "192.168.0.254";
  EXPECT_THAT(Lines(PlanWrite(current, file, Everything())),
              ElementsAre("$NX,PHN,1,SET,Z\r\n", "$NX,GTW,SET,192.168.0.254\r\n"));

  WriteChoice no_network = Everything();
  no_network.network = false;
  WritePlan plan = PlanWrite(current, file, no_network);
  EXPECT_THAT(Lines(plan), ElementsAre("$NX,PHN,1,SET,Z\r\n"));
  // A phone number takes effect at once; no restart is needed.
  EXPECT_FALSE(plan.reset_needed);

  // The file differs in many fields, but with the first four flags off nothing is planned, even
  // though the last one is on.
  WriteChoice nothing{false, false, false, false, true};
  file = RichConfig();
  EXPECT_TRUE(PlanWrite(current, file, nothing).lines.empty());
}

TEST(WritePlan, SecretsAreWrittenOnlyFromAFileThatHoldsThemAndShownStarredOut) {
  ModuleModel module = MakeModule();
  ModuleConfig current = ConfigOfModule(module);
  ModuleConfig file = current;
  file.secrets = Secrets{"9876", "letmein"};
  WritePlan plan = PlanWrite(current, file, Everything());
  ASSERT_EQ(plan.lines.size(), 2u);
  EXPECT_EQ(plan.lines[0].line, "$NX,PIN,SET,9876\r\n");
  // Shown drops the line ending and puts one star for each character of the secret, four here and
  // seven for "letmein"; the line itself keeps the real value for sending.
  EXPECT_EQ(plan.lines[0].Shown(), "$NX,PIN,SET,****");
  EXPECT_EQ(plan.lines[1].line, "$NX,PAS,SET,letmein\r\n");
  EXPECT_EQ(plan.lines[1].Shown(), "$NX,PAS,SET,*******");

  // Missing secrets mean "not known", not "empty": the module's own PIN and password are left as
  // they are.
  file.secrets.reset();
  EXPECT_TRUE(PlanWrite(current, file, Everything()).lines.empty());
}

TEST(WritePlan, TheNetworkIsLeftOutByDefaultForAnotherModulesFile) {
  ModuleModel module = MakeModule();
  ModuleConfig current = ConfigOfModule(module, false);
  ModuleConfig own = current;
  WriteChoice choice = DefaultWriteChoice(current, own);
  EXPECT_TRUE(choice.gsm_gprs && choice.network && choice.event_table);
  // A group the file does not hold is not offered, and replacing the table, which deletes slots,
  // has to be chosen on purpose.
  EXPECT_FALSE(choice.secrets);  // the file holds none
  EXPECT_FALSE(choice.replace_table);

  ModuleConfig other = RichConfig();
  // The case rests on the two serial numbers being different, so that is checked first. With
  // another module's file the network group is off, as it would give this module the other one's
  // addresses.
  ASSERT_NE(other.serial_number, current.serial_number);
  choice = DefaultWriteChoice(current, other);
  EXPECT_TRUE(choice.gsm_gprs && choice.event_table && choice.secrets);
  EXPECT_FALSE(choice.network);
}

// The whole chain without a connection: the module's configuration, a file, the plan, the
// plan's lines handled by another simulated module, and that module's report.
TEST(WritePlan, AModuleThatRunsThePlanReportsTheFilesConfiguration) {
  ModuleModel source = MakeModule();
  // Changes several kinds of settings, including a deleted slot, one defined and then switched
  // off, and a negative threshold in slot 20, the last one. The ASSERT below stops the test if the
  // module refuses any of them, as the comparison would then prove little.
  for (const char* command :
       {"$NX,INIT,1", "$NX,PHN,2,SET,+74950001122", "$NX,GPRS,SET,apn.kvartal.ru",
        "$NX,HTCL,PER,SET,4", "$NX,IP,SET,192.168.5.5", "$NX,CAT,1,DEL",
        "$NX,CAT,7,SET,P,10.1.1.1,15,202,4,1,2", "$NX,CAT,7,OFF", "$NX,CAT,2,OFF",
        "$NX,CAT,20,SET,K,3,<,-5,201,0,0,0", "$NX,PIN,SET,1357"}) {
    for (const std::string& reply : source.HandleCommand(command).replies) {
      ASSERT_FALSE(reply.starts_with("#ERR")) << command;
    }
  }
  ModuleConfig saved = ConfigOfModule(source);
  // Passing through JSON makes the file side what a real file would give, so a value lost in
  // writing or reading shows up as well.
  ConfigReadResult file = ConfigFromJson(ConfigToJson(saved));
  ASSERT_TRUE(file.ok()) << file.Message();

  for (bool replace : {false, true}) {
    // A new target for both runs, so the second does not start from what the first has written.
    ModuleModel target = MakeModule();
    WritePlan plan = PlanWrite(ConfigOfModule(target), *file.config, Everything(replace));
    for (const PlannedLine& line : plan.lines) {
      std::string command = line.line.substr(0, line.line.size() - 2);
      for (const std::string& reply : target.HandleCommand(command).replies) {
        EXPECT_FALSE(reply.starts_with("#ERR")) << command << " -> " << reply;
      }
    }
    ModuleConfig reported = ConfigOfModule(target);
    if (replace) {
      ExpectSameSettings(reported, *file.config);
      // The read-back check has to agree with the field by field comparison.
      EXPECT_TRUE(ReadBackDifferences(*file.config, reported, Everything(true)).empty());
    } else {
      // Slot 1 is free in the file: the target keeps its own.
      EXPECT_TRUE(reported.event_slots[0].defined);
      std::vector<DiffRow> differences =
          ReadBackDifferences(*file.config, reported, Everything(false));
      // The streamed part runs only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(differences.empty()) << differences.front().field;
      // The same report judged as a full replacement does differ, because slot 1 is still defined
      // in the target.
      EXPECT_FALSE(ReadBackDifferences(*file.config, reported, Everything(true)).empty());
    }
  }
}

TEST(WritePlan, EveryGroupOfARichConfigurationReachesTheSimulatedModule) {
  ModuleModel target = MakeModule();
  ModuleConfig file = RichConfig();
  WritePlan plan = PlanWrite(ConfigOfModule(target), file, Everything(true));
  for (const PlannedLine& line : plan.lines) {
    std::string command = line.line.substr(0, line.line.size() - 2);
    for (const std::string& reply : target.HandleCommand(command).replies) {
      EXPECT_FALSE(reply.starts_with("#ERR")) << command << " -> " << reply;
    }
  }
  // Secrets are compared too, so the PIN and password must have reached the module along with the
  // other groups.
  ExpectSameSettings(ConfigOfModule(target), file);
}

}  // namespace
}  // namespace tavro::testing
