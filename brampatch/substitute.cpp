#include "substitute.h"

#include <cstdio>
#include <vector>

#include "bitfield.h"
#include "pattern.h"

namespace {

using image = std::array<uint8_t, 8192>;

void permuted_table(const image& bytes, std::array<uint16_t, subst_table_words>& table) {
    bit_field permuted{};
    permute_bits(bit_field_from_bytes(bytes), permuted);
    const image out = bit_field_to_bytes(permuted);
    for (uint32_t k = 0; k < subst_table_words; ++k)
        table[k] = static_cast<uint16_t>(out[2 * k] | out[2 * k + 1] << 8);
}

struct kept_tables {
    image rom_image;
    bram_substituter tables;
};

// Few entries, looked up by comparing whole images: 8 KB compare in a fraction
// of the time of one bit permutation.
std::vector<kept_tables>& kept() {
    static std::vector<kept_tables> tables;
    return tables;
}

}  // namespace

void subst_build_tables(bram_substituter& sub, const image& rom_image) {
    for (const kept_tables& k : kept()) {
        if (k.rom_image == rom_image) {
            sub.ora16 = k.tables.ora16;
            sub.oro16 = k.tables.oro16;
            subst_bank_start(sub);
            return;
        }
    }
    permuted_table(fill_bytes(), sub.ora16);
    permuted_table(rom_image, sub.oro16);
    subst_bank_start(sub);
}

void subst_keep_tables(const image& rom_image) {
    kept_tables k{rom_image, {}};
    subst_build_tables(k.tables, rom_image);
    kept().push_back(k);
}

int subst_prepare(bram_substituter& sub, irw_file& rom) {
    image input_rom{};
    const int count = static_cast<int>(irw_read(rom, input_rom.data(), input_rom.size()));
    // One byte beyond the buffer tells a longer file from an exact fit.
    const bool longer = count == static_cast<int>(input_rom.size()) && irw_readb(rom) >= 0;
    if (irw_failed(rom)) return -1;
    std::printf("read %d bytes from rom\n", count);
    if (longer) std::printf("rom.bin is longer than 8192 bytes; the rest is ignored\n");
    subst_build_tables(sub, input_rom);
    return count;
}

void subst_bank_start(bram_substituter& sub) {
    sub.ora_ptr = 0;
    sub.ora_matches = 0;
}

uint16_t subst_word(bram_substituter& sub, uint16_t word, uint32_t width) {
    uint32_t words_per_block = 0;
    if (width == 160)
        words_per_block = 5;
    else if (width == 80)
        words_per_block = 3;
    else
        std::printf("unrecognized width: %d\n", static_cast<int>(width));

    // The move earned by a group's last match happens here, at the next word.
    // Once the window has left the tables it stays out: a long enough bank
    // must not wrap the pointer round to the start and match again.
    if (sub.ora_matches >= words_per_block) {
        sub.ora_matches = 0;
        if (sub.ora_ptr < subst_table_words) sub.ora_ptr += subst_window_step;
    }
    for (uint32_t k = 0; k < subst_window; ++k) {
        const uint32_t index = sub.ora_ptr + k;
        // A window running off the tables' end matches nothing there.
        if (index >= subst_table_words) break;
        if (sub.ora16[index] == word) {
            std::printf("found %04x @ %d\n", unsigned{word}, static_cast<int>(index));
            ++sub.ora_matches;
            return sub.oro16[index];
        }
    }
    std::printf("couldn't find word %04x\n", unsigned{word});
    return word;
}
