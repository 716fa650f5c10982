// Reading a number given on the command line: the whole text, no sign, no
// spaces, in one base.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

// Whole text as an unsigned number in the given base, or false. A number
// past 2^64 - 1 reads as 2^64 - 1, so that it is refused as too large.
[[nodiscard]] inline bool parse_number(std::string_view text, int base, uint64_t& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (end != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range) value = UINT64_MAX;
    return ec == std::errc() || ec == std::errc::result_out_of_range;
}
