// The families of FPGAs this build knows (family.h), in the order they are
// asked: the build makes the list from ROM_FAMILIES in the top
// CMakeLists.txt, each family a folder of its own.
#pragma once

#include <cstdint>
#include <span>

#include "family.h"

[[nodiscard]] std::span<const family* const> families();

// Every family's looks_like, in the same order.
[[nodiscard]] std::span<const file_look> family_looks();

// The first family that recognises file; the first of all when none does,
// so that its decode says what is wrong with the file.
[[nodiscard]] const family& family_of(std::span<const uint8_t> file);
