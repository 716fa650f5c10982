// Fuzzes romswap's library: the strict decoder, the search for the fill
// image's ROM and the exact patch. Any byte string is decoded twice: as it
// is, and with its check values made right by brampatch's walker (the fill
// image as ROM leaves its BRAM data alone), so that changed BRAM data gets
// past the CRC verification to the ROM search. Whatever the input, what the
// decoder accepts must lie inside the stream; a located ROM patched back
// with the fill image must give the stream unchanged; patched with another
// image it must decode again to the same map with every check verifying.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bram-map.h"
#include "fuzz-streams.h"
#include "slices.h"
#include "substitute.h"
#include "swap.h"
#include "walkers.h"

namespace {

// As for the patch walker's harness: a stream announcing more than this
// would spend its run on 0xFF bytes when its check values are made right.
constexpr uint64_t max_patch_bytes = 128u << 10;

rom_words other_words() {
    rom_words words{};
    for (uint32_t i = 0; i < rom_word_count; ++i) words[i] = i * 0x9E3779B9u + 0x7F4A7C15u;
    return words;
}

void expect_inside(const stream_map& map, std::size_t size) {
    fuzz_require(map.end <= size, "wakeup end past the stream");
    for (const bram_word& word : map.bram_words)
        fuzz_require(uint64_t{word.offset} + 2 <= map.end, "BRAM word past the wakeup command");
    for (const uint32_t at : map.crc_values)
        fuzz_require(uint64_t{at} + 2 <= map.end, "check value past the wakeup command");
    for (const uint32_t at : map.crc_resets) fuzz_require(at <= map.end, "CRC reset past the wakeup command");
}

bool same_map(const stream_map& a, const stream_map& b) {
    if (a.end != b.end || a.crc_resets != b.crc_resets || a.crc_values != b.crc_values) return false;
    if (a.bram_words.size() != b.bram_words.size()) return false;
    for (std::size_t i = 0; i < a.bram_words.size(); ++i) {
        const bram_word& x = a.bram_words[i];
        const bram_word& y = b.bram_words[i];
        if (x.bank != y.bank || x.column != y.column || x.physical_row != y.physical_row ||
            x.offset != y.offset)
            return false;
    }
    return true;
}

fuzz_bytes written(const fuzz_bytes& stream, const stream_map& map) {
    memory_output out;
    (void)write_stream(stream, map, *out.stream);
    fuzz_require(irw_flush(*out.stream), "output stream failed");
    return out.take();
}

void swap_rom(const fuzz_bytes& stream) {
    const map_result mapped = map_stream(stream);
    if (!mapped.error.empty()) return;
    expect_inside(mapped.map, stream.size());

    const std::vector<bram_position> candidates = bram_candidates(mapped.map);
    for (const bram_position& candidate : candidates)
        for (const uint32_t at : candidate.offset)
            fuzz_require(uint64_t{at} + 2 <= mapped.map.end, "candidate row past the wakeup command");
    static const rom_words fill = fill_rom_words();
    const locate_result located = locate_rom(candidates, fill);
    if (!located.found) {
        fuzz_require(!located.problem.empty(), "ROM not found, and no reason given");
        return;
    }

    fuzz_bytes same = stream;
    const patch_count unchanged = patch_rom(located.location, fill, same);
    fuzz_require(unchanged.changed == 0 && same == stream, "fill image written back changed the stream");
    fuzz_require(written(same, mapped.map) == stream, "verified check values rewritten differently");

    static const rom_words other = other_words();
    fuzz_bytes patched = stream;
    (void)patch_rom(located.location, other, patched);
    const fuzz_bytes out = written(patched, mapped.map);
    fuzz_require(out.size() == stream.size(), "patched stream changed size");
    const map_result again = map_stream(out);
    fuzz_require(again.error.empty(), "patched stream does not decode");
    fuzz_require(same_map(again.map, mapped.map), "patched stream decodes to another map");
}

// The stream as brampatch writes it with the fill image as ROM: the same
// commands and data, every two-byte check value recomputed, one 0x00 behind.
fuzz_bytes with_check_values_made_right(const uint8_t* data, std::size_t size) {
    static const rom_image fill = [] {
        const rom_image image = fill_image();
        subst_keep_tables(image);  // as in the patch walker's harness
        return image;
    }();
    return patch_in_memory(data, size, fill.data(), fill.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    swap_rom(fuzz_bytes(data, data + size));
    if (outline_stream(data, size, bram_framing::whole_words).patch_bytes <= max_patch_bytes)
        swap_rom(with_check_values_made_right(data, size));
    return 0;
}
