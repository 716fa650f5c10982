// Finding the .bit files in what ecpmulti writes: a flash image, FF where
// nothing is stored, and at each image's address a whole .bit (comment
// header and all) that reads as one of its own. Also where a single .bit's
// preamble lies, which both start from.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "ecp5/bitstream.h"

namespace ecp5 {

// The preamble of a .bit that begins the content (with its comment
// header's FF 00, or with the preamble itself), or -1.
[[nodiscard]] long preamble_at(std::span<const uint8_t> content);

// Where the first image begins when the content is FF padding and then a
// .bit, as a multiboot file is; else -1.
[[nodiscard]] long multiboot_start(std::span<const uint8_t> content);

// Every image of a multiboot file, in file order, each stream's offsets
// those of the file; or why not, at the file's byte.
[[nodiscard]] std::variant<std::vector<bitstream>, refusal> read_multiboot(std::span<const uint8_t> file);

}  // namespace ecp5
