// bramdump: prints the structure of a configuration stream ("top.bin" unless
// another file is named; "-" is standard input), with a hex dump of every
// BRAM block, reading it only.
#include <cstdio>
#include <cstring>
#include <string>

#include "program-fail.h"
#include "program-start.h"
#include "patch-and-dump.h"

namespace {

constexpr const char* usage =
    "usage: bramdump [[--] FILE]\n"
    "Reads FILE (default top.bin; - is standard input), an iCE40 configuration\n"
    "stream, and prints its commands, a hex dump of every BRAM block and whether\n"
    "each CRC check verifies. Writes no file.\n"
    "Takes no other arguments but -h or --help (this help) and -V or --version.\n"
    "Exit status: 0 done, 1 FILE not read or cut short (no wakeup command), or the\n"
    "report not written.\n";

}  // namespace

int main(int argc, char** argv) {
    const char* file = "top.bin";
    const int started = program_start(argc, argv, "bramdump", usage, &file);
    if (started >= 0) return started;

    const bool from_stdin = std::strcmp(file, "-") == 0;
    const std::string name = from_stdin ? "standard input" : shown_name(file);
    auto in = from_stdin ? irw_adopt(stdin) : irw_open(file, "r");
    if (!in->f) return program_fail("couldn't open " + name, in->error, 1);
    const walk_outcome outcome = ice40_parse(*in);
    if (irw_failed(*in)) return program_fail("couldn't read " + name, in->error, 1);
    // The report is all bramdump makes: one cut short is a failure.
    const bool written = report_written("bramdump");
    const int status = walk_status(outcome, name.c_str());
    return written ? status : 1;
}
