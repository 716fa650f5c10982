// How the programs end a run on a file they could not open, read or write:
// one line on standard error in the system's error-report form ("what: reason")
// and an exit status. Progress already printed is flushed first, so it comes
// out ahead of the failure when both streams go to the same place.
#pragma once

#include <cstdio>
#include <cstring>

// Returns status, for `return program_fail(...)` from main.
inline int program_fail(const char* what, int err, int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(err));
    return status;
}
