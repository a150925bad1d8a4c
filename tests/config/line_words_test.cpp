// The traffic console's words for each line: what the reply parser put into the record for a
// line from the module, and what a line the program sends asks of it.

#include "config/line_words.h"

#include <gtest/gtest.h>

#include <string>

#include "link/device_state.h"
#include "link/record_text.h"
#include "link/reply_parser.h"
#include "link/temperature.h"

namespace tavro::testing {
namespace {

// Checks the wording of console lines in both directions. One case type, a raw line and its
// expected words, feeds two parameterized suites: lines from the module go through
// ReceivedLineWords, lines to it through SentLineWords. An empty expected string means the line
// yields no words. A further test runs the reply parser itself and looks for the values of its
// record in the words, so the numbers are tied to the parser as well as to fixed samples.
struct WordsCase {
  const char* line;
  const char* words;
};

// googletest finds this overload through the namespace of WordsCase and prints the raw line as the
// parameter. Without it the printout of a case would be the bytes of two pointers.
void PrintTo(const WordsCase& c, std::ostream* out) {
  *out << c.line;
}

// Instantiated under the prefix "Lines", so these tests run as Lines/ReceivedWords and do not
// collide with the plain ReceivedWords test further down.
class ReceivedWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(ReceivedWords, SayWhatTheParserTookFromTheLine) {
  EXPECT_EQ(ReceivedLineWords(GetParam().line), GetParam().words);
}

// In an "#A" line the ADC reading comes first and the three temperatures follow: in
// "#A,519,461,478,0" the 519 gives 12.80 V, 461 gives TMP_1 23.58 °C, 478 gives TMP_2 22.11 °C and
// 0 means no sensor on TMP_3. A larger count is a lower temperature. The first number of "#CAC"
// picks a block of five slots, so block 1 starts at slot 6. "#MAC" carries decimal bytes, shown in
// hex: 163 becomes A3.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReceivedWords,
    ::testing::Values(
        WordsCase{"#A,519,461,478,0\r\n",
                  "TMP_1 23.58 °C, TMP_2 22.11 °C, TMP_3 no sensor, ADC 12.80 V"},
        // Full scale is no sensor as well; a reply without all four fields gives nothing.
        WordsCase{"#A,0,1023,512,300\r\n",
                  "TMP_1 no sensor, TMP_2 19.23 °C, TMP_3 39.41 °C, ADC 0.00 V"},
        WordsCase{"#A,519,461\r\n", ""},
        WordsCase{"#B,10,01,101\r\n",
                  "relay 1 on, relay 2 off, IN_1 off, IN_2 on, CON_1 intact, CON_2 broken, "
                  "CON_3 intact"},
        // A void group reads as the parser keeps it, all off, and ends the reading: the groups
        // after it are not in it.
        WordsCase{"#B,12,11,111\r\n", "relay 1 off, relay 2 off"},
        WordsCase{"#B,01,11\r\n", "relay 1 off, relay 2 on, IN_1 on, IN_2 on"},
        WordsCase{"#T,5 03.07 00:01:45\r\n", "module clock 03.07 00:01:45"},
        WordsCase{"#I,1,1,0,2,1,1\r\n",
                  "GSM enabled, GSM connected, GPRS enabled, GPRS setting up, error: none, HTCL "
                  "period 5 min"},
        WordsCase{"#I,1,0,6,1,0,0\r\n",
                  "GSM enabled, GSM setting up, GPRS blocked, GPRS off, error: no SIM card, HTCL "
                  "period off"},
        WordsCase{"#I,1,0,9\r\n", "GSM enabled, GPRS blocked, error: unknown error 9"},
        WordsCase{"#S,3,0,12,7\r\n",
                  "DTMF received 3, GPRS connections 0, SMS received 12, SMS sent 7"},
        WordsCase{"#VER,1,2.10,CL40-100482\r\n", "firmware 2.10; serial number CL40-100482"},
        WordsCase{"#IP,192.168.0.50\r\n", "IP address 192.168.0.50"},
        WordsCase{"#IP,192.168.0\r\n", "IP address n/a"},
        WordsCase{"#MAC,0.4.163.17.34.51\r\n", "MAC address 00:04:A3:11:22:33"},
        WordsCase{"#PIN,1234\r\n", "SIM PIN ****"},
        WordsCase{"#PAS,****\r\n", "module password ****"},
        WordsCase{"#PHN,2,+79001234567\r\n", "phone 2 +79001234567"},
        WordsCase{"#ANP,internet.mts.ru\r\n", "APN internet.mts.ru"},
        WordsCase{"#ANP,\r\n", "APN none"},
        WordsCase{"#CUDIR\r\n", "event table emptied; its rows follow"},
        WordsCase{"#CAT,7,1,T,60,201,0,0\r\n", "slot 7 on: timer 60 s → relay_1 level_0"},
        WordsCase{"#CAT,2,0,K,1,>,30,202,5,1,1\r\n",
                  "slot 2 off: TMP_1 > 30 °C → relay_2 pulse_1, SMS to phone 1"},
        WordsCase{"#CAT,4,1,Q,1\r\n", "slot 4 holds a row the table cannot show"},
        // The parser takes no row outside 1..20: nothing to tell.
        WordsCase{"#CAT,21,1,T,60,201,0,0\r\n", ""},
        WordsCase{"#CAC,1,5,0,-1,12,3\r\n",
                  "counters: slot 6 5, slot 7 0, slot 8 -1, slot 9 12, slot 10 3"},
        WordsCase{"#ERR\r\n", "the module refused the line it was sent"},
        WordsCase{"hello\r\n", ""}));

// The words carry the record's own values: whatever the parser makes of a reading, the console
// shows the same number.
TEST(ReceivedWords, CarryTheValuesOfTheParsersRecord) {
  // The samples include counts next to both ends of the range, 1 and 1022. The 1023 in the last
  // line stands in the ADC field, where it is a voltage and not a missing sensor.
  for (const char* line : {"#A,700,100,900,1000\r\n", "#A,1,2,3,4\r\n", "#A,1023,1022,1,0\r\n"}) {
    // A fresh record for each line, so a value left from the previous line cannot satisfy the
    // search.
    DeviceState record;
    ReplyParser::ApplyReply(line, record);
    const std::string words = ReceivedLineWords(line);
    for (float celsius : record.temperature) {
      const std::string value = IsNoSensor(celsius) ? "no sensor" : TwoDecimals(celsius) + " °C";
      EXPECT_NE(words.find(value), std::string::npos) << line << ": " << words;
    }
    // The label is part of the search, so a temperature with the same digits cannot pass for the
    // voltage.
    EXPECT_NE(words.find("ADC " + TwoDecimals(record.adc_voltage) + " V"), std::string::npos)
        << line << ": " << words;
  }
}

class SentWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(SentWords, SayWhatTheLineAsksOfTheModule) {
  EXPECT_EQ(SentLineWords(GetParam().line), GetParam().words);
}

// A relay number the module does not have, 3 here, gives no words, just as an unknown command
// does. Secrets are starred one for one: "secret" becomes six stars, and a PIN already starred
// stays at four. In the HTCL period one step is five minutes, so 2 reads as 10 min. A phone set to
// "Z" is a phone cleared.
INSTANTIATE_TEST_SUITE_P(
    Lines, SentWords,
    ::testing::Values(WordsCase{"$NX,REL,1,1\r\n", "switch relay 1 on"},
                      WordsCase{"$NX,REL,2,0\r\n", "switch relay 2 off"},
                      WordsCase{"$NX,REL,3,0\r\n", ""},
                      WordsCase{"$NX,PAR\r\n", "ask for the settings"},
                      WordsCase{"$NX,CAT,GET\r\n", "ask for the event table"},
                      WordsCase{"$NX,CAC,GET\r\n", "ask for the event counters"},
                      WordsCase{"$NX,RST\r\n", "restart the module"},
                      WordsCase{"$NX,CAT,OFF\r\n", "switch every event reaction off"},
                      WordsCase{"$NX,CAT,5,ON\r\n", "switch event slot 5 on"},
                      WordsCase{"$NX,CAT,20,DEL\r\n", "delete event slot 20"},
                      WordsCase{"$NX,CAT,3,SET,L,1,1,201,5,1,2\r\n",
                                "define event slot 3: IN_1 0->1 → relay_1 pulse_1, SMS to "
                                "phone 2"},
                      WordsCase{"$NX,CLK,26/03/07,00:01:45+00\r\n",
                                "set the module's clock to 26/03/07,00:01:45+00"},
                      WordsCase{"$NX,INIT,2\r\n", "switch GSM and GPRS on"},
                      WordsCase{"$NX,PIN,SET,****\r\n", "set the SIM PIN to ****"},
                      WordsCase{"$NX,PAS,SET,secret\r\n", "set the module password to ******"},
                      WordsCase{"$NX,PHN,3,SET,Z\r\n", "clear phone 3"},
                      WordsCase{"$NX,PHN,1,SET,+79001234567\r\n", "set phone 1 to +79001234567"},
                      WordsCase{"$NX,GPRS,SET,internet\r\n", "set the APN to internet"},
                      WordsCase{"$NX,HTCL,PER,SET,2\r\n", "set the HTCL period to 10 min"},
                      WordsCase{"$NX,MAC,SET,0.4.163.17.34.51\r\n",
                                "set the MAC address to 00:04:A3:11:22:33"},
                      WordsCase{"$NX,GTW,SET,192.168.0.1\r\n", "set the gateway to 192.168.0.1"},
                      WordsCase{"$NX,FOO\r\n", ""}));

}  // namespace
}  // namespace tavro::testing
