#include "bram-map.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <map>
#include <utility>

#include "ice40.h"
#include "irw.h"

namespace {

// A memory stream always knows its position.
uint32_t position(const irw_file& in) { return static_cast<uint32_t>(irw_tell(in)); }

std::string hex(uint32_t value, int digits = 2) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*x", digits, value);
    return text;
}

std::string at_byte(uint32_t offset) { return " at byte " + std::to_string(offset); }

// The command as it stands in the file: its byte, then its payload with as
// many digits as it had bytes.
std::string describe(const ice40_command& command) {
    const auto byte = static_cast<uint32_t>(command.cmd << 4 | command.payload_len);
    if (command.payload_len == 0) return "command " + hex(byte);
    const int digits = 2 * std::min<int>(command.payload_len, 4);
    return "command " + hex(byte) + " with payload " + hex(command.payload, digits);
}

std::string truncated(const irw_file& in, const std::string& where, uint32_t offset) {
    return "truncated stream: it ends at byte " + std::to_string(position(in)) + " " + where +
           at_byte(offset);
}

// A multi-image file begins with a small image that sets a boot address
// (opcode 4) and reboots (control payload 8) into one of the images behind
// it; a single configuration has neither.
bool is_multi_image(const ice40_command& command, ice40_op op) {
    return command.cmd == 4 || (op == ice40_op::bad_control && command.payload == 8);
}

std::string multi_image(const ice40_command& command, uint32_t offset) {
    return "multi-image (warm boot) file, not supported: " + describe(command) + at_byte(offset);
}

// The multi-image header puts a boot-mode flag value of its own before the
// boot address, so its commands up to the first CRC reset are looked at
// before any of them is refused.
std::string multi_image_header(irw_file& in) {
    if (!ice40_sync(in, nullptr)) return {};
    ice40_command command{};
    for (;;) {
        const uint32_t command_at = position(in);
        if (!ice40_read_command(in, nullptr, command)) return {};
        const ice40_op op = ice40_classify(command.cmd, command.payload);
        if (is_multi_image(command, op)) return multi_image(command, command_at);
        switch (op) {
            case ice40_op::crc_reset:
            case ice40_op::cram_data:
            case ice40_op::bram_data:
            case ice40_op::wakeup: return {};
            default: break;
        }
    }
}

// A block larger than 512 MiB does not fit the 32-bit byte count; no file
// that could hold one is read into memory, so it can only be cut short.
bool block_fits(const Ice40Bitstream& bs) {
    return uint64_t{bs.current_width} * bs.current_height / 8 == ice40_block_bytes(bs);
}

std::string read_trailer(irw_file& in, const char* kind, uint32_t command_at) {
    const uint32_t trailer_at = position(in);
    const int last0 = irw_readb(in);
    const int last1 = irw_readb(in);
    if (last1 < 0)
        return truncated(in, std::string("in the trailer of the ") + kind + " data block announced",
                         command_at);
    if (last0 != 0 || last1 != 0)
        return std::string(kind) + " data trailer " + hex(static_cast<uint32_t>(last0)) + " " +
               hex(static_cast<uint32_t>(last1)) + at_byte(trailer_at) + ", expected 0x00 0x00";
    return {};
}

// CRAM data is opaque here; it only has to be there and carry its CRC.
std::string skip_cram(irw_file& in, const Ice40Bitstream& bs, uint32_t command_at) {
    const char* where = "inside the CRAM data block announced";
    if (!block_fits(bs)) return truncated(in, where, command_at);
    const uint32_t bytes = ice40_block_bytes(bs);
    if (irw_skip(in, bytes) != bytes) return truncated(in, where, command_at);
    return read_trailer(in, "CRAM", command_at);
}

// A BRAM data block is H rows of W / 16 words: word c of row n is column c
// of the bank at physical row offset + n.
std::string map_bram(irw_file& in, const Ice40Bitstream& bs, uint32_t command_at, stream_map& map) {
    const char* where = "inside the BRAM data block announced";
    if (bs.current_width % 16 != 0)
        return "BRAM data width " + std::to_string(bs.current_width) + at_byte(command_at) +
               " is not a whole number of 16-bit words";
    if (!block_fits(bs)) return truncated(in, where, command_at);
    const uint32_t columns = bs.current_width / 16;
    // A block of width 0 holds no words, but announcing billions of rows for
    // it must not cost a pass through each of them.
    const uint32_t rows = columns == 0 ? 0 : bs.current_height;
    uint32_t offset = position(in);
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            const int high = irw_readb(in);
            const int low = irw_readb(in);
            if (low < 0) return truncated(in, where, command_at);
            const auto value = static_cast<uint16_t>(high << 8 | low);
            map.bram_words.push_back(
                {bs.current_bank, column, uint64_t{bs.current_offset} + row, offset, value});
            offset += 2;
        }
    }
    return read_trailer(in, "BRAM", command_at);
}

std::string check_crc(irw_file& in, const ice40_command& command, uint32_t command_at, stream_map& map) {
    if (command.payload_len != 2)
        return "CRC check with " + std::to_string(command.payload_len) + " stored bytes" +
               at_byte(command_at) + ", expected 2";
    // Having absorbed its own stored value, a correct register reads 0.
    if (in.crc != 0)
        return "stored CRC " + hex(command.payload, 4) + at_byte(command_at) + " does not verify";
    map.crc_values.push_back(command_at + 1);
    return {};
}

std::string decode(irw_file& in, stream_map& map) {
    if (!ice40_sync(in, nullptr))
        return "no synchronisation word 0x7eaa997e up to the end" + at_byte(position(in));
    Ice40Bitstream bs{};
    ice40_command command{};
    for (;;) {
        const uint32_t command_at = position(in);
        if (!ice40_read_command(in, nullptr, command))
            return "truncated stream: it ends" + at_byte(command_at) + " before the wakeup command";
        if (command.truncated) return truncated(in, "inside the command", command_at);
        const ice40_op op = ice40_classify(command.cmd, command.payload);
        if (is_multi_image(command, op)) return multi_image(command, command_at);
        ice40_apply(bs, op, command.payload);
        std::string problem;
        switch (op) {
            case ice40_op::cram_data: problem = skip_cram(in, bs, command_at); break;
            case ice40_op::bram_data: problem = map_bram(in, bs, command_at, map); break;
            case ice40_op::crc_reset:
                // The reset command's own bytes are not covered by the check that follows.
                in.crc = 0xFFFF;
                map.crc_resets.push_back(position(in));
                break;
            case ice40_op::crc_check: problem = check_crc(in, command, command_at, map); break;
            case ice40_op::wakeup: map.end = position(in); return {};
            case ice40_op::bad_control:
            case ice40_op::unknown: return "unknown " + describe(command) + at_byte(command_at);
            case ice40_op::bad_frequency:
                return "unknown frequency range in " + describe(command) + at_byte(command_at);
            case ice40_op::bad_flags:
                return "unknown feature flags in " + describe(command) + at_byte(command_at);
            default: break;
        }
        if (!problem.empty()) return problem;
    }
}

}  // namespace

map_result map_stream(const std::vector<uint8_t>& stream) {
    const auto header = irw_open_memory(stream.data(), stream.size());
    if (!header->f) return {{}, "cannot read the stream from memory"};
    std::string multi = multi_image_header(*header);
    if (!multi.empty()) return {{}, multi};
    const auto in = irw_open_memory(stream.data(), stream.size());
    if (!in->f) return {{}, "cannot read the stream from memory"};
    map_result result;
    result.error = decode(*in, result.map);
    return result;
}

std::vector<bram_position> bram_candidates(const stream_map& map) {
    struct gathering {
        bram_position position;
        std::bitset<bram_rows> rows_seen;
        bool spoiled = false;  // a row past 255, or a row written twice
    };
    // Ordered by bank, then column; a stream has a few dozen positions.
    std::map<std::pair<uint32_t, uint32_t>, gathering> positions;
    gathering* current = nullptr;
    for (const bram_word& word : map.bram_words) {
        // Consecutive words mostly belong to neighbouring columns of one
        // bank, so the lookup is cheap; the map keeps the order.
        if (!current || current->position.bank != word.bank || current->position.column != word.column) {
            auto [it, added] = positions.try_emplace({word.bank, word.column});
            current = &it->second;
            if (added) {
                current->position.bank = word.bank;
                current->position.column = word.column;
            }
        }
        if (word.physical_row >= bram_rows || current->rows_seen.test(word.physical_row)) {
            current->spoiled = true;
            continue;
        }
        const auto row = static_cast<std::size_t>(word.physical_row);
        current->rows_seen.set(row);
        current->position.value[row] = word.value;
        current->position.offset[row] = word.offset;
    }
    std::vector<bram_position> candidates;
    for (const auto& [key, gathered] : positions)
        if (!gathered.spoiled && gathered.rows_seen.all()) candidates.push_back(gathered.position);
    return candidates;
}
