// romswap: replaces the ROM of an iCE40 configuration stream that was built
// with the fill image as its ROM by a new ROM image, exactly as a rebuild of
// the design from that image would, and recomputes every CRC check value.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bram-map.h"
#include "irw.h"
#include "output.h"
#include "same-file.h"
#include "slices.h"
#include "swap.h"

namespace {

constexpr const char* usage =
    "usage: romswap [-o OUT] [--check] [-q] [TOP [ROM]]\n"
    "Writes OUT: the configuration stream TOP, which was built with the fill image\n"
    "as its ROM, with that ROM replaced by the image ROM and every CRC recomputed.\n"
    "  TOP      configuration stream to patch (default top.bin)\n"
    "  ROM      new ROM image, at most 8192 bytes, zero-padded (default rom.bin)\n"
    "  -o OUT   output file (default new.bin), replaced only once it is complete\n"
    "  --check  locate the ROM in TOP and report it; read no ROM, write nothing\n"
    "  -q       print nothing on success\n"
    "  -h       print this help\n"
    "Exit status: 0 done, 1 a problem with the arguments or the inputs, 2 OUT not written.\n";

// The largest iCE40 configuration stream is well under a megabyte; this only
// keeps a wrong file from being read into memory whole.
constexpr std::size_t max_stream_bytes = std::size_t{16} << 20;

struct options {
    std::string top = "top.bin";
    std::string rom = "rom.bin";
    std::string out = "new.bin";
    bool check = false;
    bool quiet = false;
    bool help = false;
};

int fail(int status, const std::string& file, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
    return status;
}

// An empty reason when the arguments are usable.
std::string parse_options(int argc, char** argv, options& opts) {
    std::vector<std::string> files;
    bool only_files = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (only_files || arg == "-" || !arg.starts_with("-")) {
            files.emplace_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "-o") {
            if (++i == argc) return "-o needs a file name";
            opts.out = argv[i];
        } else if (arg == "--check") {
            opts.check = true;
        } else if (arg == "-q") {
            opts.quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            opts.help = true;
        } else {
            return "unknown option " + std::string(arg) + " (romswap -h for usage)";
        }
    }
    if (files.size() > 2) return "too many files: " + files[2] + " (romswap -h for usage)";
    if (files.size() > 0) opts.top = files[0];
    if (files.size() > 1) opts.rom = files[1];
    return {};
}

// Reads a whole file of at most limit bytes; an empty reason when it did.
std::string read_input(const std::string& name, std::size_t limit, const char* too_long,
                       std::vector<uint8_t>& bytes) {
    errno = 0;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return std::strerror(errno);
    // Room for the whole file at once, so a large stream is not copied as
    // the buffer grows; a file that lies about its size still reads right.
    std::error_code size_error;
    const auto size = std::filesystem::file_size(name, size_error);
    if (!size_error) bytes.reserve(std::min<std::uintmax_t>(size, limit + 1));
    std::vector<uint8_t> chunk(1 << 16);
    std::size_t n = 0;
    while (bytes.size() <= limit && (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) return std::strerror(err);
    if (bytes.size() > limit) return too_long;
    return {};
}

void print_location(const rom_location& location) {
    std::printf("arrangement: %s\n", arrangement_name(location.arrangement));
    for (uint32_t m = 0; m < slice_count; ++m) {
        std::printf("slice %u:", static_cast<unsigned>(m));
        const char* separator = " ";
        for (const bram_position& copy : location.copies[m]) {
            std::printf("%sbank %u column %u", separator, static_cast<unsigned>(copy.bank),
                        static_cast<unsigned>(copy.column));
            separator = ", ";
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    options opts;
    const std::string bad_arguments = parse_options(argc, argv, opts);
    if (!bad_arguments.empty()) return fail(1, "romswap", bad_arguments);
    if (opts.help) {
        std::fputs(usage, stdout);
        return 0;
    }

    const std::string input = opts.check ? std::string() : same_file_as(opts.out, {opts.top, opts.rom});
    if (!input.empty()) return fail(1, "romswap", opts.out + " is the same file as " + input);

    std::vector<uint8_t> stream;
    std::string reason =
        read_input(opts.top, max_stream_bytes,
                   "larger than 16 MiB, too large for an iCE40 configuration stream", stream);
    if (!reason.empty()) return fail(1, opts.top, reason);
    std::vector<uint8_t> image;
    if (!opts.check) {
        reason = read_input(opts.rom, rom_image_bytes,
                            "longer than 8192 bytes, the ROM's 2048 words of 32 bits", image);
        if (!reason.empty()) return fail(1, opts.rom, reason);
    }

    const map_result mapped = map_stream(stream);
    if (!mapped.error.empty()) return fail(1, opts.top, mapped.error);
    const locate_result located = locate_rom(bram_candidates(mapped.map), fill_rom_words());
    if (!located.found) return fail(1, opts.top, located.problem);

    if (opts.check) {
        if (!opts.quiet) {
            print_location(located.location);
            std::printf("check only: nothing written\n");
        }
        return 0;
    }

    const patch_count words = patch_rom(located.location, rom_words_from_image(image), stream);
    crc_count crcs;
    reason = write_output(opts.out, stream.size(),
                          [&](irw_file& out) { crcs = write_stream(stream, mapped.map, out); });
    if (!reason.empty()) return fail(2, opts.out, reason);
    if (!opts.quiet) {
        print_location(located.location);
        std::printf("words changed: %u of %u\n", static_cast<unsigned>(words.changed),
                    static_cast<unsigned>(words.total));
        std::printf("CRC values rewritten: %u (%u changed)\n", static_cast<unsigned>(crcs.rewritten),
                    static_cast<unsigned>(crcs.changed));
        std::printf("wrote %s\n", opts.out.c_str());
    }
    return 0;
}
