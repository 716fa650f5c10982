// Why a stream was not read, and the byte where that showed: a value turned
// into text once, by whoever prints it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace ecp5 {

struct refusal {
    std::string what;  // "CRC mismatch"
    uint32_t offset = 0;
    std::string after;  // ": stored 0x1234, computed 0x5678"
};

[[nodiscard]] inline refusal refuse(std::string what, uint32_t offset, std::string after = {}) {
    return {std::move(what), offset, std::move(after)};
}

// "CRC mismatch at byte 330: stored 0x1234, computed 0x5678"
[[nodiscard]] inline std::string refusal_text(const refusal& r) {
    return r.what + " at byte " + std::to_string(r.offset) + r.after;
}

}  // namespace ecp5
