#include <algorithm>
#include <cctype>
#include <cstdio>

#include "hex-text.h"
#include "image-file.h"
#include "image-text.h"
#include "shown-text.h"

// Intel HEX: records ":LLAAAATT<data>CC", byte address a being byte a % B of
// word a / B. Types 00 data, 01 end, 02 and 04 address bases; 03 and 05 (a
// start address) say nothing about the image.
image_result parse_intel_hex(const std::vector<uint8_t>& content, rom_geometry g) {
    image_result result;
    std::vector<uint8_t> image(image_bytes(g));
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
        start = newline + 1;
        while (!record.empty() && std::isspace(static_cast<unsigned char>(record.front())))
            record.remove_prefix(1);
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
                return fail("bad record: '" + shown_text(record.substr(k, 2)) + "' is not a hex byte");
            bytes.push_back(static_cast<uint8_t>(high << 4 | low));
        }
        if (bytes.size() < 5) return fail("bad record: shorter than the 5 bytes of an empty one");
        if (bytes.size() != bytes[0] + 5u)
            return fail("bad record: it announces " + std::to_string(bytes[0]) + " data bytes and holds " +
                        std::to_string(bytes.size() - 5));
        uint32_t sum = 0;
        for (const uint8_t b : bytes) sum += b;
        if (sum % 256 != 0)
            return fail("bad checksum " + hex_text(bytes.back()) + ", expected " +
                        hex_text(static_cast<uint8_t>(bytes.back() - sum)) +
                        ": the record is damaged; write the file again");
        const uint32_t length = bytes[0];
        const uint32_t offset = uint32_t{bytes[1]} << 8 | bytes[2];
        const uint8_t type = bytes[3];
        const uint8_t* data = &bytes[4];
        if (type == 0x01) break;
        if (type == 0x03 || type == 0x05) continue;
        if (type == 0x02 || type == 0x04) {
            if (length != 2) return fail("bad record: type " + hex_text(type) + " needs 2 data bytes");
            const uint64_t value = uint64_t{data[0]} << 8 | data[1];
            base = type == 0x02 ? value << 4 : value << 16;
            continue;
        }
        if (type != 0x00) return fail("bad record: unknown record type " + hex_text(type));
        for (uint32_t k = 0; k < length; ++k) {
            const uint64_t at = base + offset + k;
            if (at >= image.size())
                return fail("byte address " + hex_text(at) + ": " + beyond(at / word_bytes(g), g) +
                            " (more words than the ROM has): check -g");
            if (written[at])
                return fail("byte address " + hex_text(at) + " written twice (the data overlaps itself)");
            if (at % word_bytes(g) == word_bytes(g) - 1 && (data[k] & bits_above(g)) != 0)
                return fail("byte address " + hex_text(at) + ": word " + std::to_string(at / word_bytes(g)) +
                            " has bits above the " + std::to_string(g.width) + "-bit width (top byte " +
                            hex_text(data[k]) + "): check -g");
            written[at] = true;
            image[at] = data[k];
        }
    }
    result.image = std::move(image);
    return result;
}
