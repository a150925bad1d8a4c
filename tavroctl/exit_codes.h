#pragma once

namespace tavro::ctl {

// What tavroctl's exit status tells a script; --help and the man page list the same.
enum ExitCode : int {
  kExitSuccess = 0,
  kExitModuleFailure = 1,  // unreachable, lost, refused, the read-back differs, or no file written
  kExitFindings = 1,       // doctor: the check-up found something
  kExitUsage = 2,          // bad arguments, or a configuration file that is refused
  kExitModuleError = 3,    // the module answered a sent line with "#ERR"
  // doctor: the module could not be watched (unreachable, lost) or the bundle not written; its
  // own code, since 1 there means the check-up found something.
  kExitNotChecked = 4,
};

}  // namespace tavro::ctl
