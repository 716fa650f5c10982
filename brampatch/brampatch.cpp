// brampatch: copies "top.bin" to "new.bin", replacing the fill words it
// finds in the BRAM data by the words of the new ROM image "rom.bin" and
// recomputing every CRC check value.
#include <cstdio>

#include "program-fail.h"
#include "walkers.h"

int main() {
    static char stdout_buffer[1 << 16];
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);

    // All three opens come first: "new.bin" is emptied even when "top.bin" is missing.
    auto in = irw_open("top.bin", "r");
    auto out = irw_open("new.bin", "w");
    auto rom = irw_open("rom.bin", "r");
    if (!in->f) return program_fail("couldn't open top.bin", in->error, 1);
    if (!out->f) return program_fail("couldn't open new.bin", out->error, 2);
    if (!rom->f) return program_fail("couldn't open rom.bin", rom->error, 3);

    walk_outcome outcome;
    if (ice40_patch(*in, *rom, *out, &outcome) != 0)
        return program_fail("couldn't read rom.bin", rom->error, 3);
    if (irw_failed(*in)) return program_fail("couldn't read top.bin", in->error, 1);
    if (!irw_flush(*out)) return program_fail("couldn't write new.bin", out->error, 2);
    std::fflush(stdout);
    return walk_status(outcome, "top.bin");
}
