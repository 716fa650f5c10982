// romswap: replaces the ROMs of an iCE40 configuration stream (or of each
// image of a warm boot file), built with a fill (or another image whose
// slices all differ) as their contents, by new ROM images of the same depth
// and width, exactly as a rebuild of the design from them would, and
// recomputes every CRC check value. With a ROM map it patches any bitstream
// of the mapped design, reads its ROMs back, or verifies them. Here the
// command line is read and --help and --version answered; run.h does the rest.
#include <cstdio>
#include <string>

#include "arguments.h"
#include "report-written.h"
#include "run.h"
#include "version.h"

namespace {

constexpr const char* usage =
    "usage: romswap [-g DEPTHxWIDTH] [-s SEED | --from FROM] [--format F]\n"
    "               [--base ADDR] [--big-endian] [-o OUT] [--image N|por] [--check]\n"
    "               [--save-map MAP] [-q] [TOP [ROM]]\n"
    "       romswap [OPTIONS] TOP [-g DEPTHxWIDTH] [-s SEED | --from FROM]\n"
    "               [--format F] [--base ADDR] [--big-endian] ROM ...\n"
    "       romswap --map MAP [-o OUT | --extract | --verify] [--check] [-q]\n"
    "               TOP [[--format F] [--base ADDR] [--big-endian] ROM ...]\n"
    "       romswap --batch LIST [--map MAP] [--image N|por] [-q] TOP\n"
    "               [[-g DEPTHxWIDTH] [-s SEED | --from FROM] [--format F]\n"
    "               [--base ADDR] [--big-endian] ROM ...]\n"
    "Writes OUT: the configuration stream TOP, whose ROM was built from the fill of\n"
    "SEED (or from the image FROM), with that ROM replaced by the image ROM and\n"
    "every CRC recomputed. Each of several ROM files takes the -g and the -s or\n"
    "--from given last before it.\n"
    "  TOP            configuration stream to patch (default top.bin)\n"
    "  ROM            new ROM image, zero-padded to DEPTH words (default rom.bin)\n"
    "  -g DEPTHxWIDTH the ROM's depth and width (default 2048x32)\n"
    "  -s SEED        seed of the fill TOP was built from, decimal or 0x hex (default 1)\n"
    "  --from FROM    the image TOP was built from, in place of the fill\n"
    "  --format F     read ROM and FROM as F: raw, readmemh, readmemb, ihex, srec, elf\n"
    "  --base ADDR    the byte address of word 0 in Intel HEX, S-records and ELF (default 0)\n"
    "  --big-endian   each word's bytes most significant first (raw, ihex, srec, elf)\n"
    "  -o OUT         output file (default new.bin), replaced only once it is complete\n"
    "                 (- is standard output; the report then goes to standard error)\n"
    "  --image N|por  in a multi-image (warm boot) TOP, patch only warm boot image N\n"
    "                 (0 to 3) or the power-on image (default: every image holding the ROM)\n"
    "  --check        locate the ROM in TOP and report it; read no ROM, write nothing\n"
    "                 but MAP\n"
    "  --save-map MAP also write the ROM map of TOP: where each ROM lies\n"
    "  --map MAP      take the ROMs (their order, geometry and place) from MAP, in\n"
    "                 place of -g, -s and --from; TOP may be any bitstream of its design\n"
    "  --extract      with --map: write the image TOP holds to each ROM file\n"
    "  --verify       with --map: check that TOP holds each ROM file's image; write nothing\n"
    "  --batch LIST   write one output for each line of LIST (- standard input): OUT,\n"
    "                 then one new image per ROM; each ROM after TOP only declares a\n"
    "                 ROM and is not read; a line that fails is reported, the others written\n"
    "  -q             print nothing on success\n"
    "  -h, --help     print this help; -V, --version print the version\n"
    "One of TOP, ROM, FROM, MAP and LIST may be -, standard input. -- ends options.\n"
    "Image files without --format: ELF and S-records by their content; .ihx, .ihex\n"
    "Intel HEX; .hex, .mem, .txt Intel HEX if they start with ':', else $readmemh\n"
    "text; .srec, .s19, .s28, .s37, .mot S-records; .elf ELF; any other name (and -)\n"
    "raw bytes, ceil(WIDTH/8) per word, least significant byte first. A short image\n"
    "is zero-padded, and the report says so. --extract writes each file in the\n"
    "format its --format or its name gives.\n"
    "Exit status: 0 done, 1 a problem with the arguments or the inputs (or, with\n"
    "--verify, an image TOP does not hold; with --batch, a line that failed), 2 an\n"
    "output not written.\n";
// The command line read, then --help, --version or the run.
int start(int argc, char** argv) {
    romswap_arguments args;
    const std::string bad_arguments = parse_arguments(argc, argv, args);
    if (!bad_arguments.empty()) return fail({failure_kind::refused, "romswap", bad_arguments});
    if (args.help) {
        std::fputs(usage, stdout);
        return report_written("romswap") ? 0 : 2;
    }
    if (args.version) return print_version("romswap") == 0 ? 0 : 2;
    return run_romswap(args);
}

}  // namespace

// The report (or the stream, with -o -) on standard output is an output
// like any other: a run whose report could not be written fails.
int main(int argc, char** argv) {
    const int status = start(argc, argv);
    return report_written("romswap") || status != 0 ? status : 2;
}
