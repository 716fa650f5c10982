#include "report.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

void print_location(const run_rom& rom, const rom_location& location, const planned_image& planned,
                    const bram_model& model) {
    const rom_geometry g = rom.geometry;
    std::printf("ROM: %u x %u, %s\n", static_cast<unsigned>(g.depth), static_cast<unsigned>(g.width),
                rom.built_from.c_str());
    std::printf("found in %zu block RAM%s, %u %s\n", location.brams.size(),
                location.brams.size() == 1 ? "" : "s", static_cast<unsigned>(location.copies),
                location.copies == 1 ? "copy" : "copies");
    for (const rom_bram& bram : location.brams) {
        std::vector<uint32_t> slices;
        for (const slice_copy& copy : bram.copies) slices.push_back(copy.slice);
        const std::string name = model.bram_name(planned.image.brams.at(bram.candidate));
        const uint32_t lanes = model.lanes(bram.geometry);
        const std::string geometry = model.geometry_name(bram.geometry);
        std::printf("%s: %s, %s", name.c_str(), geometry.c_str(), describe_slices(slices, g).c_str());
        if (bram.copies.size() < lanes)
            std::printf(" (%zu of its %u slices; the others stay)", bram.copies.size(),
                        static_cast<unsigned>(lanes));
        std::printf("\n");
    }
}

void print_words(const run_rom& rom, const rom_patch_count& count, const bram_model& model) {
    std::printf("words changed: %u of %u\n", static_cast<unsigned>(count.words_changed),
                static_cast<unsigned>(rom.geometry.depth));
    // The block RAM's words are the unit a bitstream holds: an iCE40 row
    // carries bits of one to eight ROM words, so the two counts differ even
    // for a whole new image.
    std::printf("block RAM %s changed: %u of %u (the %s that hold those words' bits)\n", model.word_name,
                static_cast<unsigned>(count.bram.changed), static_cast<unsigned>(count.bram.total),
                model.word_kind);
}

// Each ROM the image holds, where it is and what its patch changed.
void print_roms(const run_plan& plan, std::size_t k, const std::vector<run_rom>& roms,
                const std::vector<std::vector<rom_patch_count>>* patched) {
    for (std::size_t r = 0; r < roms.size(); ++r) {
        const locate_result& located = plan.images[k].roms[r];
        if (!located.found) continue;
        print_location(roms[r], located.location, plan.images[k], *plan.model);
        if (patched) print_words(roms[r], (*patched)[k][r], *plan.model);
    }
}

}  // namespace

// Synthesis ties a ROM bit with one value in every word to that constant
// and keeps it out of block RAM, so a design rebuilt from such an image is
// laid out otherwise than the one patched (unless the design was built with
// that bit constant too): the patch gives the design the same words, in
// other bytes. (Words a text file leaves out are undefined to synthesis,
// which may take them as that constant too; they are zero in the image
// patched, which is what this looks at.)
std::string constant_bits_note(const std::vector<uint8_t>& image, const run_rom& rom) {
    std::vector<uint32_t> by_value[2];
    for (const constant_bit& c : constant_bits(image, rom.geometry)) {
        auto same = [&](const constant_bit& d) { return d.bit == c.bit && d.value == c.value; };
        const bool built_so = std::any_of(rom.constant.begin(), rom.constant.end(), same);
        if (!built_so) by_value[c.value].push_back(c.bit);
    }
    std::string text;
    const bool several = by_value[0].size() + by_value[1].size() > 1;
    for (int value = 0; value < 2; ++value) {
        if (by_value[value].empty()) continue;
        text += (text.empty() ? "" : " and ") + describe_data_bits(by_value[value]) +
                (by_value[value].size() == 1 ? " is " : " are ") + std::to_string(value);
    }
    if (text.empty()) return {};
    return text +
           " in every word: a rebuild from this image ties " + (several ? "them" : "it") +
           " to a constant (yosys folds such a bit into logic), so the rebuilt bitstream differs from this "
           "patch, though the design reads the same words; check the patch with --map MAP --verify (MAP from "
           "--save-map), not against a rebuild";
}

void print_plan(const run_plan& plan, const std::vector<run_rom>& roms,
                const std::vector<std::vector<rom_patch_count>>* patched) {
    if (!plan.several) {
        print_roms(plan, 0, roms, patched);
        return;
    }
    for (std::size_t k = 0; k < plan.images.size(); ++k) {
        const planned_image& planned = plan.images[k];
        std::size_t found = 0;
        for (const locate_result& located : planned.roms) found += located.found ? 1 : 0;
        const char* rom = found > 1 ? "ROMs" : "ROM";
        const std::string state = found > 0 ? std::string(rom) + (patched ? " patched" : " found")
                                  : planned.image.selected
                                      ? (patched ? "no ROM, copied unchanged" : "no ROM")
                                      : (patched ? "not selected, copied unchanged" : "not selected");
        std::printf("%s, %u bytes: %s\n", planned.image.name.c_str(),
                    static_cast<unsigned>(planned.image.length), state.c_str());
        print_roms(plan, k, roms, patched);
    }
}

void print_written(const crc_count& crcs, const std::string& out) {
    std::printf("CRC values rewritten: %u (%u changed)\n", static_cast<unsigned>(crcs.rewritten),
                static_cast<unsigned>(crcs.changed));
    std::printf("wrote %s\n", out.c_str());
}

void print_lines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
}

void print_map_written(const std::string& save_map) {
    if (!save_map.empty()) std::printf("wrote the map %s\n", save_map.c_str());
}

void print_check_only(const std::string& save_map) {
    if (save_map.empty())
        std::printf("check only: nothing written\n");
    else
        std::printf("check only: wrote the map %s alone\n", save_map.c_str());
}

void print_extracted(const std::vector<run_rom>& roms, std::size_t written, const std::string& top) {
    for (std::size_t r = 0; r < written; ++r)
        std::printf("wrote %s: %s, %u x %u, as %s holds it\n", roms[r].file.c_str(),
                    roms[r].built_from.c_str(), static_cast<unsigned>(roms[r].geometry.depth),
                    static_cast<unsigned>(roms[r].geometry.width), top.c_str());
}

void print_verified(const std::string& top, const run_rom& rom, std::size_t brams) {
    std::printf("%s holds %s in every copy: %s, %u x %u, %zu block RAM%s\n", top.c_str(), rom.file.c_str(),
                rom.built_from.c_str(), static_cast<unsigned>(rom.geometry.depth),
                static_cast<unsigned>(rom.geometry.width), brams, brams == 1 ? "" : "s");
}

void print_variant_written(const std::string& output, const std::string& words,
                           const std::vector<std::string>& short_lines) {
    std::printf("wrote %s: %s\n", output.c_str(), words.c_str());
    print_lines(short_lines);
}

void print_variants_written(std::size_t written, std::size_t variants, const std::string& list) {
    std::printf("wrote %zu of %zu variants of %s\n", written, variants, list.c_str());
}
