// The iCE40 family's record (family.h).
#include "family.h"

#include <algorithm>

#include "device.h"
#include "ice40.h"

namespace {

// A configuration stream holds its synchronisation word after a short header
// (0xff 0x00, an optional comment, 0x00 0xff); a warm boot file at byte 0.
constexpr std::size_t sync_search_bytes = 256;

// The offset of the synchronisation word among the first bytes, or -1.
long sync_word_at(std::span<const uint8_t> content) {
    uint32_t preamble = 0;
    for (std::size_t at = 0; at < std::min(content.size(), sync_search_bytes); ++at) {
        preamble = ice40_sync_step(preamble, content[at]);
        if (at >= 3 && preamble == ice40_sync_word) return static_cast<long>(at - 3);
    }
    return -1;
}

std::string looks_like(std::span<const uint8_t> content) {
    const long at = sync_word_at(content);
    if (at < 0) return {};
    return "an iCE40 configuration stream (its synchronisation word at byte " + std::to_string(at) + ")";
}

}  // namespace

extern const family ice40_family;
const family ice40_family{"an iCE40 configuration stream", max_stream_bytes, looks_like, nullptr};
