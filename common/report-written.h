// The end of what a program prints on standard output. A report that did not
// reach its reader whole (a full disk, a pipe whose reader has gone) is a
// failure as much as a file not written: every program checks it last and
// says so in one line on standard error, in the form GNU tools use.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

// Flushes standard output; true when every byte printed was written. Else
// "PROGRAM: standard output: REASON" on standard error ("write error" when an
// earlier flush lost the reason), and the error is cleared so that it is
// reported once.
[[nodiscard]] inline bool report_written(const char* program) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int reason = errno;
    if (flushed && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "%s: standard output: %s\n", program,
                 flushed || reason == 0 ? "write error" : std::strerror(reason));
    std::clearerr(stdout);
    return false;
}
