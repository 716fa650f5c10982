// The layouts of ebr-layout.h hold: the port width yosys chose for every
// geometry measured, and in every committed pair each ROM's slices, worked
// out from its fill, are EBRs the stream holds, word for word.
#include <gtest/gtest.h>

#include <algorithm>

#include "ecp5-pairs.h"
#include "ecp5/ebr-layout.h"

namespace {

using namespace ecp5;

// The designs measured (examples/rom_any.v, yosys 0.23 and 0.71): the port
// width of their EBRs and how many there were.
TEST(Ecp5Layout, ThePortWidthIsTheOneYosysChose) {
    struct measured {
        uint32_t depth, width, port, ebrs;
    };
    for (const measured& m : std::initializer_list<measured>{
             {16384, 1, 1, 1}, {8192, 2, 2, 1},   {4096, 4, 4, 1},   {2048, 9, 9, 1},  {1024, 18, 18, 1},
             {512, 36, 36, 1}, {2048, 8, 9, 1},   {1024, 16, 18, 1}, {512, 32, 36, 1}, {2048, 16, 9, 2},
             {2048, 32, 9, 4}, {1000, 18, 18, 1}, {1500, 9, 9, 1},   {300, 36, 36, 1}, {32768, 1, 1, 2},
             {4096, 8, 4, 2},  {1024, 32, 18, 2}, {16384, 8, 1, 8},  {600, 36, 18, 2}, {4096, 9, 9, 2},
             {2048, 36, 9, 4}, {1024, 36, 18, 2}, {3000, 3, 4, 1},   {700, 7, 9, 1},   {8192, 4, 2, 2},
             {1024, 8, 9, 1},  {512, 18, 18, 1},  {4096, 18, 9, 4},
         }) {
        SCOPED_TRACE(std::to_string(m.depth) + "x" + std::to_string(m.width));
        const port_layout& port = chosen_port(m.depth, m.width);
        EXPECT_EQ(port.width, m.port);
        EXPECT_EQ(ebrs_at(port, m.depth, m.width), m.ebrs);
    }
}

// The EBR holding one slice of a ROM whose raw image is given.
ebr_contents slice_contents(const std::vector<uint8_t>& image, rom_geometry g, const rom_slice& slice) {
    ebr_contents words{};
    for (uint32_t a = 0; a < slice.port.depth && slice.first_address + a < g.depth; ++a)
        for (uint32_t j = 0; j < slice.port.width && slice.first_bit + j < g.width; ++j)
            if (image_bit(image, g, slice.first_address + a, slice.first_bit + j)) {
                const ebr_bit at = ebr_bit_of(slice.port, a, j);
                words[at.word] = static_cast<uint16_t>(words[at.word] | 1u << at.bit);
            }
    return words;
}

std::vector<ebr_contents> rom_ebrs(rom_geometry g, uint32_t seed) {
    const std::vector<uint8_t> image = fill_image(g, seed);
    const port_layout& port = chosen_port(g.depth, g.width);
    std::vector<ebr_contents> ebrs;
    for (uint32_t address = 0; address < g.depth; address += port.depth)
        for (uint32_t bit = 0; bit < g.width; bit += port.width)
            ebrs.push_back(slice_contents(image, g, {port, address, bit}));
    return ebrs;
}

TEST(Ecp5Layout, EveryRomOfEveryPairSitsWhereTheLayoutSays) {
    for (const ecp5_pair& pair : ecp5_pairs()) {
        for (const bool rebuilt : {false, true}) {
            SCOPED_TRACE(pair.dir + (rebuilt ? "/rebuilt.bit" : "/top.bit"));
            const bitstream stream =
                read_ok(read_bytes(ecp5_data(pair.dir + (rebuilt ? "/rebuilt.bit" : "/top.bit"))));
            std::vector<ebr_contents> expected;
            for (const ecp5_rom& rom : pair.roms) {
                const auto ebrs = rom_ebrs(rom.geometry, rebuilt ? rom.new_seed : rom.fill_seed);
                expected.insert(expected.end(), ebrs.begin(), ebrs.end());
            }
            std::vector<ebr_contents> held;
            for (const ebr_block& block : stream.ebrs) held.push_back(block.words);
            std::sort(expected.begin(), expected.end());
            std::sort(held.begin(), held.end());
            EXPECT_TRUE(held == expected) << held.size() << " EBRs held, " << expected.size() << " expected";
        }
    }
}

}  // namespace
