// What every family in the build's list gives the engine (family.h), held
// to the committed pairs of each: a file is known by its own family alone;
// the built and the rebuilt file read as the same images and block RAMs;
// each block RAM's lanes come out alike one by one, all at once and by their
// heads, and go back in unchanged; and the rebuild's words stored into the
// built file, block RAM by block RAM, then written with every check value
// recomputed, give the rebuild byte for byte.
#include "families.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "harness.h"

namespace {

struct family_pair {
    const char* family;  // the model's first design word in a map: which family the files are
    std::string top;
    std::string rebuilt;
};

const std::vector<family_pair> pairs{
    {"single", "rom2048-up5k/top.bin", "rom2048-up5k/rebuilt.bin"},
    {"single", "rom1000x18-hx8k/top.bin", "rom1000x18-hx8k/rebuilt.bin"},
    {"single", "tworoms-up5k/top.bin", "tworoms-up5k/rebuilt.bin"},
    {"single", "multi-por/top.bin", "multi-por/rebuilt.bin"},
    {"ecp5", "ecp5-rom2048x8-45k/top.bit", "ecp5-rom2048x8-45k/rebuilt.bit"},
    {"ecp5", "ecp5-tworoms-25k/top.bit", "ecp5-tworoms-25k/rebuilt.bit"},
    {"ecp5", "multiboot-ecp5-25k/top.bit", "multiboot-ecp5-25k/rebuilt.bit"},
};

const family* family_named(const std::string& word) {
    for (const family* f : families())
        if (f->brams->map_kinds[0] == word) return f;
    return nullptr;
}

TEST(Families, EachFileIsKnownByItsOwnFamilyAlone) {
    ASSERT_EQ(families().size(), 2u);
    for (const family_pair& pair : pairs) {
        SCOPED_TRACE(pair.top);
        const bytes top = read_file(data_path(pair.top));
        for (const family* f : families())
            EXPECT_EQ(f->looks_like(top).empty(), f != family_named(pair.family)) << f->stream_kind;
    }
}

TEST(Families, LanesComeOutAlikeEveryWayAndGoBackUnchanged) {
    for (const family_pair& pair : pairs) {
        SCOPED_TRACE(pair.top);
        const bram_model& model = *family_named(pair.family)->brams;
        const family_file file = model.read(read_file(data_path(pair.top)), every_image);
        ASSERT_EQ(file.error, "");
        std::array<slice, max_bram_lanes> all;
        std::array<uint16_t, max_bram_lanes> heads{};
        for (const family_image& image : file.images) {
            for (const family_bram& bram : image.brams) {
                for (uint32_t k = 0; k < model.geometries; ++k) {
                    const uint32_t lanes = model.lanes(k);
                    ASSERT_LE(lanes, max_bram_lanes);
                    const std::span<slice> these = std::span(all).first(lanes);
                    model.slices(bram, k, these);
                    if (model.heads != nullptr) model.heads(bram, k, std::span(heads).first(lanes));
                    std::array<const slice*, max_bram_lanes> given{};
                    for (uint32_t n = 0; n < lanes; ++n) {
                        ASSERT_TRUE(model.slice_of(bram, k, n) == these[n])
                            << model.bram_name(bram) << " k" << k;
                        if (model.heads != nullptr) {
                            ASSERT_EQ(heads[n], slice_head(these[n]));
                        }
                        given[n] = &these[n];
                    }
                    family_bram again = bram;
                    model.write_slices(again, k, std::span(given).first(lanes));
                    ASSERT_EQ(again.words, bram.words) << model.bram_name(bram) << " k" << k;
                }
            }
        }
    }
}

TEST(Families, TheRebuildsWordsStoredAndWrittenGiveTheRebuild) {
    for (const family_pair& pair : pairs) {
        SCOPED_TRACE(pair.top);
        const bram_model& model = *family_named(pair.family)->brams;
        bytes patched = read_file(data_path(pair.top));
        const bytes rebuilt = read_file(data_path(pair.rebuilt));
        ASSERT_EQ(patched.size(), rebuilt.size());
        const family_file top = model.read(patched, every_image);
        const family_file twin = model.read(rebuilt, every_image);
        ASSERT_EQ(top.error, "");
        ASSERT_EQ(twin.error, "");
        ASSERT_EQ(top.images.size(), twin.images.size());
        std::vector<byte_range> changes;
        uint32_t checked = 0;
        for (std::size_t k = 0; k < top.images.size(); ++k) {
            const family_image& built = top.images[k];
            const family_image& again = twin.images[k];
            EXPECT_EQ(built.name, again.name);
            EXPECT_EQ(built.offset, again.offset);
            EXPECT_EQ(built.length, again.length);
            ASSERT_EQ(built.brams.size(), again.brams.size());
            for (std::size_t i = 0; i < built.brams.size(); ++i) {
                ASSERT_EQ(built.brams[i].id, again.brams[i].id);
                family_bram next = built.brams[i];
                next.words = again.brams[i].words;
                uint32_t differing = 0;
                for (std::size_t w = 0; w < next.words.size(); ++w)
                    differing += next.words[w] != built.brams[i].words[w];
                const bram_stored stored = model.store(patched, top.kept, next, built.brams[i]);
                EXPECT_EQ(stored.changed, differing) << model.bram_name(next);
                if (stored.changed > 0 || stored.check_changed) changes.push_back(stored.changes);
                checked += stored.checked;
            }
        }
        EXPECT_FALSE(changes.empty());
        bytes written;
        const crc_count crcs = model.write(patched, top.kept, changes, [&](std::span<const uint8_t> out) {
            written.insert(written.end(), out.begin(), out.end());
        });
        EXPECT_TRUE(written == rebuilt);
        // Every check value is written anew: those the blocks carry, or the stream's.
        EXPECT_GT(crcs.rewritten + checked, 0u);
    }
}

}  // namespace
