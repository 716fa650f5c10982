#include "plan.h"

#include <algorithm>
#include <map>

#include "families.h"
#include "held-contents.h"
#include "hex-text.h"
#include "locate-bram.h"
#include "readback.h"
#include "shown-text.h"

namespace {

bool selects(int entry, const boot_image& image) {
    return entry == every_image || std::find(image.entries.begin(), image.entries.end(),
                                             static_cast<uint32_t>(entry)) != image.entries.end();
}

// "the ROM of font.hex: " when the run has several ROMs, else nothing: a
// single ROM's messages read as they always have.
std::string which_rom(const std::vector<run_rom>& roms, std::size_t r) {
    return roms.size() == 1 ? std::string() : "the ROM of " + shown_name(roms[r].file) + ": ";
}

// Another memory holds part of what the ROM was built from: a fill's seed
// is the user's to change; an image is the design's own, so the ROM is
// built from a fill for the patch to find it by.
std::string uneven_advice(const run_rom& rom) {
    return rom.fill ? "; give each ROM its own seed (fillgen -s) and build the design again"
                    : "; build the design with a fill in this ROM (fillgen, a seed no other memory is built "
                      "from) and patch this image in";
}

// With a fill, when the block RAMs hold it in another geometry than the
// ROM's (-g forgotten, or too small): that geometry, and the -g that reads it.
std::string other_fill_geometry(const std::vector<bram_position>& candidates, const run_rom& rom) {
    const rom_geometry g = rom.geometry;
    if (!rom.fill) return {};
    const std::optional<rom_geometry> held = held_fill_geometry(candidates, rom.fill->seed, g.width);
    if (!held || (held->depth == g.depth && held->width == g.width)) return {};
    auto text = [](rom_geometry shape, const char* by) {
        return std::to_string(shape.depth) + by + std::to_string(shape.width);
    };
    const std::string found =
        "block RAMs hold the " + text(*held, " x ") + " fill of seed " + hex_text(rom.fill->seed);
    if (held->depth < g.depth || held->width < g.width)
        return found + ", not " + text(g, " x ") + ": give -g " + text(*held, "x");
    return "the design's ROM is larger than " + text(g, " x ") + ": " + found + ": give -g " +
           text(*held, "x") +
           " (or, if part of that is another ROM built from the same seed, give each ROM its own seed and "
           "build the design again)";
}

// With --from, when the block RAMs hold FROM but for a few bits: FROM is
// then more likely another version of the image than a design that does
// not keep it whole.
std::string near_image(const std::vector<bram_position>& candidates, const run_rom& rom) {
    if (rom.from_file.empty()) return {};
    const std::optional<near_miss> miss = image_near_miss(candidates, rom.from, rom.geometry);
    if (!miss) return {};
    const std::string from = shown_name(rom.from_file);
    return "block RAMs hold " + from + " but for " + std::to_string(miss->bits) +
           (miss->bits == 1 ? " bit" : " bits") + ", the first data bit " + std::to_string(miss->bit) +
           " at address " + std::to_string(miss->address) + ": " + from +
           " may not be the image TOP was built from; give --from that image";
}

// Finds ROM r among the candidates of image k, with the ROM's lookup made
// once for every image; false with plan.error set when the run is refused.
bool locate_in(run_plan& plan, std::size_t k, const std::vector<bram_position>& candidates,
               const std::vector<run_rom>& roms, std::size_t r, const slice_lookup& lookup, int entry) {
    planned_image& planned = plan.images[k];
    locate_result& located = planned.roms[r];
    if (plan.model == nullptr)
        located = locate_built_rom(candidates, roms[r].from, lookup);
    else if (lookup.unique_from)
        located = locate_rom(planned.brams, *plan.model, lookup);
    else
        located = locate_rom_by_bram(planned.brams, *plan.model, roms[r].from, lookup.g);
    const std::string where = plan.warm_boot ? image_name(planned.image) + ": " : std::string();
    // Only the image asked for must hold the ROM; by default an image of a
    // warm boot file with none of it is one the ROM is not part of.
    const bool refused = !located.found && (!plan.warm_boot || entry != every_image || located.any_slice);
    // The same pass found whether the image holds a larger fill of the seed.
    const bool larger = located.found && !located.larger.empty();
    if (!refused && !larger) return true;
    // What the block RAMs hold instead, when that tells what to give.
    const std::string other =
        roms[r].fill ? other_fill_geometry(candidates, roms[r]) : near_image(candidates, roms[r]);
    plan.error = where + which_rom(roms, r);
    if (!other.empty())
        plan.error += other;
    else if (larger)
        plan.error += located.larger;
    else
        plan.error += located.problem + roms[r].against_geometry +
                      (located.uneven ? uneven_advice(roms[r]) : std::string());
    return false;
}

// "the power-on image and warm boot images 2 and 3": the entries other
// than `entry` that name the image.
std::string other_entries(const boot_image& image, int entry) {
    std::vector<std::string> names;
    std::vector<uint32_t> warm;
    for (const uint32_t e : image.entries) {
        if (static_cast<int>(e) == entry) continue;
        if (e == 0)
            names.push_back("the power-on image");
        else
            warm.push_back(e - 1);
    }
    if (!warm.empty()) {
        std::string text = warm.size() == 1 ? "warm boot image " : "warm boot images ";
        for (std::size_t i = 0; i < warm.size(); ++i)
            text += (i == 0 ? "" : i + 1 == warm.size() ? " and " : ", ") + std::to_string(warm[i]);
        names.push_back(text);
    }
    return names.size() == 1 ? names[0] : names[0] + " and " + names[1];
}

// icemulti stores an image once for every entry that names the same file
// (and the first image for the entries it was given none for): --image asks
// for one of them alone, which a patch of that image cannot give.
std::string shared_image(const boot_image& image, int entry) {
    const std::string asked = entry == 0 ? "por" : std::to_string(entry - 1);
    return "--image " + asked + ": the image at byte " + std::to_string(image.offset) + " is also " +
           other_entries(image, entry) + " (the file stores it once for " +
           (image.entries.size() == 2 ? "both" : "all of them") +
           "), so a patch of it changes every one: leave --image out, and every image holding the ROM is "
           "patched";
}

std::string bram_name(const planned_image& planned, bool warm_boot, const rom_bram& bram) {
    if (!planned.brams.empty()) return planned.brams.at(bram.candidate).name;
    const bram_position& p = position_of(candidates_of(planned), bram);
    return (warm_boot ? image_name(planned.image) + ", " : std::string()) + bram_name(p);
}

// Where two ROMs' claims on one block RAM meet: its bank and column, or a
// family's block RAM by its place among the image's.
std::pair<uint32_t, uint32_t> claim_key(const run_plan& plan, const planned_image& planned,
                                        const rom_bram& bram) {
    if (plan.model != nullptr) return {bram.candidate, 0};
    const bram_position& p = position_of(candidates_of(planned), bram);
    return {p.bank, p.column};
}

// The first family that knows the file by its content, when it reads its
// block RAMs through a model; else null.
const family* model_family(const std::vector<uint8_t>& file) {
    for (const family* f : families())
        if (!f->looks_like(file).empty()) return f->brams != nullptr ? f : nullptr;
    return nullptr;
}

// A file of such a family: one image, its block RAMs as the family reads them
// (a file of several, all their block RAMs, each named by its image).
run_plan map_family_file(const std::vector<uint8_t>& file, int entry, const bram_model& model) {
    run_plan plan;
    family_brams read = model.read(file);
    if (entry != every_image) {
        // The images of such a file are all patched: --image chooses among
        // an iCE40 warm boot file's.
        plan.error = read.images == 0
                         ? "not a multi-image (warm boot) file, so no --image: leave it out"
                         : "a file of " + std::to_string(read.images) +
                               " images, which --image cannot choose among (it is for iCE40 warm boot files): "
                               "leave it out, and every image holding the ROM is patched";
        return plan;
    }
    if (!read.error.empty()) {
        plan.error = read.error;
        return plan;
    }
    plan.model = &model;
    plan.family_images = read.images;
    plan.images.push_back({{0, static_cast<uint32_t>(file.size()), {}, {}}, true, {}, std::move(read.brams)});
    return plan;
}

}  // namespace

run_plan map_images(const std::vector<uint8_t>& file, int entry) {
    if (const family* f = model_family(file)) return map_family_file(file, entry, *f->brams);
    run_plan plan;
    plan.warm_boot = is_warm_boot_file(file);
    if (!plan.warm_boot && entry != every_image) {
        plan.error = "not a multi-image (warm boot) file, so no --image: leave it out";
        return plan;
    }
    boot_table table = map_configuration_file(file);
    if (table.error) {
        plan.error = error_text(*table.error);
        return plan;
    }
    for (boot_image& image : table.images) plan.images.push_back({std::move(image), true, {}, {}});
    for (planned_image& planned : plan.images) {
        planned.selected = selects(entry, planned.image);
        if (planned.selected && entry != every_image && planned.image.entries.size() > 1) {
            plan.error = shared_image(planned.image, entry);
            return plan;
        }
        const stream_map& map = planned.image.map;
        // The blocks' registers, where the output's CRC is taken up.
        plan.checks.bram_blocks.insert(plan.checks.bram_blocks.end(), map.bram_blocks.begin(),
                                       map.bram_blocks.end());
        plan.checks.crc_resets.insert(plan.checks.crc_resets.end(), map.crc_resets.begin(),
                                      map.crc_resets.end());
        plan.checks.crc_values.insert(plan.checks.crc_values.end(), map.crc_values.begin(),
                                      map.crc_values.end());
        plan.checks.end = map.end;
    }
    return plan;
}

run_plan plan_by_slices(const std::vector<uint8_t>& file, int entry, const std::vector<run_rom>& roms) {
    // Each ROM's lookup, made once for every image. The search takes a block
    // RAM slice for the one image slice it equals, which is only sound when
    // that one is unique and not zero: an image given with --from is then
    // located block RAM by block RAM instead, a fill whose slices repeat is
    // refused before the file is decoded.
    std::vector<slice_lookup> lookups;
    for (const run_rom& rom : roms) {
        lookups.push_back(make_lookup(rom.from, rom.geometry, rom.fill));
        if (!rom.fill) continue;
        const std::string ambiguous = ambiguous_slices(lookups.back());
        if (ambiguous.empty()) continue;
        run_plan refused;
        const rom_geometry g = rom.geometry;
        refused.error = "the " + std::to_string(g.depth) + " x " + std::to_string(g.width) + " fill of seed " +
                        hex_text(rom.fill->seed) + ": " + ambiguous +
                        "; a design built from this ROM cannot be patched: build it from another seed";
        refused.refused = refused_for::run;
        return refused;
    }
    run_plan plan = map_images(file, entry);
    if (!plan.error.empty()) return plan;
    for (planned_image& planned : plan.images) planned.roms.resize(roms.size());
    for (std::size_t r = 0; r < roms.size(); ++r) {
        const slice_lookup& lookup = lookups[r];
        bool any = false;
        for (std::size_t k = 0; k < plan.images.size(); ++k) {
            if (!plan.images[k].selected) continue;
            if (!locate_in(plan, k, candidates_of(plan.images[k]), roms, r, lookup, entry)) return plan;
            any = any || plan.images[k].roms[r].found;
        }
        if (!any) {
            // A warm boot file where no image holds the ROM at all.
            const std::size_t n = plan.images.size();
            plan.error = (n == 1 ? std::string("in its only image: ")
                                 : "in none of its " + std::to_string(n) + " images: ") +
                         which_rom(roms, r) + plan.images[0].roms[r].problem + roms[r].against_geometry;
            return plan;
        }
    }
    plan.error = claimed_twice(plan, roms);
    return plan;
}

std::string map_refused(const run_plan& plan) {
    if (plan.family_images == 0) return {};
    return "a file of " + std::to_string(plan.family_images) +
           " images, whose block RAMs a ROM map cannot tell apart: leave out --save-map and --map, and the "
           "ROMs are found by their contents";
}

std::string claimed_twice(const run_plan& plan, const std::vector<run_rom>& roms) {
    // One ROM's copies never clash with each other.
    if (roms.size() < 2) return {};
    const auto geometry_name = [&](uint32_t k) {
        return plan.model != nullptr ? plan.model->geometry_name(k) : port_geometry_name(k);
    };
    struct claim {
        std::size_t rom;
        uint32_t geometry;
        uint32_t lane;
    };
    for (const planned_image& planned : plan.images) {
        std::map<std::pair<uint32_t, uint32_t>, std::vector<claim>> claims;  // by bank and column
        for (std::size_t r = 0; r < planned.roms.size(); ++r) {
            if (!planned.roms[r].found) continue;
            for (const rom_bram& bram : planned.roms[r].location.brams) {
                std::vector<claim>& here = claims[claim_key(plan, planned, bram)];
                for (const slice_copy& copy : bram.copies) {
                    for (const claim& other : here) {
                        if (other.rom == r ||
                            !lanes_clash(other.geometry, other.lane, bram.geometry, copy.lane))
                            continue;
                        const std::string what = other.geometry == bram.geometry
                                                     ? "slice " + std::to_string(copy.lane) + " of " +
                                                           bram_name(planned, plan.warm_boot, bram)
                                                     : bram_name(planned, plan.warm_boot, bram) +
                                                           " (as " + geometry_name(other.geometry) +
                                                           " and as " + geometry_name(bram.geometry) +
                                                           ")";
                        return "the ROMs of " + shown_name(roms[other.rom].file) + " and " +
                               shown_name(roms[r].file) + " both lie in " + what +
                               ": which one it holds cannot be told";
                    }
                }
                for (const slice_copy& copy : bram.copies) here.push_back({r, bram.geometry, copy.lane});
            }
        }
    }
    return {};
}

std::vector<constant_bit> constant_bits(const std::vector<uint8_t>& image, rom_geometry g) {
    const uint32_t bytes = word_bytes(g);
    // The bits that are 1 in some word, and those that are 0 in some word.
    std::vector<uint8_t> ones(bytes), zeros(bytes);
    for (uint32_t a = 0; a < g.depth; ++a) {
        for (uint32_t b = 0; b < bytes; ++b) {
            const uint8_t value = image[std::size_t{a} * bytes + b];
            ones[b] |= value;
            zeros[b] |= static_cast<uint8_t>(~value);
        }
    }
    std::vector<constant_bit> constant;
    for (uint32_t bit = 0; bit < g.width; ++bit) {
        const bool one = (ones[bit / 8] >> bit % 8 & 1) != 0;
        const bool zero = (zeros[bit / 8] >> bit % 8 & 1) != 0;
        if (one != zero) constant.push_back({bit, static_cast<uint8_t>(one)});
    }
    return constant;
}

std::string changes_constant_bit(const run_rom& rom, const std::vector<uint8_t>& image) {
    if (rom.constant.empty()) return {};
    const uint32_t bytes = word_bytes(rom.geometry);
    for (uint32_t a = 0; a < rom.geometry.depth; ++a) {
        for (const constant_bit& c : rom.constant) {
            const uint32_t value = image[std::size_t{a} * bytes + c.bit / 8] >> c.bit % 8 & 1;
            if (value == c.value) continue;
            const std::string held = std::to_string(c.value);
            const std::string where = "data bit " + std::to_string(c.bit) + " is " + std::to_string(value) +
                                      " at address " + std::to_string(a) + ", but it is " + held +
                                      " in every word of the image the design was built from";
            return where + ": synthesis ties that output of the ROM to " + held +
                   ", so the new bit never reaches the design; build the design from a fill, or from an "
                   "image in which every bit varies, and patch this image in";
        }
    }
    return {};
}

std::vector<placed_location> locations_of(const run_plan& plan, std::size_t r) {
    std::vector<placed_location> places;
    for (const planned_image& planned : plan.images)
        if (r < planned.roms.size() && planned.roms[r].found)
            places.push_back({plan.warm_boot ? image_name(planned.image) : std::string(),
                              &planned.roms[r].location, &candidates_of(planned), &planned.brams,
                              plan.model});
    return places;
}

std::vector<std::vector<rom_patch_count>> apply_plan(const run_plan& plan, const std::vector<run_rom>& roms,
                                                     const std::vector<std::vector<uint8_t>>& images,
                                                     std::vector<uint8_t>& file) {
    std::vector<std::vector<rom_patch_count>> counts(plan.images.size(),
                                                     std::vector<rom_patch_count>(roms.size()));
    std::vector<std::vector<slice>> slices;
    for (std::size_t r = 0; r < roms.size(); ++r) slices.push_back(image_slices(images[r], roms[r].geometry));
    for (std::size_t k = 0; k < plan.images.size(); ++k) {
        const std::vector<bram_position>& candidates = candidates_of(plan.images[k]);
        // A family's block RAMs as the run's ROMs write them, one after the other.
        std::vector<family_bram> brams = plan.images[k].brams;
        for (std::size_t r = 0; r < roms.size(); ++r) {
            const locate_result& located = plan.images[k].roms[r];
            if (!located.found) continue;
            const rom_geometry g = roms[r].geometry;
            // What the image held: every copy found by the slices equals the
            // image the design was built from; a map's copies the plan read.
            counts[k][r].words_changed =
                words_differing(roms[r].from.empty() ? plan.images[k].held[r] : roms[r].from, slices[r], g);
            // The rows as the file holds them now: another ROM of the run may
            // have written other lanes of one of these block RAMs already. A
            // run's first ROM finds them as the plan read them.
            counts[k][r].bram = plan.model != nullptr
                                    ? patch_rom(located.location, brams, *plan.model, slices[r], file)
                                    : patch_rom(located.location, candidates, slices[r], file,
                                                r == 0 ? rows_from::decode : rows_from::stream);
        }
    }
    return counts;
}

std::vector<byte_range> changed_bytes(const std::vector<std::vector<rom_patch_count>>& counts) {
    std::vector<byte_range> changes;
    for (const std::vector<rom_patch_count>& image : counts)
        for (const rom_patch_count& count : image)
            changes.insert(changes.end(), count.bram.changes.begin(), count.bram.changes.end());
    return changes;
}
