/*
 * Checks how reply lines from a module change a DeviceState, first for single replies and then for
 * streams cut into blocks. Nearly all tests follow one path: a baseline record is filled with
 * known values, a case's function edits one copy into the expected record, the parser works on
 * another copy, and the two are compared field by field. This catches a missing change as well as
 * a stray one. The stream tests add what the parser carries from one Feed to the next: the partial
 * line, the length limit and its reset. One test switches the process-wide locale and has to put
 * it back.
 */
#include "link/reply_parser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "fixture/escape.h"
#include "link/device_state.h"

namespace tavro {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Fills a text field the way the comparison expects it: zeros behind the text up to the field's
// end. The array size is deduced from the field, so a cut text such as std::string(31, 'S') is
// also checked against the real capacity.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  // Strictly less, because one byte must remain for the NUL. A failed ASSERT returns from Put
  // alone: the caller goes on with the field unchanged, and the test is marked as failed.
  ASSERT_LT(text.size(), N);
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size());
}

// Turns a field into text for a failure message, choosing by type at compile time: a char array
// becomes one quoted string, another array is shown element by element through recursion (so the
// phone array gives three strings), and a scalar is printed as a number.
template <typename T>
std::string Show(const T& value) {
  if constexpr (std::is_array_v<T>) {
    if constexpr (std::is_same_v<std::remove_extent_t<T>, char>) {
      // The array is taken by reference, so sizeof is its full size and strnlen stops there even
      // if a faulty parser left the field without a NUL.
      return "\"" + Escape(std::string(value, strnlen(value, sizeof value))) + "\"";
    } else {
      std::string joined;
      for (const auto& element : value) joined += Show(element) + " ";
      return joined;
    }
  } else {
    std::ostringstream out;
    // The unary plus promotes a uint8_t to int, so 7 prints as "7" and not as a control character.
    // Nine digits are enough to tell any two different floats apart.
    out << std::setprecision(9) << +value;
    return out.str();
  }
}

// Byte-for-byte, so that texts must also agree beyond their NUL (every text is cleared before
// it is written) and NaN compares equal to NaN.
#define EXPECT_SAME(field)                                              \
  EXPECT_EQ(0, std::memcmp(&want.field, &got.field, sizeof want.field)) \
      << #field << "\n  want " << Show(want.field) << "\n  got  " << Show(got.field)

// Compares the fields one at a time, so that a failure names the field and padding bytes play no
// part. The checks are EXPECTs, so one call reports every listed field that differs. A field added
// to DeviceState goes unchecked until it is listed here and given a value in Baseline.
void ExpectSameRecord(const DeviceState& want, const DeviceState& got) {
  EXPECT_SAME(time_text);
  EXPECT_SAME(temperature);
  EXPECT_SAME(adc_voltage);
  EXPECT_SAME(relay);
  EXPECT_SAME(input);
  EXPECT_SAME(circuit);
  EXPECT_SAME(error_code);
  EXPECT_SAME(gsm_enabled);
  EXPECT_SAME(gprs_enabled);
  EXPECT_SAME(gsm_status);
  EXPECT_SAME(gprs_status);
  EXPECT_SAME(htcl_period);
  EXPECT_SAME(sms_received);
  EXPECT_SAME(sms_sent);
  EXPECT_SAME(calls_received);
  EXPECT_SAME(htcl_connections);
  EXPECT_SAME(firmware);
  EXPECT_SAME(serial_number);
  EXPECT_SAME(ip_address);
  EXPECT_SAME(net_mask);
  EXPECT_SAME(mac_address);
  EXPECT_SAME(gateway);
  EXPECT_SAME(gsm_password);
  EXPECT_SAME(sim_pin);
  EXPECT_SAME(phone);
  EXPECT_SAME(apn);
  EXPECT_SAME(htcl_host);
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE("event slot " + std::to_string(k));
    EXPECT_SAME(event_slot[k].row_text);
    EXPECT_SAME(event_slot[k].row_changed);
    EXPECT_SAME(event_slot[k].counter);
    EXPECT_SAME(event_slot[k].counter_changed);
  }
  EXPECT_SAME(settings_changed);
  EXPECT_SAME(alive);
  EXPECT_SAME(table_reset);
}

// Every field holds something that no reply below would write, so a reply that touches a field
// it should leave alone shows up.
DeviceState Baseline() {
  DeviceState s;
  Put(s.time_text, "01.01 12:00:00");
  s.temperature[0] = 1.5f;
  s.temperature[1] = 2.5f;
  s.temperature[2] = 3.5f;
  s.adc_voltage = 4.5f;
  // These flags start at 1, so a 0 written by a reply is visible, while a written 1 looks the same
  // as no write. That is why the #B cases below list just the flags that become 0.
  s.relay[0] = s.relay[1] = 1;
  s.input[0] = s.input[1] = 1;
  s.circuit[0] = s.circuit[1] = s.circuit[2] = 1;
  s.error_code = 9;
  s.gsm_enabled = s.gprs_enabled = s.gsm_status = s.gprs_status = s.htcl_period = 7;
  s.sms_received = 11;
  s.sms_sent = 12;
  s.calls_received = 13;
  s.htcl_connections = 14;
  Put(s.firmware, "0.00");
  Put(s.serial_number, "OLD-SN");
  Put(s.ip_address, "10.9.9.9");
  Put(s.net_mask, "255.0.0.0");
  Put(s.mac_address, "9.9.9.9.9.9");
  Put(s.gateway, "10.9.9.1");
  Put(s.gsm_password, "oldpas");
  Put(s.sim_pin, "oldpin");
  Put(s.phone[0], "111");
  Put(s.phone[1], "222");
  Put(s.phone[2], "333");
  Put(s.apn, "old.apn");
  Put(s.htcl_host, "old.host");
  for (int k = 0; k < 20; ++k) {
    Put(s.event_slot[k].row_text, std::to_string(k + 1) + ",old\r\n");
    // Slots get 100 to 119, a different number each, so a counter stored in the wrong slot shows
    // up in two places.
    s.event_slot[k].counter = 100 + k;
  }
  // Starts at 0 so that a reply which sets it to 1 can be told from one that leaves it alone.
  s.alive = 0;
  s.table_reset = 0;
  return s;
}

struct ReplyCase {
  std::string line;                // one complete reply, CR LF included
  // A plain function pointer, so the lambdas in the tables cannot capture anything; each one has
  // to spell out its values.
  void (*change)(DeviceState& s);  // what it does to the baseline; nullptr: nothing
  // The value the parser call itself must return. The record's table_reset field is separate and
  // has to be set by the change function.
  bool table_reset = false;
};

// Each reply goes through both entries: alone, and as a one-block stream.
void RunReplyCases(const std::vector<ReplyCase>& cases) {
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(Escape(c.line));
    // The expected record starts from the same baseline as the parsed one, so a case names its
    // changes and everything else is checked for being untouched.
    DeviceState want = Baseline();
    if (c.change != nullptr) c.change(want);

    DeviceState got = Baseline();
    // This entry gets a NUL-terminated string without a length, so a line with an embedded NUL
    // cannot be tested here; such lines are among the stream cases.
    EXPECT_EQ(c.table_reset, ReplyParser::ApplyReply(c.line.c_str(), got));
    ExpectSameRecord(want, got);

    DeviceState fed = Baseline();
    // A new parser for each case, so no partial line from an earlier case can mix with this one.
    ReplyParser parser;
    EXPECT_EQ(c.table_reset, parser.Feed(c.line.data(), c.line.size(), fed));
    ExpectSameRecord(want, fed);
  }
}

// Covers replies whose value is copied as text up to the CR and cut to what the field holds. Phone
// and APN replies also raise settings_changed, whereas host, password and PIN replies do not. A
// phone number's index counts from 1 in the reply and from 0 in the record, and an index outside 1
// to 3 changes nothing.
TEST(ReplyParserTest, TextReplies) {
  RunReplyCases({
      {"#VER,1,2.10,AB123\r\n",
       [](DeviceState& s) {
         Put(s.firmware, "2.10");
         Put(s.serial_number, "AB123");
       }},
      // The firmware is four bytes whatever they are; no comma after them keeps the serial.
      {"#VER,1,2.10\r\n", [](DeviceState& s) { Put(s.firmware, "2.10"); }},
      {"#VER,1,2\r\n", [](DeviceState& s) { Put(s.firmware, "2\r\n"); }},
      {"#VER,1,2.10,\r\n",
       [](DeviceState& s) {
         Put(s.firmware, "2.10");
         Put(s.serial_number, "");
       }},
      {"#VER,1,2.10," + std::string(40, 'S') + "\r\n",
       [](DeviceState& s) {
         Put(s.firmware, "2.10");
         Put(s.serial_number, std::string(31, 'S'));
       }},
      {"#VER,1;2.10,AB123\r\n", nullptr},
      {"#VER,\r\n", nullptr},

      {"#PAS,1234\r\n", [](DeviceState& s) { Put(s.gsm_password, "1234"); }},
      {"#PAS,\r\n", [](DeviceState& s) { Put(s.gsm_password, ""); }},
      {"#PAS,123456789\r\n", [](DeviceState& s) { Put(s.gsm_password, "1234567"); }},
      {"#PIN,0000\r\n", [](DeviceState& s) { Put(s.sim_pin, "0000"); }},
      {"#PIN,12345678\r\n", [](DeviceState& s) { Put(s.sim_pin, "1234567"); }},

      {"#PHN,2,12345\r\n",
       [](DeviceState& s) {
         Put(s.phone[1], "12345");
         s.settings_changed = 1;
       }},
      {"#PHN,1,+79001234567\r\n",
       [](DeviceState& s) {
         Put(s.phone[0], "+79001234567");
         s.settings_changed = 1;
       }},
      {"#PHN,3,\r\n",
       [](DeviceState& s) {
         Put(s.phone[2], "");
         s.settings_changed = 1;
       }},
      {"#PHN,3," + std::string(40, '7') + "\r\n",
       [](DeviceState& s) {
         Put(s.phone[2], std::string(31, '7'));
         s.settings_changed = 1;
       }},
      {"#PHN,4,123\r\n", nullptr},
      {"#PHN,0,123\r\n", nullptr},
      {"#PHN,1+123\r\n", nullptr},

      {"#ANP,internet.mts.ru\r\n",
       [](DeviceState& s) {
         Put(s.apn, "internet.mts.ru");
         s.settings_changed = 1;
       }},
      {"#ANP," + std::string(70, 'a') + "\r\n",
       [](DeviceState& s) {
         Put(s.apn, std::string(63, 'a'));
         s.settings_changed = 1;
       }},
      {"#HOST,htcl.example.org\r\n", [](DeviceState& s) { Put(s.htcl_host, "htcl.example.org"); }},
      {"#HOST,\xcf\xf0\xe8\xe2\xe5\xf2\r\n",  // module bytes are kept as they are
       [](DeviceState& s) { Put(s.htcl_host, "\xcf\xf0\xe8\xe2\xe5\xf2"); }},
      {"#HOST," + std::string(64, 'h') + "\r\n",
       [](DeviceState& s) { Put(s.htcl_host, std::string(63, 'h')); }},

      {"#T,1 03.07 00:01:45\r\n",
       [](DeviceState& s) {
         Put(s.time_text, "03.07 00:01:45");
         s.alive = 1;
       }},
      {"#T,1\r\n", [](DeviceState& s) { Put(s.time_text, ""); }},
      {"#T, \r\n",
       [](DeviceState& s) {
         // The blank after the comma is what makes this a time reply: the text behind it is empty
         // here, yet alive is set. In the case above there is no blank, so the text is emptied and
         // alive stays 0.
         Put(s.time_text, "");
         s.alive = 1;
       }},
      {"#T,1 " + std::string(40, '9') + "\r\n",
       [](DeviceState& s) {
         Put(s.time_text, std::string(36, '9'));
         s.alive = 1;
       }},
  });
}

// An address is accepted when it consists of digits and dots with the exact number of dots: three
// for #IP, #MSK and #GTW, five for #MAC. A rejected one replaces the old text with "n/a" instead
// of keeping it. Accepted text is cut to 31 characters. At the 250-character limit, "1.2.3." with
// 244 fours is exactly 250, so the x behind it goes untested; with 243 fours the x is the 250th
// character and the address is refused.
TEST(ReplyParserTest, DottedReplies) {
  RunReplyCases({
      {"#IP,192.168.0.101\r\n", [](DeviceState& s) { Put(s.ip_address, "192.168.0.101"); }},
      {"#IP,192.168.0\r\n", [](DeviceState& s) { Put(s.ip_address, "n/a"); }},
      {"#IP,192.168.0.1a\r\n", [](DeviceState& s) { Put(s.ip_address, "n/a"); }},
      {"#IP,192.168.0.1.5\r\n", [](DeviceState& s) { Put(s.ip_address, "n/a"); }},
      {"#IP,\r\n", [](DeviceState& s) { Put(s.ip_address, "n/a"); }},
      {"#IP,1.2.3.4 \r\n", [](DeviceState& s) { Put(s.ip_address, "n/a"); }},
      // Only the characters and the dot count matter.
      {"#IP,...\r\n", [](DeviceState& s) { Put(s.ip_address, "..."); }},
      {"#IP,1111111111.2222222222.3333333333.4\r\n",
       [](DeviceState& s) { Put(s.ip_address, "1111111111.2222222222.333333333"); }},
      // Only the first 250 characters are tested; what follows is stored unchecked.
      {"#IP,1.2.3." + std::string(244, '4') + "x\r\n",
       [](DeviceState& s) { Put(s.ip_address, "1.2.3." + std::string(25, '4')); }},
      {"#IP,1.2.3." + std::string(243, '4') + "x\r\n",
       [](DeviceState& s) { Put(s.ip_address, "n/a"); }},
      {"#MAC,0.4.163.17.34.51\r\n", [](DeviceState& s) { Put(s.mac_address, "0.4.163.17.34.51"); }},
      {"#MAC,192.168.0.1\r\n", [](DeviceState& s) { Put(s.mac_address, "n/a"); }},
      {"#MSK,255.255.255.0\r\n", [](DeviceState& s) { Put(s.net_mask, "255.255.255.0"); }},
      {"#MSK,255.255.255.0.0\r\n", [](DeviceState& s) { Put(s.net_mask, "n/a"); }},
      {"#GTW,192.168.0.1\r\n", [](DeviceState& s) { Put(s.gateway, "192.168.0.1"); }},
      {"#GTW,-1.0.0.1\r\n", [](DeviceState& s) { Put(s.gateway, "n/a"); }},
  });
}

// In #B the groups are relays, inputs and circuits. A group containing anything but 0 and 1
// becomes all 0 and ends the reply: "12,01,010" clears both relays and leaves inputs and circuits
// as they were. A wrong separator also ends it, after the group before it has been stored. An #A
// reply with fewer than four fields changes no reading.
TEST(ReplyParserTest, StatusReplies) {
  RunReplyCases({
      {"#A,512,1,2\r\n", nullptr},
      {"#A,512\r\n", nullptr},

      {"#B,12,01,010\r\n", [](DeviceState& s) { s.relay[0] = s.relay[1] = 0; }},
      {"#B,10,01,011\r\n",
       [](DeviceState& s) {
         s.relay[1] = 0;
         s.input[0] = 0;
         s.circuit[0] = 0;
       }},
      {"#B,00;00,000\r\n", [](DeviceState& s) { s.relay[0] = s.relay[1] = 0; }},
      {"#B,01,a0,000\r\n",
       [](DeviceState& s) {
         s.relay[0] = 0;
         s.input[0] = s.input[1] = 0;
       }},
      {"#B,01,00;000\r\n",
       [](DeviceState& s) {
         s.relay[0] = 0;
         s.input[0] = s.input[1] = 0;
       }},
      {"#B,01,00,102\r\n",
       [](DeviceState& s) {
         s.relay[0] = 0;
         s.input[0] = s.input[1] = 0;
         s.circuit[0] = s.circuit[1] = s.circuit[2] = 0;
       }},
      {"#B,\r\n", [](DeviceState& s) { s.relay[0] = s.relay[1] = 0; }},

      {"#I,1,0,3,2,1,4\r\n",
       [](DeviceState& s) {
         s.alive = 1;
         s.gsm_enabled = 1;
         s.gprs_enabled = 0;
         s.error_code = 3;
         s.gsm_status = 2;
         s.gprs_status = 1;
         s.htcl_period = 4;
       }},
      {"#I,1,0;3,2,1,4\r\n",
       [](DeviceState& s) {
         s.alive = 1;
         s.gsm_enabled = 1;
         s.gprs_enabled = 0;
       }},
      // Characters are taken as they come, without a range check.
      {"#I,a,1,2,3,4,5\r\n",
       [](DeviceState& s) {
         s.alive = 1;
         // The character's distance from '0' is stored, here 97 - 48 = 49.
         s.gsm_enabled = 'a' - '0';
         s.gprs_enabled = 1;
         s.error_code = 2;
         s.gsm_status = 3;
         s.gprs_status = 4;
         s.htcl_period = 5;
       }},
      {"#I,\r\n",
       [](DeviceState& s) {
         s.alive = 1;
         // The CR stands where the first digit should be: 13 - 48 = -35, which is 221 as an
         // unsigned byte. No comma follows it, so the other fields keep their values.
         s.gsm_enabled = static_cast<uint8_t>('\r' - '0');
       }},

      {"#S,1,2,3,4\r\n",
       [](DeviceState& s) {
         // The order in the reply is calls, connections, SMS received, SMS sent, which differs
         // from the order of the fields in the record. The fourth number ends at the CR and not at
         // a comma.
         s.calls_received = 1;
         s.htcl_connections = 2;
         s.sms_received = 3;
         s.sms_sent = 4;
         s.alive = 1;
       }},
      // A field is stored once the comma that ends it is found; only a whole reply resets the
      // silence count.
      {"#S,1,2\r\n", [](DeviceState& s) { s.calls_received = 1; }},
      {"#S,5\r\n", nullptr},
      {"#S, -7,+8,x,12abc\r\n",
       [](DeviceState& s) {
         // Each field is read by the rule for leading numbers: blanks and a sign are accepted, "x"
         // gives 0, and "12abc" gives 12. A field without a number still counts as present.
         s.calls_received = -7;
         s.htcl_connections = 8;
         s.sms_received = 0;
         s.sms_sent = 12;
         s.alive = 1;
       }},
      {"#S,,,,\r\n",
       [](DeviceState& s) {
         s.calls_received = s.htcl_connections = s.sms_received = s.sms_sent = 0;
         s.alive = 1;
       }},
      // Out-of-range counts saturate at the 32-bit limits.
      {"#S,99999999999,-99999999999,2147483648,-2147483649\r\n",
       [](DeviceState& s) {
         s.calls_received = INT32_MAX;
         s.htcl_connections = INT32_MIN;
         s.sms_received = INT32_MAX;
         s.sms_sent = INT32_MIN;
         s.alive = 1;
       }},
      // A number field is converted from its first 63 characters.
      {"#S," + std::string(62, ' ') + "78," + std::string(61, ' ') + "78,0,0\r\n",
       [](DeviceState& s) {
         // 62 blanks leave room for one digit within 63 characters, so "78" is read as 7; with 61
         // blanks in the second field both digits fit.
         s.calls_received = 7;
         s.htcl_connections = 78;
         s.sms_received = s.sms_sent = 0;
         s.alive = 1;
       }},
  });
}

TEST(ReplyParserTest, EventTableReplies) {
  RunReplyCases({
      {"#CUDIR\r\n",
       [](DeviceState& s) {
         // The expected record is made with the program's own ClearEventTable, which
         // DeviceStateTest below checks against a table emptied by hand.
         s.ClearEventTable();
         s.table_reset = 1;
       },
       true},
      {"#CUDIR,anything\r\n",
       [](DeviceState& s) {
         s.ClearEventTable();
         s.table_reset = 1;
       },
       true},

      {"#CAT,3,1,T,10,1,1,0\r\n",
       [](DeviceState& s) {
         // Row 3 goes to slot 2. The stored text starts at the row number and keeps its CR LF,
         // unlike the text fields above, which end before the CR.
         Put(s.event_slot[2].row_text, "3,1,T,10,1,1,0\r\n");
         s.event_slot[2].row_changed = 1;
       }},
      {"#CAT,20,x\r\n",
       [](DeviceState& s) {
         Put(s.event_slot[19].row_text, "20,x\r\n");
         s.event_slot[19].row_changed = 1;
       }},
      {"#CAT, 7,\r\n",
       [](DeviceState& s) {
         Put(s.event_slot[6].row_text, " 7,\r\n");
         s.event_slot[6].row_changed = 1;
       }},
      // The row number is kept in eight bits.
      {"#CAT,259,1\r\n",
       [](DeviceState& s) {
         // 259 - 256 = 3, so this is taken as row 3. The range test of 1 to 20 applies to the
         // reduced number: -1 becomes 255 and is refused.
         Put(s.event_slot[2].row_text, "259,1\r\n");
         s.event_slot[2].row_changed = 1;
       }},
      {"#CAT,21,1,T,10,1,1,0\r\n", nullptr},
      {"#CAT,0,1,T,10,1,1,0\r\n", nullptr},
      {"#CAT,-1,1\r\n", nullptr},
      {"#CAT,99999999999,1\r\n", nullptr},
      {"#CAT,3\r\n", nullptr},
      // 63 bytes with the CR LF fill the slot; one more and the row is dropped, not cut.
      {"#CAT,4," + std::string(59, 'r') + "\r\n",
       [](DeviceState& s) {
         // "4," is 2 bytes, the filler 59 and CR LF 2, which makes 63 and leaves one byte for the
         // NUL.
         Put(s.event_slot[3].row_text, "4," + std::string(59, 'r') + "\r\n");
         s.event_slot[3].row_changed = 1;
       }},
      {"#CAT,4," + std::string(60, 'r') + "\r\n", nullptr},

      {"#CAC,1,5,-2,0,40000,7\r\n",
       [](DeviceState& s) {
         // Group g covers the slots from 5 * g on, so group 1 fills slots 5 to 9, and group 4
         // would lie past the last slot. Counters are kept as signed 16-bit numbers: 40000 - 65536
         // = -25536.
         const int32_t counters[] = {5, -2, 0, -25536, 7};
         for (int k = 0; k < 5; ++k) {
           s.event_slot[5 + k].counter = counters[k];
           s.event_slot[5 + k].counter_changed = 1;
         }
       }},
      {"#CAC,3,1,,2\r\n",
       [](DeviceState& s) {
         // The empty second field ends the reply. The 2 behind it is not stored, neither in slot
         // 17 nor moved up into slot 16.
         s.event_slot[15].counter = 1;
         s.event_slot[15].counter_changed = 1;
       }},
      {"#CAC,0,-32768,32767,65535,-1,-0\r\n",
       [](DeviceState& s) {
         const int32_t counters[] = {-32768, 32767, -1, -1, 0};
         // 65535 wraps to -1, while both ends of the signed 16-bit range pass unchanged.
         for (int k = 0; k < 5; ++k) {
           s.event_slot[k].counter = counters[k];
           s.event_slot[k].counter_changed = 1;
         }
       }},
      // Six characters at most: 123456 wraps to -7616. A seventh character is left where the
      // next comma should be, so the value of six is stored and the reply ends there.
      {"#CAC,2,123456,1\r\n",
       [](DeviceState& s) {
         // 123456 - 2 * 65536 = -7616. All six characters were used up and the comma follows, so
         // the second counter is still read.
         s.event_slot[10].counter = -7616;
         s.event_slot[11].counter = 1;
         s.event_slot[10].counter_changed = s.event_slot[11].counter_changed = 1;
       }},
      {"#CAC,2,1234567,1\r\n",
       [](DeviceState& s) {
         s.event_slot[10].counter = -7616;
         s.event_slot[10].counter_changed = 1;
       }},
      {"#CAC,2,-12345,1\r\n",
       [](DeviceState& s) {
         // The sign counts towards the six characters, so "-12345" just fits.
         s.event_slot[10].counter = -12345;
         s.event_slot[11].counter = 1;
         s.event_slot[10].counter_changed = s.event_slot[11].counter_changed = 1;
       }},
      {"#CAC,2,-,1\r\n",
       [](DeviceState& s) {
         // A minus without digits is a present field with the value 0, unlike an empty field,
         // which ends the reply.
         s.event_slot[10].counter = 0;
         s.event_slot[11].counter = 1;
         s.event_slot[10].counter_changed = s.event_slot[11].counter_changed = 1;
       }},
      {"#CAC,0,1-2,3\r\n", nullptr},
      {"#CAC,0, 1\r\n", nullptr},
      {"#CAC,0;1\r\n", nullptr},
      {"#CAC,4,1\r\n", nullptr},
      {"#CAC,,1\r\n", nullptr},
  });
}

// A key must start at the first byte of the line with '#', match in case and be complete. Those
// shown here without their comma are not taken either; #CUDIR, tested above, needs none.
TEST(ReplyParserTest, LinesWithoutAKeyChangeNothing) {
  RunReplyCases({
      {"\r\n", nullptr},
      {"#\r\n", nullptr},
      {"#X,1\r\n", nullptr},
      {"#t,1 03.07 00:01:45\r\n", nullptr},
      {" #T,1 03.07 00:01:45\r\n", nullptr},
      {"T,1 03.07 00:01:45\r\n", nullptr},
      {"#T 03.07 00:01:45\r\n", nullptr},
      {"#HOST\r\n", nullptr},
      {"#CUDI\r\n", nullptr},
      {"#CA,1\r\n", nullptr},
  });
}

struct AnalogueCase {
  std::string line;
  float adc_voltage;
  float temperature[3];  // NaN: not a number
};

// Compares a computed reading with a tolerance of one thousandth of the wanted value, but at least
// 0.001. For 25.871355 that allows about 0.026, and for a wanted 0 it allows 0.001. NaN has to be
// handled first, since no comparison with it succeeds.
void ExpectReading(float want, float got, const char* what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << " " << got;
  } else if (want == -273.0f) {
    EXPECT_EQ(want, got) << what;  // the ends of the scale are exact
  } else {
    EXPECT_NEAR(want, got, 1e-3 * std::max(1.0f, std::fabs(want))) << what;
  }
}

// The first field is the voltage and the next three are temperatures. The voltage is proportional
// to the reading: 1023 gives 25.2275, so 512 gives 12.62608. A temperature reading of 0 or 1023
// gives exactly -273, and one beyond either end gives NaN. In the case with 61 blanks the first 63
// characters end in "51", hence 51 * 25.2275 / 1023 = 1.2577.
TEST(ReplyParserTest, AnalogueReadings) {
  const std::vector<AnalogueCase> cases = {
      {"#A,512,0,1023,435\r\n", 12.626080f, {-273, -273, 25.871355f}},
      {"#A,1023,1,1022,511.99\r\n", 25.2275f, {320.85907f, -79.167183f, 19.311941f}},
      {"#A,,,,\r\n", 0, {-273, -273, -273}},
      {"#A, 5.12e2 ,-0.9,0.5,3e2\r\n", 12.626080f, {-273, -273, 39.409721f}},
      // Readings outside 0..1023 stay defined: saturated, NaN taken as 0, negative voltage 0.
      {"#A,1e999,nan,1e999,-1e999\r\n", 105915240.0f, {-273, kNaN, kNaN}},
      {"#A,4294967296.5,1024,-5,inf\r\n", 105915240.0f, {kNaN, kNaN, kNaN}},
      {"#A,4294967295.9,0,0,0\r\n", 105915240.0f, {-273, -273, -273}},
      {"#A,-7,0,0,0\r\n", 0, {-273, -273, -273}},
      {"#A,nan,0,0,0\r\n", 0, {-273, -273, -273}},
      // A field is converted from its first 63 characters.
      {"#A," + std::string(60, ' ') + "512,0,0,0\r\n", 12.626080f, {-273, -273, -273}},
      {"#A," + std::string(61, ' ') + "512,0,0,0\r\n", 1.2577367f, {-273, -273, -273}},
      // The fourth field runs to the CR; a fifth is part of it.
      {"#A,0,0,0,435,9\r\n", 0, {-273, -273, 25.871355f}},
  };
  for (const AnalogueCase& c : cases) {
    SCOPED_TRACE(Escape(c.line));
    DeviceState state = Baseline();
    ReplyParser::ApplyReply(c.line.c_str(), state);
    ExpectReading(c.adc_voltage, state.adc_voltage, "adc_voltage");
    for (int k = 0; k < 3; ++k) {
      ExpectReading(c.temperature[k], state.temperature[k],
                    ("temperature " + std::to_string(k + 1)).c_str());
    }
    // Nothing else moves.
    DeviceState want = Baseline();
    // The readings have been checked with a tolerance above, so they are copied over here to make
    // the exact comparison speak for the other fields alone.
    std::memcpy(want.temperature, state.temperature, sizeof want.temperature);
    want.adc_voltage = state.adc_voltage;
    ExpectSameRecord(want, state);
  }
}

// Under a locale whose decimal point is a comma the module's dot must still be read as one.
TEST(ReplyParserTest, ReadingsIgnoreTheUserLocale) {
  // Locale names differ between systems, and which ones are installed differs too, so several are
  // tried until one works.
  const char* const comma_locales[] = {"ru_RU.UTF-8", "ru_RU.utf8",         "de_DE.UTF-8",
                                       "de_DE.utf8",  "fr_FR.UTF-8",        "Russian_Russia.1251",
                                       "ru-RU",       "German_Germany.1252"};
  // Copied into a string because a later setlocale call may overwrite the buffer that the returned
  // pointer refers to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* found = nullptr;
  for (const char* name : comma_locales) {
    // A successful setlocale is not enough: the test proves something only if the decimal point
    // really is a comma.
    if (std::setlocale(LC_ALL, name) != nullptr &&
        std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      found = name;
      break;
    }
  }
  if (found == nullptr) {
    // A name tried above may have been accepted without having a comma, so the locale may have
    // changed even though none was found.
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  DeviceState state;
  // If the comma were taken as the decimal point, reading would stop at the dot: 5 instead of 512,
  // a voltage of about 0.12 instead of 12.63.
  ReplyParser::ApplyReply("#A,5.12e2,0,0,0\r\n", state);
  // The locale belongs to the whole process, so it is restored before anything else, or later
  // tests would run under it.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_NEAR(12.626080f, state.adc_voltage, 1e-4) << found;
}

// --- The splitter ---------------------------------------------------------------------------

bool FeedInBlocks(ReplyParser& parser, const std::string& stream, size_t block,
                  DeviceState& state) {
  // Feeds the stream in pieces of the given size, the last one shorter if need be, and tells
  // whether any piece reported a table reset. The block size must not be 0, or the loop would not
  // advance.
  bool table_reset = false;
  for (size_t at = 0; at < stream.size(); at += block) {
    table_reset |= parser.Feed(stream.data() + at, std::min(block, stream.size() - at), state);
  }
  return table_reset;
}

TEST(ReplyParserFeedTest, ReplySplitAnywhereIsParsedOnceWhenComplete) {
  const std::string replies[] = {
      "#T,1 03.07 00:01:45\r\n", "#CAT,3,1,T,10,1,1,0\r\n", "#CAC,1,5,-2,0,40000,7\r\n",
      "#PHN,2,12345\r\n",        "#S,1,2,3,4\r\n",          "#CUDIR\r\n",
  };
  for (const std::string& reply : replies) {
    DeviceState one_shot = Baseline();
    const bool is_table_reset = ReplyParser::ApplyReply(reply.c_str(), one_shot);
    // Both ends are included, so one of the two blocks is empty at cut 0 and at the full length.
    // An empty block must neither complete a line nor apply the last one again.
    for (size_t cut = 0; cut <= reply.size(); ++cut) {
      SCOPED_TRACE(Escape(reply.substr(0, cut)) + " | " + Escape(reply.substr(cut)));
      ReplyParser parser;
      DeviceState state = Baseline();
      const bool first = parser.Feed(reply.data(), cut, state);
      if (cut < reply.size()) {
        // Not complete yet (the last cut leaves the LF alone in the second block).
        EXPECT_FALSE(first);
        ExpectSameRecord(Baseline(), state);
      }
      const bool second = parser.Feed(reply.data() + cut, reply.size() - cut, state);
      // The reset is reported by the block that completes the line: the second one, except when
      // the first already holds the whole reply.
      EXPECT_EQ(is_table_reset, first || second);
      ExpectSameRecord(one_shot, state);
    }
  }
}

struct StreamCase {
  // May hold several lines, an unfinished one or NUL bytes, which is why cases with a NUL use the
  // s suffix: it keeps the length that a plain literal would lose at the first NUL.
  std::string stream;
  void (*change)(DeviceState& s);
};

// Each stream gives the same record fed at once, in the program's 48-byte blocks and byte by
// byte.
void RunStreamCases(const std::vector<StreamCase>& cases) {
  for (const StreamCase& c : cases) {
    DeviceState want = Baseline();
    if (c.change != nullptr) c.change(want);
    // The first size is the whole stream. It also serves as the loop step in FeedInBlocks, so a
    // case must not have an empty stream.
    for (size_t block : {c.stream.size(), size_t{48}, size_t{1}}) {
      SCOPED_TRACE(Escape(c.stream.substr(0, 80)) + "... in blocks of " + std::to_string(block));
      ReplyParser parser;
      DeviceState state = Baseline();
      FeedInBlocks(parser, c.stream, block, state);
      ExpectSameRecord(want, state);
    }
  }
}

TEST(ReplyParserFeedTest, OnlyCrLfEndsALine) {
  using namespace std::string_literals;
  // Two rules meet here: a value ends at its first CR, but the line goes on to the CR LF. In
  // "a\rb" the b is therefore dropped and not taken as a new line, and "#PIN" after a lone LF or
  // LF CR is still inside the old line. A NUL at the very start leaves an empty text, so no key is
  // found.
  RunStreamCases({
      {"#PAS,a\rb\r\n", [](DeviceState& s) { Put(s.gsm_password, "a"); }},
      {"#PAS,a\nb\r\n", [](DeviceState& s) { Put(s.gsm_password, "a\nb"); }},
      {"#PAS,a\r\r\n", [](DeviceState& s) { Put(s.gsm_password, "a"); }},
      {"#PAS,a\n\r#PIN,b\r\n", [](DeviceState& s) { Put(s.gsm_password, "a\n"); }},
      {"#T,1 x\n#PIN,y\r\n",
       [](DeviceState& s) {
         Put(s.time_text, "x\n#PIN,y");
         s.alive = 1;
       }},
      {"#PIN,1", nullptr},
      {"#PIN,1\r", nullptr},
      {"\r\n\r\n#PIN,1\r\n#PAS,2\r\n",
       [](DeviceState& s) {
         Put(s.sim_pin, "1");
         Put(s.gsm_password, "2");
       }},
      // A NUL ends the text of the line it is in; the stream goes on after the line's end.
      {"#PAS,ab\0cd\r\n#PIN,9\r\n"s,
       [](DeviceState& s) {
         Put(s.gsm_password, "ab");
         Put(s.sim_pin, "9");
       }},
      {"\0#PIN,1\r\n"s, nullptr},
  });
}

TEST(ReplyParserFeedTest, LinesOf1023BytesAreTheLimit) {
  // Places a comma at offset 11, where "#VER,1," (7 bytes) plus four firmware bytes would be
  // followed by the comma before the serial number. If the short #VER line were read past its end
  // into these old bytes, the serial number would become "LEFTOVER..." instead of staying at its
  // baseline.
  std::string leftover = std::string(11, 'X') + ",LEFTOVER";
  leftover.resize(1023, 'X');
  // With 1015 h the line is 6 + 1015 + 2 = 1023 bytes and is parsed. With 1016 the CR is byte 1023
  // and goes with the dropped piece, yet the LF behind it still closes a line, so #PIN starts a
  // new one. After 1022 X the '#' is byte 1023 and is dropped too, which leaves "HOST,abc" without
  // a key.
  RunStreamCases({
      {"#HOST," + std::string(1015, 'h') + "\r\n",
       [](DeviceState& s) { Put(s.htcl_host, std::string(63, 'h')); }},
      // One byte more: the LF starts a new piece, so nothing is parsed, and the stream goes on.
      {"#HOST," + std::string(1016, 'h') + "\r\n#PIN,5\r\n",
       [](DeviceState& s) { Put(s.sim_pin, "5"); }},
      {std::string(1023, 'X') + "#HOST,abc\r\n", [](DeviceState& s) { Put(s.htcl_host, "abc"); }},
      {std::string(1022, 'X') + "#HOST,abc\r\n", nullptr},
      {std::string(3 * 1023, 'X') + "#HOST,abc\r\n",
       [](DeviceState& s) { Put(s.htcl_host, "abc"); }},
      // Bytes of a dropped piece beyond the new line's end are never read as part of it.
      {leftover + "#VER,1,\r\n", [](DeviceState& s) { Put(s.firmware, "\r\n"); }},
  });
}

// A stream in which every key appears, with junk, partial keys and an over-long line.
std::string MixedStream() {
  std::string stream =
      "#T,1 03.07 00:01:45\r\n#A,512,300,301,435\r\n#B,10,01,011\r\n#I,1,1,0,2,2,3\r\n"
      "#S,12,3,45,6\r\n#VER,1,2.10,AB123\r\n#IP,192.168.0.101\r\n#MAC,0.4.163.17.34.51\r\n"
      "#MSK,255.255.255.0\r\n#GTW,192.168.0.1\r\n#PAS,1234\r\n#PIN,0000\r\n"
      "#PHN,1,+79001234567\r\n#ANP,internet\r\n#HOST,htcl.example.org\r\n#CUDIR\r\n"
      "#CAT,1,1,T,10,1,1,0\r\n#CAT,2,2,I,1,0,0,1\r\n#CAC,0,5,6,7,8,9\r\n\r\n#X\r#Y\n";
  // The lone CR and LF before this end no line, so "#X\r#Y\n" takes 6 bytes of the piece and 1017
  // z fill it to 1023. The other 483 z and the CR LF make a line without a key, and the #T reply
  // after it must be read normally.
  stream += std::string(1500, 'z') + "\r\n#T,2 04.07 10:00:00\r\n#CAC,3,1,,2\r\n#CAT,17,x\r\n";
  return stream;
}

TEST(ReplyParserFeedTest, AnyBlockSizesGiveTheOneShotResult) {
  const std::string stream = MixedStream();
  ReplyParser one_shot_parser;
  DeviceState one_shot = Baseline();
  // True because of the #CUDIR in the middle of the stream. The rows and counters behind it then
  // refill the cleared table, so the order of the lines matters for the result.
  EXPECT_TRUE(one_shot_parser.Feed(stream.data(), stream.size(), one_shot));

  // A fixed seed, so a failing round can be run again with the same blocks.
  std::mt19937 random(20240515);
  std::uniform_int_distribution<size_t> block_size(1, 100);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ReplyParser parser;
    DeviceState state = Baseline();
    bool table_reset = false;
    for (size_t at = 0; at < stream.size();) {
      const size_t size = std::min(block_size(random), stream.size() - at);
      // The results are gathered with |= because just the block that completes the #CUDIR line
      // returns true.
      table_reset |= parser.Feed(stream.data() + at, size, state);
      at += size;
    }
    EXPECT_TRUE(table_reset);
    ExpectSameRecord(one_shot, state);
    // Stops after the first bad round, since a broken splitter would otherwise repeat the same
    // long report up to 200 times.
    if (HasFailure()) break;
  }
}

TEST(ReplyParserFeedTest, ResetForgetsThePartialLine) {
  ReplyParser parser;
  DeviceState state = Baseline();
  // Stops right after the CR, so the parser holds a whole reply that lacks just its LF.
  parser.Feed("#PAS,abc\r", 9, state);
  parser.Reset();
  // Without the reset the LF would end "#PAS,abc" and the next line would not begin with '#'.
  parser.Feed("\n#PIN,7\r\n", 9, state);
  DeviceState want = Baseline();
  ExpectSameRecord(want, state);
  // The line that began with the LF has ended at its own CR LF, so the parser must be ready for an
  // ordinary reply without another Reset.
  parser.Feed("#PIN,7\r\n", 8, state);
  Put(want.sim_pin, "7");
  ExpectSameRecord(want, state);
}

TEST(DeviceStateTest, ClearEmptiesEverythingAndClearEventTableOnlyTheTable) {
  DeviceState state = Baseline();
  // Baseline does not set these flags, so they are raised here: settings_changed must survive
  // ClearEventTable, and the slot flags must not.
  state.settings_changed = 1;
  for (EventSlot& slot : state.event_slot) slot.row_changed = slot.counter_changed = 1;

  DeviceState want = state;
  // The table is emptied by hand, so that ClearEventTable is not measured against itself.
  for (EventSlot& slot : want.event_slot) {
    std::memset(slot.row_text, 0, sizeof slot.row_text);
    slot.row_changed = slot.counter_changed = 0;
    slot.counter = 0;
  }
  DeviceState table_cleared = state;
  table_cleared.ClearEventTable();
  ExpectSameRecord(want, table_cleared);

  DeviceState cleared = state;
  cleared.Clear();
  // The empty braces set every field to zero, which is what Clear has to produce, texts included
  // up to their last byte.
  const DeviceState zero{};
  ExpectSameRecord(zero, cleared);
  EXPECT_EQ(0, cleared.alive);
  EXPECT_EQ(0, cleared.table_reset);
}

}  // namespace
}  // namespace tavro
