// $readmemh and $readmemb text, read the way yosys reads it (0.23 and 0.55,
// studied on real files): words separated by space, tab, carriage return and
// line feed; '_' inside a word ignored; "@ADDRESS" in hex moving to a word
// address; "/* */" comments anywhere and "//" comments where a word would
// start; reading stops once the ROM's last word is written, or at the end of
// a line whose address is past it. Where yosys reads a file differently
// from what it plainly says (a "//" inside a word, "/*/", a "/*" inside a
// "//" comment, a vertical tab or form feed, a word without digits, words
// after the point where yosys stops), or where yosys fails or warns, the
// file is refused with its line and the reason.
#include <algorithm>

#include "image-formats.h"
#include "image-text.h"

namespace {

// Only these separate words for yosys; other control bytes are part of one.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int digit_value(char c, int radix) {
    const int value = hex_digit(c);
    return value < radix ? value : -1;
}

}  // namespace

image_result parse_readmem(const std::vector<uint8_t>& content, rom_geometry g, int radix) {
    image_result result;
    std::vector<uint8_t> image(image_bytes(g));
    std::vector<bool> given(g.depth);
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    const char* const kind = radix == 16 ? "hex" : "binary";
    const uint32_t bits_per_digit = radix == 16 ? 4 : 1;
    uint32_t line = 1;
    uint64_t address = 0;
    std::string stopped;  // empty while yosys reads on, else where and why it stopped
    auto fail = [&](const std::string& reason) {
        result.error = at_line(line) + reason;
        return result;
    };
    auto end_line = [&] {
        if (stopped.empty() && address >= g.depth)
            stopped = "at the end of line " + std::to_string(line) + ", where the address (word " +
                      std::to_string(address) + ") is past the ROM's last word";
        ++line;
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') end_line();
        if (is_blank(c)) {
            ++i;
            continue;
        }
        if (text.substr(i, 2) == "//") {
            const std::size_t end = std::min(text.find('\n', i), text.size());
            // yosys blanks block comments before it looks for "//", so a "/*"
            // here (also the one in "//*") opens a comment that runs on.
            if (stopped.empty() && text.substr(i + 1, end - i - 1).find("/*") != std::string_view::npos)
                return fail("'/*' inside a '//' comment: yosys opens a block comment there, which runs on "
                            "past the end of the line");
            i = end;
            continue;
        }
        if (text.substr(i, 2) == "/*") {
            if (stopped.empty() && text.substr(i + 2, 1) == "/")
                return fail("'/*/': yosys ends the comment right there, taking its '*/' as the close");
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) {
                if (!stopped.empty()) break;
                return fail("comment '/*' is never closed");
            }
            for (std::size_t k = i; k < end; ++k)
                if (text[k] == '\n') end_line();
            i = end + 2;
            continue;
        }
        // A word runs to white space or to the start of a block comment.
        std::size_t end = i + 1;
        while (end < text.size() && !is_blank(text[end]) && text.substr(end, 2) != "/*") ++end;
        const std::string_view token = text.substr(i, end - i);
        const std::string shown = quoted(token);
        i = end;
        if (!stopped.empty()) return fail("yosys stops reading before " + shown + ": it stops " + stopped);
        if (token.find("//") != std::string_view::npos)
            return fail(shown + ": yosys reads '//' as a comment only where a word starts; here it is part of "
                                "the word");
        for (const char d : token)
            if (d == '\v' || d == '\f')
                return fail(shown + ": yosys takes " + (d == '\v' ? "a vertical tab" : "a form feed") +
                            " as part of the word, not as white space");

        if (token[0] == '@') {
            const std::string_view digits = token.substr(1);
            if (digits.empty()) return fail("'@' without an address");
            if (digits.find('_') != std::string_view::npos)
                return fail(shown + ": yosys cannot read an address with '_' in it");
            uint64_t value = 0;
            for (const char d : digits) {
                if (hex_digit(d) < 0) return fail(shown + " is not a hex address");
                if (value >> 60 != 0)
                    return fail("address " + shown + " is beyond the ROM's " + std::to_string(g.depth) +
                                " words: check -g");
                value = value << 4 | static_cast<uint64_t>(hex_digit(d));
            }
            address = value;
            continue;
        }

        if (token.find_first_of("xXzZ?") != std::string_view::npos)
            return fail(shown + " has x or z digits: every bit of a ROM word must be known");
        bool has_digits = false;
        for (const char d : token) {
            if (d == '_') continue;
            if (digit_value(d, radix) < 0)
                return fail(shown + " is not a " + kind + " word" +
                            (radix == 2 && hex_digit(d) >= 0 ? " (yosys refuses the digit '" + std::string(1, d) +
                                                                   "' in $readmemb)"
                                                             : ""));
            has_digits = true;
        }
        if (!has_digits) return fail(shown + " has no digits (yosys reads it as 0)");
        if (address >= g.depth)
            return fail(beyond(address, g) +
                        " (more words than the ROM has; yosys would drop the word): check -g");

        uint8_t* word = &image[address * word_bytes(g)];
        std::fill(word, word + word_bytes(g), uint8_t{0});
        uint32_t bit = 0;
        for (std::size_t k = token.size(); k-- > 0; bit += bits_per_digit) {
            if (token[k] == '_') {
                bit -= bits_per_digit;
                continue;
            }
            const auto value = static_cast<uint32_t>(digit_value(token[k], radix));
            for (uint32_t b = 0; b < bits_per_digit; ++b) {
                if ((value >> b & 1) == 0) continue;
                if (bit + b >= g.width)
                    return fail("word " + shown + " has bits above the " + std::to_string(g.width) +
                                "-bit width (yosys would cut it to the width): check -g");
                word[(bit + b) / 8] = static_cast<uint8_t>(word[(bit + b) / 8] | 1u << ((bit + b) % 8));
            }
        }
        given[address] = true;
        if (++address == g.depth)
            stopped = "once it has written the ROM's last word (word " + std::to_string(g.depth - 1) + ", line " +
                      std::to_string(line) + ")";
    }
    result.words_given = static_cast<uint32_t>(std::count(given.begin(), given.end(), true));
    result.image = std::move(image);
    return result;
}

std::vector<uint8_t> write_readmem(const std::vector<uint8_t>& image, rom_geometry g, int radix) {
    static constexpr char digits[] = "0123456789abcdef";
    const uint32_t bits_per_digit = radix == 16 ? 4 : 1;
    const uint32_t per_word = (g.width + bits_per_digit - 1) / bits_per_digit;
    std::vector<uint8_t> text;
    text.reserve(std::size_t{g.depth} * (per_word + 1));
    for (uint32_t a = 0; a < g.depth; ++a) {
        for (uint32_t d = per_word; d-- > 0;) {
            uint32_t value = 0;
            for (uint32_t b = 0; b < bits_per_digit; ++b) {
                const uint32_t bit = d * bits_per_digit + b;
                if (bit < g.width && image_bit(image, g, a, bit)) value |= 1u << b;
            }
            text.push_back(static_cast<uint8_t>(digits[value]));
        }
        text.push_back('\n');
    }
    return text;
}

bool looks_like_readmemb(const std::vector<uint8_t>& content, rom_geometry g) {
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    const std::size_t hex_digits = (g.width + 3) / 4;
    bool longer = false;
    for (std::size_t i = 0; i < text.size();) {
        if (is_blank(text[i])) {
            ++i;
            continue;
        }
        if (text.substr(i, 2) == "//") {
            i = std::min(text.find('\n', i), text.size());
            continue;
        }
        if (text.substr(i, 2) == "/*") {
            const std::size_t close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? text.size() : close + 2;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !is_blank(text[end])) ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token[0] == '@') continue;
        if (token.find_first_not_of("01_") != std::string_view::npos) return false;
        longer = longer || static_cast<std::size_t>(std::count_if(token.begin(), token.end(), [](char c) {
                               return c != '_';
                           })) > hex_digits;
    }
    return longer;
}
