// romswap's run on its parsed command line: TOP read and its ROMs taken
// from the command line (each from its fill or FROM) or from a ROM map, then
// located, and TOP patched and written, checked, read back (--extract),
// verified or written once for each line of a batch list. The report goes to
// standard output (standard error when an output is standard output), a
// failure in one line to standard error.
#pragma once

#include <cstdint>
#include <string>

#include "arguments.h"

// How a run that does not end well ends: refused, for its arguments or its
// inputs (exit status 1), or with an output not written (2); the file its
// line names ("romswap" for the run as a whole) and why.
enum class failure_kind : uint8_t { refused = 1, not_written = 2 };
struct run_failure {
    failure_kind kind;
    std::string file;
    std::string text;
};

// "FILE: TEXT" on standard error; the exit status of the failure's kind.
int fail(const run_failure& failure);

// Runs romswap on args (neither --help nor --version). The exit status: 0
// done, 1 refused (or, with --verify, an image TOP does not hold; with
// --batch, a line that failed), 2 an output not written.
[[nodiscard]] int run_romswap(const romswap_arguments& args);
