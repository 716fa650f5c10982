/*
 * Checks the syntax first, then each number's range, then their product, and writes geometry only
 * once all have passed.
 */
#include "rom-geometry.h"

#include "parse-number.h"
#include "shown-text.h"

std::string parse_geometry(std::string_view text, rom_geometry& geometry, rom_bound bound) {
    const std::string shown = "geometry '" + shown_text(text) + "'";
    // The first x splits the text; a second one, as in 2048x32x2, stays in the width and makes it
    // no number.
    const auto x = text.find('x');
    uint64_t depth = 0;
    uint64_t width = 0;
    // A number past 2^64 - 1 reads as 2^64 - 1, refused by the bounds below.
    if (x == std::string_view::npos ||
        read_number(text.substr(0, x), 10, depth) == number_text::not_a_number ||
        read_number(text.substr(x + 1), 10, width) == number_text::not_a_number)
        return shown + " is not DEPTHxWIDTH, such as 2048x32";
    // Must come before the product: with width at most 256, the division below rules out overflow.
    if (width < 1 || width > max_rom_width)
        return shown + ": WIDTH must be 1 to " + std::to_string(max_rom_width) + " bits";
    if (depth < 1) return shown + ": DEPTH must be at least 1 word";
    const std::string largest = std::to_string(bound.bits);
    // A depth near 2^64 would wrap the product: it is more than enough bits anyway.
    const bool wraps = depth > UINT64_MAX / max_rom_width;
    if (wraps || depth * width > bound.bits)
        return shown + " is " + (wraps ? "more than " + largest : std::to_string(depth * width)) +
               " bits, more than the " + largest + " of " + bound.holder +
               "; DEPTH times WIDTH must be at most " + largest;
    // Depth is at most bound.bits here, so a bound below 2^32 keeps the cast exact.
    geometry = {static_cast<uint32_t>(depth), static_cast<uint32_t>(width)};
    return {};
}
