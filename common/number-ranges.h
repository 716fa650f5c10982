// Lists of numbers as messages write them: runs of consecutive numbers
// joined into ranges, "0-255, 512-767".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "0-255, 512-767" for sorted (ascending, no repeats) numbers each standing
// for `step` numbers from number * step, the last clipped to limit; with a
// step of 1 and no limit, the numbers themselves: "0, 3-4, 7".
[[nodiscard]] std::string number_ranges(const std::vector<uint32_t>& sorted, uint32_t step = 1,
                                        uint32_t limit = UINT32_MAX);
