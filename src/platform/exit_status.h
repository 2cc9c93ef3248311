// The exit statuses of tarnwel and tarnwel-plot, one list for both programs, so that a script
// tells a bad command line, an unusable file, a stopped run and an interrupt apart the same
// way from either.
#pragma once

namespace exit_status {

enum ExitStatus : int {
  kSuccess = 0,
  kUsage = 1,      // a command line the program does not take (nothing is opened)
  kFileError = 2,  // an input unusable or incomplete, a file not created or not written
  kStopped = 3,    // arithmetic fault or divide error
  // An interrupt: 128 + the signal's number (130 for SIGINT, 143 for SIGTERM), as a shell
  // reports a program a signal ended.
  kInterrupted = 128,
};

}  // namespace exit_status
