#include "run.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "families.h"
#include "hex-text.h"
#include "image-file.h"
#include "input.h"
#include "output.h"
#include "pattern.h"
#include "plan.h"
#include "program-fail.h"
#include "readback.h"
#include "report.h"
#include "rom-map.h"
#include "rom-slices.h"
#include "shown-text.h"
#include "swap.h"

int fail(const run_failure& failure) {
    print_failure(shown_name(failure.file), failure.text);
    return static_cast<int>(failure.kind);
}

namespace {

// How a ROM file (and FROM) is read or written: the settings given before it.
image_settings settings_of(const rom_request& rom) {
    return {image_format_named(rom.format), rom.base, rom.big_endian, family_looks()};
}

// How each ROM's new images are read. With --batch and a map, ROMs without
// a word of their own after TOP take the settings given, as the first does.
std::vector<image_settings> settings_of_roms(const romswap_arguments& args, std::size_t roms) {
    std::vector<image_settings> settings;
    for (std::size_t r = 0; r < roms; ++r)
        settings.push_back(settings_of(args.roms[std::min(r, args.roms.size() - 1)]));
    return settings;
}

// "the fill of seed 0x1", "as in fw.hex": what the report says a ROM was
// built from (with a map: "ROM 1 of rom.map").
std::string built_from_text(const rom_request& rom) {
    return rom.from.empty() ? "the fill of seed " + hex_text(rom.seed) : "as in " + rom.from;
}

// For --from: the image FROM's words (up to the last one not zero) and its
// widest word against the geometry, and the -g that fits it, when they
// disagree.
std::string from_against_geometry(const std::vector<uint8_t>& image, rom_geometry g) {
    const uint32_t bytes = word_bytes(g);
    uint32_t words = 0;
    uint32_t widest = 0;
    for (uint32_t a = 0; a < g.depth; ++a) {
        for (uint32_t b = bytes; b-- > 0;) {
            const uint8_t value = image[std::size_t{a} * bytes + b];
            if (value == 0) continue;
            words = a + 1;
            widest = std::max<uint32_t>(widest, 8 * b + static_cast<uint32_t>(std::bit_width(value)));
            break;
        }
    }
    if (words == g.depth && widest == g.width) return {};
    const std::string against = ", against -g " + std::to_string(g.depth) + "x" + std::to_string(g.width);
    if (words == 0)
        return "; FROM holds no word that is not zero" + against + ": give the image TOP was built from";
    const std::string fits = std::to_string(words) + "x" + std::to_string(widest);
    return "; FROM holds " + std::to_string(words) + " words, the widest of " + std::to_string(widest) +
           " bits" + against + ": if the ROM is " + fits + ", give -g " + fits;
}

// The run's ROMs from the command line: each from its fill or FROM image.
// notes: for the report, how a FROM was read where it may surprise.
std::optional<run_failure> roms_by_slices(const romswap_arguments& args, std::vector<run_rom>& roms,
                                          std::vector<std::string>& notes) {
    for (const rom_request& rom : args.roms) {
        const rom_geometry g = rom.geometry;
        run_rom run{rom.file, g, built_from_text(rom), {}, {}, {}, {}, rom.from};
        if (!rom.from.empty()) {
            image_result read = read_image(rom.from, g, settings_of(rom));
            if (!read.error.empty()) return run_failure{failure_kind::refused, rom.from, read.error};
            // An image shorter or narrower than a -g given is firmware that
            // leaves the ROM's top part zero; without -g, the default may be
            // what is wrong.
            if (!rom.geometry_given) run.against_geometry = from_against_geometry(read.image, g);
            if (!read.note.empty()) notes.push_back(shown_name(rom.from) + ": " + read.note);
            run.from = image_slices(read.image, g);
            run.constant = constant_bits(read.image, g);
        } else {
            fill_origin fill{rom.seed, 0};
            run.from = fill_slices(g, rom.seed, &fill.chain_end);
            run.fill = fill;
        }
        roms.push_back(std::move(run));
    }
    return std::nullopt;
}

// The run's ROMs from a map: its geometries, one ROM file for each.
std::optional<run_failure> roms_by_map(const romswap_arguments& args, const rom_map& map,
                                       std::vector<run_rom>& roms) {
    // The default ROM file stands for a one-ROM map's new image, as without
    // a map; what --extract writes or --verify reads is always named.
    const std::size_t given = args.rom_named || !(args.extract || args.verify) ? args.roms.size() : 0;
    const bool declared = args.check || !args.batch.empty();  // the ROM files are not read
    if ((!declared || args.rom_named) && given != map.roms.size())
        return run_failure{failure_kind::refused, "romswap",
                           shown_name(args.map) + " maps " + std::to_string(map.roms.size()) + " ROM" +
                               (map.roms.size() == 1 ? "" : "s") + ": give " +
                               (map.roms.size() == 1 ? "one ROM file" : "one ROM file for each") +
                               " after TOP, not " + std::to_string(args.rom_named ? args.roms.size() : 0)};
    for (std::size_t r = 0; r < map.roms.size(); ++r)
        roms.push_back({r < args.roms.size() ? args.roms[r].file : std::string(),
                        map.roms[r],
                        "ROM " + std::to_string(r + 1) + " of " + args.map,
                        {},
                        {},
                        {},
                        map.constants[r],
                        {}});
    return std::nullopt;
}

// The run's ROMs, from MAP (read into map) or from the command line.
std::optional<run_failure> roms_of_run(const romswap_arguments& args, rom_map& map,
                                       std::vector<run_rom>& roms, std::vector<std::string>& notes) {
    if (args.map.empty()) return roms_by_slices(args, roms, notes);
    std::vector<uint8_t> text;
    const std::string reason = read_input(args.map, "a ROM map", max_configuration_bytes(), text);
    if (!reason.empty()) return run_failure{failure_kind::refused, args.map, reason};
    map_parse parsed = parse_map(text);
    if (!parsed.error.empty()) return run_failure{failure_kind::refused, args.map, parsed.error};
    map = std::move(parsed.map);
    return roms_by_map(args, map, roms);
}

std::string write_bytes(const std::string& name, const std::vector<uint8_t>& content) {
    return write_output(name, content);
}

// With an output on standard output, the report that follows goes to
// standard error; called once every output is written.
void report_beside(const std::vector<std::string>& outputs) {
    for (const std::string& name : outputs) {
        if (output_descriptor(name) != STDOUT_FILENO) continue;
        std::fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        return;
    }
}

// The report's line for each of the first `written` ROM files of --extract.
void print_extracted(const romswap_arguments& args, const std::vector<run_rom>& roms,
                     const std::vector<std::string>& outputs, std::size_t written) {
    report_beside(outputs);
    if (!args.quiet) print_extracted(roms, written, args.top);
}

int extract(const romswap_arguments& args, const run_plan& plan, const std::vector<run_rom>& roms,
            const std::vector<std::string>& outputs) {
    std::vector<std::vector<uint8_t>> contents;
    for (std::size_t r = 0; r < roms.size(); ++r) {
        const held_rom held = read_rom(locations_of(plan, r), roms[r].geometry);
        if (!held.disagreement.empty())
            return fail(
                {failure_kind::refused, args.top, shown_name(roms[r].built_from) + ": " + held.disagreement});
        const image_settings settings = settings_of(args.roms[r]);
        const image_format format =
            settings.format.value_or(choose_image_format(roms[r].file, {}, {}).format);
        const std::string past = unaddressable(format, roms[r].geometry, settings);
        if (!past.empty()) return fail({failure_kind::refused, roms[r].file, past});
        contents.push_back(
            write_image(format, slices_image(held.slices, roms[r].geometry), roms[r].geometry, settings));
    }
    // The report follows the files, in case one of them is standard output.
    for (std::size_t r = 0; r < roms.size(); ++r) {
        const std::string reason = write_bytes(roms[r].file, contents[r]);
        if (reason.empty()) continue;
        print_extracted(args, roms, outputs, r);
        return fail({failure_kind::not_written, roms[r].file, reason});
    }
    print_extracted(args, roms, outputs, roms.size());
    return 0;
}

int verify(const romswap_arguments& args, const run_plan& plan, const std::vector<run_rom>& roms,
           const std::vector<std::vector<uint8_t>>& images) {
    for (std::size_t r = 0; r < roms.size(); ++r) {
        const std::vector<placed_location> places = locations_of(plan, r);
        const std::string difference =
            image_difference(places, roms[r].geometry, image_slices(images[r], roms[r].geometry));
        if (!difference.empty())
            return fail({failure_kind::refused, args.top,
                         "does not hold " + shown_name(roms[r].file) + ": " + difference});
        std::size_t brams = 0;
        for (const placed_location& place : places) brams += place.location->brams.size();
        if (!args.quiet) print_verified(args.top, roms[r], brams);
    }
    return 0;
}

// Why TOP is not the design MAP was made from, when one is a file of
// several images (an iCE40 warm boot file) and the other a single stream: a
// map is of one file's layout, and a single stream's map fits an image of a
// file of several no more than the file, though that image may be the very
// design.
std::string not_design_text(const romswap_arguments& args, const std::vector<uint8_t>& stream,
                            const rom_map& map, const run_plan& refused, const std::string& not_design) {
    if (refused.several == map.several) return not_design;
    const std::string top = shown_name(args.top);
    const std::string save = "; save a map of " + top + " itself (--check --save-map) and use that";
    // The words of the family whose file holds several.
    const bram_model& model = refused.several ? *refused.model : *map.model;
    if (!refused.several)
        return top + " is " + model.single_kind + ", and " + shown_name(args.map) + " was made from " +
               model.several_kind + save;
    std::string holding;
    for (const planned_image& planned : refused.images) {
        const auto from = stream.begin() + planned.image.offset;
        const std::vector<uint8_t> image(from, from + planned.image.length);
        if (plan_from_map(image, map, not_design).error.empty()) {
            holding = ": that design is its " + planned.image.name;
            break;
        }
    }
    return top + " is " + model.several_kind + ", and " + shown_name(args.map) + " was made from " +
           model.single_kind + holding + save;
}

}  // namespace

int run_romswap(const romswap_arguments& args) {
    std::vector<std::string> outputs;
    if (!args.check && !args.extract && !args.verify && args.batch.empty()) outputs.push_back(args.out);
    if (!args.save_map.empty()) outputs.push_back(args.save_map);
    if (args.extract)
        for (const rom_request& rom : args.roms) outputs.push_back(rom.file);
    const std::string clash = output_clash(args, outputs);
    if (!clash.empty()) return fail({failure_kind::refused, "romswap", clash});

    std::vector<uint8_t> stream;
    std::string reason = read_input(args.top, configuration_kind(), max_configuration_bytes(), stream);
    if (!reason.empty()) return fail({failure_kind::refused, args.top, reason});

    std::vector<run_rom> roms;
    std::vector<std::string> notes;
    rom_map map;
    if (const std::optional<run_failure> refused = roms_of_run(args, map, roms, notes)) return fail(*refused);
    // The new images, read before anything is located, so that a bad one is
    // named before a bad TOP is.
    // With --batch the list names them, line by line.
    const std::vector<image_settings> settings = settings_of_roms(args, roms.size());
    new_images read;
    if (!args.check && !args.extract && args.batch.empty()) {
        std::vector<std::string> files;
        for (const run_rom& rom : roms) files.push_back(rom.file);
        read = read_new_images(files, roms, settings);
        if (!read.error.empty()) return fail({failure_kind::refused, read.file, read.error});
    }

    const std::string not_design = shown_name(args.top) + " is not the design " + shown_name(args.map) +
                                   " was made from (its configuration differs outside the ROM)";
    const run_plan plan =
        args.map.empty() ? plan_by_slices(stream, args.image, roms) : plan_from_map(stream, map, not_design);
    if (plan.refused == refused_for::design)
        return fail({failure_kind::refused, "romswap", not_design_text(args, stream, map, plan, not_design)});
    if (!plan.error.empty())
        return fail(
            {failure_kind::refused, plan.refused != refused_for::file ? "romswap" : args.top, plan.error});
    if (!args.save_map.empty() && !map_refused(plan).empty())
        return fail({failure_kind::refused, args.top, map_refused(plan)});
    if (args.extract) return extract(args, plan, roms, outputs);
    if (args.verify) return verify(args, plan, roms, read.images);
    if (!args.batch.empty()) return run_batch(args, stream, plan, roms, settings);

    // The map describes TOP's design; it is taken before TOP's bytes change.
    const std::string map_content =
        args.save_map.empty() ? std::string() : map_text(map_of_plan(stream, plan, roms));
    auto save_map = [&] {
        return write_bytes(args.save_map, std::vector<uint8_t>(map_content.begin(), map_content.end()));
    };
    if (args.check) {
        if (!args.save_map.empty()) {
            reason = save_map();
            if (!reason.empty()) return fail({failure_kind::not_written, args.save_map, reason});
        }
        report_beside(outputs);
        if (!args.quiet) {
            print_plan(plan, roms, nullptr);
            print_lines(notes);
            print_check_only(args.save_map);
        }
        return 0;
    }

    const patched_output patched = write_patched(plan, roms, read.images, stream, args.out);
    if (!patched.error.empty()) return fail({failure_kind::not_written, args.out, patched.error});
    if (!args.save_map.empty()) {
        reason = save_map();
        if (!reason.empty()) return fail({failure_kind::not_written, args.save_map, reason});
    }
    report_beside(outputs);
    if (!args.quiet) {
        print_plan(plan, roms, &patched.counts);
        print_lines(notes);
        print_lines(read.short_lines);
        print_written(patched.crcs, args.out);
        print_map_written(args.save_map);
    }
    return 0;
}
