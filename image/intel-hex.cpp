// Intel HEX: records ":LLAAAATT<data>CC", one a line. Types 00 data, 01 end
// of file (required, and the last record: a file without it was cut short,
// records after it are a second file), 02 and 04 address bases; 03 and 05 (a
// start address) say nothing about the image. A file with both 02 and 04
// bases is refused: tools read it differently (objcopy adds the two bases,
// others keep the last one given), and so is a record that runs past the
// end of a segment.
#include <algorithm>
#include <cstdio>

#include "addressed.h"
#include "hex-text.h"
#include "image-formats.h"
#include "image-text.h"

image_result parse_intel_hex(const std::vector<uint8_t>& content, rom_geometry g, const image_settings& settings) {
    image_result result;
    addressed_data runs;
    record_lines lines{{reinterpret_cast<const char*>(content.data()), content.size()},
                       "end-of-file record"};
    const uint32_t& line = lines.line;
    uint64_t base = 0;
    uint32_t base_lines[2]{};  // the first 02 and the first 04 record
    auto fail = [&](const std::string& reason) {
        result.error = at_line(line) + reason;
        return result;
    };
    for (std::string_view record; lines.next(record);) {
        if (record[0] != ':') return fail("not an Intel HEX record: it does not start with ':'");
        std::vector<uint8_t> bytes;
        if (const std::string bad = hex_bytes(record.substr(1), bytes); !bad.empty()) return fail(bad);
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
        if (type == 0x01) {
            if (length != 0) return fail("bad record: the end-of-file record holds data");
            lines.end_line = line;
            continue;
        }
        if (type == 0x03 || type == 0x05) continue;
        if (type == 0x02 || type == 0x04) {
            if (length != 2) return fail("bad record: type " + hex_text(type) + " needs 2 data bytes");
            const bool linear = type == 0x04;
            if (base_lines[!linear] != 0)
                return fail(std::string(linear ? "an extended linear" : "an extended segment") +
                            " address record (type " + hex_text(type) + "), and line " +
                            std::to_string(base_lines[!linear]) + " gave an extended " +
                            (linear ? "segment" : "linear") + " address record (type " +
                            hex_text(static_cast<uint8_t>(linear ? 0x02 : 0x04)) +
                            "): tools read a file that mixes the two differently; write it with one kind");
            if (base_lines[linear] == 0) base_lines[linear] = line;
            const uint64_t value = uint64_t{data[0]} << 8 | data[1];
            base = linear ? value << 16 : value << 4;
            continue;
        }
        if (type != 0x00) return fail("bad record: unknown record type " + hex_text(type));
        // Under a segment base the Intel HEX definition (and srec_cat) wrap
        // a record's offset within the 64 KiB segment, objcopy does not.
        if (base_lines[0] != 0 && offset + length > 0x10000)
            return fail("a data record that runs past the end of its 64 KiB segment (a type 0x2 base): tools read "
                        "its last bytes at different addresses; write it in two records");
        runs.add(base + offset, data, length, line);
    }
    if (!lines.error.empty()) return fail(lines.error);
    if (lines.end_line == 0) {
        result.error = "no end-of-file record (:00000001FF): the file was cut short";
        return result;
    }
    return place_addressed(runs, "line", g, settings);
}

std::vector<uint8_t> write_intel_hex(const std::vector<uint8_t>& image, rom_geometry g,
                                     const image_settings& settings) {
    std::string text;
    char field[16];
    auto add = [&](uint32_t offset, uint8_t type, const uint8_t* data, uint32_t length) {
        uint32_t sum = length + (offset >> 8 & 0xFF) + (offset & 0xFF) + type;
        std::snprintf(field, sizeof field, ":%02X%04X%02X", length, offset & 0xFFFF, type);
        text += field;
        for (uint32_t i = 0; i < length; ++i) {
            std::snprintf(field, sizeof field, "%02X", data[i]);
            text += field;
            sum += data[i];
        }
        std::snprintf(field, sizeof field, "%02X\n", (0x100 - sum % 0x100) % 0x100);
        text += field;
    };
    const std::vector<uint8_t> ordered = addressed_order(image, g, settings.big_endian);
    uint64_t upper = 0;
    for (std::size_t at = 0; at < ordered.size();) {
        const uint64_t address = settings.base + at;
        // A record stays inside one 64 KiB page of the linear address base.
        const std::size_t length = std::min<std::size_t>({16, ordered.size() - at, 0x10000 - (address & 0xFFFF)});
        if (address >> 16 != upper) {
            upper = address >> 16;
            const uint8_t page[2]{static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
            add(0, 0x04, page, 2);
        }
        add(static_cast<uint32_t>(address), 0x00, &ordered[at], static_cast<uint32_t>(length));
        at += length;
    }
    add(0, 0x01, nullptr, 0);
    return {text.begin(), text.end()};
}
