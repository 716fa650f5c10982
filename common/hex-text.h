// Numbers as the programs' messages and reports print them: "0x" and the value in
// lowercase hexadecimal, padded to at least `digits` digits, as printf's
// "0x%0*llx" prints them (without printf, which a quiet run need not load).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

[[nodiscard]] inline std::string hex_text(uint64_t value, int digits = 1) {
    std::string text;
    do {
        text += "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    if (digits > 0 && text.size() < static_cast<std::size_t>(digits))
        text.append(static_cast<std::size_t>(digits) - text.size(), '0');
    text += "x0";
    std::reverse(text.begin(), text.end());
    return text;
}
