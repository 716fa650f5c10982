// The ECP5 family's record (ecp5/family.cpp) on the committed pairs: it
// knows a .bit by its preamble and an iCE40 stream as none of its own, reads
// the EBRs ecpunpack reads, and storing the rebuild's words EBR by EBR gives
// the rebuild byte for byte, each changed word and check value counted.
#include <gtest/gtest.h>

#include <algorithm>

#include "ecp5-pairs.h"
#include "family.h"

extern const family ecp5_family;
extern const family ice40_family;

namespace {

TEST(Ecp5Family, KnowsItsFilesByContent) {
    for (const ecp5_pair& pair : ecp5_pairs()) {
        SCOPED_TRACE(pair.dir);
        const std::vector<uint8_t> bytes = read_bytes(ecp5_data(pair.dir + "/top.bit"));
        EXPECT_EQ(ecp5_family.looks_like(bytes), "an ECP5 bitstream (its preamble at byte 29)");
        EXPECT_EQ(ice40_family.looks_like(bytes), "");
    }
    const std::vector<uint8_t> ice40 = read_bytes(ecp5_data("rom2048-up5k/top.bin"));
    EXPECT_NE(ice40_family.looks_like(ice40), "");
    EXPECT_EQ(ecp5_family.looks_like(ice40), "");
    // The preamble alone, as a stream without the comment header begins.
    EXPECT_EQ(ecp5_family.looks_like(std::vector<uint8_t>{0xFF, 0xFF, 0xBD, 0xB3, 0xFF}),
              "an ECP5 bitstream (its preamble at byte 0)");
    EXPECT_EQ(ecp5_family.looks_like(std::vector<uint8_t>{0xFF, 0x00, 0x00, 0xFF}), "");
    EXPECT_EQ(ecp5_family.looks_like(std::vector<uint8_t>{}), "");
}

TEST(Ecp5Family, StoringTheRebuildsWordsGivesTheRebuild) {
    ASSERT_NE(ecp5_family.brams, nullptr);
    const bram_model& model = *ecp5_family.brams;
    for (const ecp5_pair& pair : ecp5_pairs()) {
        SCOPED_TRACE(pair.dir);
        std::vector<uint8_t> patched = read_bytes(ecp5_data(pair.dir + "/top.bit"));
        const std::vector<uint8_t> rebuilt = read_bytes(ecp5_data(pair.dir + "/rebuilt.bit"));
        const family_file top_file = model.read(patched, every_image);
        const family_file twin_file = model.read(rebuilt, every_image);
        ASSERT_EQ(top_file.error, "");
        ASSERT_EQ(top_file.images.size(), 1u);
        const family_image& top = top_file.images[0];
        const family_image& twin = twin_file.images.at(0);
        const auto unpacked = unpacked_ebrs(ecp5_data(pair.dir + "/top.bram"));
        ASSERT_EQ(top.brams.size(), unpacked.size());
        ASSERT_EQ(twin.brams.size(), top.brams.size());
        auto ebr = unpacked.begin();
        for (std::size_t i = 0; i < top.brams.size(); ++i, ++ebr) {
            EXPECT_EQ(model.bram_name(top.brams[i]), "EBR " + std::to_string(ebr->first));
            EXPECT_TRUE(std::equal(ebr->second.begin(), ebr->second.end(), top.brams[i].words.begin(),
                                   top.brams[i].words.end()));
            family_bram next = top.brams[i];
            next.words = twin.brams[i].words;
            uint32_t differing = 0;
            for (uint32_t w = 0; w < next.words.size(); ++w)
                differing += next.words[w] != top.brams[i].words[w];
            const bram_stored stored = model.store(patched, top_file.kept, next, top.brams[i]);
            EXPECT_EQ(stored.changed, differing);
            EXPECT_TRUE(stored.check_changed);
            EXPECT_TRUE(stored.checked);
            EXPECT_LE(stored.changes.first, stored.changes.last);
        }
        EXPECT_TRUE(patched == rebuilt);
        // Stored again, nothing changes.
        const bram_stored again = model.store(patched, top_file.kept, twin.brams[0], twin.brams[0]);
        EXPECT_EQ(again.changed, 0u);
        EXPECT_FALSE(again.check_changed);
    }
}

// The model's slices and places are the port widths' (ebr-slices.h), one
// geometry for each width.
TEST(Ecp5Family, TheModelsGeometriesAreThePortWidths) {
    const bram_model& model = *ecp5_family.brams;
    ASSERT_EQ(model.geometries, 6u);
    EXPECT_EQ(model.words, 2048u);
    EXPECT_EQ(model.geometry_name(3), "2048 x 9");
    EXPECT_EQ(model.lanes(5), 72u);
    const lane_offset place = model.place(0, 4, 13);  // 1024 x 18: 4 chunks to a port bit
    EXPECT_EQ(place.bit, 3u);
    EXPECT_EQ(place.chunk, 1u);
}

}  // namespace
