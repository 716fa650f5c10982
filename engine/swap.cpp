#include "swap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <map>

namespace {

std::string copies_text(uint32_t count) { return std::to_string(count) + (count == 1 ? " copy" : " copies"); }

std::vector<uint32_t> slices_of(const std::vector<slice_copy>& copies) {
    std::vector<uint32_t> slices;
    for (const slice_copy& copy : copies) slices.push_back(copy.slice);
    return slices;
}

// A slice's hash: its four words mixed, then multiplied by 2^64 over the
// golden ratio, whose top bits spread even slices that differ little.
uint64_t slice_hash(const slice& s) {
    const uint64_t mixed =
        s.bits[0] ^ std::rotl(s.bits[1], 17) ^ std::rotl(s.bits[2], 31) ^ std::rotl(s.bits[3], 47);
    return mixed * 0x9E3779B97F4A7C15u;
}

// Room for `count` values at most half full: the slots and their shift.
void make_slots(std::size_t count, std::vector<uint32_t>& slots, uint32_t& shift) {
    uint32_t bits = 1;
    while ((std::size_t{1} << bits) < 2 * count) ++bits;
    slots.assign(std::size_t{1} << bits, 0);
    shift = 64 - bits;
}

// The slot holding the entry whose value is s (value(entry) gives it), or
// the free slot where it would go.
template <typename Value>
uint32_t& slot_of(std::vector<uint32_t>& slots, uint32_t shift, const slice& s, Value value) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = slice_hash(s) >> shift;; at = (at + 1) & mask)
        if (slots[at] == 0 || value(slots[at] - 1) == s) return slots[at];
}

template <typename Name>
copy_check check_copies_named(const std::vector<uint32_t>& count, const std::vector<rom_bram>& brams,
                              rom_geometry g, Name name) {
    copy_check check;
    for (uint32_t i = 0; i < count.size(); ++i)
        if (count[i] == 0) check.missing.push_back(i);
    if (!check.missing.empty() ||
        std::all_of(count.begin(), count.end(), [&](uint32_t n) { return n == count[0]; }))
        return check;
    std::map<uint32_t, std::vector<uint32_t>, std::greater<>> by_count;
    for (uint32_t i = 0; i < count.size(); ++i) by_count[count[i]].push_back(i);
    // Slices found more often than others are held by a second memory built
    // from the same contents as well: the block RAMs holding them are named,
    // so that the user can tell which is the other memory.
    const uint32_t fewest = by_count.rbegin()->first;
    std::string text;
    for (const auto& [n, slices] : by_count) {
        text += (text.empty() ? "" : "; ") + copies_text(n) + " of " + describe_slices(slices, g);
        if (n == fewest) continue;
        const uint32_t copies = n;  // clang does not capture a structured binding
        std::string names;
        for (const rom_bram& bram : brams)
            if (std::any_of(bram.copies.begin(), bram.copies.end(),
                            [&](const slice_copy& c) { return count[c.slice] == copies; }))
                names += (names.empty() ? "" : ", ") + name(bram);
        text += " (in " + names + ")";
    }
    check.uneven = "ROM copies uneven: " + text + ": another memory holds some of the same slices";
    return check;
}

// Every candidate's slices equal to the lookup's, in each port geometry:
// match(i, beyond) gives candidate i's copies by geometry, name(i) names it.
template <typename Match, typename Name, typename GeometryName>
locate_result locate_among(uint32_t candidates, uint32_t geometries, const slice_lookup& lookup, Match match,
                           Name name, GeometryName geometry_name) {
    const rom_geometry g = lookup.g;
    locate_result result;
    std::vector<uint32_t> count(lookup.from_count);
    std::vector<uint32_t> beyond;
    result.location.brams.reserve(candidates);
    for (uint32_t i = 0; i < candidates; ++i) {
        // Every port geometry is tried: the layout follows the design's
        // address wiring, not the mode the configuration bits set.
        auto copies = match(i, beyond);
        rom_bram found{i, 0, {}};
        for (uint32_t k = 0; k < geometries; ++k) {
            if (copies[k].empty()) continue;
            result.any_slice = true;
            if (!found.copies.empty()) {
                result.problem =
                    name(i) + " holds the ROM both as " + geometry_name(found.geometry) + " (" +
                    describe_slices(slices_of(found.copies), g) + ") and as " + geometry_name(k) +
                    " (" + describe_slices(slices_of(copies[k]), g) +
                    "); which one it is cannot be told: build the design from the fill of another seed";
                return result;
            }
            found.geometry = k;
            found.copies = std::move(copies[k]);
        }
        if (found.copies.empty()) continue;
        for (const slice_copy& copy : found.copies) ++count[copy.slice];
        result.location.brams.push_back(std::move(found));
    }

    if (!beyond.empty())
        result.larger =
            "the design's ROM is larger than " + std::to_string(g.depth) + " x " + std::to_string(g.width) +
            ": block RAMs hold " + describe_slices(beyond, lookup.larger) +
            " of the same fill too; give its whole depth and width with -g (or, if that is another "
            "ROM built from the same seed, give each ROM its own seed and build the design again)";

    if (result.location.brams.empty()) {
        result.problem = "no block RAM holds any of the ROM's " + std::to_string(lookup.from_count) +
                         " slices, in any port geometry (synthesis puts small ROMs into logic instead of "
                         "block RAM): check -g and -s, or --from; TOP must be built from the fill or image "
                         "they name";
        return result;
    }
    const copy_check copies = check_copies_named(count, result.location.brams, g,
                                                 [&](const rom_bram& bram) { return name(bram.candidate); });
    if (!copies.missing.empty())
        result.problem = "ROM incomplete: " + describe_slices(copies.missing, g) +
                         " not found in any block RAM (synthesis removes data bits the design never reads, "
                         "and puts small ROMs into logic instead of block RAM): make the design use every "
                         "bit of the ROM from block RAM, or give -g the width it keeps";
    else
        result.problem = copies.uneven;
    result.uneven = !copies.uneven.empty();
    result.found = result.problem.empty();
    if (result.found) result.location.copies = count[0];
    return result;
}

// The slices of one block RAM equal to slices of from, in each port
// geometry; the larger fill's slices it holds go to beyond, by their index
// in the larger fill.
// The copies of one block RAM, by port geometry.
using bram_copies = std::array<std::vector<slice_copy>, max_port_geometries>;

// all: room for a geometry's slices, kept from one block RAM to the next.
bram_copies match_bram(const family_bram& bram, const bram_model& model, const slice_lookup& lookup,
                       std::vector<uint32_t>& beyond, std::array<slice, max_bram_lanes>& all) {
    bram_copies copies;
    // A block RAM the design leaves unused is all zero, and so is each of its
    // slices in every geometry: it can only match a zero slice.
    if (!lookup.zero_from && !lookup.zero_beyond &&
        std::all_of(bram.words.begin(), bram.words.end(), [](uint16_t word) { return word == 0; }))
        return copies;
    std::array<uint16_t, max_bram_lanes> heads{};
    // A lane matched: a copy of a slice of from, or of the larger fill.
    auto add = [&](uint32_t k, uint32_t n, const slice& lane) {
        const slice_match* match = find_slice(lookup, lane);
        if (!match) return;
        if (match->from >= 0) copies[k].push_back({n, static_cast<uint32_t>(match->from)});
        if (match->beyond >= 0) beyond.push_back(static_cast<uint32_t>(match->beyond));
    };
    for (uint32_t k = 0; k < model.geometries; ++k) {
        const uint32_t lanes = model.lanes(k);
        const std::span<slice> these = std::span(all).first(lanes);
        if (model.heads == nullptr) {
            model.slices(bram, k, these);
            for (uint32_t n = 0; n < lanes; ++n)
                if (lookup.heads[slice_head(these[n])]) add(k, n, these[n]);
            continue;
        }
        // A quick look at each lane's first 16 addresses: a lane is only
        // worth taking out when they are those of a slice looked for (all
        // lanes at once, where that costs the family less than two).
        model.heads(bram, k, std::span(heads).first(lanes));
        const bool at_once = model.all_at_once(k);
        bool taken = false;
        for (uint32_t n = 0; n < lanes; ++n) {
            if (!lookup.heads[heads[n]]) continue;
            if (at_once && !taken) {
                model.slices(bram, k, these);
                taken = true;
            }
            add(k, n, taken ? these[n] : model.slice_of(bram, k, n));
        }
    }
    return copies;
}

}  // namespace

copy_check check_copies(const std::vector<uint32_t>& count, const std::vector<rom_bram>& brams,
                        rom_geometry g, const std::function<std::string(const rom_bram&)>& name) {
    return check_copies_named(count, brams, g, name);
}

const slice_match* find_slice(const slice_lookup& lookup, const slice& s) {
    const std::size_t mask = lookup.slots.size() - 1;
    for (std::size_t at = slice_hash(s) >> lookup.shift;; at = (at + 1) & mask) {
        const uint32_t entry = lookup.slots[at];
        if (entry == 0) return nullptr;
        if (lookup.index[entry - 1].first == s) return &lookup.index[entry - 1].second;
    }
}

slice_lookup make_lookup(const std::vector<slice>& from, rom_geometry g, std::optional<fill_origin> fill) {
    slice_lookup lookup;
    lookup.g = g;
    lookup.larger = g;
    lookup.from_count = static_cast<uint32_t>(from.size());
    // The slices looked for, and what each is: from's, then the larger fill's.
    std::vector<slice> values = from;
    std::vector<slice_match> matches(from.size());
    for (uint32_t i = 0; i < from.size(); ++i) matches[i].from = static_cast<int32_t>(i);
    if (fill) {
        const rom_geometry larger{g.depth % slice_bits == 0 ? g.depth + slice_bits : g.depth,
                                  (g.width + 31) / 32 * 32};
        if (larger.depth != g.depth || larger.width != g.width) lookup.larger = larger;
        // A design built with the larger fill holds all of it: its first data
        // bit above the width at the first 256 addresses, and its chunk past
        // the depth, are enough to tell, each from a fill no larger than it
        // needs.
        const uint32_t chunks = chunk_count(g);
        const uint32_t larger_chunks = chunk_count(larger);
        if (larger.width > g.width) {
            const rom_geometry first{std::min(g.depth, slice_bits), larger.width};
            values.push_back(fill_slices(first, fill->seed)[g.width]);
            matches.push_back({-1, static_cast<int32_t>(g.width * larger_chunks)});
        }
        if (larger.depth > g.depth) {
            // The deeper fill's chunk past the depth is the chain continued.
            const rom_geometry next{slice_bits, g.width};
            const std::vector<slice> next_slices = fill_slices(next, fill->chain_end);
            for (uint32_t j = 0; j < g.width; ++j) {
                values.push_back(next_slices[j]);
                matches.push_back({-1, static_cast<int32_t>(j * larger_chunks + chunks)});
            }
        }
    }
    // Of equal slices, the first of from and the first of the larger fill
    // are the ones found.
    lookup.index.reserve(values.size());
    make_slots(values.size(), lookup.slots, lookup.shift);
    for (uint32_t i = 0; i < values.size(); ++i) {
        const slice& value = values[i];
        const slice_match& match = matches[i];
        uint32_t& slot = slot_of(lookup.slots, lookup.shift, value,
                                 [&](uint32_t entry) -> const slice& { return lookup.index[entry].first; });
        if (slot == 0) {
            lookup.index.push_back({value, {}});
            slot = static_cast<uint32_t>(lookup.index.size());
        }
        slice_match& merged = lookup.index[slot - 1].second;
        if (merged.from >= 0 && match.from >= 0 && lookup.unique_from) {
            lookup.unique_from = false;
            lookup.equal_first = merged.from;
            lookup.equal_later = match.from;
        }
        if (merged.from < 0) merged.from = match.from;
        if (merged.beyond < 0) merged.beyond = match.beyond;
        lookup.heads[slice_head(value)] = true;
        if (value == slice{}) {
            if (match.from >= 0 && lookup.first_zero < 0) lookup.first_zero = match.from;
            lookup.zero_from = lookup.zero_from || match.from >= 0;
            lookup.zero_beyond = lookup.zero_beyond || match.beyond >= 0;
        }
    }
    lookup.unique_from = lookup.unique_from && !lookup.zero_from;
    return lookup;
}

std::string ambiguous_slices(const std::vector<slice>& from, rom_geometry g) {
    return ambiguous_slices(make_lookup(from, g, std::nullopt));
}

std::string ambiguous_slices(const slice_lookup& lookup) {
    const rom_geometry g = lookup.g;
    const auto index = [](int32_t i) { return static_cast<uint32_t>(i); };
    if (lookup.equal_later >= 0)
        return describe_slices({index(lookup.equal_first)}, g) + " and " +
               describe_slices({index(lookup.equal_later)}, g) + " hold the same " +
               std::to_string(slice_bits) + " bits: a block RAM holding them could be either";
    if (lookup.first_zero >= 0)
        return describe_slices({index(lookup.first_zero)}, g) +
               " is all zero, as is every unused part of a block RAM: where it sits cannot be told";
    return {};
}

locate_result locate_rom(const std::vector<family_bram>& candidates, const bram_model& model,
                         const std::vector<slice>& from, rom_geometry g) {
    return locate_rom(candidates, model, make_lookup(from, g, std::nullopt));
}

locate_result locate_rom(const std::vector<family_bram>& candidates, const bram_model& model,
                         const slice_lookup& lookup) {
    std::array<slice, max_bram_lanes> all;
    return locate_among(
        static_cast<uint32_t>(candidates.size()), model.geometries, lookup,
        [&](uint32_t i, std::vector<uint32_t>& beyond) {
            return match_bram(candidates[i], model, lookup, beyond, all);
        },
        [&](uint32_t i) { return model.bram_name(candidates[i]); }, model.geometry_name);
}

family_bram& written_bram(written_brams& brams, uint32_t candidate) {
    if (!brams.keep) {
        brams.scratch = brams.read->at(candidate);
        return brams.scratch;
    }
    if (brams.written.empty()) brams.written.resize(brams.read->size());
    std::optional<family_bram>& bram = brams.written.at(candidate);
    if (!bram) bram = brams.read->at(candidate);
    return *bram;
}

patch_count patch_rom(const rom_location& location, written_brams& brams, const bram_model& model,
                      const std::any& kept, const std::vector<slice>& rom, std::vector<uint8_t>& file) {
    patch_count count;
    family_bram before;  // each block RAM as the file holds it, before its ROM lanes are written
    for (const rom_bram& bram : location.brams) {
        family_bram& held = written_bram(brams, bram.candidate);
        before.words = held.words;
        std::array<const slice*, max_bram_lanes> lanes{};
        const uint32_t lane_count = model.lanes(bram.geometry);
        for (const slice_copy& copy : bram.copies) {
            assert(copy.slice < rom.size() && copy.lane < lane_count);
            lanes[copy.lane] = &rom[copy.slice];
        }
        model.write_slices(held, bram.geometry, std::span(lanes).first(lane_count));
        const bram_stored stored = model.store(file, kept, held, before);
        count.changed += stored.changed;
        count.total += model.words;
        if (stored.checked) ++count.checks;
        if (stored.check_changed) ++count.checks_changed;
        if (stored.changed > 0) count.changes.push_back(stored.changes);
    }
    return count;
}
