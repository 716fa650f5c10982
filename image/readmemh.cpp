/*
 * Parses hex text into a ROM image in one pass, and the first problem ends it with the line it was
 * found on. A running word address starts at 0, is set by each "@" token and moves up by one after
 * each data word. Words the text doesn't give stay zero.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "hex-text.h"
#include "image-file.h"
#include "image-text.h"
#include "shown-text.h"

// $readmemh text: hex words separated by white space, '_' inside a word
// ignored, "//" and "/* */" comments, "@ADDRESS" moving to a word address.
image_result parse_readmemh(const std::vector<uint8_t>& content, rom_geometry g) {
    image_result result;
    std::vector<uint8_t> image(image_bytes(g));
    // One flag a word, because a word written as zero looks the same in the image as one never
    // written.
    std::vector<bool> written(g.depth);
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    uint32_t line = 1;
    uint64_t address = 0;
    auto fail = [&](const std::string& reason) {
        result.error = at_line(line) + reason;
        return result;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (text.substr(i, 2) == "//") {
            // Stops on the line feed, not after it, so that the top of the loop still counts the
            // line.
            i = std::min(text.find('\n', i), text.size());
            continue;
        }
        if (text.substr(i, 2) == "/*") {
            const uint32_t opened = line;
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) {
                line = opened;
                return fail("comment '/*' is never closed");
            }
            // The jump past the comment skips the loop's own line count, so its line feeds are
            // added here.
            line += static_cast<uint32_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                                     text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
            i = end + 2;
            continue;
        }
        // A token runs to white space or to the start of a comment.
        std::size_t end = i + 1;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '/')
            ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        const bool jump = token[0] == '@';
        const std::string_view digits = jump ? token.substr(1) : token;
        const std::string shown = shown_text(token);
        if (digits.empty() || digits.find_first_not_of('_') == std::string_view::npos)
            return fail("'" + shown + "' has no hex digits");
        if (digits.find_first_of("xXzZ?") != std::string_view::npos)
            return fail("'" + shown + "' has x or z digits: every bit of a ROM word must be known");
        for (const char d : digits)
            if (d != '_' && hex_digit(d) < 0)
                return fail("'" + shown + "' is not a hex " + (jump ? "address" : "word"));

        if (jump) {
            uint64_t value = 0;
            for (const char d : digits) {
                if (d == '_') continue;
                // Another shift would push set bits out of the top and wrap to a wrong address.
                // Leading zeros don't count towards this.
                if (value >> 60 != 0)
                    return fail("address '" + shown + "' is beyond the ROM's " + std::to_string(g.depth) +
                                " words: check -g");
                value = value << 4 | static_cast<uint64_t>(hex_digit(d));
            }
            // Not held against the depth here: an address past the end is refused only when a word
            // follows it.
            address = value;
            continue;
        }
        if (address >= g.depth) return fail(beyond(address, g) + " (more words than the ROM has): check -g");
        // In "@0 1 2 @1 3" the 3 lands on word 1, which already holds 2.
        if (written[address])
            return fail("word " + std::to_string(address) + " written twice (the data overlaps itself)");
        written[address] = true;
        uint8_t* word = &image[address * word_bytes(g)];
        uint32_t nibble = 0;
        // Goes from the last digit back, so nibble 0 is the least significant: "1_2f" stores 2f in
        // byte 0 and 01 in byte 1.
        for (std::size_t k = digits.size(); k-- > 0;) {
            if (digits[k] == '_') continue;
            const auto value = static_cast<uint32_t>(hex_digit(digits[k]));
            // Bits of the width left for this digit. At width 10 the third digit has room for 2,
            // so "3ff" fits and "400" doesn't; beyond the width only zeros pass.
            const uint32_t room = g.width > 4 * nibble ? g.width - 4 * nibble : 0;
            if (room < 4 && value >> room != 0)
                return fail("word '" + shown + "' has bits above the " + std::to_string(g.width) +
                            "-bit width: check -g");
            // Extra leading zeros can take nibble / 2 past the word's last byte, so a zero digit
            // must not touch memory.
            if (value != 0)
                word[nibble / 2] = static_cast<uint8_t>(word[nibble / 2] | value << (4 * (nibble % 2)));
            ++nibble;
        }
        ++address;
    }
    result.image = std::move(image);
    return result;
}
