// What the fuzz harnesses share besides the memory streams and the walk
// outline: quiet standard output, the ROM image type, and a way to stop a
// run on a broken invariant so that libFuzzer keeps the input that broke it.
// Each harness is one source file including this once.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "memory-streams.h"
#include "pattern.h"
#include "quiet-stdout.h"
#include "walk-outline.h"

using fuzz_bytes = std::vector<uint8_t>;
using rom_image = std::array<uint8_t, pattern_size::bytes>;

// The walkers print a line per BRAM word; formatting them is the price of
// running the real code, but writing them to a terminal is not. Quiet for
// the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const quiet_stdout quiet;
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    return 0;
}

// The walkers' printf calls go to /dev/null; AddressSanitizer checking each
// one's arguments was a large share of a run and guards no code of ours.
extern "C" const char* __asan_default_options() { return "check_printf=0"; }

[[noreturn]] inline void fuzz_fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

inline void fuzz_require(bool holds, const char* what) {
    if (!holds) fuzz_fail(what);
}
