/*
 * Builds iCE40 configuration streams in memory together with the report brampatch should print for
 * them. A layout gives bank sizes and, for each BRAM word, the image entry it holds. build_stream
 * walks that layout once, and stream_builder appends bytes and report lines side by side, so the
 * order of its calls is the order of both. Check values are computed by reading the bytes built so
 * far back through a tracked stream, the same way tests can reseal a stream they have altered.
 */
#include "synthetic-stream.h"

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "device.h"
#include "irw.h"
#include "substitute.h"

// Entry 1, bit 1 is x = 17, so source = (1 << 13) | 2 = 8194, which is bit 2 of byte 1024. An
// image too short for its source bit throws from at().
uint16_t permuted_entry(const bytes& image, uint32_t k) {
    uint16_t entry = 0;
    for (uint32_t j = 0; j < 16; ++j) {
        const uint32_t x = 16 * k + j;
        const uint32_t source = ((x & 7) << 13) | (x >> 3);
        if ((image.at(source / 8) >> (source % 8)) & 1) entry = static_cast<uint16_t>(entry | 1u << j);
    }
    return entry;
}

std::vector<int> window_pass(uint32_t width, uint32_t first_in_group, std::size_t slots) {
    const uint32_t group = width == 160 ? 5 : 3;
    std::vector<int> entries;
    // The inner bound clips the last group where the table ends in the middle of it.
    for (uint32_t start = first_in_group; start < subst_table_words; start += subst_window_step)
        for (uint32_t e = start; e < start + group && e < subst_table_words; ++e)
            entries.push_back(static_cast<int>(e));
    // Checked before resize, which would otherwise silently drop entries from a bank that is too
    // small.
    if (entries.size() > slots) throw std::invalid_argument("bank too small for its window pass");
    entries.resize(slots, unused_word);
    return entries;
}

stream_layout up5k_layout() {
    const uint32_t rows = 128;
    // Two blocks of rows x width bits in 16-bit words: width 160 gives 2 * 160 * 128 / 16 = 2560
    // slots.
    auto bank = [&](uint32_t number, uint32_t width, uint32_t first_in_group) {
        return bram_bank_layout{number, width, window_pass(width, first_in_group, 2 * width * rows / 16)};
    };
    // Groups of five starting at 0 and 5 interleave to cover each run of ten; the 80-bit banks
    // repeat entries 0 to 2 and 3 to 5 of it.
    return {
        692, {336, 176, 336, 176}, rows, {bank(0, 160, 0), bank(1, 80, 0), bank(2, 160, 5), bank(3, 80, 3)}};
}

namespace {

struct stream_builder {
    synthetic_stream s;

    void byte(unsigned b) { s.data.push_back(static_cast<uint8_t>(b)); }
    void word(unsigned w) {
        byte(w >> 8);
        byte(w & 0xFF);
    }
    // The payload size shares a byte with the opcode, so it must stay below 16: command16(6, 691)
    // emits 62 02 B3.
    void command(unsigned op, std::initializer_list<unsigned> payload) {
        byte(op << 4 | static_cast<unsigned>(payload.size()));
        for (unsigned b : payload) byte(b);
    }
    void command16(unsigned op, unsigned value) { command(op, {value >> 8, value & 0xFF}); }
    // A line longer than 127 characters would be cut short, its newline included.
    void report(const char* format, auto... args) {
        char line[128];
        std::snprintf(line, sizeof line, format, args...);
        s.patch_report += line;
    }
    void announce(const char* kind, uint32_t bank, uint32_t width, uint32_t height, uint32_t offset) {
        const uint32_t bits = width * height;
        report("%s data (bank %d): %d x %d @ 0x%08x; %d bits = %d bytes\n", kind, static_cast<int>(bank),
               static_cast<int>(width), static_cast<int>(height), offset, static_cast<int>(bits),
               static_cast<int>(bits / 8));
    }
    // The command byte goes in first because the check value covers it. crc_from stays put, so a
    // later check also runs over the earlier check bytes.
    void crc_check() {
        byte(0x22);
        word(stream_crc(s.data, s.crc_from, s.data.size()));
        s.crc_ends.push_back(s.data.size());
        s.patch_report += "crc check (0000 == 0000)\n";
    }
};

}  // namespace

synthetic_stream build_stream(const stream_layout& layout, const bytes& image) {
    // CRAM holds the fill's own words, so that a walker which ran CRAM
    // through the substitution would visibly change it.
    auto fill = std::make_unique<bram_substituter>();
    subst_build_tables(*fill, {});

    stream_builder b;
    for (unsigned h : {0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E}) b.byte(h);
    b.command(5, {0x00});  // frequency range
    b.command(0, {0x05});  // CRC reset
    // Taken after the reset command, whose own bytes are not covered.
    b.s.crc_from = b.s.data.size();
    b.command(9, {0x00, 0x20});  // feature flags: warmboot
    // Widths are sent less one, heights as they are.
    b.command16(6, layout.cram_width - 1);
    b.command16(8, 0);
    for (uint32_t bank = 0; bank < layout.cram_heights.size(); ++bank) {
        const uint32_t height = layout.cram_heights[bank];
        b.command16(7, height);
        b.command(1, {bank});
        b.command(0, {0x01});
        b.announce("CRAM", bank, layout.cram_width, height, 0);
        const uint32_t block = layout.cram_width * height / 8;
        for (uint32_t i = 0; i < block; ++i) {
            const uint16_t w = fill->ora16[i / 2 % subst_table_words];
            b.byte(i % 2 ? w & 0xFF : w >> 8);
        }
        b.word(0);
    }
    b.crc_check();

    b.command16(7, layout.bram_rows);
    for (const bram_bank_layout& bank : layout.bram_banks) {
        b.command(1, {bank.bank});
        const std::size_t words_per_block = bank.width * layout.bram_rows / 16;
        // Keeps the slot index below in range and rejects slots that no block would emit.
        if (bank.slots.size() != 2 * words_per_block)
            throw std::invalid_argument("BRAM bank of the wrong size");
        for (uint32_t block = 0; block < 2; ++block) {
            // The second block starts where the first one's rows end, at row 128 for the up5k
            // layout.
            const uint32_t offset = block * layout.bram_rows;
            b.command16(8, offset);
            b.command16(6, bank.width - 1);
            b.command(0, {0x03});
            b.announce("BRAM", bank.bank, bank.width, layout.bram_rows, offset);
            for (std::size_t i = 0; i < words_per_block; ++i) {
                const int slot = bank.slots[block * words_per_block + i];
                if (slot == unused_word) {
                    b.word(0);
                    b.s.patch_report += "couldn't find word 0000\n";
                } else {
                    const uint16_t w = permuted_entry(image, static_cast<uint32_t>(slot));
                    b.word(w);
                    b.report("found %04x @ %d\n", unsigned{w}, slot);
                }
            }
            b.word(0);
        }
    }
    b.crc_check();
    b.command(0, {0x06});  // wakeup
    b.byte(0x00);
    return b.s;
}

// Needs from <= to <= data.size(); the unsigned difference would wrap otherwise.
uint16_t stream_crc(const bytes& data, std::size_t from, std::size_t to) {
    const auto in = irw_open_memory(data.data() + from, to - from);
    // The range starts after the reset command, so the register is set by hand; each read then
    // updates it.
    in->crc = crc16_reset;
    while (irw_readb(*in) >= 0) {
    }
    return in->crc;
}

// value_at is the byte after the check command, two less than the matching crc_ends entry. With
// several checks, reseal the earlier ones first, since later values cover their bytes.
void write_check_value(bytes& data, std::size_t reset_at, std::size_t value_at) {
    const uint16_t crc = stream_crc(data, reset_at, value_at);
    data.at(value_at) = static_cast<uint8_t>(crc >> 8);
    data.at(value_at + 1) = static_cast<uint8_t>(crc);
}
