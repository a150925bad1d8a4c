// A module that misbehaves on the wire: floods of garbage, replies cut by a dropped connection,
// lines longer than every buffer, and hostile bytes in every field that reaches the page.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "fixture/controller_session.h"
#include "process_census.h"

namespace tavro::testing {
namespace {

using StreamFaults = ControllerSession;

std::string Status(int calls) {
  return "#S," + std::to_string(calls) + ",0,0,0\r\n";
}

TEST_F(StreamFaults, TenMegabytesOfGarbageKeepTheRecordAndThePageUpdating) {
  LoopbackPeer module("127.0.0.101");
  ASSERT_TRUE(Connect("127.0.0.101"));
  // Counted once the module has taken the connection and the connect worker is gone.
  ASSERT_TRUE(module.WaitForConnection());
  ASSERT_TRUE(host.PumpUntil([&] { return controller.RunningWorkers() == 1; }));
  const ProcessCensus before = ProcessCensus::Take();

  // Any byte at all, CR LF pairs and '#' included; the stream is the same on every run.
  std::mt19937 random(2424);
  std::uniform_int_distribution<int> byte(0, 255);
  constexpr int kChunks = 100;
  constexpr size_t kChunk = 100 * 1024;
  std::string chunk(kChunk, '\0');
  size_t sent = 0;
  for (int k = 1; k <= kChunks; ++k) {
    for (char& c : chunk) c = static_cast<char>(byte(random));
    // A status reply after each chunk, on a line of its own.
    const std::string status = "\r\n" + Status(k);
    ASSERT_TRUE(module.Send(chunk + status));
    sent += chunk.size() + status.size();
    ASSERT_TRUE(WaitForCalls(k)) << "status reply " << k << " lost in the garbage";
    // The page sees it on the next tick, and the link stays up.
    std::vector<PageCall> calls = Tick();
    ASSERT_EQ(ArgsOf(calls, "OLE_UpdateSTAT").at(2), std::to_string(k));
    ASSERT_EQ(LinkUp(), 1);
  }
  const ProcessCensus after = ProcessCensus::Take();
  std::cout << "[ census   ] before the flood: " << before.Describe() << "\n"
            << "[ census   ] after " << sent << " bytes: " << after.Describe() << std::endl;
  if (kMemoryIsMeasurable) {
    EXPECT_LT(after.resident_kb - before.resident_kb, 4096);
  }
  EXPECT_EQ(after.descriptors, before.descriptors);

  // The debug log kept every byte (masked values keep their length).
  link.FlushDebugLog();
  ASSERT_EQ(DebugLogs().size(), 1u);
  EXPECT_EQ(fs::file_size(DebugLogs()[0]), sent);
}

// A reply cut by the module dropping the connection is never applied, the log keeps exactly the
// bytes that came, and the next session does not take the cut line's rest as its own.
struct CutCase {
  const char* name;
  std::string before_cut;    // the last reply is cut somewhere in here
  std::string logged;        // the debug log of the first session
  std::string next_session;  // what the module sends after the reconnect
};

TEST_F(StreamFaults, AReplyCutByADroppedConnectionIsNeverApplied) {
  const CutCase cases[] = {
      {"in the key", Status(1) + "#PI", Status(1) + "#PI", "N,1234\r\n" + Status(2)},
      {"in a secret", Status(1) + "#PIN,12", Status(1) + "#PIN,**", "34\r\n" + Status(2)},
      // The LF that would have ended it starts a line of junk in the next session.
      {"between CR and LF", Status(1) + "#PHN,1,555\r", Status(1) + "#PHN,1,555\r",
       "\n\r\n" + Status(2)},
      {"in a status reply", Status(1) + "#S,9,9,", Status(1) + "#S,9,9,", "9,9\r\n" + Status(2)},
  };
  LoopbackPeer module("127.0.0.102");
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t logs = DebugLogs().size();
    ASSERT_TRUE(Connect("127.0.0.102"));
    ASSERT_TRUE(module.Send(c.before_cut));
    ASSERT_TRUE(WaitForCalls(1));
    module.DropConnection();
    ASSERT_TRUE(host.PumpUntil([&] { return LinkUp() == 0 && controller.RunningWorkers() == 0; }));
    EXPECT_EQ(host.calls.back(), (PageCall{"DisplayBadConnection", {"1"}}));
    EXPECT_EQ(State([](DeviceState& s) { return std::string(s.sim_pin); }), "");
    EXPECT_EQ(State([](DeviceState& s) { return std::string(s.phone[0]); }), "");
    EXPECT_EQ(State([](DeviceState& s) { return s.htcl_connections; }), 0);
    link.FlushDebugLog();
    ASSERT_EQ(DebugLogs().size(), logs + 1);
    EXPECT_EQ(ReadWholeFile(DebugLogs().back()), c.logged);

    controller.DispatchPageCommand("NAV,1");
    ASSERT_TRUE(Connect("127.0.0.102"));
    ASSERT_TRUE(module.Send(c.next_session));
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_EQ(State([](DeviceState& s) { return std::string(s.sim_pin); }), "");
    EXPECT_EQ(State([](DeviceState& s) { return std::string(s.phone[0]); }), "");
    EXPECT_EQ(State([](DeviceState& s) { return s.htcl_connections; }), 0);
    controller.DispatchPageCommand("NAV,1");
    ASSERT_TRUE(module.WaitForClose());
    link.FlushDebugLog();
    EXPECT_EQ(ReadWholeFile(DebugLogs().back()), c.next_session);
  }
}

// Replies longer than the line buffer, the number scratch or their field: the stream goes on,
// and each field holds at most what fits.
TEST_F(StreamFaults, LinesLongerThanEveryBufferAreDroppedOrCutAndTheStreamGoesOn) {
  LoopbackPeer module("127.0.0.105");
  ASSERT_TRUE(Connect("127.0.0.105"));
  const std::string x5000(5000, 'x');
  std::string stream =
      // Far beyond the 1023-byte line: dropped, and the next line parsed.
      x5000 + "\r\n" + Status(1) +
      // Exactly three line buffers and then a reply: only the part after the last drop counts.
      std::string(3 * 1023, 'y') + Status(2) +
      // Texts longer than their fields.
      "#PHN,1," + std::string(200, '7') + "\r\n" + "#VER,1,2.10," + std::string(300, 'S') + "\r\n" +
      "#T,1 " + std::string(100, 't') + "\r\n" + "#ANP," + std::string(500, 'a') + "\r\n" +
      "#HOST," + std::string(500, 'h') + "\r\n" + "#PIN," + std::string(100, '1') + "\r\n" +
      "#IP,1.2.3." + std::string(400, '4') + "\r\n" +
      // A row too long for its slot, next to one that fits.
      "#CAT,4," + std::string(100, 'r') + "\r\n" + "#CAT,5,1,T,10,1,1,0\r\n" +
      // Numbers longer than the scratch and the counter reader.
      "#A," + std::string(300, '9') + ",512,512,512\r\n" + "#CAC,0,1234567,1\r\n" + "#S,3," +
      std::string(100, '9') + ",0,0\r\n";
  ASSERT_TRUE(module.Send(stream));
  ASSERT_TRUE(WaitForCalls(3));

  std::vector<PageCall> calls = Tick();
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdatePHN_SET").at(0), std::string(31, '7'));
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateFWSN"),
            (std::vector<std::string>{"2.10", std::string(31, 'S')}));
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateTime").at(0), std::string(36, 't'));
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateGSM_SET"),
            (std::vector<std::string>{std::string(7, '1'), std::string(63, 'a'),
                                      std::string(63, 'h'), ""}));
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateNET").at(0), "1.2.3." + std::string(25, '4'));
  // Only the row that fits reaches the table.
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateCAT_Slot"), (std::vector<std::string>{"5,1,T,10,1,1,0\r\n"}));
  EXPECT_EQ(host.CountCalls("OLE_UpdateCAT_Slot"), 1u);
  // Six counter characters, accumulated in 16 bits: 123456 wraps to -7616; then it stops.
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateCAC_Slot"), (std::vector<std::string>{"0", "-7616"}));
  // A huge reading saturates instead of overflowing.
  EXPECT_TRUE(std::isfinite(State([](DeviceState& s) { return s.adc_voltage; })));
  EXPECT_EQ(State([](DeviceState& s) { return s.htcl_connections; }), 2147483647);

  link.FlushDebugLog();
  ASSERT_EQ(DebugLogs().size(), 1u);
  EXPECT_EQ(fs::file_size(DebugLogs()[0]), stream.size());
}

// Bytes that mean something to a page, a script, a URL or a terminal, in every text that
// reaches the page: the record and the page calls carry them as they came, cut only to their
// field, with nothing added and nothing interpreted. (Quoting them for the script is the bridge's
// job, tested with the engine.)
TEST_F(StreamFaults, HostileBytesInEveryFieldReachThePageAsTheyCame) {
  LoopbackPeer module("127.0.0.107");
  ASSERT_TRUE(Connect("127.0.0.107"));
  // No CR or LF (they end a value) and no NUL (it ends a line); everything else goes.
  const std::string hostile = "<img src=x onerror=alert(1)>\"'\\`${x}%0D%0A&lt;\x01\x7f\x98\xff;,";
  ASSERT_LT(hostile.size(), 63u);
  const std::string short_hostile = "<'\"\\\x98;>";  // the widths of PIN and password: 7
  const std::string stream =
      "#VER,1,<\"'>," + hostile + "\r\n" + "#PHN,1," + hostile + "\r\n" + "#PHN,2," + hostile +
      "\r\n" + "#PHN,3," + hostile + "\r\n" + "#ANP," + hostile + "\r\n" + "#HOST," + hostile +
      "\r\n" + "#PIN," + short_hostile + "\r\n" + "#PAS," + short_hostile + "\r\n" + "#T,1 " +
      hostile + "\r\n" + "#IP," + hostile + "\r\n" + "#MAC," + hostile + "\r\n" + "#MSK," +
      hostile + "\r\n" + "#GTW," + hostile + "\r\n" + "#CAT,7," + hostile + "\r\n" +
      "#B,1<,>1,\xff\x01\x02\r\n" + "#I,<,>,\xff,',\",\\\r\n" + Status(1);
  ASSERT_TRUE(module.Send(stream));
  ASSERT_TRUE(WaitForCalls(1));
  ASSERT_TRUE(host.PumpUntil([&] {
    return (State([](DeviceState& s) { return s.reported; }) & DeviceState::kReportedStates) != 0;
  }));
  std::vector<PageCall> calls = Tick();

  const std::string cut31 = hostile.substr(0, 31);
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateFWSN"), (std::vector<std::string>{"<\"'>", cut31}));
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdatePHN_SET"), (std::vector<std::string>{cut31, cut31, cut31}));
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateGSM_SET"),
            (std::vector<std::string>{short_hostile, hostile, hostile, short_hostile}));
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateTime"), (std::vector<std::string>{hostile.substr(0, 36)}));
  // Not an address: the page is told "n/a".
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateNET"), (std::vector<std::string>(4, "n/a")));
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateCAT_Slot"),
            (std::vector<std::string>{"7," + hostile + "\r\n"}));
  // One-digit states that are not 0 or 1 void their group; the GSM digits go through unchecked,
  // as numbers, so nothing but digits reaches the page from them.
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateRele"), (std::vector<std::string>{"2", "0"}));
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateCON"), (std::vector<std::string>{"3", "0"}));
  for (const char* name : {"OLE_UpdateGG_Status", "OLE_UpdateErrorAlarm", "OLE_UpdateGSM_SET2"}) {
    for (const std::string& arg : ArgsOf(calls, name)) {
      EXPECT_EQ(arg.find_first_not_of("0123456789"), std::string::npos) << name << ": " << arg;
    }
  }
  // In the log, only the secrets are masked; everything else is there byte for byte.
  link.FlushDebugLog();
  std::string logged = ReadWholeFile(DebugLogs().at(0));
  EXPECT_EQ(logged.size(), stream.size());
  EXPECT_EQ(logged.find(short_hostile), std::string::npos);
  EXPECT_NE(logged.find("#PIN,*******\r\n#PAS,*******\r\n"), std::string::npos);
}

// A NUL ends the line as the parser sees it; what follows on that line is never read.
TEST_F(StreamFaults, ANulInsideAReplyEndsItsValue) {
  LoopbackPeer module("127.0.0.111");
  ASSERT_TRUE(Connect("127.0.0.111"));
  ASSERT_TRUE(module.Send(std::string("#PHN,1,12\0<b>34\r\n#CAT,2,1\0,T\r\n", 30) + Status(1)));
  ASSERT_TRUE(WaitForCalls(1));
  std::vector<PageCall> calls = Tick();
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdatePHN_SET").at(0), "12");
  EXPECT_EQ(ArgsOf(calls, "OLE_UpdateCAT_Slot"), (std::vector<std::string>{"2,1"}));
}

}  // namespace
}  // namespace tavro::testing
