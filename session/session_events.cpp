/*
 * Turns a phase change into fixed words, looking at the reason only when the phase is kEnded.
 */
#include "session/session_events.h"

namespace tavro {

const char* PhaseChangeWords(const PhaseChange& change) {
  switch (change.phase) {
    case SessionPhase::kIdle:
      return "idle";
    case SessionPhase::kConnecting:
      return "connecting";
    case SessionPhase::kUp:
      return "connected";
    case SessionPhase::kConnectFailed:
      return "unreachable";
    case SessionPhase::kEnded:
      // Goes on to the reason: kEnded with kWatchdog gives "silent too long", while kProgramExit
      // ends in the plain "ended".
      break;
  }
  switch (change.reason) {
    case EndReason::kModuleClosed:
      return "connection lost";
    case EndReason::kWatchdog:
      return "silent too long";
    case EndReason::kUser:
      return "ended from a page";
    case EndReason::kProgramExit:
      break;
  }
  return "ended";
}

}  // namespace tavro
