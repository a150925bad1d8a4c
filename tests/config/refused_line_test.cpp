// A batch meets a value the module will not take: the module answers "#ERR" and the batch sends
// nothing more of its lines, says which line it was, and the send log keeps only what was sent.
// Against nxsim's own grammar, which refuses a blank in a name.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands/settings_batch_sender.h"
#include "fixture/controller_session.h"
#include "fixture/recording_batch_listener.h"
#include "fixture/simulated_module.h"

namespace tavro::testing {
namespace {

class RefusingModule : public ControllerSession {
 protected:
  std::string Apn() {
    return State([](DeviceState& s) { return std::string(s.apn); });
  }
  std::string Host() {
    return State([](DeviceState& s) { return std::string(s.htcl_host); });
  }
  std::string Phone3() {
    return State([](DeviceState& s) { return std::string(s.phone[2]); });
  }
};

// The access point name comes last in the module's parameter replies: once it shows the
// batch's first line, the host and phone of the same reply are in as well.
TEST_F(RefusingModule, PreparedLinesStopAtTheRefusedLineAndSayWhichItWas) {
  SimulatedModule module(ModuleOn("127.0.24.11"));
  ASSERT_TRUE(module.listening());
  ASSERT_TRUE(Connect("127.0.24.11"));
  auto listener = std::make_shared<RecordingListener>();
  ASSERT_TRUE(controller.settings_batch().SendPreparedLines(
      {"$NX,GPRS,SET,apn.one\r\n", "$NX,PAS,SET,se cr\r\n", "$NX,HTCL,SET,host.three\r\n",
       "$NX,PHN,3,SET,+79990001122\r\n"},
      listener));
  ASSERT_TRUE(listener->WaitForFinish());

  const PreparedBatchResult& result = listener->result;
  EXPECT_EQ(result.total, 4u);
  EXPECT_EQ(result.sent, 2u);
  ASSERT_TRUE(result.refused);
  EXPECT_EQ(result.refused->number, 2u);
  EXPECT_EQ(result.refused->text, "$NX,PAS,SET,*****") << "starred as the send log stars it";
  EXPECT_FALSE(result.complete());
  EXPECT_FALSE(result.cancelled);
  EXPECT_FALSE(result.link_lost);
  EXPECT_EQ(SendLog(), "$NX,GPRS,SET,apn.one\r\n$NX,PAS,SET,*****\r\n");

  link.Send("$NX,PAR\r\n");
  ASSERT_TRUE(host.PumpUntil([&] { return Apn() == "apn.one"; }, 10000)) << Apn();
  EXPECT_NE(Host(), "host.three") << "a line after the refused one reached the module";
  EXPECT_NE(Phone3(), "+79990001122") << "a line after the refused one reached the module";
  EXPECT_TRUE(link.IsUp());
}

// The forms' batch still asks for the parameters (the page shows what the module holds) and
// lifts the page's cover, then tells the user which setting the module would not take.
TEST_F(RefusingModule, TheFormsBatchStopsAsksForTheParametersAndSaysWhichSetting) {
  SimulatedModule module(ModuleOn("127.0.24.12"));
  ASSERT_TRUE(module.listening());
  ASSERT_TRUE(Connect("127.0.24.12"));
  host.calls.clear();
  controller.DispatchPageCommand("SET1;ANP,apn.one;PAS,se cr;HOST,host.three;PHN3,+79990001122;");
  ASSERT_TRUE(host.PumpUntil([&] { return host.CountCalls("OLE_BatchDone") > 0; }, 15000));

  EXPECT_EQ(ArgsOf(host.calls, "OLE_BatchDone"), (std::vector<std::string>{"2", "4"}));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0].text, "Модуль отказался принять: $NX,PAS,SET,*****");
  EXPECT_EQ(host.boxes[0].icon, BoxIcon::kWarning);
  EXPECT_EQ(SendLog(), "$NX,GPRS,SET,apn.one\r\n$NX,PAS,SET,*****\r\n$NX,PAR\r\n");
  // The batch's own parameter request has been answered by now (2 s before the cover went).
  EXPECT_EQ(Apn(), "apn.one");
  EXPECT_NE(Host(), "host.three");
  EXPECT_NE(Phone3(), "+79990001122");

  // The next batch starts afresh: no box for a batch the module takes whole.
  controller.DispatchPageCommand("SET1;HOST,host.three;");
  ASSERT_TRUE(host.PumpUntil([&] { return host.CountCalls("OLE_BatchDone") > 1; }, 15000));
  EXPECT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(Host(), "host.three");
}

}  // namespace
}  // namespace tavro::testing
