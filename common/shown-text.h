// Text from outside (a file name, an argument, a token of an image file) as
// the programs' messages echo it: one line of printable text however it was
// made. Control bytes, the UTF-8 forms of the C1 controls and bytes that are
// not UTF-8 show as \xNN; text longer than the limit is cut and ends in "...".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Enough of a token (a number, a geometry, an image word) to find it again.
inline constexpr std::size_t shown_token_limit = 40;
// No longer name reaches a file (PATH_MAX).
inline constexpr std::size_t shown_name_limit = 4096;

[[nodiscard]] std::string shown_text(std::string_view text, std::size_t limit = shown_token_limit);

// A file name in a message.
[[nodiscard]] inline std::string shown_name(std::string_view name) {
    return shown_text(name, shown_name_limit);
}
