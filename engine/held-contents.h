// What the block RAMs hold, when it is not quite the ROM looked for, for a
// refusal that says what was found and what to give: the geometry of a fill
// the block RAMs hold (to name the -g that reads it), and the bits in which
// they differ from an image given with --from. A fill's words are the first
// words of any deeper fill of its seed, and its bits the low bits of any
// wider one's up to the next multiple of 32 (pattern.h), so one fill as deep
// as the device and that wide holds every geometry of the seed the design
// may have been built with.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "family.h"
#include "pattern.h"
#include "rom-slices.h"

// The geometry whose every slice some block RAM among candidates holds, as
// a fill of seed no wider than the next multiple of 32 of width: data bits
// from 0 up and addresses from 0 up, its last 256 addresses cut where the
// block RAMs read zero behind them. None when the block RAMs hold none of
// it, or slices outside that geometry as well (another ROM of the seed).
[[nodiscard]] std::optional<rom_geometry> held_fill_geometry(const std::vector<family_bram>& candidates,
                                                             const bram_model& model, uint32_t seed,
                                                             uint32_t width);

// Where the block RAMs hold an image but for a few bits: every slice of it
// that is not zero is, or differs in at most near_miss_bits bits from, a
// slice not zero of some block RAM (in some port geometry), and at least one
// differs.
inline constexpr uint32_t near_miss_bits = 8;
struct near_miss {
    uint32_t bits = 0;     // the bits that differ, of the nearest slices
    uint32_t address = 0;  // the first that differs: its word
    uint32_t bit = 0;      // and data bit
};
[[nodiscard]] std::optional<near_miss> image_near_miss(const std::vector<family_bram>& candidates,
                                                       const bram_model& model,
                                                       const std::vector<slice>& from, rom_geometry g);
