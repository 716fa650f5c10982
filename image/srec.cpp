// Motorola S-records: "S" type, byte count, address, data, checksum (the
// ones' complement of the low byte of the sum of count, address and data),
// one a line. S0 is the header (first, if at all), S1, S2 and S3 hold data at
// 16-, 24- and 32-bit addresses, S5 and S6 count the data records so far, S7,
// S8 and S9 end the file (and are the last record). A file without an end
// record is whole when a count after its last data record says so (srec_cat
// writes no end record without a start address); one with neither was cut
// short.
#include <algorithm>
#include <array>
#include <cstdio>

#include "addressed.h"
#include "hex-text.h"
#include "image-formats.h"
#include "image-text.h"

namespace {

// Address bytes of each record type S0 to S9; 0 for the reserved S4.
constexpr std::array<uint32_t, 10> address_bytes{2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

}  // namespace

image_result parse_srec(const std::vector<uint8_t>& content, rom_geometry g, const image_settings& settings) {
    image_result result;
    addressed_data runs;
    record_lines lines{{reinterpret_cast<const char*>(content.data()), content.size()},
                       "termination record"};
    const uint32_t& line = lines.line;
    uint32_t records = 0;
    uint32_t data_records = 0;
    uint32_t count_line = 0;  // the last S5 or S6
    uint32_t counted = 0;     // the data records it counts
    auto fail = [&](const std::string& reason) {
        result.error = at_line(line) + reason;
        return result;
    };
    for (std::string_view record; lines.next(record);) {
        if (record.size() < 2 || record[0] != 'S' || record[1] < '0' || record[1] > '9')
            return fail("not an S-record: it does not start with S and a type digit");
        const int type = record[1] - '0';
        if (type == 4) return fail("bad record: S4 is a reserved type");
        std::vector<uint8_t> bytes;
        record.remove_prefix(2);
        if (const std::string bad = hex_bytes(record, bytes); !bad.empty()) return fail(bad);
        const uint32_t width = address_bytes[static_cast<std::size_t>(type)];
        if (bytes.empty() || bytes.size() != bytes[0] + 1u)
            return fail("bad record: the byte count " + (bytes.empty() ? std::string("is missing") :
                        hex_text(bytes[0]) + " does not match the " + std::to_string(bytes.size() - 1) +
                        " bytes after it"));
        if (bytes.size() < width + 2)
            return fail("bad record: S" + std::to_string(type) + " needs " + std::to_string(width) +
                        " address bytes and a checksum");
        uint32_t sum = 0;
        for (std::size_t k = 0; k + 1 < bytes.size(); ++k) sum += bytes[k];
        const auto expected = static_cast<uint8_t>(~sum);
        if (bytes.back() != expected)
            return fail("bad checksum " + hex_text(bytes.back()) + ", expected " + hex_text(expected) +
                        ": the record is damaged; write the file again");
        uint64_t address = 0;
        for (uint32_t k = 0; k < width; ++k) address = address << 8 | bytes[1 + k];
        const uint8_t* data = &bytes[1 + width];
        const std::size_t length = bytes.size() - width - 2;
        ++records;
        if (type == 0) {
            if (records != 1) return fail("an S0 header after other records");
        } else if (type <= 3) {
            ++data_records;
            runs.add(address, data, length, line);
        } else if (type <= 6) {
            if (length != 0) return fail("bad record: S" + std::to_string(type) + " holds data after its count");
            if (address != data_records)
                return fail("S" + std::to_string(type) + " counts " + std::to_string(address) +
                            " data records, the file has " + std::to_string(data_records) + " before it");
            count_line = line;
            counted = data_records;
        } else {
            if (length != 0) return fail("bad record: the termination record S" + std::to_string(type) +
                                         " holds data");
            lines.end_line = line;
        }
    }
    if (!lines.error.empty()) return fail(lines.error);
    if (lines.end_line == 0 && (count_line == 0 || counted != data_records)) {
        result.error = "no termination record (S7, S8 or S9)" +
                       (count_line == 0 ? std::string()
                                        : ", and " + std::to_string(data_records - counted) + " data record" +
                                              (data_records - counted == 1 ? "" : "s") +
                                              " after the count of line " + std::to_string(count_line)) +
                       ": the file was cut short";
        return result;
    }
    return place_addressed(runs, "line", g, settings);
}

std::vector<uint8_t> write_srec(const std::vector<uint8_t>& image, rom_geometry g, const image_settings& settings) {
    const std::vector<uint8_t> ordered = addressed_order(image, g, settings.big_endian);
    const uint64_t last = settings.base + (ordered.empty() ? 0 : ordered.size() - 1);
    // The narrowest address that holds every byte, as objcopy chooses it.
    const int data_type = last <= 0xFFFF ? 1 : last <= 0xFFFFFF ? 2 : 3;
    std::string text;
    char field[16];
    auto add = [&](int type, uint64_t address, const uint8_t* data, std::size_t length) {
        const uint32_t width = address_bytes[static_cast<std::size_t>(type)];
        const auto count = static_cast<uint32_t>(width + length + 1);
        std::snprintf(field, sizeof field, "S%d%02X", type, count);
        text += field;
        uint32_t sum = count;
        for (uint32_t k = width; k-- > 0;) {
            const auto byte = static_cast<uint8_t>(address >> (8 * k));
            std::snprintf(field, sizeof field, "%02X", byte);
            text += field;
            sum += byte;
        }
        for (std::size_t i = 0; i < length; ++i) {
            std::snprintf(field, sizeof field, "%02X", data[i]);
            text += field;
            sum += data[i];
        }
        std::snprintf(field, sizeof field, "%02X\n", static_cast<uint8_t>(~sum));
        text += field;
    };
    const uint8_t header[3]{'r', 'o', 'm'};
    add(0, 0, header, sizeof header);
    uint32_t records = 0;
    for (std::size_t at = 0; at < ordered.size(); at += 16, ++records)
        add(data_type, settings.base + at, &ordered[at], std::min<std::size_t>(16, ordered.size() - at));
    if (records <= 0xFFFF) add(5, records, nullptr, 0);
    add(10 - data_type, settings.base, nullptr, 0);
    return {text.begin(), text.end()};
}
