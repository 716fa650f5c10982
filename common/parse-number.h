// Reading a number given as text (an argument, a word of a ROM map): the
// whole text, no sign, no spaces.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

enum class number_text : uint8_t { number, not_a_number, too_large };

// Whole text as an unsigned number in the given base. A number past
// 2^64 - 1 is too_large and reads as 2^64 - 1, so that a bound refuses it
// as it refuses any other number above it.
[[nodiscard]] inline number_text read_number(std::string_view text, int base, uint64_t& value) {
    if (text.empty()) return number_text::not_a_number;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (end != text.data() + text.size()) return number_text::not_a_number;
    if (ec == std::errc::result_out_of_range) {
        value = UINT64_MAX;
        return number_text::too_large;
    }
    return ec == std::errc() ? number_text::number : number_text::not_a_number;
}

// Decimal, or hexadecimal behind "0x" or "0X": a seed, a byte address.
[[nodiscard]] inline number_text read_decimal_or_hex(std::string_view text, uint64_t& value) {
    const bool hex = text.starts_with("0x") || text.starts_with("0X");
    return read_number(hex ? text.substr(2) : text, hex ? 16 : 10, value);
}
