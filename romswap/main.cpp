// romswap: replaces the ROMs of an iCE40 configuration stream (or of each
// image of a warm boot file), built with a fill (or another image whose
// slices all differ) as their contents, by new ROM images of the same depth
// and width, exactly as a rebuild of the design from them would, and
// recomputes every CRC check value. With a ROM map it patches any bitstream
// of the mapped design, reads its ROMs back, or verifies them.
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "hex-text.h"
#include "image-file.h"
#include "input.h"
#include "output.h"
#include "pattern.h"
#include "plan.h"
#include "readback.h"
#include "report.h"
#include "rom-map.h"
#include "same-file.h"
#include "slices.h"
#include "swap.h"

namespace {

constexpr const char* usage =
    "usage: romswap [-g DEPTHxWIDTH] [-s SEED | --from FROM] [-o OUT] [--image N|por] [--check] [-q] [TOP "
    "[ROM]]\n"
    "       romswap [OPTIONS] TOP [-g DEPTHxWIDTH] [-s SEED | --from FROM] ROM ...\n"
    "       romswap --map MAP [--extract | --verify] [-o OUT] [--check] [-q] TOP [ROM ...]\n"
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
    "  --image N|por  in a multi-image (warm boot) TOP, patch only warm boot image N\n"
    "                 (0 to 3) or the power-on image (default: every image holding the ROM)\n"
    "  --check        locate the ROM in TOP and report it; read no ROM, write nothing\n"
    "                 but MAP\n"
    "  --save-map MAP also write the ROM map of TOP: where each ROM lies\n"
    "  --map MAP      take the ROMs (their order, geometry and place) from MAP, in\n"
    "                 place of -g, -s and --from; TOP may be any bitstream of its design\n"
    "  --extract      with --map: write the image TOP holds to each ROM file\n"
    "  --verify       with --map: check that TOP holds each ROM file's image; write nothing\n"
    "  -q             print nothing on success\n"
    "  -h             print this help\n"
    "Image files without --format: ELF and S-records by their content; .ihx, .ihex\n"
    "Intel HEX; .hex, .mem, .txt Intel HEX if they start with ':', else $readmemh\n"
    "text; .srec, .s19, .s28, .s37, .mot S-records; .elf ELF; any other name raw\n"
    "bytes, ceil(WIDTH/8) per word, least significant byte first. A short image is\n"
    "zero-padded, and the report says so. --extract writes each file in the format\n"
    "its --format or its name gives.\n"
    "Exit status: 0 done, 1 a problem with the arguments or the inputs (or, with\n"
    "--verify, an image TOP does not hold), 2 an output not written.\n";

int fail(int status, const std::string& file, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", file.c_str(), reason.c_str());
    return status;
}

// How a ROM file (and FROM) is read or written: the settings given before it.
image_settings settings_of(const rom_request& rom) {
    return {image_format_named(rom.format), rom.base, rom.big_endian};
}

// "the fill of seed 0x1", "as in fw.hex": what the report says a ROM was
// built from (with a map: "ROM 1 of rom.map").
std::string built_from_text(const rom_request& rom) {
    return rom.from.empty() ? "the fill of seed " + hex_text(rom.seed) : "as in " + rom.from;
}

// The run's ROMs from the command line: each from its fill or FROM image.
std::string roms_by_slices(const romswap_arguments& args, std::vector<run_rom>& roms, std::string& failed) {
    for (const rom_request& rom : args.roms) {
        const rom_geometry g = rom.geometry;
        run_rom run{rom.file, g, built_from_text(rom), {}, {}};
        std::vector<uint8_t> built_from;
        if (!rom.from.empty()) {
            image_result read = read_image(rom.from, g, settings_of(rom));
            if (!read.error.empty()) {
                failed = rom.from;
                return read.error;
            }
            built_from = std::move(read.image);
        } else {
            fill_origin fill{rom.seed, 0};
            built_from = fill_image(g, rom.seed, &fill.chain_end);
            run.fill = fill;
        }
        run.from = image_slices(built_from, g);
        roms.push_back(std::move(run));
    }
    return {};
}

// The search takes a block RAM slice for the one image slice it equals,
// which is only sound when that one is unique and not zero; an image given
// with --from is then located block RAM by block RAM instead (plan.h), a
// fill whose slices repeat is refused.
std::string ambiguity(const romswap_arguments& args, const std::vector<run_rom>& roms) {
    for (std::size_t r = 0; r < roms.size(); ++r) {
        const rom_request& rom = args.roms[r];
        if (!rom.from.empty()) continue;
        const rom_geometry g = rom.geometry;
        const std::string ambiguous = ambiguous_slices(roms[r].from, g);
        if (ambiguous.empty()) continue;
        return "the " + std::to_string(g.depth) + " x " + std::to_string(g.width) + " fill of seed " +
               hex_text(rom.seed) + ": " + ambiguous +
               "; a design built from this ROM cannot be patched: build it from another seed";
    }
    return {};
}

// The run's ROMs from a map: its geometries, one ROM file for each.
std::string roms_by_map(const romswap_arguments& args, const rom_map& map, std::vector<run_rom>& roms) {
    // The default ROM file stands for a one-ROM map's new image, as without
    // a map; what --extract writes or --verify reads is always named.
    const std::size_t given = args.rom_named || !(args.extract || args.verify) ? args.roms.size() : 0;
    if ((!args.check || args.rom_named) && given != map.roms.size())
        return args.map + " maps " + std::to_string(map.roms.size()) + " ROM" +
               (map.roms.size() == 1 ? "" : "s") + ": give " +
               (map.roms.size() == 1 ? "one ROM file" : "one ROM file for each") + " after TOP, not " +
               std::to_string(args.rom_named ? args.roms.size() : 0);
    for (std::size_t r = 0; r < map.roms.size(); ++r)
        roms.push_back({r < args.roms.size() ? args.roms[r].file : std::string(),
                        map.roms[r],
                        "ROM " + std::to_string(r + 1) + " of " + args.map,
                        {},
                        {}});
    return {};
}

std::string write_bytes(const std::string& name, const std::vector<uint8_t>& content) {
    return write_output(name, content.size(),
                        [&](irw_file& file) { (void)irw_write(file, content.data(), content.size()); });
}

// Which file an output would overwrite among the inputs, or two outputs in one file.
std::string output_clash(const romswap_arguments& args, const std::vector<std::string>& outputs) {
    std::vector<std::string> inputs{args.top};
    if (!args.map.empty()) inputs.push_back(args.map);
    if (!args.extract && !args.check)
        for (const rom_request& rom : args.roms) inputs.push_back(rom.file);
    for (const rom_request& rom : args.roms)
        if (!rom.from.empty()) inputs.push_back(rom.from);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string input = same_file_as(outputs[i], inputs);
        if (!input.empty()) return outputs[i] + " is the same file as " + input;
        for (std::size_t j = 0; j < i; ++j)
            if (outputs[j] == outputs[i] || !same_file_as(outputs[i], {outputs[j]}).empty())
                return outputs[j] + " is written twice";
    }
    return {};
}

int extract(const romswap_arguments& args, const run_plan& plan, const std::vector<run_rom>& roms) {
    std::vector<std::vector<uint8_t>> contents;
    for (std::size_t r = 0; r < roms.size(); ++r) {
        const held_rom held = read_rom(locations_of(plan, r), roms[r].geometry);
        if (!held.disagreement.empty())
            return fail(1, args.top, roms[r].built_from + ": " + held.disagreement);
        const image_settings settings = settings_of(args.roms[r]);
        const image_format format = settings.format.value_or(choose_image_format(roms[r].file, {}).format);
        contents.push_back(
            write_image(format, slices_image(held.slices, roms[r].geometry), roms[r].geometry, settings));
    }
    for (std::size_t r = 0; r < roms.size(); ++r) {
        const std::string reason = write_bytes(roms[r].file, contents[r]);
        if (!reason.empty()) return fail(2, roms[r].file, reason);
        if (!args.quiet)
            std::printf("wrote %s: %s, %u x %u, as %s holds it\n", roms[r].file.c_str(),
                        roms[r].built_from.c_str(), static_cast<unsigned>(roms[r].geometry.depth),
                        static_cast<unsigned>(roms[r].geometry.width), args.top.c_str());
    }
    return 0;
}

int verify(const romswap_arguments& args, const run_plan& plan, const std::vector<run_rom>& roms,
           const std::vector<std::vector<uint8_t>>& images) {
    for (std::size_t r = 0; r < roms.size(); ++r) {
        const std::vector<placed_location> places = locations_of(plan, r);
        const std::string difference =
            image_difference(places, roms[r].geometry, image_slices(images[r], roms[r].geometry));
        if (!difference.empty())
            return fail(1, args.top, "does not hold " + roms[r].file + ": " + difference);
        std::size_t brams = 0;
        for (const placed_location& place : places) brams += place.location->brams.size();
        if (!args.quiet)
            std::printf("%s holds %s in every copy: %s, %u x %u, %zu block RAM%s\n", args.top.c_str(),
                        roms[r].file.c_str(), roms[r].built_from.c_str(),
                        static_cast<unsigned>(roms[r].geometry.depth),
                        static_cast<unsigned>(roms[r].geometry.width), brams, brams == 1 ? "" : "s");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    romswap_arguments args;
    const std::string bad_arguments = parse_arguments(argc, argv, args);
    if (!bad_arguments.empty()) return fail(1, "romswap", bad_arguments);
    if (args.help) {
        std::fputs(usage, stdout);
        return 0;
    }

    std::vector<std::string> outputs;
    if (!args.check && !args.extract && !args.verify) outputs.push_back(args.out);
    if (!args.save_map.empty()) outputs.push_back(args.save_map);
    if (args.extract)
        for (const rom_request& rom : args.roms) outputs.push_back(rom.file);
    const std::string clash = output_clash(args, outputs);
    if (!clash.empty()) return fail(1, "romswap", clash);

    std::vector<uint8_t> stream;
    std::string reason = read_input(args.top, "an iCE40 configuration stream", stream);
    if (!reason.empty()) return fail(1, args.top, reason);

    std::vector<run_rom> roms;
    rom_map map;
    if (!args.map.empty()) {
        std::vector<uint8_t> text;
        reason = read_input(args.map, "a ROM map", text);
        if (!reason.empty()) return fail(1, args.map, reason);
        map_parse parsed = parse_map(text);
        if (!parsed.error.empty()) return fail(1, args.map, parsed.error);
        map = std::move(parsed.map);
        reason = roms_by_map(args, map, roms);
        if (!reason.empty()) return fail(1, "romswap", reason);
    } else {
        std::string failed;
        reason = roms_by_slices(args, roms, failed);
        if (!reason.empty()) return fail(1, failed, reason);
    }
    // The new images, read before anything is located, so that a bad one is
    // named before a bad TOP is.
    std::vector<std::vector<uint8_t>> images;
    std::vector<std::string> short_images;  // the report's line on each file short of DEPTH words
    if (!args.check && !args.extract) {
        for (std::size_t r = 0; r < roms.size(); ++r) {
            const run_rom& rom = roms[r];
            image_result read = read_image(rom.file, rom.geometry, settings_of(args.roms[r]));
            if (!read.error.empty()) return fail(1, rom.file, read.error);
            if (read.words_given < rom.geometry.depth)
                short_images.push_back(rom.file + ": " + std::to_string(read.words_given) + " of " +
                                       std::to_string(rom.geometry.depth) + " words, the rest zero");
            images.push_back(std::move(read.image));
        }
    }
    if (args.map.empty()) {
        reason = ambiguity(args, roms);
        if (!reason.empty()) return fail(1, "romswap", reason);
    }

    const std::string not_design = args.top + " is not the design " + args.map +
                                   " was made from (its configuration differs outside the ROM)";
    const run_plan plan =
        args.map.empty() ? plan_by_slices(stream, args.image, roms) : plan_from_map(stream, map, not_design);
    if (!plan.error.empty()) return fail(1, plan.error == not_design ? "romswap" : args.top, plan.error);
    if (args.extract) return extract(args, plan, roms);
    if (args.verify) return verify(args, plan, roms, images);

    // The map describes TOP's design; it is taken before TOP's bytes change.
    const std::string map_content =
        args.save_map.empty() ? std::string() : map_text(map_of_plan(stream, plan, roms));
    auto save_map = [&] {
        return write_bytes(args.save_map, std::vector<uint8_t>(map_content.begin(), map_content.end()));
    };
    if (args.check) {
        if (!args.save_map.empty()) {
            reason = save_map();
            if (!reason.empty()) return fail(2, args.save_map, reason);
        }
        if (!args.quiet) {
            print_plan(plan, roms, nullptr);
            if (args.save_map.empty())
                std::printf("check only: nothing written\n");
            else
                std::printf("check only: wrote the map %s alone\n", args.save_map.c_str());
        }
        return 0;
    }

    const auto counts = apply_plan(plan, roms, images, stream);
    crc_count crcs;
    reason = write_output(args.out, stream.size(), [&](irw_file& file) {
        crcs = write_stream(stream, plan.checks, file, changed_bytes(counts));
    });
    if (!reason.empty()) return fail(2, args.out, reason);
    if (!args.save_map.empty()) {
        reason = save_map();
        if (!reason.empty()) return fail(2, args.save_map, reason);
    }
    if (!args.quiet) {
        print_plan(plan, roms, &counts);
        for (const std::string& line : short_images) std::printf("%s\n", line.c_str());
        print_written(crcs, args.out);
        if (!args.save_map.empty()) std::printf("wrote the map %s\n", args.save_map.c_str());
    }
    return 0;
}
