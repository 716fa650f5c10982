// romswap: replaces the ROM of an iCE40 configuration stream, built with a
// fill (or another image, such as the design's firmware) as its ROM, by a new
// ROM image of the same depth and width, exactly as a rebuild of the design
// from that image would, and recomputes every CRC check value.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream-map.h"
#include "arguments.h"
#include "pattern.h"
#include "image-file.h"
#include "input.h"
#include "locate-bram.h"
#include "irw.h"
#include "warm-boot-plan.h"
#include "output.h"
#include "rom-geometry.h"
#include "same-file.h"
#include "slices.h"
#include "swap.h"
#include "hex-text.h"

namespace {

constexpr const char* usage =
    "usage: romswap [-g DEPTHxWIDTH] [-s SEED | --from FROM] [-o OUT] [--image N|por] [--check] [-q] [TOP "
    "[ROM]]\n"
    "Writes OUT: the configuration stream TOP, whose ROM was built from the fill of\n"
    "SEED (or from the image FROM), with that ROM replaced by the image ROM and\n"
    "every CRC recomputed.\n"
    "  TOP            configuration stream to patch (default top.bin)\n"
    "  ROM            new ROM image, zero-padded to DEPTH words (default rom.bin)\n"
    "  -g DEPTHxWIDTH the ROM's depth and width (default 2048x32)\n"
    "  -s SEED        seed of the fill TOP was built from, decimal or 0x hex (default 1)\n"
    "  --from FROM    the image TOP was built from, in place of the fill\n"
    "  --format F     read ROM and FROM as F: raw, readmemh, readmemb, ihex, srec, elf\n"
    "  --base ADDR    the byte address of word 0 in Intel HEX, S-records and ELF (default 0)\n"
    "  --big-endian   each word's bytes most significant first (raw, ihex, srec, elf)\n"
    "  -o OUT         output file (default new.bin), replaced only once it is complete\n"
    "  --image N|por  in a multi-image (warm boot) TOP, patch only warm boot image N\n"
    "                 (0 to 3) or the power-on image (default: every image holding the ROM)\n"
    "  --check        locate the ROM in TOP and report it; read no ROM, write nothing\n"
    "  -q             print nothing on success\n"
    "  -h             print this help\n"
    "Image files without --format: ELF and S-records by their content; .ihx, .ihex\n"
    "Intel HEX; .hex, .mem, .txt Intel HEX if they start with ':', else $readmemh\n"
    "text; .srec, .s19, .s28, .s37, .mot S-records; .elf ELF; any other name raw\n"
    "bytes, ceil(WIDTH/8) per word, least significant byte first. A short image is\n"
    "zero-padded, and the report says so.\n"
    "Exit status: 0 done, 1 a problem with the arguments or the inputs, 2 OUT not written.\n";

// romswap runs one ROM for now: the first of the command line.
struct options {
    std::string top;
    std::string rom;
    std::string out;
    std::string from;  // empty: the fill of geometry and seed
    rom_geometry geometry;
    uint32_t seed = 1;
    int image = every_image;
    bool check = false;
    bool quiet = false;
    bool help = false;
    image_settings settings;  // how ROM and FROM are read
    std::string short_image;  // the report's line on a ROM file short of DEPTH words
};

int fail(int status, const std::string& file, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
    return status;
}

// An empty reason when the arguments are usable.
std::string parse_options(int argc, char** argv, options& opts) {
    romswap_arguments args;
    const std::string reason = parse_arguments(argc, argv, args);
    if (!reason.empty()) return reason;
    if (args.roms.size() > 1) return "too many files: " + args.roms[1].file + " (romswap -h for usage)";
    const rom_request& rom = args.roms[0];
    opts = {args.top, rom.file, args.out, rom.from, rom.geometry, rom.seed,
            args.image, args.check, args.quiet, args.help,
            {image_format_named(rom.format), rom.base, rom.big_endian}, {}};
    return {};
}

// The report, for a person who needs to see after a surprise what was found
// where: the ROM, then each block RAM holding part of it in stream order.
void print_location(const options& opts, const rom_location& location) {
    const rom_geometry g = opts.geometry;
    if (opts.from.empty())
        std::printf("ROM: %u x %u, the fill of seed %s\n", static_cast<unsigned>(g.depth),
                    static_cast<unsigned>(g.width), hex_text(opts.seed).c_str());
    else
        std::printf("ROM: %u x %u, as in %s\n", static_cast<unsigned>(g.depth),
                    static_cast<unsigned>(g.width), opts.from.c_str());
    std::printf("found in %zu block RAMs, %u %s\n", location.brams.size(),
                static_cast<unsigned>(location.copies), location.copies == 1 ? "copy" : "copies");
    for (const rom_bram& bram : location.brams) {
        std::vector<uint32_t> slices;
        for (const slice_copy& copy : bram.copies) slices.push_back(copy.slice);
        std::printf("bank %u column %u: %s, %s", static_cast<unsigned>(bram.position.bank),
                    static_cast<unsigned>(bram.position.column), port_geometry_name(bram.geometry).c_str(),
                    describe_slices(slices, g).c_str());
        if (bram.copies.size() < slices_per_bram)
            std::printf(" (%zu of its %u slices; the others stay)", bram.copies.size(),
                        static_cast<unsigned>(slices_per_bram));
        std::printf("\n");
    }
}

void print_words(const patch_count& words) {
    std::printf("words changed: %u of %u\n", static_cast<unsigned>(words.changed),
                static_cast<unsigned>(words.total));
}

void print_written(const options& opts, const crc_count& crcs) {
    const std::string& out = opts.out;
    if (!opts.short_image.empty()) std::printf("%s\n", opts.short_image.c_str());
    std::printf("CRC values rewritten: %u (%u changed)\n", static_cast<unsigned>(crcs.rewritten),
                static_cast<unsigned>(crcs.changed));
    std::printf("wrote %s\n", out.c_str());
}

// The patched stream, every CRC check value recomputed, as the output file.
std::string write_patched(const std::string& out, std::vector<uint8_t>& stream, const stream_map& map,
                          const std::vector<byte_range>& changes, crc_count& crcs) {
    return write_output(out, stream.size(),
                        [&](irw_file& file) { crcs = write_stream(stream, map, file, changes); });
}

// Per image: where it sits, what became of it, and where its ROM is.
void print_warm_boot_plan(const options& opts, const warm_boot_plan& plan, bool patched) {
    for (std::size_t k = 0; k < plan.images.size(); ++k) {
        const image_patch& patch = plan.patches[k];
        const char* state = patch.located.found ? (patched ? "ROM patched" : "ROM found")
                            : patch.selected    ? (patched ? "no ROM, copied unchanged" : "no ROM")
                                             : (patched ? "not selected, copied unchanged" : "not selected");
        std::printf("%s, %u bytes: %s\n", image_name(plan.images[k]).c_str(),
                    static_cast<unsigned>(plan.images[k].length), state);
        if (!patch.located.found) continue;
        print_location(opts, patch.located.location);
        if (patched) print_words(patch.words);
    }
}

// A warm boot file: every image mapped and searched on its own, the chosen
// ones patched, the whole file written with each image's CRCs recomputed.
int swap_warm_boot_file(const options& opts, std::vector<uint8_t>& stream, const std::vector<slice>& from,
                        const std::vector<uint8_t>& rom, fill_origin fill) {
    const std::optional<fill_origin> built_fill = opts.from.empty() ? std::optional(fill) : std::nullopt;
    warm_boot_plan plan = plan_warm_boot_patch(stream, opts.image, from, opts.geometry, built_fill);
    if (!plan.error.empty()) return fail(1, opts.top, plan.error);
    if (opts.check) {
        if (!opts.quiet) {
            print_warm_boot_plan(opts, plan, false);
            std::printf("check only: nothing written\n");
        }
        return 0;
    }
    patch_warm_boot_file(plan, image_slices(rom, opts.geometry), stream);
    std::vector<byte_range> changes;
    for (const image_patch& patch : plan.patches)
        changes.insert(changes.end(), patch.words.changes.begin(), patch.words.changes.end());
    crc_count crcs;
    const std::string reason = write_patched(opts.out, stream, plan.map, changes, crcs);
    if (!reason.empty()) return fail(2, opts.out, reason);
    if (!opts.quiet) {
        print_warm_boot_plan(opts, plan, true);
        print_written(opts, crcs);
    }
    return 0;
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
    const rom_geometry g = opts.geometry;

    std::vector<std::string> inputs{opts.top, opts.rom};
    if (!opts.from.empty()) inputs.push_back(opts.from);
    const std::string input = opts.check ? std::string() : same_file_as(opts.out, inputs);
    if (!input.empty()) return fail(1, "romswap", opts.out + " is the same file as " + input);

    std::vector<uint8_t> stream;
    std::string reason = read_input(opts.top, "an iCE40 configuration stream", stream);
    if (!reason.empty()) return fail(1, opts.top, reason);
    image_result built_from;
    uint32_t chain_end = 0;
    if (!opts.from.empty()) {
        built_from = read_image(opts.from, g, opts.settings);
        if (!built_from.error.empty()) return fail(1, opts.from, built_from.error);
    } else {
        built_from.image = fill_image(g, opts.seed, &chain_end);
    }
    image_result rom;
    if (!opts.check) {
        rom = read_image(opts.rom, g, opts.settings);
        if (!rom.error.empty()) return fail(1, opts.rom, rom.error);
        if (rom.words_given < g.depth)
            opts.short_image = opts.rom + ": " + std::to_string(rom.words_given) + " of " + std::to_string(g.depth) +
                               " words, the rest zero";
    }

    // The search takes a block RAM slice for the one image slice it equals,
    // which is only sound when that one is unique and not zero; an image
    // given with --from is then located block RAM by block RAM instead.
    const std::vector<slice> from_slices = image_slices(built_from.image, g);
    const std::string ambiguous = ambiguous_slices(from_slices, g);
    if (!ambiguous.empty() && opts.from.empty())
        return fail(1, "romswap",
                    "the " + std::to_string(g.depth) + " x " + std::to_string(g.width) + " fill of seed " +
                        hex_text(opts.seed) + ": " + ambiguous +
                        "; a design built from this ROM cannot be patched: build it from another seed");

    if (is_warm_boot_file(stream))
        return swap_warm_boot_file(opts, stream, from_slices, rom.image, {opts.seed, chain_end});
    if (opts.image != every_image)
        return fail(1, opts.top, "not a multi-image (warm boot) file, so no --image");
    const map_result mapped = map_stream(stream);
    if (mapped.error) return fail(1, opts.top, error_text(*mapped.error));
    const std::optional<fill_origin> built_fill =
        opts.from.empty() ? std::optional(fill_origin{opts.seed, chain_end}) : std::nullopt;
    const locate_result located =
        locate_built_rom(bram_candidates(mapped.map), from_slices, make_lookup(from_slices, g, built_fill));
    if (!located.found) return fail(1, opts.top, located.problem);
    if (!located.larger.empty()) return fail(1, opts.top, located.larger);

    if (opts.check) {
        if (!opts.quiet) {
            print_location(opts, located.location);
            std::printf("check only: nothing written\n");
        }
        return 0;
    }

    const patch_count words = patch_rom(located.location, image_slices(rom.image, g), stream);
    crc_count crcs;
    reason = write_patched(opts.out, stream, mapped.map, words.changes, crcs);
    if (!reason.empty()) return fail(2, opts.out, reason);
    if (!opts.quiet) {
        print_location(opts, located.location);
        print_words(words);
        print_written(opts, crcs);
    }
    return 0;
}
