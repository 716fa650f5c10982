// The search and replacement tables and the window that follows the BRAM
// words through them.
#include "substitute.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "other-image.h"
#include "synthetic-stream.h"

namespace {

using rom_image = std::array<uint8_t, 8192>;

rom_image as_rom(const bytes& b) {
    rom_image rom{};
    std::copy(b.begin(), b.end(), rom.begin());
    return rom;
}

std::unique_ptr<bram_substituter> tables_for(const bytes& image) {
    auto sub = std::make_unique<bram_substituter>();
    subst_build_tables(*sub, as_rom(image));
    return sub;
}

bytes inverted(bytes image) {
    for (uint8_t& b : image) b = static_cast<uint8_t>(~b);
    return image;
}

std::string format_line(const char* format, auto... args) {
    char line[64];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

TEST(SearchTable, IsThePermutedFill) {
    const bytes fill = pattern_bytes();
    const auto sub = tables_for(fill);
    EXPECT_EQ(sub->ora16[0], 0xFFB7);
    EXPECT_EQ(sub->ora16[1], 0x0951);
    EXPECT_EQ(sub->ora16[2], 0xE28F);
    EXPECT_EQ(sub->ora16[3], 0x2EA2);
    for (uint32_t k = 0; k < subst_table_words; ++k) ASSERT_EQ(sub->ora16[k], permuted_entry(fill, k)) << k;
}

// The window finds every fill word at its own entry only because no
// entry is 0x0000 and equal entries never share a window.
TEST(SearchTable, RepeatsNoValueWithinAWindow) {
    const auto sub = tables_for(pattern_bytes());
    std::map<uint16_t, std::vector<uint32_t>> places;
    for (uint32_t k = 0; k < subst_table_words; ++k) places[sub->ora16[k]].push_back(k);
    EXPECT_EQ(places.size(), 3969u);
    EXPECT_EQ(places.count(0x0000), 0u);

    int repeated = 0;
    uint32_t closest = subst_table_words;
    for (const auto& [value, at] : places) {
        if (at.size() == 1) continue;
        ASSERT_EQ(at.size(), 2u) << std::hex << value;
        ++repeated;
        closest = std::min(closest, at[1] - at[0]);
    }
    EXPECT_EQ(repeated, 127);
    EXPECT_EQ(closest, 16u);
    EXPECT_EQ(places.at(0x57BB), (std::vector<uint32_t>{810, 826}));
}

TEST(ReplacementTable, IsTheNewImagePermutedTheSameWay) {
    const bytes fill = pattern_bytes();
    for (const bytes& rom : {fill, bytes(8192, 0), inverted(fill), other_image()}) {
        const auto sub = tables_for(rom);
        for (uint32_t k = 0; k < subst_table_words; ++k)
            ASSERT_EQ(sub->oro16[k], permuted_entry(rom, k)) << k;
    }
    // The two cases a user meets first: patching with the fill image changes
    // nothing, and an empty ROM turns every fill word into 0x0000.
    const auto same = tables_for(fill);
    EXPECT_EQ(same->oro16, same->ora16);
    const auto empty = tables_for({});
    EXPECT_EQ(empty->oro16, (std::array<uint16_t, subst_table_words>{}));
}

// Kept tables are a copy of what building gives, for the kept image only; a
// window left mid-bank by an earlier stream starts over with the copy.
TEST(KeptTables, AreTheTablesBuiltForTheSameImage) {
    const bytes fill = pattern_bytes();
    const bytes other = inverted(fill);
    const auto fill_built = tables_for(fill);
    const auto other_built = tables_for(other);
    subst_keep_tables(as_rom(other));
    bram_substituter sub{};
    sub.ora_ptr = 120;
    sub.ora_matches = 4;
    subst_build_tables(sub, as_rom(other));
    EXPECT_EQ(sub.ora16, other_built->ora16);
    EXPECT_EQ(sub.oro16, other_built->oro16);
    EXPECT_EQ(sub.ora_ptr, 0u);
    EXPECT_EQ(sub.ora_matches, 0u);
    subst_build_tables(sub, as_rom(fill));
    EXPECT_EQ(sub.oro16, fill_built->oro16);
    EXPECT_EQ(sub.ora16, fill_built->ora16);
}

constexpr int zero_word = -1;  // the step feeds 0x0000 instead of a table entry
constexpr int not_found = -1;

struct window_step {
    uint32_t width;  // 0: a bank selection
    int entry;       // the word fed is the search table's entry, or zero_word
    int found_at;    // the entry expected to match, or not_found
};
constexpr window_step bank_selection{0, 0, 0};

// Feeds the steps' words to the window and checks each word written and the
// exact report; returns the report.
std::string run_window(bram_substituter& sub, const std::vector<window_step>& steps) {
    std::string expected;
    std::vector<std::pair<uint16_t, uint16_t>> written;
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    for (const window_step& step : steps) {
        if (step.width == 0) {
            subst_bank_start(sub);
            continue;
        }
        const uint16_t word = step.entry == zero_word ? 0 : sub.ora16[static_cast<uint32_t>(step.entry)];
        written.emplace_back(
            subst_word(sub, word, step.width),
            step.found_at == not_found ? word : sub.oro16[static_cast<uint32_t>(step.found_at)]);
        if (step.width != 160 && step.width != 80)
            expected += format_line("unrecognized width: %d\n", step.width);
        expected += step.found_at == not_found
                        ? format_line("couldn't find word %04x\n", unsigned{word})
                        : format_line("found %04x @ %d\n", unsigned{word}, step.found_at);
    }
    std::fflush(stdout);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report, expected);
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(written[i].first, written[i].second) << "word " << i;
    return report;
}

struct window_case {
    const char* name;
    std::vector<window_step> steps;
};

TEST(Window, FollowsTheBramWordsThroughTheTable) {
    const std::vector<window_case> cases{
        {"width 80 moves after three matches",
         {{80, 0, 0},
          {80, 1, 1},
          {80, 2, 2},
          {80, 3, not_found},
          {80, 10, 10},
          {80, 11, 11},
          {80, 12, 12},
          {80, 20, 20}}},
        {"any other width moves at every word, before its search",
         {{120, 0, not_found}, {120, 35, 35}, {120, 29, not_found}, {120, 40, 40}}},
        {"0x0000 is never replaced and does not count toward a group",
         {{160, zero_word, not_found},
          {160, 0, 0},
          {160, 1, 1},
          {160, 2, 2},
          {160, zero_word, not_found},
          {160, 3, 3},
          {160, 4, 4},
          {160, zero_word, not_found},
          {160, 10, 10}}},
        {"a bank selection brings the window back to the start",
         {{160, 0, 0},
          {160, 1, 1},
          {160, 2, 2},
          {160, 3, 3},
          {160, 4, 4},
          {160, 10, 10},
          bank_selection,
          {160, 5, 5},
          {160, 9, 9}}},
        {"a new width sets the group size from the next word on",
         {{160, 0, 0}, {160, 1, 1}, {160, 2, 2}, {80, 3, not_found}, {80, 10, 10}}},
        {"any word of the window matches and counts, in any order",
         {{160, 15, 15}, {160, 3, 3}, {160, 0, 0}, {160, 7, 7}, {160, 1, 1}, {160, 16, 16}}},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replacement words that differ from every search word show each swap.
        const auto sub = tables_for(inverted(pattern_bytes()));
        run_window(*sub, c.steps);
    }
}

// Width 160: the sixth word's search starts at entry 10, so entries 5 to 9
// cannot match again until the next bank selection.
TEST(Window, SixthWordOfABankFallsBetweenGroups) {
    const auto sub = tables_for(inverted(pattern_bytes()));
    const std::string report = run_window(*sub, {{160, 0, 0},
                                                 {160, 1, 1},
                                                 {160, 2, 2},
                                                 {160, 3, 3},
                                                 {160, 4, 4},
                                                 {160, 5, not_found},
                                                 {160, 10, 10},
                                                 {160, 9, not_found}});
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), "found ffb7 @ 0\n");
    EXPECT_NE(report.find("\ncouldn't find word 5b53\nfound "), std::string::npos) << report;
}

TEST(Window, StopsAtTheTablesEnd) {
    const auto sub = tables_for(inverted(pattern_bytes()));
    std::vector<window_step> steps;
    // At width 120 the 409th word of a bank searches entries 4090 to 4105,
    // of which only 4090 to 4095 exist.
    for (int i = 0; i < 408; ++i) steps.push_back({120, zero_word, not_found});
    steps.push_back({120, 4095, 4095});
    steps.push_back({120, 4095, not_found});
    run_window(*sub, steps);

    // At width 160 a bank whose every word matches runs off the end after
    // its 2050th match. Past the end nothing matches, not even the words
    // that lie behind the search table in memory, however long the bank.
    steps = {bank_selection};
    for (int entry : window_pass(160, 0, 2050)) steps.push_back({160, entry, entry});
    steps.push_back({160, 4095, not_found});
    run_window(*sub, steps);
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 1000; ++i) {
        const uint16_t word = sub->oro16[static_cast<uint32_t>(i % 16)];
        EXPECT_EQ(subst_word(*sub, word, 120), word);
    }
    std::fflush(stdout);
    const std::string report = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.find("found"), std::string::npos);
    EXPECT_LT(sub->ora_ptr, subst_table_words + subst_window_step);
}

}  // namespace
