/*
 * Reads a ROM image file and turns it into a byte buffer sized for the whole ROM, each word stored
 * least significant byte first and words not supplied left zero. read_image loads the file with
 * read_input, image_format_of picks a format from the name and, for some extensions, the first
 * visible character, and parse_image hands the bytes to the matching parser. The parsers share no
 * state. Each refuses data beyond the depth or bits above the width, and on refusal returns a
 * message with an empty image. An empty reason from read_input means success, so it must be tested
 * before the content is parsed.
 */
#include "image-file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text.h"

namespace {

// Returns -1 for any other character, so callers must test the sign before shifting the value into
// a byte or an address.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bits of the top byte that lie above the width, or 0 when it is whole.
uint8_t bits_above(rom_geometry g) {
    // The cast drops what the shift pushes past eight bits: for a width of 12, 0xFF << 4 is 0xFF0
    // and the mask is 0xF0. A width that is a multiple of 8 must be caught first, since a shift by
    // 0 would mark the whole byte as excess.
    return g.width % 8 == 0 ? 0 : static_cast<uint8_t>(0xFF << (g.width % 8));
}

std::string at_line(uint32_t line) { return "line " + std::to_string(line) + ": "; }

std::string beyond(uint64_t word, rom_geometry g) {
    return "word " + std::to_string(word) + " is beyond the ROM's " + std::to_string(g.depth) + " words";
}

image_result parse_raw(const std::vector<uint8_t>& content, rom_geometry g) {
    image_result result;
    const uint32_t bytes = word_bytes(g);
    if (content.size() > image_bytes(g)) {
        result.error = "byte " + std::to_string(image_bytes(g)) + ": more words than the ROM's " +
                       std::to_string(g.depth) + " (" + std::to_string(image_bytes(g)) + " bytes of " +
                       std::to_string(bytes) + " per word; the file has " + std::to_string(content.size()) +
                       ")";
        return result;
    }
    // Steps over the last byte of each word, the only one that can hold bits above the width. With
    // 2 bytes per word it visits 1, 3, 5 and so on. A final word cut short before its top byte is
    // not visited; the padding below supplies that byte as zero.
    for (std::size_t at = bytes - 1; at < content.size(); at += bytes) {
        if ((content[at] & bits_above(g)) != 0) {
            result.error = "byte " + std::to_string(at) + ": word " + std::to_string(at / bytes) +
                           " has bits above the " + std::to_string(g.width) + "-bit width (top byte " +
                           hex_text(content[at]) + ")";
            return result;
        }
    }
    result.image = content;
    // The size was checked above, so this only grows the image, filling the missing words with
    // zeros.
    result.image.resize(image_bytes(g));
    return result;
}

// $readmemh text: hex words separated by white space, '_' inside a word
// ignored, "//" and "/* */" comments, "@ADDRESS" moving to a word address.
image_result parse_readmemh(const std::vector<uint8_t>& content, rom_geometry g) {
    image_result result;
    std::vector<uint8_t> image(image_bytes(g));
    // Kept apart from the image because zero is a valid word: the image alone could not tell a
    // word written as zero from one never written.
    std::vector<bool> written(g.depth);
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    uint32_t line = 1;
    uint64_t address = 0;
    // Captures line by reference, so the message names the line reached when it is called. The
    // image is moved into the result only at the end, so a failed result carries none of the words
    // read so far.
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
            // Stops on the newline instead of past it, so that the main loop counts the line.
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
            // The newlines inside the comment are skipped along with it, so they are counted here
            // to keep later messages on the right line.
            line += static_cast<uint32_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                                     text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
            i = end + 2;
            continue;
        }
        // A token runs to white space or to the start of a comment.
        std::size_t end = i + 1;
        // The search starts one character in, so a token has at least one character and the loop
        // always advances. A lone '/' thus becomes a token and is refused as not hex, while
        // "12//x" gives the token 12 and then a comment.
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != '/')
            ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        const bool jump = token[0] == '@';
        const std::string_view digits = jump ? token.substr(1) : token;
        const std::string shown(token);
        // "@", "_" and "@_" end here; without this test a lone "_" would be stored as a zero word.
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
                // A further shift by 4 would push these top bits out and wrap a huge address round
                // to a small one that looks valid.
                if (value >> 60 != 0)
                    return fail("address '" + shown + "' is beyond the ROM's " + std::to_string(g.depth) +
                                " words");
                value = value << 4 | static_cast<uint64_t>(hex_digit(d));
            }
            // The address is compared with the depth only when a word is stored there, so a jump
            // past the end with no data after it is accepted.
            address = value;
            continue;
        }
        // Must come before the lookup in written and the pointer into the image, which both rely
        // on an address below the depth.
        if (address >= g.depth) return fail(beyond(address, g) + " (more words than the ROM has)");
        if (written[address])
            return fail("word " + std::to_string(address) + " written twice (the data overlaps itself)");
        written[address] = true;
        uint8_t* word = &image[address * word_bytes(g)];
        uint32_t nibble = 0;
        // Goes from the last digit to the first, so nibble 0 is the least significant: "1A5" puts
        // 5 and A into byte 0 as 0xA5, then 1 into byte 1.
        for (std::size_t k = digits.size(); k-- > 0;) {
            if (digits[k] == '_') continue;
            const auto value = static_cast<uint32_t>(hex_digit(digits[k]));
            // The number of bits of the word left for this digit. At width 10 the third digit has
            // room for 2 bits, so 3 passes and 4 is refused; from the fourth digit on room is 0
            // and only zeros pass.
            const uint32_t room = g.width > 4 * nibble ? g.width - 4 * nibble : 0;
            if (room < 4 && value >> room != 0)
                return fail("word '" + shown + "' has bits above the " + std::to_string(g.width) +
                            "-bit width");
            // Leading zeros may run past the word's last byte. Skipping zero digits keeps them
            // from touching the next word or the memory behind the image.
            if (value != 0)
                word[nibble / 2] = static_cast<uint8_t>(word[nibble / 2] | value << (4 * (nibble % 2)));
            ++nibble;
        }
        ++address;
    }
    result.image = std::move(image);
    return result;
}

// Intel HEX: records ":LLAAAATT<data>CC", byte address a being byte a % B of
// word a / B. Types 00 data, 01 end, 02 and 04 address bases; 03 and 05 (a
// start address) say nothing about the image.
image_result parse_intel_hex(const std::vector<uint8_t>& content, rom_geometry g) {
    image_result result;
    std::vector<uint8_t> image(image_bytes(g));
    // One flag per byte, not per word, because a record may start or end in the middle of a word.
    std::vector<bool> written(image.size());
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    uint32_t line = 0;
    uint64_t base = 0;
    auto fail = [&](const std::string& reason) {
        result.error = at_line(line) + reason;
        return result;
    };
    for (std::size_t start = 0; start < text.size();) {
        ++line;
        const std::size_t newline = std::min(text.find('\n', start), text.size());
        std::string_view record = text.substr(start, newline - start);
        // Without a final newline this lands one past the end of the text, which also ends the
        // loop.
        start = newline + 1;
        while (!record.empty() && std::isspace(static_cast<unsigned char>(record.front())))
            record.remove_prefix(1);
        // Also removes the carriage return of files with CRLF line ends, which would otherwise
        // make the digit count odd.
        while (!record.empty() && std::isspace(static_cast<unsigned char>(record.back())))
            record.remove_suffix(1);
        if (record.empty()) continue;
        if (record[0] != ':') return fail("not an Intel HEX record: it does not start with ':'");
        record.remove_prefix(1);
        if (record.size() % 2 != 0) return fail("bad record: an odd number of hex digits");
        std::vector<uint8_t> bytes;
        for (std::size_t k = 0; k < record.size(); k += 2) {
            const int high = hex_digit(record[k]);
            const int low = hex_digit(record[k + 1]);
            if (high < 0 || low < 0)
                return fail("bad record: '" + std::string(record.substr(k, 2)) + "' is not a hex byte");
            bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        }
        // The length, two address bytes, the type and the checksum. Passing this makes the fixed
        // indexes below valid, even for a record without data.
        if (bytes.size() < 5) return fail("bad record: shorter than the 5 bytes of an empty one");
        if (bytes.size() != bytes[0] + 5u)
            return fail("bad record: it announces " + std::to_string(bytes[0]) + " data bytes and holds " +
                        std::to_string(bytes.size() - 5));
        uint32_t sum = 0;
        for (const uint8_t b : bytes) sum += b;
        // The checksum makes all bytes of the record add up to a multiple of 256. For 01 00 00 00
        // 41 with checksum BF the sum is 0x101, and the message gives 0xBF - 0x101, cut to a byte,
        // as 0xBE, the value that fits.
        if (sum % 256 != 0)
            return fail("bad checksum " + hex_text(bytes.back()) + ", the record sums to " +
                        hex_text(static_cast<uint8_t>(bytes.back() - sum)));
        const uint32_t length = bytes[0];
        const uint32_t offset = uint32_t{bytes[1]} << 8 | bytes[2];
        const uint8_t type = bytes[3];
        const uint8_t* data = &bytes[4];
        // Whatever follows the end record is not read.
        if (type == 0x01) break;
        if (type == 0x03 || type == 0x05) continue;
        if (type == 0x02 || type == 0x04) {
            if (length != 2) return fail("bad record: type " + hex_text(type) + " needs 2 data bytes");
            const uint64_t value = uint64_t{data[0]} << 8 | data[1];
            // Each base record replaces the previous base, whichever of the two types set it. A
            // value of 0x1000 in type 02 and 0x0001 in type 04 both give 0x10000.
            base = type == 0x02 ? value << 4 : value << 16;
            continue;
        }
        if (type != 0x00) return fail("bad record: unknown record type " + hex_text(type));
        for (uint32_t k = 0; k < length; ++k) {
            // Summed in 64 bits because the highest base and offset together reach 0xFFFFFFFF, and
            // adding k would wrap a 32-bit address to the start of the image.
            const uint64_t at = base + offset + k;
            if (at >= image.size())
                return fail("byte address " + hex_text(at) + ": " + beyond(at / word_bytes(g), g) +
                            " (more words than the ROM has)");
            if (written[at])
                return fail("byte address " + hex_text(at) + " written twice (the data overlaps itself)");
            // Only the last byte of a word can exceed the width, and here it may fall anywhere in
            // a record, so its place is worked out from the address.
            if (at % word_bytes(g) == word_bytes(g) - 1 && (data[k] & bits_above(g)) != 0)
                return fail("byte address " + hex_text(at) + ": word " + std::to_string(at / word_bytes(g)) +
                            " has bits above the " + std::to_string(g.width) + "-bit width (top byte " +
                            hex_text(data[k]) + ")");
            written[at] = true;
            image[at] = data[k];
        }
    }
    result.image = std::move(image);
    return result;
}

}  // namespace

// Returns the reason for a failure, or an empty string on success. On a failed read, bytes may
// already hold part of the file.
std::string read_input(const std::string& name, const char* too_large, std::vector<uint8_t>& bytes) {
    errno = 0;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return std::strerror(errno);
    // A regular file's size is known before reading: a file too large is
    // refused unread, and one that fits is read into one buffer of its size.
    // A pipe or a file that lies about its size still reads right.
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::size_t>(st.st_size);
        if (size > max_input_bytes) {
            std::fclose(f);
            return too_large;
        }
        bytes.reserve(size);
    }
    std::vector<uint8_t> chunk(1 << 16);
    std::size_t n = 0;
    // The limit is tested before each read, so an endless pipe stops at most one chunk past it;
    // the test after the loop then refuses it.
    while (bytes.size() <= max_input_bytes && (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may itself change errno.
    const int err = errno;
    std::fclose(f);
    if (failed) return std::strerror(err);
    if (bytes.size() > max_input_bytes) return too_large;
    return {};
}

image_format image_format_of(std::string_view name, const std::vector<uint8_t>& content) {
    const std::size_t slash = name.find_last_of('/');
    // The directory part goes first, so that a dot in it, as in "v1.hex/rom", is not taken for the
    // start of an extension.
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    std::string extension(dot == std::string_view::npos ? "" : base.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "ihx" || extension == "ihex") return image_format::intel_hex;
    if (extension != "hex" && extension != "mem" && extension != "txt") return image_format::raw;
    // The extensions left here are used for both text formats. Intel HEX records start with ':',
    // which no $readmemh word, address or comment does, so the first visible character decides; an
    // empty file counts as $readmemh.
    const auto first =
        std::find_if(content.begin(), content.end(), [](uint8_t c) { return !std::isspace(c); });
    return first != content.end() && *first == ':' ? image_format::intel_hex : image_format::readmemh;
}

image_result parse_image(image_format format, const std::vector<uint8_t>& content, rom_geometry g) {
    switch (format) {
        case image_format::raw: return parse_raw(content, g);
        case image_format::readmemh: return parse_readmemh(content, g);
        case image_format::intel_hex: return parse_intel_hex(content, g);
    }
    return {};
}

image_result read_image(const std::string& name, rom_geometry g) {
    std::vector<uint8_t> content;
    const std::string reason = read_input(name, "larger than 16 MiB, too large for a ROM image", content);
    if (!reason.empty()) return {{}, reason};
    return parse_image(image_format_of(name, content), content, g);
}
