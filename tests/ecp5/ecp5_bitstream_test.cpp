// The .bit reader and the EBR writer on every committed pair: the EBRs it
// reads are ecpunpack's, writing a block's own words back changes no byte,
// and writing the rebuilt design's words into top.bit gives rebuilt.bit.
#include <gtest/gtest.h>

#include "ecp5-pairs.h"
#include "ecp5/ebr-write.h"

namespace {

using namespace ecp5;

std::string part_size(const device& d) {
    const std::string name(d.name);
    return name.substr(name.find('-') + 1, 2) + "k";
}

TEST(Ecp5Bitstream, ReadsEveryCommittedBitstreamAsEcpunpackDoes) {
    for (const ecp5_pair& pair : ecp5_pairs()) {
        for (const char* variant : {"top", "rebuilt"}) {
            SCOPED_TRACE(pair.dir + "/" + variant);
            const std::vector<uint8_t> bytes = read_bytes(ecp5_data(pair.dir + "/" + variant + ".bit"));
            const bitstream stream = read_ok(bytes);
            ASSERT_NE(stream.part, nullptr);
            EXPECT_EQ(part_size(*stream.part), pair.device);
            ASSERT_FALSE(stream.header.empty());
            EXPECT_TRUE(stream.header[0].starts_with("Part: " + std::string(stream.part->name)));
            // One check per frame, the USERCODE's and one per EBR block.
            EXPECT_EQ(stream.crc_checks, stream.part->frames + 1 + stream.ebrs.size());
            EXPECT_EQ(stream.commands.back().op, static_cast<uint8_t>(opcode::program_done));

            const auto unpacked = unpacked_ebrs(ecp5_data(pair.dir + "/" + variant + ".bram"));
            ASSERT_EQ(stream.ebrs.size(), unpacked.size());
            for (const ebr_block& block : stream.ebrs) {
                SCOPED_TRACE("EBR " + std::to_string(block.id));
                ASSERT_TRUE(unpacked.contains(block.id));
                EXPECT_EQ(block.words, unpacked.at(block.id));
            }
        }
    }
}

TEST(Ecp5Bitstream, WritingEachBlocksOwnWordsChangesNoByte) {
    for (const ecp5_pair& pair : ecp5_pairs()) {
        SCOPED_TRACE(pair.dir);
        const std::vector<uint8_t> bytes = read_bytes(ecp5_data(pair.dir + "/top.bit"));
        const bitstream stream = read_ok(bytes);
        std::vector<uint8_t> written = bytes;
        for (const ebr_block& block : stream.ebrs) {
            // Spoil the block first, so that nothing is left to chance.
            std::fill_n(&written[block.data_offset], ebr_data_bytes + 2, uint8_t{0x5A});
            write_ebr_words(written, block, block.words);
        }
        EXPECT_TRUE(written == bytes);
    }
}

TEST(Ecp5Bitstream, TheRebuildsWordsWrittenIntoTopGiveTheRebuild) {
    for (const ecp5_pair& pair : ecp5_pairs()) {
        SCOPED_TRACE(pair.dir);
        std::vector<uint8_t> patched = read_bytes(ecp5_data(pair.dir + "/top.bit"));
        const std::vector<uint8_t> rebuilt = read_bytes(ecp5_data(pair.dir + "/rebuilt.bit"));
        const bitstream top = read_ok(patched);
        const bitstream twin = read_ok(rebuilt);
        ASSERT_EQ(top.ebrs.size(), twin.ebrs.size());
        uint32_t changed = 0;
        for (std::size_t i = 0; i < top.ebrs.size(); ++i) {
            // The same blocks at the same places: the rebuild differs in
            // contents alone.
            EXPECT_EQ(top.ebrs[i].id, twin.ebrs[i].id);
            EXPECT_EQ(top.ebrs[i].data_offset, twin.ebrs[i].data_offset);
            changed += top.ebrs[i].words != twin.ebrs[i].words;
            write_ebr_words(patched, top.ebrs[i], twin.ebrs[i].words);
        }
        EXPECT_GT(changed, 0u);
        EXPECT_TRUE(patched == rebuilt);
        const bitstream again = read_ok(patched);
        EXPECT_EQ(again.crc_checks, top.crc_checks);
    }
}

// What ecppack's options show in the stream, on the pairs built with them.
TEST(Ecp5Bitstream, ReadsWhatEcppacksOptionsWrite) {
    struct expected {
        const char* dir;
        bool compressed;
        std::optional<uint8_t> spi_mode;
        uint32_t control0;
        uint32_t usercode;
    };
    for (const expected& e : {
             expected{"ecp5-rom512x36-25k", false, std::nullopt, 0x40000000, 0},
             expected{"ecp5-rom16384x1-25k", true, std::nullopt, 0x40000000, 0},
             // --spimode qspi, --bootaddr 0x100000 (multiboot)
             expected{"ecp5-tworoms-25k", false, 0x59, 0x40100000, 0},
             // --usercode 24301, --freq 38.8, --background
             expected{"ecp5-cpu-25k", true, std::nullopt, 0x6E000038, 24301},
         }) {
        SCOPED_TRACE(e.dir);
        const bitstream stream = read_ok(read_bytes(ecp5_data(std::string(e.dir) + "/top.bit")));
        EXPECT_EQ(stream.compressed, e.compressed);
        EXPECT_EQ(stream.spi_mode, e.spi_mode);
        EXPECT_EQ(stream.control0, e.control0);
        EXPECT_EQ(stream.usercode, e.usercode);
    }
}

}  // namespace
