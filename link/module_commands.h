#pragma once

#include <string_view>

namespace tavro {

// The module's command words: every "$NX," line the program sends is built from these.
namespace module_command {

// Whole lines.
constexpr std::string_view kParameterRequest = "$NX,PAR\r\n";
constexpr std::string_view kTableRequest = "$NX,CAT,GET\r\n";
constexpr std::string_view kCountersRequest = "$NX,CAC,GET\r\n";
constexpr std::string_view kReset = "$NX,RST\r\n";
constexpr std::string_view kDefaults = "$NX,DEFAULT\r\n";
constexpr std::string_view kTableOff = "$NX,CAT,OFF\r\n";
constexpr std::string_view kTableOn = "$NX,CAT,ON\r\n";

// Heads that take fields and CR LF after them.
constexpr std::string_view kRelay = "$NX,REL,";
constexpr std::string_view kClock = "$NX,CLK,";
constexpr std::string_view kTable = "$NX,CAT,";
constexpr std::string_view kInit = "$NX,INIT,";
constexpr std::string_view kPin = "$NX,PIN,SET,";
constexpr std::string_view kPhone1 = "$NX,PHN,1,SET,";
constexpr std::string_view kPhone2 = "$NX,PHN,2,SET,";
constexpr std::string_view kPhone3 = "$NX,PHN,3,SET,";
constexpr std::string_view kApn = "$NX,GPRS,SET,";
constexpr std::string_view kHtclHost = "$NX,HTCL,SET,";
constexpr std::string_view kHtclPeriod = "$NX,HTCL,PER,SET,";
constexpr std::string_view kPassword = "$NX,PAS,SET,";
constexpr std::string_view kIp = "$NX,IP,SET,";
constexpr std::string_view kMac = "$NX,MAC,SET,";
constexpr std::string_view kMask = "$NX,MSK,SET,";
constexpr std::string_view kGateway = "$NX,GTW,SET,";

// Lines whose value is a secret: logs and the console show one '*' per character of it.
constexpr std::string_view kSecretHeads[] = {kPin, kPassword};

// Slot verbs after "$NX,CAT," and the slot number.
constexpr std::string_view kSlotOff = ",OFF";
constexpr std::string_view kSlotOn = ",ON";
constexpr std::string_view kSlotDelete = ",DEL";

}  // namespace module_command

}  // namespace tavro
