// Fuzzes romswap's library: the strict decoder, the search for the fill
// image's ROM in every port geometry, and for a firmware-like image's block
// RAM by block RAM, and the exact patch. Any byte string is decoded twice: as it
// is, and with its check values made right by brampatch's walker (the fill
// image as ROM leaves its BRAM data alone), so that changed BRAM data gets
// past the CRC verification to the ROM search. Whatever the input, what the
// decoder accepts must lie inside the stream; a located ROM patched back
// with the fill image must give the stream unchanged; patched with another
// image it must decode again to the same map with every check verifying.
// Both are also tried as warm boot files: the input as it is, and the
// corrected stream as two images behind an entry table that the first input
// byte lays out, so that entries, overlaps and padding vary; the same
// invariants hold per image and for the file as a whole.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stream-map.h"
#include "fuzz-streams.h"
#include "ice40-positions.h"
#include "plan.h"
#include "slices.h"
#include "substitute.h"
#include "swap.h"
#include "locate-bram.h"
#include "patch-and-dump.h"

namespace {

// As for the patch walker's harness: a stream announcing more than this
// would spend its run on 0xFF bytes when its check values are made right.
constexpr uint64_t max_patch_bytes = 128u << 10;

const rom_geometry rom2048{2048, 32};

// The fill and another image as slices, in the default geometry.
const std::vector<slice>& default_fill_slices() {
    static const std::vector<slice> slices = fill_slices(rom2048, 1);
    return slices;
}

const std::vector<uint8_t>& other_image() {
    static const std::vector<uint8_t> image = fill_image(rom2048, 0x7F4A7C15u);
    return image;
}

const std::vector<slice>& other_slices() {
    static const std::vector<slice> slices = image_slices(other_image(), rom2048);
    return slices;
}

// An RV32-style image, as 'romhex --firmware rv32 0x10' writes it for
// tests/data/fw-rv32-hx1k: words 0 to 1535 with bits 1:0 set, then zeros. Its
// slices repeat, so it is located block RAM by block RAM.
const std::vector<slice>& firmware_slices() {
    static const std::vector<slice> slices = [] {
        std::vector<uint8_t> image(image_bytes(rom2048));
        uint32_t state = 0x10;
        for (uint32_t a = 0; a < 1536; ++a) {
            state = xorshift32(state);
            store_le32(&image[4 * a], state | 3);
        }
        return image_slices(image, rom2048);
    }();
    return slices;
}

void expect_inside(const stream_map& map, std::size_t size) {
    fuzz_require(map.end <= size, "wakeup end past the stream");
    for (const bram_block& block : map.bram_blocks)
        fuzz_require(block.at + uint64_t{block.rows} * block.columns * 2 <= map.end,
                     "BRAM block past the wakeup command");
    for (const bram_position& position : map.bram_positions)
        for_each_row(position, [&](uint32_t, uint32_t at) {
            fuzz_require(uint64_t{at} + 2 <= map.end, "BRAM word past the wakeup command");
        });
    for (const uint32_t at : map.crc_values)
        fuzz_require(uint64_t{at} + 2 <= map.end, "check value past the wakeup command");
    for (const uint32_t at : map.crc_resets) fuzz_require(at <= map.end, "CRC reset past the wakeup command");
}

bool same_map(const stream_map& a, const stream_map& b) {
    if (a.end != b.end || a.crc_resets != b.crc_resets || a.crc_values != b.crc_values) return false;
    if (a.bram_blocks.size() != b.bram_blocks.size() || a.bram_positions.size() != b.bram_positions.size())
        return false;
    for (std::size_t i = 0; i < a.bram_blocks.size(); ++i) {
        const bram_block& x = a.bram_blocks[i];
        const bram_block& y = b.bram_blocks[i];
        if (x.bank != y.bank || x.columns != y.columns || x.rows != y.rows || x.physical_row != y.physical_row ||
            x.at != y.at)
            return false;
    }
    for (std::size_t i = 0; i < a.bram_positions.size(); ++i) {
        const bram_position& x = a.bram_positions[i];
        const bram_position& y = b.bram_positions[i];
        if (x.bank != y.bank || x.column != y.column || !std::ranges::equal(runs_of(x), runs_of(y))) return false;
    }
    return true;
}

fuzz_bytes write_from(fuzz_bytes& stream, const stream_map& map, const std::vector<byte_range>& changes) {
    memory_output out;
    (void)write_stream(stream, map, *out.stream, changes);
    fuzz_require(irw_flush(*out.stream), "output stream failed");
    return out.take();
}

// The stream written with its register taken up in front of each change,
// which must be the stream written whole; the stream is left as it was.
fuzz_bytes written(const fuzz_bytes& stream, const stream_map& map, const std::vector<byte_range>& changes = {}) {
    fuzz_bytes given = stream;
    const fuzz_bytes resumed = write_from(given, map, changes);
    fuzz_require(given == stream, "the stream was left changed");
    fuzz_require(resumed == write_from(given, map, whole_stream), "taking up the register changed the output");
    return resumed;
}

void swap_rom(const fuzz_bytes& stream) {
    const map_result mapped = map_stream(stream);
    if (mapped.error) return;
    expect_inside(mapped.map, stream.size());

    const std::vector<bram_position> candidates = bram_candidates(mapped.map);
    for (const bram_position& candidate : candidates)
        for_each_row(candidate, [&](uint32_t, uint32_t at) {
            fuzz_require(uint64_t{at} + 2 <= mapped.map.end, "candidate row past the wakeup command");
        });
    for (const std::vector<slice>* from : {&default_fill_slices(), &firmware_slices()}) {
        const locate_result located = locate_built_rom(candidates, *from, rom2048);
        if (!located.found) {
            fuzz_require(!located.problem.empty(), "ROM not found, and no reason given");
            continue;
        }

        fuzz_bytes same = stream;
        const patch_count unchanged = patch_rom(located.location, candidates, *from, same);
        fuzz_require(unchanged.changed == 0 && same == stream,
                     "built-from image written back changed the stream");
        fuzz_require(written(same, mapped.map) == stream, "verified check values rewritten differently");

        fuzz_bytes patched = stream;
        const patch_count words = patch_rom(located.location, candidates, other_slices(), patched);
        const fuzz_bytes out = written(patched, mapped.map, words.changes);
        fuzz_require(out.size() == stream.size(), "patched stream changed size");
        const map_result again = map_stream(out);
        fuzz_require(!again.error, "patched stream does not decode");
        fuzz_require(same_map(again.map, mapped.map), "patched stream decodes to another map");
    }
}

void expect_images_inside(const boot_table& table, std::size_t size) {
    uint64_t previous_end = boot_table_bytes;
    std::vector<uint32_t> entries;
    for (const boot_image& image : table.images) {
        fuzz_require(image.offset >= previous_end, "image before the end of the one in front of it");
        previous_end = uint64_t{image.offset} + image.length;
        fuzz_require(previous_end <= size, "image past the end of the file");
        fuzz_require(image.map.end <= previous_end && image.map.end > image.offset,
                     "wakeup outside its image");
        expect_inside(image.map, previous_end);
        for (const bram_block& block : image.map.bram_blocks)
            fuzz_require(block.at >= image.offset, "BRAM block in front of its image");
        for (const uint32_t at : image.map.crc_resets)
            fuzz_require(at > image.offset, "CRC reset in front of its image");
        entries.insert(entries.end(), image.entries.begin(), image.entries.end());
    }
    std::sort(entries.begin(), entries.end());
    fuzz_require(entries == std::vector<uint32_t>{0, 1, 2, 3, 4}, "an entry names no image, or two");
}

void swap_warm_boot(const fuzz_bytes& file) {
    const boot_table table = map_warm_boot_file(file);
    if (table.error) return;
    expect_images_inside(table, file.size());

    static const std::vector<run_rom> roms = [] {
        fill_origin origin{1, 0};
        (void)fill_image(rom2048, 1, &origin.chain_end);
        return std::vector<run_rom>{
            {"rom.bin", rom2048, "the fill of seed 0x1", default_fill_slices(), origin, {}, {}, {}}};
    }();
    const run_plan plan = plan_by_slices(file, every_image, roms);
    if (!plan.error.empty()) return;
    fuzz_bytes same = file;
    static const std::vector<std::vector<uint8_t>> fill{fill_image(rom2048, 1)};
    (void)apply_plan(plan, roms, fill, same);
    fuzz_require(same == file, "fill image written back changed the file");
    fuzz_require(written(same, std::any_cast<const ice40_kept&>(plan.kept).checks) == file, "verified check values rewritten differently");

    fuzz_bytes patched = file;
    const auto counts = apply_plan(plan, roms, {other_image()}, patched);
    const fuzz_bytes out = written(patched, std::any_cast<const ice40_kept&>(plan.kept).checks, changed_bytes(counts));
    fuzz_require(out.size() == file.size(), "patched file changed size");
    const boot_table again = map_warm_boot_file(out);
    fuzz_require(!again.error, "patched file does not decode");
    fuzz_require(again.images.size() == table.images.size(), "patched file has other images");
    for (std::size_t k = 0; k < again.images.size(); ++k)
        fuzz_require(again.images[k].offset == table.images[k].offset &&
                         again.images[k].length == table.images[k].length &&
                         same_map(again.images[k].map, table.images[k].map),
                     "patched image decodes to another map");
}

// Two copies of the stream behind an entry table: bit k of layout says
// whether entry k names the first or the second, and its top three bits put
// 0 to 6 bytes of 0xFF padding between them, or (7) move the second entry's
// offset back into the first image. The harness passes the input's first
// byte XOR 0xFA, so that the 0xFF a real bitstream starts with gives the two
// images back to back, with both named.
fuzz_bytes two_image_file(uint8_t layout, const fuzz_bytes& stream) {
    const uint32_t gap = layout >> 5;
    const auto first = boot_table_bytes;
    const auto second =
        static_cast<uint32_t>(first + stream.size() + (gap == 7 ? 0 : gap)) - (gap == 7 ? 1 : 0);
    fuzz_bytes file;
    for (uint32_t entry = 0; entry < boot_entry_count; ++entry) {
        const auto bytes = boot_entry((layout >> entry & 1) != 0 ? second : first, false);
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    file.insert(file.end(), stream.begin(), stream.end());
    file.resize(second, 0xFF);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// The stream as brampatch writes it with the fill image as ROM: the same
// commands and data, every two-byte check value recomputed, one 0x00 behind.
fuzz_bytes with_check_values_made_right(const uint8_t* data, std::size_t size) {
    static const rom_image fill = [] {
        const rom_image image = fill_bytes();
        subst_keep_tables(image);  // as in the patch walker's harness
        return image;
    }();
    return patch_in_memory(data, size, fill.data(), fill.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz_bytes as_it_is(data, data + size);
    swap_rom(as_it_is);
    swap_warm_boot(as_it_is);
    if (outline_stream(data, size, bram_framing::whole_words).patch_bytes <= max_patch_bytes) {
        const fuzz_bytes made_right = with_check_values_made_right(data, size);
        swap_rom(made_right);
        if (size > 0 && made_right.size() < (1u << 23))
            swap_warm_boot(two_image_file(data[0] ^ 0xFA, made_right));
    }
    return 0;
}
