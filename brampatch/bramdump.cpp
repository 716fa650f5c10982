// bramdump: prints the structure of the configuration stream "top.bin", with a
// hex dump of every BRAM block, reading it only.
#include <cstdio>

#include "program-fail.h"
#include "program-start.h"
#include "patch-and-dump.h"

namespace {

constexpr const char* usage =
    "usage: bramdump\n"
    "Reads top.bin, an iCE40 configuration stream, and prints its commands, a hex\n"
    "dump of every BRAM block and whether each CRC check verifies. Writes no file.\n"
    "Takes no arguments but -h or --help (this help) and -V or --version.\n"
    "Exit status: 0 done, 1 top.bin not read or cut short (no wakeup command), or\n"
    "the report not written.\n";

}  // namespace

int main(int argc, char** argv) {
    const int started = program_start(argc, argv, "bramdump", usage);
    if (started >= 0) return started;

    auto in = irw_open("top.bin", "r");
    if (!in->f) return program_fail("couldn't open top.bin", in->error, 1);
    const walk_outcome outcome = ice40_parse(*in);
    if (irw_failed(*in)) return program_fail("couldn't read top.bin", in->error, 1);
    // The report is all bramdump makes: one cut short is a failure.
    const bool written = report_written("bramdump");
    const int status = walk_status(outcome, "top.bin");
    return written ? status : 1;
}
