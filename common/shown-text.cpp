#include "shown-text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at text[i] that stands for a printable
// character, or 0 when the byte there is to be escaped.
std::size_t printable_sequence(std::string_view text, std::size_t i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead >= 0x20 && lead < 0x7F) return 1;
    std::size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<uint8_t>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3Fu);
    }
    // Overlong forms, surrogates, code points past U+10FFFF, and the C1
    // controls (which a terminal may act on) are escaped byte by byte.
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    if (code >= 0x80 && code <= 0x9F) return 0;
    return length;
}

}  // namespace

std::string shown_text(std::string_view text, std::size_t limit) {
    std::string shown;
    std::size_t i = 0;
    while (i < text.size() && i < limit) {
        const std::size_t length = printable_sequence(text, i);
        if (length > 0) {
            shown.append(text.substr(i, length));
            i += length;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x",
                      static_cast<unsigned>(static_cast<uint8_t>(text[i])));
        shown += escaped;
        ++i;
    }
    if (i < text.size()) shown += "...";
    return shown;
}
