// bramdump: prints the structure of the configuration stream "top.bin", with a
// hex dump of every BRAM block, reading it only.
#include <cstdio>

#include "program-fail.h"
#include "walkers.h"

int main() {
    static char stdout_buffer[1 << 16];
    std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);

    auto in = irw_open("top.bin", "r");
    if (!in->f) return program_fail("couldn't open top.bin", in->error, 1);
    const walk_outcome outcome = ice40_parse(*in);
    if (irw_failed(*in)) return program_fail("couldn't read top.bin", in->error, 1);
    std::fflush(stdout);
    return walk_status(outcome, "top.bin");
}
