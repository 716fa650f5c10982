// An EBR's slices in each port width (ebr-slices.h) against ecpunpack's text
// of every committed bitstream: each ROM's fill slices are lanes of the EBRs
// where the measured layout puts them, and writing the rebuild's slices into
// top.bit's EBRs gives the rebuild's words, ninth bits and all.
#include <gtest/gtest.h>

#include <algorithm>

#include "ecp5-pairs.h"
#include "ecp5/ebr-slices.h"
#include "rom-slices.h"

namespace {

using namespace ecp5;

// The lanes an EBR holding slice (first_address, first_bit) of a ROM has,
// from the ROM's image slices: zero past its depth and width.
std::vector<slice> expected_lanes(const std::vector<slice>& rom, rom_geometry g, const port_layout& port,
                                  uint32_t first_address, uint32_t first_bit) {
    const uint32_t chunks = chunk_count(g);
    std::vector<slice> lanes(port_lanes(port));
    for (uint32_t n = 0; n < lanes.size(); ++n) {
        const lane_at at = lane_of(port, n);
        const uint32_t bit = first_bit + at.bit;
        const uint32_t chunk = first_address / slice_bits + at.chunk;
        if (bit < g.width && chunk < chunks) lanes[n] = rom[bit * chunks + chunk];
    }
    return lanes;
}

struct placed {
    uint32_t id;
    port_layout port;
    uint32_t first_address;
    uint32_t first_bit;
};

// Where each EBR of the ROM sits among ebrs, found by its lanes: exactly one
// EBR holds each.
std::vector<placed> place_rom(const std::map<uint32_t, ebr_contents>& ebrs, const std::vector<slice>& rom,
                              rom_geometry g) {
    const port_layout& port = chosen_port(g.depth, g.width);
    std::vector<placed> found;
    for (uint32_t address = 0; address < g.depth; address += port.depth) {
        for (uint32_t bit = 0; bit < g.width; bit += port.width) {
            const std::vector<slice> lanes = expected_lanes(rom, g, port, address, bit);
            std::vector<uint32_t> holders;
            for (const auto& [id, words] : ebrs)
                if (ebr_slices(words, port) == lanes) holders.push_back(id);
            EXPECT_EQ(holders.size(), 1u) << "addresses from " << address << ", bits from " << bit;
            if (!holders.empty()) found.push_back({holders[0], port, address, bit});
        }
    }
    return found;
}

TEST(Ecp5Slices, EachRomsFillSlicesAreLanesOfItsEbrs) {
    for (const ecp5_pair& pair : ecp5_pairs()) {
        for (const bool rebuilt : {false, true}) {
            SCOPED_TRACE(pair.dir + (rebuilt ? "/rebuilt.bram" : "/top.bram"));
            const auto ebrs = unpacked_ebrs(ecp5_data(pair.dir + (rebuilt ? "/rebuilt.bram" : "/top.bram")));
            std::size_t held = 0;
            for (const ecp5_rom& rom : pair.roms)
                held += place_rom(ebrs, fill_slices(rom.geometry, rebuilt ? rom.new_seed : rom.fill_seed),
                                  rom.geometry)
                            .size();
            EXPECT_EQ(held, ebrs.size());
        }
    }
}

TEST(Ecp5Slices, WritingTheRebuildsSlicesIntoTopGivesTheRebuildsWords) {
    for (const ecp5_pair& pair : ecp5_pairs()) {
        SCOPED_TRACE(pair.dir);
        auto top = unpacked_ebrs(ecp5_data(pair.dir + "/top.bram"));
        const auto rebuilt = unpacked_ebrs(ecp5_data(pair.dir + "/rebuilt.bram"));
        for (const ecp5_rom& rom : pair.roms) {
            const std::vector<slice> next = fill_slices(rom.geometry, rom.new_seed);
            for (const placed& at : place_rom(top, fill_slices(rom.geometry, rom.fill_seed), rom.geometry)) {
                const std::vector<slice> lanes =
                    expected_lanes(next, rom.geometry, at.port, at.first_address, at.first_bit);
                std::vector<const slice*> given;
                for (const slice& s : lanes) given.push_back(&s);
                write_ebr_slices(top.at(at.id), at.port, given);
            }
        }
        EXPECT_TRUE(top == rebuilt);
    }
}

// Lanes left out keep their bits, and so does the ninth bit of each word
// under the ports that use eight.
TEST(Ecp5Slices, WritingSomeLanesKeepsEveryOtherBit) {
    ebr_contents words{};
    for (uint32_t i = 0; i < ebr_words; ++i)
        words[i] = static_cast<uint16_t>(xorshift32(i + 1) & ebr_word_mask);
    for (const port_layout& port : port_layouts) {
        SCOPED_TRACE(port_name(port));
        ebr_contents written = words;
        const std::vector<slice> before = ebr_slices(words, port);
        std::vector<slice> lanes = before;
        std::vector<const slice*> given(lanes.size());
        for (uint32_t n = 0; n < lanes.size(); n += 3) {
            for (uint64_t& part : lanes[n].bits) part = ~part;
            given[n] = &lanes[n];
        }
        write_ebr_slices(written, port, given);
        EXPECT_EQ(ebr_slices(written, port), lanes);
        for (uint32_t i = 0; i < ebr_words && port.bits_per_word == 8; ++i)
            EXPECT_EQ(written[i] & 0x100, words[i] & 0x100);
        for (uint32_t n = 0; n < lanes.size(); n += 3) given[n] = &before[n];
        write_ebr_slices(written, port, given);
        EXPECT_EQ(written, words);
    }
}

TEST(Ecp5Slices, PortsAreNamedAsSynthesisNamesThem) {
    std::vector<std::string> names;
    std::vector<uint32_t> lanes;
    for (const port_layout& port : port_layouts) {
        names.push_back(port_name(port));
        lanes.push_back(port_lanes(port));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"16384 x 1", "8192 x 2", "4096 x 4", "2048 x 9", "1024 x 18",
                                               "512 x 36"}));
    EXPECT_EQ(lanes, (std::vector<uint32_t>{64, 64, 64, 72, 72, 72}));
}

}  // namespace
