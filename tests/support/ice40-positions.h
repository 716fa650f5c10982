// The engine's calls on iCE40 block RAM positions (stream-map.h), for tests
// that decode a stream or lay a ROM into positions by hand: each position
// handed to the engine as the iCE40 family's block RAM (file-brams.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "family.h"
#include "file-brams.h"
#include "locate-bram.h"
#include "rom-layouts.h"
#include "slices.h"
#include "stream-map.h"
#include "swap.h"

extern const family ice40_family;

[[nodiscard]] inline const bram_model& ice40_model() { return *ice40_family.brams; }

// The candidate a block RAM of a location is.
[[nodiscard]] inline const bram_position& position_of(const std::vector<bram_position>& candidates,
                                                      const rom_bram& bram) {
    return candidates.at(bram.candidate);
}

// The model's number of an arrangement (rom-layouts.h).
[[nodiscard]] inline uint32_t arrangement_of(bram_arrangement arrangement) {
    return static_cast<uint32_t>(std::find(bram_arrangements.begin(), bram_arrangements.end(), arrangement) -
                                 bram_arrangements.begin());
}

[[nodiscard]] inline locate_result locate_rom(const std::vector<bram_position>& candidates,
                                              const slice_lookup& lookup) {
    return locate_rom(ice40_brams(candidates), ice40_model(), lookup);
}

[[nodiscard]] inline locate_result locate_rom(const std::vector<bram_position>& candidates,
                                              const std::vector<slice>& from, rom_geometry g) {
    return locate_rom(ice40_brams(candidates), ice40_model(), from, g);
}

[[nodiscard]] inline locate_result locate_rom_by_bram(const std::vector<bram_position>& candidates,
                                                      const std::vector<slice>& from, rom_geometry g) {
    return locate_rom_by_bram(ice40_brams(candidates), ice40_model(), from, g);
}

[[nodiscard]] inline locate_result locate_built_rom(const std::vector<bram_position>& candidates,
                                                    const std::vector<slice>& from, rom_geometry g) {
    return locate_built_rom(ice40_brams(candidates), ice40_model(), from, g);
}

[[nodiscard]] inline std::vector<bram_layout> bram_layouts(const bram_rows_16& rows,
                                                           const std::vector<slice>& from, rom_geometry g) {
    family_bram bram;
    bram.words.assign(rows.begin(), rows.end());
    return bram_layouts(bram, ice40_model(), from, g);
}

[[nodiscard]] inline std::vector<slice_copy> layout_copies(const bram_layout& layout, rom_geometry g) {
    return layout_copies(layout, ice40_model(), g);
}

// Where a patch takes the rows of a block RAM from: the candidate's, as the
// stream was decoded, or the stream's bytes, as an earlier patch left them.
enum class rows_from { decode, stream };

[[nodiscard]] inline patch_count patch_rom(const rom_location& location,
                                           const std::vector<bram_position>& candidates,
                                           const std::vector<slice>& rom, std::vector<uint8_t>& stream,
                                           rows_from held = rows_from::decode) {
    std::vector<bram_position> now = candidates;
    if (held == rows_from::stream)
        for (bram_position& p : now) p.value = rows_in(p, stream.data());
    const std::vector<family_bram> brams = ice40_brams(now);
    written_brams written{&brams};
    return patch_rom(location, written, ice40_model(), ice40_kept_of(now), rom, stream);
}
