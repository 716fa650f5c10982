/*
 * Reads an ECP5 bitstream in one forward pass, stopping at the first thing it refuses.
 * read_bitstream sets up a reader, whose header() steps over the comment strings and preamble;
 * read() then hands each opcode to command(), which consumes that command through the cursor so
 * that position and CRC register move together. Order matters, because commands leave state for
 * later ones: VERIFY_ID sets the part that gives frame counts and sizes, the dictionary must
 * precede compressed frames, and an EBR address must come just before its data. The two frame
 * functions at the end convert between packed bytes and 9-bit words.
 */
#include "ecp5/bitstream.h"

#include <algorithm>
#include <cstdio>

#include "ecp5/compressed-frames.h"
#include "ecp5/crc16.h"

namespace ecp5 {

namespace {

// digits is a minimum width, padded with zeros: hex(5, 2) gives 0x05. Eight digits, the prefix and
// the NUL fit the buffer.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The bytes of the stream in order, with the CRC register every byte of a
// command goes through.
struct cursor {
    std::span<const uint8_t> in;
    uint32_t pos = 0;
    uint16_t crc = crc16_reset;

    // The sum is made in 64 bits, so a large count cannot wrap round and pass. byte(), number()
    // and feed() test no bounds themselves; their callers have to ask here first.
    [[nodiscard]] bool has(uint64_t count) const { return pos + count <= in.size(); }
    uint8_t byte() {
        crc = crc16_byte(crc, in[pos]);
        return in[pos++];
    }
    // A big-endian number of `bytes` bytes, read in stream order.
    uint32_t number(int bytes) {
        // The first byte read ends up highest: 41 11 10 43 gives 0x41111043.
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | byte();
        return value;
    }
    uint32_t half() { return number(2); }
    uint32_t word() { return number(4); }
    void feed(uint32_t count) {
        crc = crc16_feed(crc, in.subspan(pos, count));
        pos += count;
    }
};

// The state carried from command to command. A refusal ends the reading, so nothing is rolled back
// when a command fails halfway.
struct reader {
    cursor at;
    bitstream out;
    std::optional<compression_dictionary> dictionary;
    std::optional<uint32_t> pending_ebr;  // the id LSC_EBR_ADDRESS just named
    uint32_t pending_offset = 0;          // and where that command began
    bool done = false;
    bool stop_at_done = false;  // an image inside a multiboot file: what follows is not this stream's

    // The command that began at `start`, cut short.
    [[nodiscard]] refusal cut_short(uint32_t start) const {
        return refuse("cut short in " + std::string(opcode_name(at.in[start])) + " begun", start,
                      " (" + std::to_string(at.in.size()) + " bytes in all)");
    }

    // The check value that follows, against the register; then the register
    // starts again from 0.
    std::optional<refusal> check(uint32_t start) {
        if (!at.has(2)) return cut_short(start);
        // The stored value is taken straight from the input and not through byte(), which would
        // feed it into the very register it is compared with.
        const uint16_t stored = static_cast<uint16_t>(at.in[at.pos] << 8 | at.in[at.pos + 1]);
        if (stored != at.crc)
            return refuse("CRC mismatch", at.pos,
                          ": stored " + hex(stored, 4) + ", computed " + hex(at.crc, 4));
        at.pos += 2;
        at.crc = crc16_reset;
        ++out.crc_checks;
        return std::nullopt;
    }

    // Entered with the opcode already consumed, so the next bytes are the flags at start + 1 and
    // the frame count at start + 2. Both kinds of frame share the loop and differ only in how a
    // frame's length is found.
    std::optional<refusal> frames(uint32_t start, bool compressed) {
        if (out.part == nullptr) return refuse("configuration frames before VERIFY_ID", start);
        if (compressed && !dictionary) return refuse("compressed frames before LSC_WRITE_COMP_DIC", start);
        const uint8_t flags = at.byte();
        const uint32_t count = at.half();
        if (count != out.part->frames)
            return refuse(
                "frame count " + std::to_string(count), start + 2,
                ", where the " + std::string(out.part->name) + " has " + std::to_string(out.part->frames));
        out.compressed = compressed;
        // Flags 0x91 mean a check after each frame and one padding byte; 0xC1 means a single check
        // after the last frame, again with one padding byte.
        const bool checked = (flags & flag_check_crc) != 0;
        const bool each = checked && (flags & flag_crc_at_end) == 0;
        const uint32_t padding = flags & flag_padding_mask;
        for (uint32_t i = 0; i < count; ++i) {
            if (compressed) {
                // Decoded only to learn where the frame ends. The register takes the coded bytes
                // as they stand in the stream, and the decoded ones are dropped.
                const auto frame =
                    decode_compressed_frame(at.in, at.pos, compressed_frame_bytes(*out.part), *dictionary);
                if (!frame) return cut_short(start);
                at.feed(frame->end - at.pos);
            } else {
                if (!at.has(frame_bytes(*out.part))) return cut_short(start);
                at.feed(frame_bytes(*out.part));
            }
            if (each || (checked && i + 1 == count))
                if (auto error = check(start)) return error;
            // Padding is fed after the check has reset the register, so it counts towards the next
            // check value, not the one just compared.
            if (!at.has(padding)) return cut_short(start);
            at.feed(padding);
        }
        return std::nullopt;
    }

    std::optional<refusal> ebr_write(uint32_t start) {
        if (!pending_ebr) return refuse("LSC_EBR_WRITE without LSC_EBR_ADDRESS before it", start);
        const uint8_t flags = at.byte();
        const uint32_t count = at.half();
        if (count != ebr_frames)
            return refuse("EBR block of " + std::to_string(count) + " frames", start + 2,
                          ", not " + std::to_string(ebr_frames));
        if ((flags & flag_check_crc) == 0) return refuse("EBR block without a check value", start);
        if (!at.has(ebr_data_bytes)) return cut_short(start);
        // The offsets and the register have to be noted before feed() moves both on. Here the
        // register already covers the address command and this command's first four bytes.
        ebr_block block;
        block.id = *pending_ebr;
        block.offset = pending_offset;
        block.data_offset = at.pos;
        block.crc_at_data = at.crc;
        for (uint32_t f = 0; f < ebr_frames; ++f)
            unpack_ebr_frame(&at.in[at.pos + f * ebr_frame_bytes], &block.words[f * ebr_frame_words]);
        at.feed(ebr_data_bytes);
        block.crc_offset = at.pos;
        if (auto error = check(start)) return error;
        // Stored only once the check value has matched. Clearing the pending id then makes the
        // next write need an address of its own.
        out.ebrs.push_back(block);
        pending_ebr.reset();
        return std::nullopt;
    }

    // The word 0x00001800 names EBR 3: shifted right by 11 it is 3, and its low 11 bits are 0. A
    // start inside an EBR or a set bit above bit 20 is refused, as the mask alone would hide the
    // latter.
    std::optional<refusal> ebr_address(uint32_t start) {
        at.feed(3);
        const uint32_t address = at.word();
        const uint32_t id = address >> ebr_id_shift & ebr_id_mask;
        if ((address & ebr_start_mask) != 0 || (address >> ebr_id_shift) > ebr_id_mask)
            return refuse("EBR address " + hex(address, 8), start + 4, ", not the start of an EBR");
        if (std::any_of(out.ebrs.begin(), out.ebrs.end(), [&](const ebr_block& b) { return b.id == id; }))
            return refuse("EBR " + std::to_string(id) + " loaded a second time", start);
        // The limit depends on the die, so it applies only once VERIFY_ID has named the part.
        if (out.part != nullptr && out.ebrs.size() >= out.part->ebrs)
            return refuse("more EBR blocks than the " + std::string(out.part->name) + "'s " +
                              std::to_string(out.part->ebrs),
                          start);
        pending_ebr = id;
        pending_offset = start;
        return std::nullopt;
    }

    // The command's fixed part: the opcode, three information bytes and any
    // 32-bit word behind them.
    static uint32_t fixed_size(opcode op) {
        switch (op) {
            case opcode::verify_id:
            case opcode::prog_cntrl0:
            case opcode::program_usercode:
            case opcode::ebr_address: return command_bytes + 4;
            // Twelve bytes with the eight dictionary entries. Frame data and check values are not
            // counted here; they are tested where they are reached.
            case opcode::write_comp_dic: return command_bytes + 8;
            default: return command_bytes;
        }
    }

    std::optional<refusal> command(uint32_t start) {
        const uint8_t op = at.in[start];
        if (opcode_name(op).empty() || op == static_cast<uint8_t>(opcode::dummy))
            return refuse("unknown command " + hex(op, 2), start,
                          ": not one ecppack writes (an encrypted stream shows so too)");
        // This one test covers the opcode, the information bytes and the fixed payload, so the
        // cases below read those without asking again.
        if (!at.has(fixed_size(static_cast<opcode>(op)))) return cut_short(start);
        const bool after_address = pending_ebr.has_value();
        // Only padding may stand between the two EBR commands, since read() skips it before coming
        // here.
        if (after_address && static_cast<opcode>(op) != opcode::ebr_write)
            return refuse("LSC_EBR_ADDRESS without LSC_EBR_WRITE after it", pending_offset);
        at.byte();
        switch (static_cast<opcode>(op)) {
            case opcode::spi_mode:
                out.spi_mode = at.byte();
                at.feed(2);
                return std::nullopt;
            case opcode::reset_crc:
                at.feed(3);
                // Reset after the command's own bytes are fed, so they leave no trace in the next
                // check value.
                at.crc = crc16_reset;
                return std::nullopt;
            case opcode::verify_id: {
                at.feed(3);
                const uint32_t idcode = at.word();
                out.part = device_by_idcode(idcode);
                if (out.part == nullptr)
                    return refuse("unknown IDCODE " + hex(idcode, 8), start + 4, ", no ECP5 part");
                return std::nullopt;
            }
            case opcode::prog_cntrl0:
                at.feed(3);
                out.control0 = at.word();
                return std::nullopt;
            case opcode::init_address: at.feed(3); return std::nullopt;
            case opcode::write_comp_dic: {
                const uint8_t flags = at.byte();
                at.feed(2);
                compression_dictionary entries{};
                for (int i = 7; i >= 0; --i) entries[static_cast<std::size_t>(i)] = at.byte();
                dictionary = entries;
                if ((flags & flag_check_crc) != 0) return check(start);
                return std::nullopt;
            }
            case opcode::prog_incr_rti: return frames(start, false);
            case opcode::prog_incr_cmp: return frames(start, true);
            case opcode::program_usercode: {
                const uint8_t flags = at.byte();
                at.feed(2);
                out.usercode = at.word();
                if ((flags & flag_check_crc) != 0)
                    if (auto error = check(start)) return error;
                // The register restarts here even when the flags ask for no check.
                at.crc = crc16_reset;
                return std::nullopt;
            }
            case opcode::ebr_address: return ebr_address(start);
            case opcode::ebr_write: return ebr_write(start);
            case opcode::program_done: {
                const uint8_t flags = at.byte();
                at.feed(2);
                done = true;
                if ((flags & flag_check_crc) != 0) return check(start);
                return std::nullopt;
            }
            case opcode::dummy: break;
        }
        return std::nullopt;
    }

    // The comment block is optional: without FF 00 in front, the search for the preamble starts at
    // byte 0. Positions are set directly, so nothing up to the preamble's end enters the register.
    std::optional<refusal> header() {
        const std::span<const uint8_t> in = at.in;
        if (in.size() >= 2 && in[0] == header_start[0] && in[1] == header_start[1]) {
            std::string text;
            uint32_t p = 2;
            for (; p < in.size() && in[p] != 0xFF; ++p) {
                if (in[p] == 0) {
                    out.header.push_back(text);
                    text.clear();
                } else {
                    text += static_cast<char>(in[p]);
                }
            }
            if (p == in.size()) return refuse("cut short in the comment header begun", 0);
            at.pos = p + 1;
        }
        // A run of FF bytes longer than two is accepted and its last two belong to the preamble.
        // With FF FF FF BD B3 at offset 10, p stops at 13, the preamble is put at 11 and commands
        // start at 15.
        uint32_t p = at.pos;
        while (p < in.size() && in[p] == 0xFF) ++p;
        if (p - at.pos < 2 || p + 2 > in.size() || in[p] != preamble[2] || in[p + 1] != preamble[3])
            return refuse("no preamble FF FF BD B3", at.pos, ": not an ECP5 bitstream");
        out.preamble_offset = p - 2;
        at.pos = p + 2;
        return std::nullopt;
    }

    std::optional<refusal> read() {
        // Tested first, because positions are kept in 32 bits and this bound makes every offset
        // fit.
        if (at.in.size() > max_stream_bytes)
            return refuse("larger than " + std::to_string(max_stream_mib) + " MiB", 0,
                          ", more than any ECP5 bitstream");
        if (auto error = header()) return error;
        while (at.pos < at.in.size()) {
            const uint32_t start = at.pos;
            if (at.in[start] == static_cast<uint8_t>(opcode::dummy)) {
                // Padding between commands bypasses the register, unlike the padding counted in a
                // frame command's flags.
                ++at.pos;
                continue;
            }
            if (done) return refuse("data after ISC_PROGRAM_DONE", start);
            // The size stays 0 until command() has returned and the position shows how much was
            // consumed.
            out.commands.push_back({at.in[start], start, 0});
            if (auto error = command(start)) return error;
            out.commands.back().size = at.pos - start;
            if (done && stop_at_done) break;
        }
        // With stop_at_done this lies right behind ISC_PROGRAM_DONE. Otherwise trailing FF bytes
        // have been skipped too, and it equals the input's size.
        out.end = at.pos;
        if (!done)
            return refuse("cut short", static_cast<uint32_t>(at.in.size()),
                          ": the stream ends before ISC_PROGRAM_DONE");
        return std::nullopt;
    }
};

}  // namespace

// Words cross byte boundaries: the first takes all of byte 0 and the top bit of byte 1, so 80 80
// at the start gives 0x101. The caller provides 9 readable bytes and room for 8 words.
void unpack_ebr_frame(const uint8_t* frame, uint16_t* words) {
    uint32_t bit = 0;
    for (uint32_t w = 0; w < ebr_frame_words; ++w) {
        uint16_t word = 0;
        for (uint32_t i = 0; i < ebr_word_bits; ++i, ++bit)
            word = static_cast<uint16_t>(word << 1 | ((frame[bit / 8] >> (7 - bit % 8)) & 1));
        words[w] = word;
    }
}

void pack_ebr_frame(const uint16_t* words, uint8_t* frame) {
    // Cleared first because the loop only sets bits. Bits of a word above the ninth are ignored.
    std::fill(frame, frame + ebr_frame_bytes, uint8_t{0});
    uint32_t bit = 0;
    for (uint32_t w = 0; w < ebr_frame_words; ++w)
        for (int i = static_cast<int>(ebr_word_bits) - 1; i >= 0; --i, ++bit)
            if ((words[w] >> i & 1) != 0)
                frame[bit / 8] = static_cast<uint8_t>(frame[bit / 8] | 0x80 >> (bit % 8));
}

std::variant<bitstream, refusal> read_bitstream(std::span<const uint8_t> stream, bool up_to_done) {
    // The values follow the order in which reader declares its fields, so a field added or moved
    // there has to be matched here.
    reader r{{stream}, {}, std::nullopt, std::nullopt, 0, false, up_to_done};
    if (auto error = r.read()) return *error;
    return std::move(r.out);
}

}  // namespace ecp5
