// brampatch: copies "top.bin" to "new.bin", replacing the fill words it
// finds in the BRAM data by the words of the new ROM image "rom.bin" and
// recomputing every CRC check value.
#include <cstdio>

#include "program-fail.h"
#include "program-start.h"
#include "same-file.h"
#include "patch-and-dump.h"

namespace {

constexpr const char* usage =
    "usage: brampatch\n"
    "Reads top.bin, an iCE40 configuration stream built with the fill image as its\n"
    "ROM, and rom.bin, the new ROM image (up to 8192 bytes), and writes new.bin:\n"
    "top.bin with the fill words it finds replaced and every CRC value rewritten.\n"
    "Takes no arguments but -h or --help (this help) and -V or --version.\n"
    "Exit status: 0 done, 1 top.bin not read or cut short (no wakeup command, or a\n"
    "block larger than any iCE40 holds), 2 new.bin not written (or the same file as\n"
    "an input), or the report not written, 3 rom.bin not read.\n";

}  // namespace

int main(int argc, char** argv) {
    const int started = program_start(argc, argv, "brampatch", usage);
    if (started >= 0) return started;

    // Opening new.bin for writing empties it, so it must not be an input.
    const std::string input = same_file_as("new.bin", {"top.bin", "rom.bin"});
    if (!input.empty()) {
        std::fprintf(stderr, "new.bin is the same file as %s\n", input.c_str());
        return 2;
    }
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
    const bool written = report_written("brampatch");
    const int status = walk_status(outcome, "top.bin");
    return written || status != 0 ? status : 2;
}
