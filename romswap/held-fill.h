// Which geometry of a fill the block RAMs hold, for a refusal that names the
// -g that reads it. A fill's words are the first words of any deeper fill of
// its seed, and its bits the low bits of any wider one's up to the next
// multiple of 32 (pattern.h), so one fill as deep as the device and that wide
// holds every geometry of the seed the design may have been built with.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pattern.h"
#include "stream-map.h"

// The geometry whose every slice some block RAM among candidates holds, as
// a fill of seed no wider than the next multiple of 32 of width: data bits
// from 0 up and addresses from 0 up, its last 256 addresses cut where the
// block RAMs read zero behind them. None when the block RAMs hold none of
// it, or slices outside that geometry as well (another ROM of the seed).
[[nodiscard]] std::optional<rom_geometry> held_fill_geometry(const std::vector<bram_position>& candidates,
                                                             uint32_t seed, uint32_t width);
