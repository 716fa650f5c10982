// Numbers as romswap's messages and report print them: "0x" and the value in
// lowercase hexadecimal, padded to at least `digits` digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

[[nodiscard]] inline std::string hex_text(uint64_t value, int digits = 1) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llx", digits, static_cast<unsigned long long>(value));
    return text;
}
