// The families of FPGAs this build knows (family.h), in the order they are
// asked: the build makes the list from ROM_FAMILIES in the top
// CMakeLists.txt, each family a folder of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "family.h"

[[nodiscard]] std::span<const family* const> families();

// Every family's looks_like, in the same order.
[[nodiscard]] std::span<const file_look> family_looks();

// The bound on a configuration file of any family, and what a file larger
// is too large for: the one family's kind of stream, or any configuration
// stream when there are several.
[[nodiscard]] std::size_t max_configuration_bytes();

// The bound on a ROM given with -g, before any file says which family it is
// for: the first family's, for which fillgen makes its fills.
[[nodiscard]] rom_bound given_rom_bound();
[[nodiscard]] std::string configuration_kind();
