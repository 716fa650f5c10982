// Synthetic iCE40 configuration streams for the patcher's tests and benchmark,
// laid out like an up5k design: four CRAM banks of opaque bytes, then four
// BRAM banks of two 128-row blocks each, whose 16-bit words (most significant
// byte first) are entries of a bit-permuted 2048 x 32 image, in the order in
// which brampatch's substitution window walks its tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// A BRAM word slot that holds no image entry: an unused word 0x0000.
inline constexpr int unused_word = -1;

struct bram_bank_layout {
    uint32_t bank;
    uint32_t width;          // 160 or 80 bits per row
    std::vector<int> slots;  // entry index per word, or unused_word; two blocks' worth
};

struct stream_layout {
    uint32_t cram_width;
    std::vector<uint32_t> cram_heights;  // one CRAM block per bank, banks 0, 1, ...
    uint32_t bram_rows;                  // rows per BRAM block; each bank has two blocks
    std::vector<bram_bank_layout> bram_banks;
};

struct synthetic_stream {
    bytes data;
    // What brampatch prints after its ROM read lines when it patches a stream
    // built from the fill image: every entry slot is found at its own index.
    std::string patch_report;
    std::size_t crc_from;               // first byte covered by the CRC (after the reset)
    std::vector<std::size_t> crc_ends;  // one past each check command's two check bytes
};

// Entry k of an 8192-byte image's search-order table: output bit x of the
// permuted image is image bit x rotated right by 3 within 16 bits, and entry k
// holds output bits 16k to 16k + 15, least significant first.
[[nodiscard]] uint16_t permuted_entry(const bytes& image, uint32_t k);

// The entries one bank of the given width matches from a bank selection on:
// first_in_group .. first_in_group + group - 1 of every run of ten, group being
// 5 at width 160 and 3 at width 80, up to the tables' end; then unused words
// up to slots in all.
[[nodiscard]] std::vector<int> window_pass(uint32_t width, uint32_t first_in_group, std::size_t slots);

// The up5k-sized layout: CRAM 692 x 336/176/336/176, BRAM banks at widths 160,
// 80, 160, 80 of 2 x 128 rows. Banks 0 and 2 hold the whole table between them.
[[nodiscard]] stream_layout up5k_layout();

// The stream with every entry slot holding permuted_entry(image, slot), CRAM
// bytes that look like fill words, correct CRC check values, and the
// byte 0x00 that follows the wakeup command in a real file.
[[nodiscard]] synthetic_stream build_stream(const stream_layout& layout, const bytes& image);

// The CRC-16 register, started at 0xFFFF, after data[from, to) has been read
// through a tracked stream.
[[nodiscard]] uint16_t stream_crc(const bytes& data, std::size_t from, std::size_t to);

// Writes at value_at the check value of data[reset_at, value_at): after a
// change, the stream verifies again.
void write_check_value(bytes& data, std::size_t reset_at, std::size_t value_at);
