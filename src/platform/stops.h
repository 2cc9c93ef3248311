// How a run ends early: the arithmetic-fault stop (x87 traps for division by zero, overflow
// and invalid operations), the divide-error stop, and failures with a one-line message.
// Every stop first writes out what the run had written, then its message, then exits.
#pragma once

#include <string_view>

#include "platform/background.h"
#include "platform/text_io.h"

namespace stops {

// The program's exit statuses.
enum ExitStatus : int {
  kSuccess = 0,
  kUsage = 1,      // a command line tarnwel does not take (nothing is opened)
  kFileError = 2,  // tarnwel.in unusable or incomplete, tarnwel.out not created or not written
  kStopped = 3,    // arithmetic fault or divide error
};

// Unmasks the three faults and installs their stop, which first writes out the console.
// Also keeps a closed console pipe from killing the run.
void install(textio::TextSink* console);

// Adds the table to what a stop writes out; name is the file a write failure is reported on.
void watch_table(textio::TextSink* table, const char* name);

// The name given to watch_table, for messages about the table.
const char* table_name();

// While the run's output goes through writer, a stop first waits for it to be written.
void watch_background(background::Writer* writer);

// "Divide error": an integer division by zero.
[[noreturn]] void divide_error();

// Writes out the registered streams, then "tarnwel: <message>" on the error output, and
// exits with status.
[[noreturn]] void fail(ExitStatus status, std::string_view message);

// The message that goes with errno err for an operation on file, e.g.
// "cannot create tarnwel.out: Permission denied".
std::string describe_errno(std::string_view what, std::string_view file, int err);

}  // namespace stops
