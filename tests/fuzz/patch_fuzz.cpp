// Fuzzes brampatch's patch walker with its BRAM word substitution: the input
// is any byte string taken as "top.bin", patched either with the fill image
// as the ROM (so every BRAM word must come back as it was) or with another
// image (so every changed word must be a table swap). Whatever the input, the
// output must be a complete stream: the header through the synchronisation
// word copied, every command and block there in full (missing input bytes
// written as 0xFF), every check value verifying, and one 0x00 at the end.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device.h"
#include "fuzz-streams.h"
#include "other-image.h"
#include "patch-and-dump.h"
#include "substitute.h"
#include "walk.h"

namespace {

// A stream announcing more than this is skipped: the walker would spend the
// run writing 0xFF for a block the short input does not hold. It holds any
// input of the fuzzer's length with the largest block a real device writes
// (29 KB of CRAM), and keeps each run within milliseconds.
constexpr uint64_t max_patch_bytes = 128u << 10;

rom_image as_rom_image(const fuzz_bytes& image) {
    rom_image rom{};
    std::copy(image.begin(), image.end(), rom.begin());
    return rom;
}

// For each BRAM word, the words the substitution may put in its place.
struct swap_table {
    std::vector<std::vector<uint16_t>> replacements = std::vector<std::vector<uint16_t>>(65536);
};

swap_table swaps_for(const rom_image& rom) {
    bram_substituter sub{};
    subst_build_tables(sub, rom);
    swap_table table;
    for (uint32_t k = 0; k < subst_table_words; ++k) table.replacements[sub.ora16[k]].push_back(sub.oro16[k]);
    return table;
}

bool may_become(const swap_table& table, uint16_t in, uint16_t out) {
    if (in == out) return true;
    for (const uint16_t r : table.replacements[in])
        if (r == out) return true;
    return false;
}

// The substitution tables of both images are kept for the process: built
// for each input they were nine tenths of a short run. Building them per run
// is what the programs do, and every end-to-end test covers it.
struct patch_setup {
    rom_image fill = fill_bytes();
    rom_image other = as_rom_image(other_image());
    swap_table other_swaps = swaps_for(other);
    patch_setup() {
        subst_keep_tables(fill);
        subst_keep_tables(other);
    }
};

// The input byte at the walk's position, or 0xFF where the input has ended.
int next_or_ff(irw_file& in) {
    const int c = irw_readb(in);
    return c < 0 ? 0xFF : c;
}

int next_out(irw_file& out) {
    const int c = irw_readb(out);
    fuzz_require(c >= 0, "output ends inside a command or block");
    return c;
}

// A BRAM word, most significant byte first.
uint16_t next_word(irw_file& stream, int (*next)(irw_file&)) {
    const int high = next(stream);
    const int low = next(stream);
    return static_cast<uint16_t>(high << 8 | low);
}

void expect_copied(irw_file& in, irw_file& out, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
        fuzz_require(next_out(out) == next_or_ff(in), "copied byte differs from the input");
}

void expect_end(irw_file& out) {
    fuzz_require(irw_readb(out) == 0x00, "output does not end with 0x00");
    fuzz_require(irw_readb(out) < 0, "output goes on after the final 0x00");
}

void expect_header(const fuzz_bytes& input, uint64_t size, irw_file& out) {
    for (uint64_t i = 0; i < size; ++i)
        fuzz_require(next_out(out) == input[i], "header not copied unchanged");
}

// A command as the patch walk writes it: its byte and payload as read, or,
// for a check, two bytes that make the output's register come back to 0.
void expect_command(const ice40_command& command, irw_file& out) {
    fuzz_require(next_out(out) == (command.cmd << 4 | command.payload_len), "command byte differs");
    if (command.cmd == 2) {
        next_out(out);
        next_out(out);
        fuzz_require(out.crc == 0, "check value does not verify");
        return;
    }
    uint32_t payload = 0;
    for (unsigned i = 0; i < command.payload_len; ++i) payload = ice40_fold_payload(payload, next_out(out));
    fuzz_require(payload == command.payload, "payload differs");
}

// Walks input and output side by side. The output is read through a tracked
// stream of its own, so at each check its register must come back to 0.
void expect_patched(const fuzz_bytes& input, const fuzz_bytes& output, const swap_table* swaps) {
    const auto in = memory_input(input);
    const auto out = memory_input(output);
    ice40_walker walker = ice40_walk(*in);
    ice40_event event;
    for (;;) {
        ice40_walk_next(walker, event);
        switch (event.kind) {
            case ice40_event_kind::sync: expect_header(input, in->offset, *out); break;
            case ice40_event_kind::end:
                if (event.why == walk_stop::no_sync) expect_header(input, in->offset, *out);
                expect_end(*out);
                return;
            case ice40_event_kind::trailer:
                for (const int byte : event.trailer)
                    fuzz_require(next_out(*out) == (byte < 0 ? 0xFF : byte),
                                 "copied byte differs from the input");
                break;
            default: expect_command(event.command, *out); break;
        }
        switch (event.kind) {
            case ice40_event_kind::wakeup: expect_end(*out); return;
            case ice40_event_kind::crc_reset: out->crc = crc16_reset; break;
            case ice40_event_kind::block:
                if (event.op == ice40_op::cram_data) {
                    expect_copied(*in, *out, event.block_bytes);
                    break;
                }
                for (uint32_t i = 0; i < event.block_bytes; i += 2) {
                    const uint16_t word_in = next_word(*in, next_or_ff);
                    const uint16_t word_out = next_word(*out, next_out);
                    fuzz_require(swaps ? may_become(*swaps, word_in, word_out) : word_in == word_out,
                                 swaps ? "BRAM word changed to no replacement of it"
                                       : "BRAM word changed by the fill image");
                }
                break;
            default: break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const patch_setup setup;
    const stream_outline outline = outline_stream(data, size, bram_framing::whole_words);
    if (outline.patch_bytes > max_patch_bytes) return -1;  // not added to the corpus

    // Each input is patched with one image, so each run is one walk. The first
    // byte picks it: nothing before the synchronisation word is interpreted,
    // and real streams begin with 0xFF, which takes the fill image and with
    // it the strictest check.
    const bool fill = size > 0 && (data[0] & 1) != 0;
    const rom_image& rom = fill ? setup.fill : setup.other;
    long stopped_at = -1;
    const fuzz_bytes output = patch_in_memory(data, size, rom.data(), rom.size(), &stopped_at);
    fuzz_require(stopped_at == outline.walk_end,
                 "walk stopped reading somewhere else than at wakeup or the end");
    fuzz_require(output.size() == outline.patch_bytes, "output size is not what the commands announce");
    expect_patched(fuzz_bytes(data, data + size), output, fill ? nullptr : &setup.other_swaps);
    return 0;
}
