// How the programs end a run on a failure: one line on standard error in
// the system's error-report form ("what: reason") and an exit status.
// Progress already printed is flushed first, so it comes out ahead of the
// failure when both streams go to the same place.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

// "what: reason" on standard error, after what standard output holds.
inline void print_failure(const std::string& what, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", what.c_str(), reason.c_str());
}

// The same for a file the system could not open, read or write (err its
// errno); returns status, for `return program_fail(...)` from main.
inline int program_fail(const std::string& what, int err, int status) {
    print_failure(what, std::strerror(err));
    return status;
}
