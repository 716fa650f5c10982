// fillgen: writes the fill image a design's ROM is built from. Without
// arguments it writes "rom.bin", the 2048 x 32-bit fill of seed 1, each word
// least significant byte first; options choose the ROM's depth and width, the
// seed, the $readmemh text form and the file.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"
#include "pattern.h"
#include "program-fail.h"
#include "rom-geometry.h"

namespace {

const std::string usage =
    "usage: fillgen [-g DEPTHxWIDTH] [-s SEED] [--hex] [-o FILE]\n"
    "Writes FILE: the fill image a ROM of DEPTH words of WIDTH bits is built from,\n"
    "for finding that ROM again in the built bitstream.\n"
    "  -g DEPTHxWIDTH  the ROM's geometry (default 2048x32); 1 <= WIDTH <= " +
    std::to_string(max_rom_width) + ",\n                  DEPTH x WIDTH at most " +
    std::to_string(max_rom_bits) +
    " bits\n"
    "  -s SEED         the fill's seed, 1 to 4294967295, decimal or 0x hex (default 1)\n"
    "  --hex           write $readmemh text, one word per line in ceil(WIDTH/4)\n"
    "                  lowercase hex digits, instead of raw bytes (ceil(WIDTH/8)\n"
    "                  per word, least significant byte first)\n"
    "  -o FILE         output file (default rom.bin, or rom.hex with --hex);\n"
    "                  an existing FILE is overwritten\n"
    "  -h, --help      print this help\n"
    "Exit status: 0 written, 1 a bad argument or FILE not written.\n";

struct options {
    rom_geometry geometry;
    uint32_t seed = 1;
    bool hex = false;
    std::string out;  // empty: the default for the form
    bool help = false;
};

// An empty string when the arguments are usable, else what is wrong.
std::string parse_options(int argc, char** argv, options& opts) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool takes_value = arg == "-g" || arg == "-s" || arg == "-o";
        if (takes_value && i + 1 == argc) return std::string(arg) + " needs a value";
        if (arg == "-g") {
            if (std::string why = parse_geometry(argv[++i], opts.geometry); !why.empty()) return why;
        } else if (arg == "-s") {
            if (std::string why = parse_seed(argv[++i], opts.seed); !why.empty()) return why;
        } else if (arg == "-o") {
            opts.out = argv[++i];
            if (opts.out.empty()) return "-o needs a file name";
        } else if (arg == "--hex") {
            opts.hex = true;
        } else if (arg == "-h" || arg == "--help") {
            opts.help = true;
        } else {
            return "unknown argument '" + std::string(arg) + "'";
        }
    }
    if (opts.out.empty()) opts.out = opts.hex ? "rom.hex" : "rom.bin";
    return {};
}

// The $readmemh form of a raw image: word after word, most significant hex
// digit first, each on its own line.
std::vector<uint8_t> readmemh_text(const std::vector<uint8_t>& image, rom_geometry geometry) {
    static constexpr char digits[] = "0123456789abcdef";
    const uint32_t nibbles = (geometry.width + 3) / 4;
    const uint32_t bytes = word_bytes(geometry);
    std::vector<uint8_t> text;
    text.reserve(std::size_t{geometry.depth} * (nibbles + 1));
    for (uint32_t a = 0; a < geometry.depth; ++a) {
        const uint8_t* word = &image[std::size_t{a} * bytes];
        for (uint32_t n = nibbles; n-- > 0;) text.push_back(digits[word[n / 2] >> (4 * (n % 2)) & 0xF]);
        text.push_back('\n');
    }
    return text;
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
        return 0;
    }

    std::vector<uint8_t> content = fill_image(opts.geometry, opts.seed);
    if (opts.hex) content = readmemh_text(content, opts.geometry);

    const std::string opened = "couldn't open " + opts.out;
    const std::string written = "couldn't write " + opts.out;
    const int fd = open(opts.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0777);
    if (fd < 0) return program_fail(opened.c_str(), errno, 1);
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : ENOSPC;
            close(fd);
            return program_fail(written.c_str(), err, 1);
        }
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) return program_fail(written.c_str(), errno, 1);
    return 0;
}
