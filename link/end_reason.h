#pragma once

namespace tavro {

// Why a session ended.
enum class EndReason {
  kUser,          // the user went back to the connect page (or a reset/defaults command)
  kModuleClosed,  // the module closed the connection, or it failed
  kWatchdog,      // the module stayed silent too long
  kProgramExit,   // the program is closing
};

// A short English name of the reason ("user", "module closed", "watchdog", "program exit").
const char* EndReasonName(EndReason reason);

}  // namespace tavro
