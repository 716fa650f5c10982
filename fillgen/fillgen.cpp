// fillgen: writes the fill image a design's ROM is built from. Without
// arguments it writes "rom.bin", the 2048 x 32-bit fill of seed 1, each word
// least significant byte first; options choose the ROM's depth and width, the
// seed, the file's format and the file.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "image-file.h"
#include "option-word.h"
#include "output.h"
#include "pattern.h"
#include "report-written.h"
#include "rom-geometry.h"
#include "shown-text.h"
#include "version.h"

namespace {

const std::string usage =
    "usage: fillgen [-g DEPTHxWIDTH] [-s SEED] [--format FORMAT | --hex] [-o FILE]\n"
    "Writes FILE: the fill image a ROM of DEPTH words of WIDTH bits is built from,\n"
    "for finding that ROM again in the built bitstream.\n"
    "  -g DEPTHxWIDTH   the ROM's geometry (default 2048x32); 1 <= WIDTH <= " +
    std::to_string(max_rom_width) + ",\n                   DEPTH x WIDTH at most " + std::to_string(max_rom_bits) +
    " bits\n"
    "  -s SEED          the fill's seed, 1 to 4294967295, decimal or 0x hex (default 1)\n"
    "  --format FORMAT  the file's format (default raw):\n"
    "                   raw       ceil(WIDTH/8) bytes per word, least significant first\n"
    "                   readmemh  $readmemh text, one word a line in ceil(WIDTH/4)\n"
    "                             lowercase hex digits\n"
    "                   readmemb  $readmemb text, one word a line in WIDTH binary digits\n"
    "                   ihex      Intel HEX, word 0 at address 0, ending :00000001FF\n"
    "                   srec      Motorola S-records, word 0 at address 0\n"
    "                   elf       a 32-bit ELF file of one segment at address 0\n"
    "  --hex            the same as --format readmemh\n"
    "  -o FILE          output file (default rom.bin, rom.hex, rom.mem, rom.ihx,\n"
    "                   rom.srec or rom.elf by format); an existing FILE is\n"
    "                   replaced once the new one is complete\n"
    "  -h, --help       print this help\n"
    "  -V, --version    print the version\n"
    "An option's value is the next argument or joined to it (-g1024x32, -onew.bin,\n"
    "--format=ihex); -- ends the options.\n"
    "Exit status: 0 written, 1 a bad argument or FILE not written.\n";

struct options {
    rom_geometry geometry;
    uint32_t seed = 1;
    image_format format = image_format::raw;
    std::string out;  // empty: the default for the format
    bool help = false;
    bool version = false;
};

const char* default_name(image_format format) {
    switch (format) {
        case image_format::raw: return "rom.bin";
        case image_format::readmemh: return "rom.hex";
        case image_format::readmemb: return "rom.mem";
        case image_format::intel_hex: return "rom.ihx";
        case image_format::srec: return "rom.srec";
        case image_format::elf: return "rom.elf";
    }
    return "rom.bin";
}

bool takes_value(std::string_view option) {
    return option == "-g" || option == "-s" || option == "-o" || option == "--format";
}

bool is_long_flag(std::string_view option) {
    return option == "--hex" || option == "--help" || option == "--version";
}

// What is wrong with an option word read as getopt reads it; empty when it is usable.
std::string option_fault_text(const option_word& word, std::string_view arg) {
    switch (word.fault) {
        case option_fault::none: return {};
        case option_fault::joined_to_flag:
            if (is_long_flag(word.option)) return std::string(word.option) + " takes no value";
            break;
        case option_fault::unknown_short: break;
        case option_fault::value_missing: return std::string(word.option) + " needs a value";
    }
    return "unknown argument '" + shown_text(arg) + "'";
}

// An empty string when the arguments are usable, else what is wrong. Options
// take their value as the next word or joined to it (-g2048x32,
// --format=ihex); fillgen takes no operands, so a word after "--" is refused.
std::string parse_options(int argc, char** argv, options& opts) {
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        if (options_ended || arg == "-" || !arg.starts_with("-")) return "unknown argument '" + shown_text(arg) + "'";
        const option_word word = read_option_word(argc, argv, i, takes_value);
        if (std::string why = option_fault_text(word, arg); !why.empty()) return why;
        const std::string_view option = word.option;
        if (option == "-g") {
            if (std::string why = parse_geometry(word.value, opts.geometry, ice40_rom_bound); !why.empty()) return why;
        } else if (option == "-s") {
            if (std::string why = parse_seed(word.value, opts.seed); !why.empty()) return why;
        } else if (option == "-o") {
            opts.out = word.value;
            if (opts.out.empty()) return "-o needs a file name";
        } else if (option == "--format") {
            const auto format = image_format_named(word.value);
            if (!format)
                return "--format needs raw, readmemh, readmemb, ihex, srec or elf, not '" + shown_text(word.value) +
                       "'";
            opts.format = *format;
        } else if (option == "--hex") {
            opts.format = image_format::readmemh;
        } else if (option == "-h" || option == "--help") {
            opts.help = true;
        } else if (option == "-V" || option == "--version") {
            opts.version = true;
        } else {
            return "unknown argument '" + shown_text(arg) + "'";
        }
    }
    if (opts.out.empty()) opts.out = default_name(opts.format);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    options opts;
    if (const std::string why = parse_options(argc, argv, opts); !why.empty()) {
        std::fprintf(stderr, "fillgen: %s\n%s", why.c_str(), usage.c_str());
        return 1;
    }
    if (opts.help) {
        std::fputs(usage.c_str(), stdout);
        return report_written("fillgen") ? 0 : 1;
    }
    if (opts.version) return print_version("fillgen");

    const std::vector<uint8_t> content =
        write_image(opts.format, fill_image(opts.geometry, opts.seed), opts.geometry);
    // A new file gets the mode fillgen always gave it, 0777 less the umask,
    // where the careful writer gives 0666 less the umask.
    struct stat old {};
    // Standard output and other descriptors are written in place and keep theirs.
    const bool existed = output_descriptor(opts.out) >= 0 || stat(opts.out.c_str(), &old) == 0;
    std::string reason = write_output(opts.out, content);
    if (reason.empty() && !existed) {
        const mode_t mask = umask(0);
        umask(mask);
        if (chmod(opts.out.c_str(), 0777 & ~mask) != 0) reason = "cannot set its mode";
    }
    if (!reason.empty()) {
        std::fprintf(stderr, "couldn't write %s: %s\n", shown_name(opts.out).c_str(), reason.c_str());
        return 1;
    }
    return 0;
}
