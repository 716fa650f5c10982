// A ROM map's text with its check line made right, worked out here from the
// format as the README gives it (FNV-1a, 64 bits, of every byte above the
// line), not by romswap's own code: what a forger of an edited map writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// text, less a last line starting "check " if it has one, and a check line
// for what is left.
inline std::string sealed_map(std::string text) {
    const std::size_t last = text.rfind("\ncheck ");
    const std::size_t next = last == std::string::npos ? last : text.find('\n', last + 1);
    if (last != std::string::npos && (next == std::string::npos || next + 1 == text.size()))
        text.resize(last + 1);
    uint64_t hash = 0xCBF29CE484222325u;
    for (const char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3u;
    char line[32];
    std::snprintf(line, sizeof line, "check 0x%016llx\n", static_cast<unsigned long long>(hash));
    return text + line;
}
