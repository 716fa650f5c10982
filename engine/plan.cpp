#include "plan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "families.h"
#include "held-contents.h"
#include "hex-text.h"
#include "locate-bram.h"
#include "readback.h"
#include "shown-text.h"

namespace {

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
std::string other_fill_geometry(const std::vector<family_bram>& candidates, const bram_model& model,
                                const run_rom& rom) {
    const rom_geometry g = rom.geometry;
    if (!rom.fill) return {};
    const std::optional<rom_geometry> held = held_fill_geometry(candidates, model, rom.fill->seed, g.width);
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
std::string near_image(const std::vector<family_bram>& candidates, const bram_model& model, const run_rom& rom) {
    if (rom.from_file.empty()) return {};
    const std::optional<near_miss> miss = image_near_miss(candidates, model, rom.from, rom.geometry);
    if (!miss) return {};
    const std::string from = shown_name(rom.from_file);
    return "block RAMs hold " + from + " but for " + std::to_string(miss->bits) +
           (miss->bits == 1 ? " bit" : " bits") + ", the first data bit " + std::to_string(miss->bit) +
           " at address " + std::to_string(miss->address) + ": " + from +
           " may not be the image TOP was built from; give --from that image";
}

// Finds ROM r among the block RAMs of image k, with the ROM's lookup made
// once for every image; false with plan.error set when the run is refused.
bool locate_in(run_plan& plan, std::size_t k, const std::vector<run_rom>& roms, std::size_t r,
               const slice_lookup& lookup, int entry) {
    planned_image& planned = plan.images[k];
    const std::vector<family_bram>& candidates = planned.image.brams;
    const bram_model& model = *plan.model;
    locate_result& located = planned.roms[r];
    located = locate_built_rom(candidates, model, roms[r].from, lookup);
    const std::string where = plan.several ? planned.image.name + ": " : std::string();
    // Only the image asked for must hold the ROM; by default an image of a
    // file of several with none of it is one the ROM is not part of.
    const bool refused = !located.found && (!plan.several || entry != every_image || located.any_slice);
    // The same pass found whether the image holds a larger fill of the seed.
    const bool larger = located.found && !located.larger.empty();
    if (!refused && !larger) return true;
    // What the block RAMs hold instead, when that tells what to give.
    const std::string other =
        roms[r].fill ? other_fill_geometry(candidates, model, roms[r]) : near_image(candidates, model, roms[r]);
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

std::string bram_name(const run_plan& plan, const planned_image& planned, const rom_bram& bram) {
    return (plan.several ? planned.image.name + ", " : std::string()) +
           plan.model->bram_name(planned.image.brams.at(bram.candidate));
}

// The family of the file: the first that knows it by its content, or else
// the first of all, whose reader then says why the file is none of its.
const family& family_of(const std::vector<uint8_t>& file) {
    for (const family* f : families())
        if (!f->looks_like(file).empty()) return *f;
    return *families().front();
}

}  // namespace

run_plan map_images(const std::vector<uint8_t>& file, int entry) {
    const bram_model& model = *family_of(file).brams;
    family_file read = model.read(file, entry);
    run_plan plan;
    if (!read.error.empty()) {
        plan.error = std::move(read.error);
        return plan;
    }
    plan.model = &model;
    plan.several = read.several;
    plan.bundled = read.bundled;
    plan.kept = std::move(read.kept);
    plan.images.reserve(read.images.size());
    for (family_image& image : read.images) plan.images.push_back({std::move(image), {}});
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
            if (!plan.images[k].image.selected) continue;
            if (!locate_in(plan, k, roms, r, lookup, entry)) return plan;
            any = any || plan.images[k].roms[r].found;
        }
        if (!any) {
            // A file of several images where no image holds the ROM at all.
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
    if (plan.bundled == 0) return {};
    return "a file of " + std::to_string(plan.bundled) +
           " images, whose block RAMs a ROM map cannot tell apart: leave out --save-map and --map, and the "
           "ROMs are found by their contents";
}

std::string claimed_twice(const run_plan& plan, const std::vector<run_rom>& roms) {
    // One ROM's copies never clash with each other.
    if (roms.size() < 2) return {};
    const auto geometry_name = plan.model->geometry_name;
    struct claim {
        std::size_t rom;
        uint32_t geometry;
        uint32_t lane;
    };
    for (const planned_image& planned : plan.images) {
        std::map<uint32_t, std::vector<claim>> claims;  // by block RAM
        for (std::size_t r = 0; r < planned.roms.size(); ++r) {
            if (!planned.roms[r].found) continue;
            for (const rom_bram& bram : planned.roms[r].location.brams) {
                std::vector<claim>& here = claims[bram.candidate];
                for (const slice_copy& copy : bram.copies) {
                    for (const claim& other : here) {
                        if (other.rom == r ||
                            !lanes_clash(other.geometry, other.lane, bram.geometry, copy.lane))
                            continue;
                        const std::string what = other.geometry == bram.geometry
                                                     ? "slice " + std::to_string(copy.lane) + " of " +
                                                           bram_name(plan, planned, bram)
                                                     : bram_name(plan, planned, bram) +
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
    const std::size_t total = std::size_t{g.depth} * bytes;
    std::size_t done = 0;
    if (8 % bytes == 0) {
        // Words of 1, 2, 4 or 8 bytes, eight bytes at a time: byte j of each
        // block of eight is byte j % bytes of a word.
        uint64_t one = 0, zero = 0;
        for (; done + 8 <= total; done += 8) {
            uint64_t block = 0;
            std::memcpy(&block, &image[done], 8);
            one |= block;
            zero |= ~block;
        }
        std::array<uint8_t, 8> one_bytes{}, zero_bytes{};
        std::memcpy(one_bytes.data(), &one, 8);
        std::memcpy(zero_bytes.data(), &zero, 8);
        for (uint32_t j = 0; j < 8; ++j) {
            ones[j % bytes] |= one_bytes[j];
            zeros[j % bytes] |= zero_bytes[j];
        }
    }
    for (; done < total; ++done) {
        const uint8_t value = image[done];
        ones[done % bytes] |= value;
        zeros[done % bytes] |= static_cast<uint8_t>(~value);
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
            places.push_back({plan.several ? planned.image.name : std::string(), &planned.roms[r].location,
                              &planned.image.brams, plan.model});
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
        written_brams brams{&plan.images[k].image.brams, roms.size() > 1};
        for (std::size_t r = 0; r < roms.size(); ++r) {
            const locate_result& located = plan.images[k].roms[r];
            if (!located.found) continue;
            const rom_geometry g = roms[r].geometry;
            // What the image held: every copy found by the slices equals the
            // image the design was built from; a map's copies the plan read.
            counts[k][r].words_changed =
                words_differing(roms[r].from.empty() ? plan.images[k].held[r] : roms[r].from, slices[r], g);
            counts[k][r].bram = patch_rom(located.location, brams, *plan.model, plan.kept, slices[r], file);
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

crc_count write_patched_file(const run_plan& plan, const std::vector<std::vector<rom_patch_count>>& counts,
                             std::vector<uint8_t>& file, const bytes_writer& write) {
    crc_count crcs = plan.model->write(file, plan.kept, changed_bytes(counts), write);
    for (const std::vector<rom_patch_count>& image : counts)
        for (const rom_patch_count& count : image) {
            crcs.rewritten += count.bram.checks;
            crcs.changed += count.bram.checks_changed;
        }
    return crcs;
}
