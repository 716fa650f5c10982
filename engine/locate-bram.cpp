/*
 * Finds where a ROM image lies by asking of each block RAM alone which part of the image it could
 * hold. The image's non-zero slices are indexed by value once, and fit_bram matches a block RAM's
 * lanes against that index and keeps the layouts that explain all of its lanes. locate_by_fits
 * then takes a block RAM only when exactly one layout is left, counts the copies of each slice,
 * and refuses with a worded reason when a block RAM is ambiguous, matches in part, or the copies
 * do not add up. locate_built_rom takes this way only when the lookup's unique_from is not set.
 */
#include "locate-bram.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The image's non-zero slices sorted by value, each with where it sits, so
// that the places of one value are one run; and which 16-bit heads they
// have, for a quick look before a whole slice is worth taking out.
struct slice_place {
    std::array<uint64_t, slice_bits / 64> bits;
    // Place in the image's list of slices, data bit * chunks + chunk; fit_bram takes it apart
    // again with / and %.
    uint32_t index;
};
using slice_places = std::vector<slice_place>;
using place_run = std::pair<slice_places::const_iterator, slice_places::const_iterator>;

// where must be sorted before places_of searches it. A flag set in heads says only that some slice
// of the image begins that way, so the whole slice still has to be compared; a flag not set rules
// the slice out.
struct image_index {
    slice_places where;
    std::vector<bool> heads = std::vector<bool>(std::size_t{1} << head_bits);
};

image_index index_slices(const std::vector<slice>& from) {
    image_index index;
    for (uint32_t i = 0; i < from.size(); ++i) {
        // Zero slices stay out because an unused lane is zero too and would match each of them.
        // They are still checked, by explains, once a layout says where they should lie.
        if (from[i] == slice{}) continue;
        index.where.push_back({from[i].bits, i});
        index.heads[slice_head(from[i])] = true;
    }
    // The value comes first so that equal slices stand side by side for equal_range; the index
    // breaks ties, so a run lists its places in image order.
    std::sort(index.where.begin(), index.where.end(), [](const slice_place& a, const slice_place& b) {
        return std::pair(a.bits, a.index) < std::pair(b.bits, b.index);
    });
    return index;
}

// Gives the run of places holding the value of s, empty when the image has none. equal_range
// compares both ways round, element with value and value with element, hence the two operators.
place_run places_of(const slice_places& where, const slice& s) {
    struct by_bits {
        bool operator()(const slice_place& a, const slice& b) const { return a.bits < b.bits; }
        bool operator()(const slice& a, const slice_place& b) const { return a.bits < b.bits; }
    };
    return std::equal_range(where.begin(), where.end(), s, by_bits{});
}

// What fit_bram found out about one block RAM. Slices in held with no layout mean a partial match,
// which locate_by_fits refuses; both empty means the block RAM has nothing of the ROM. An index
// may stand in held more than once, as each matching lane of each geometry adds its own.
struct bram_fit {
    std::vector<bram_layout> layouts;
    std::vector<uint32_t> held;  // the image's slices equal to a non-zero slice of it, in any geometry
};

// Compares in order, which is enough because layout_copies lists the copies by rising lane.
bool same_copies(const std::vector<slice_copy>& a, const std::vector<slice_copy>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const slice_copy& x, const slice_copy& y) {
        return x.lane == y.lane && x.slice == y.slice;
    });
}

// Tests a layout against every lane, the zero ones too. A lane that falls outside the ROM must be
// zero: with 4 chunks to a port bit and an 8-bit ROM laid from bit 0, a lane for port bit 8 is
// past the width, and any bit set in it rejects the layout.
bool explains(const std::vector<slice>& lanes, const bram_layout& layout, const bram_model& model,
              const std::vector<slice>& from, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    for (uint32_t n = 0; n < lanes.size(); ++n) {
        const lane_offset place = model.place(layout.arrangement, layout.geometry, n);
        const uint32_t bit = layout.first_bit + place.bit;
        const uint32_t chunk = layout.first_chunk + place.chunk;
        const slice expected = bit < g.width && chunk < chunks ? from[bit * chunks + chunk] : slice{};
        if (lanes[n] != expected) return false;
    }
    return true;
}

bram_fit fit_bram(const family_bram& bram, const bram_model& model, const std::vector<slice>& from,
                  const image_index& index, rom_geometry g) {
    const slice_places& where = index.where;
    bram_fit fit;
    // A block RAM of zeros looks like an unused one, so it gives neither layouts nor held slices
    // and never counts as a partial match.
    if (std::all_of(bram.words.begin(), bram.words.end(), [](uint16_t word) { return word == 0; })) return fit;
    const uint32_t chunks = chunk_count(g);
    std::array<uint16_t, max_bram_lanes> heads{};
    for (uint32_t k = 0; k < model.geometries; ++k) {
        // Each non-zero lane must be one of the image's slices; the one the
        // image holds in the fewest places gives the fewest layouts to try.
        const uint32_t lane_count = model.lanes(k);
        std::vector<slice> lanes(lane_count);
        // With model.heads only the short heads are read here, and slice_of takes out a whole lane
        // later if its head may match; without it all lanes are taken out at once.
        if (model.heads != nullptr)
            model.heads(bram, k, std::span(heads).first(lane_count));
        else
            model.slices(bram, k, lanes);
        place_run anchor_places{where.end(), where.end()};
        uint32_t anchor = lane_count;
        bool foreign = false;
        for (uint32_t n = 0; n < lane_count; ++n) {
            if (model.heads != nullptr) {
                // A head of zero does not prove the lane zero, as bits may be set further on, so
                // such a lane is taken out whole below.
                if (heads[n] != 0 && !index.heads[heads[n]]) {
                    foreign = true;
                    continue;
                }
                lanes[n] = model.slice_of(bram, k, n);
            }
            if (lanes[n] == slice{}) continue;
            const place_run at = places_of(where, lanes[n]);
            if (at.first == at.second) {
                // One foreign lane rules out this geometry, but the loop goes on so that held
                // gathers the other matches, which a refusal may have to name.
                foreign = true;
                continue;
            }
            for (auto place = at.first; place != at.second; ++place) fit.held.push_back(place->index);
            if (anchor == lane_count || at.second - at.first < anchor_places.second - anchor_places.first) {
                anchor_places = at;
                anchor = n;
            }
        }
        // No anchor means that no lane here matched a slice of the image, so there is nothing to
        // place a layout by.
        if (foreign || anchor == lane_count) continue;
        for (uint32_t a = 0; a < model.arrangements; ++a) {
            if (!model.read_in(a, k)) continue;
            const lane_offset place = model.place(a, k, anchor);
            for (auto at = anchor_places.first; at != anchor_places.second; ++at) {
                const uint32_t i = at->index;
                const uint32_t bit = i / chunks;
                const uint32_t chunk = i % chunks;
                // The subtractions below are unsigned and would wrap: an anchor on port bit 5 that
                // matches data bit 3 would need a layout beginning at bit -2.
                if (bit < place.bit || chunk < place.chunk) continue;
                // In an image of 4 chunks, slice 14 is data bit 3, chunk 2. If the anchor lane
                // sits at port bit 1, chunk 0, the layout begins at data bit 2, chunk 2.
                const bram_layout layout{a, k, bit - place.bit, chunk - place.chunk};
                if (explains(lanes, layout, model, from, g)) fit.layouts.push_back(layout);
            }
        }
    }
    // In a ROM of one chunk and one data bit, two arrangements may place the
    // same lane: one layout in two names.
    for (std::size_t i = fit.layouts.size(); i-- > 1;)
        for (std::size_t j = 0; j < i; ++j)
            if (fit.layouts[i].geometry == fit.layouts[j].geometry &&
                same_copies(layout_copies(fit.layouts[i], model, g), layout_copies(fit.layouts[j], model, g))) {
                // Going from the back, an erase moves only layouts already looked at, and of two
                // equal ones the one found first stays.
                fit.layouts.erase(fit.layouts.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
    return fit;
}

// Two layouts explain one block RAM: the image holds its 16 slices at two
// places, so a second block RAM with the same bits is the usual cause.
// name(i) names candidate i, alike(i, j) tells whether two hold the same
// bits, describe(layout) says what a layout holds.
template <typename Name, typename Alike, typename Describe>
std::string ambiguous_bram(uint32_t p, const std::vector<bram_layout>& layouts, uint32_t candidates,
                           Name name, Alike same_bits, Describe describe) {
    std::string text = name(p) + " holds the ROM";
    for (std::size_t i = 0; i < layouts.size(); ++i)
        text += (i == 0 ? " as " : i + 1 == layouts.size() ? " and as " : ", as ") + describe(layouts[i]);
    std::vector<std::string> alike;
    // Block RAMs with the same bits are looked for only to word the refusal: when there are some,
    // they are named as the cause.
    for (uint32_t other = 0; other < candidates; ++other)
        if (other != p && same_bits(other, p)) alike.push_back(name(other));
    if (alike.empty()) {
        text += ": which one it is cannot be told";
    } else {
        for (std::size_t i = 0; i < alike.size(); ++i)
            text += (i == 0 ? ", and so does " : i + 1 == alike.size() ? " and " : ", ") + alike[i];
        text += ": the image makes their contents equal, so which block RAM holds which part cannot be told";
    }
    return text + "; build the design from a fill and patch this image in";
}

const char* const synthesis_hint =
    " (synthesis removes data bits the design never reads, and puts small ROMs into logic instead of block "
    "RAM): check -g and --from; TOP must be built from the image FROM names";

// Words the refusal for slices that no accepted layout covers. The remark on zeros is added only
// when all the missing slices are zero, since a single non-zero one would have been told from an
// unused block RAM.
std::string incomplete(const std::vector<uint32_t>& missing, const std::vector<slice>& from, rom_geometry g) {
    std::string text =
        "ROM incomplete: " + describe_slices(missing, g) + " in no block RAM as synthesis lays a ROM";
    if (std::all_of(missing.begin(), missing.end(), [&](uint32_t i) { return from[i] == slice{}; }))
        text +=
            " (all zero in the image, and a block RAM holding only zeros cannot be told from an unused one)";
    return text +
           "; synthesis drops a data bit that is constant wherever the image the design was built from "
           "defines "
           "it, so such a design only takes images with the same constant bits: build the design from a fill "
           "and "
           "patch this image in";
}

// Block RAM by block RAM among `candidates` of them: fit(i, index) gives
// candidate i's fit, copies(layout) a layout's copies, and name, same_bits,
// describe and whole ("all 16 of its slices") word the refusals.
template <typename Fit, typename Copies, typename Name, typename Alike, typename Describe>
locate_result locate_by_fits(uint32_t candidates, const std::vector<slice>& from, rom_geometry g, Fit fit_of,
                             Copies copies_of, Name name, Alike same_bits, Describe describe,
                             const std::string& whole) {
    locate_result result;
    const image_index index = index_slices(from);
    // Without a non-zero slice no lane could be an anchor, so the search ends before any block RAM
    // is fitted.
    if (index.where.empty()) {
        result.problem =
            "every slice of the ROM is zero, as is every unused block RAM: where it sits cannot be "
            "told (synthesis puts an all-zero ROM into no block RAM at all): give --from the image TOP "
            "was built from";
        return result;
    }
    // One counter for each slice of the image, zero slices included, because a layout's copies
    // cover them as well.
    std::vector<uint32_t> count(from.size());
    // The first block RAM that holds slices of the ROM in no layout, and which.
    std::optional<uint32_t> partial;
    std::vector<uint32_t> partial_slices;
    for (uint32_t i = 0; i < candidates; ++i) {
        bram_fit fit = fit_of(i, index);
        if (!fit.held.empty()) result.any_slice = true;
        if (fit.layouts.empty()) {
            // Only the first partial match is kept for the message. The loop runs on, so a later
            // block RAM with several layouts is still refused as ambiguous, ahead of this.
            if (!fit.held.empty() && !partial) {
                partial = i;
                partial_slices = std::move(fit.held);
            }
            continue;
        }
        if (fit.layouts.size() > 1) {
            result.problem = ambiguous_bram(i, fit.layouts, candidates, name, same_bits, describe);
            return result;
        }
        rom_bram found{i, fit.layouts[0].geometry, copies_of(fit.layouts[0])};
        for (const slice_copy& copy : found.copies) ++count[copy.slice];
        result.location.brams.push_back(std::move(found));
    }

    // With no partial match either, no candidate had a single lane equal to a non-zero slice of
    // the image.
    if (result.location.brams.empty() && !partial) {
        result.problem = "no block RAM holds any of the ROM's " + std::to_string(index.where.size()) +
                         " non-zero slices, in any port geometry" + synthesis_hint;
        return result;
    }
    // Such a block RAM may be a copy of the ROM that a rebuild changes as
    // well, laid out in a way the rule does not know.
    if (partial) {
        const std::string held =
            name(*partial) + " holds " + describe_slices(partial_slices, g) + " of the ROM";
        // A partial match refuses the ROM even when other block RAMs fit; only the wording depends
        // on whether any did.
        if (result.location.brams.empty())
            result.problem = held + ", but no block RAM holds " + whole + " as synthesis lays a ROM" +
                             synthesis_hint;
        else
            result.problem =
                held +
                " but not as synthesis lays a ROM: it may hold a copy that a rebuild would change as "
                "well, so where the ROM lies cannot be told for sure; build the design from a fill "
                "and patch this image in";
        return result;
    }
    const copy_check copies = check_copies(count, result.location.brams, g,
                                           [&](const rom_bram& bram) { return name(bram.candidate); });
    // Missing slices are reported ahead of uneven copies, and result.uneven is set only when
    // nothing is missing. found follows from the problem text being empty, so it has to come after
    // it.
    result.problem = copies.missing.empty() ? copies.uneven : incomplete(copies.missing, from, g);
    result.uneven = copies.missing.empty() && !copies.uneven.empty();
    result.found = result.problem.empty();
    // With nothing missing or uneven, the count of slice 0 stands for the whole ROM.
    if (result.found) result.location.copies = count[0];
    return result;
}

}  // namespace

// Lists the lanes that fall inside the ROM, by rising lane, each with its slice of the image.
// Lanes past the width or the last chunk are left out, so a ROM smaller than the port gives fewer
// copies than lanes. It does not look at the block RAM's contents: that the lanes match is for
// explains to settle.
std::vector<slice_copy> layout_copies(const bram_layout& layout, const bram_model& model, rom_geometry g) {
    const uint32_t chunks = chunk_count(g);
    std::vector<slice_copy> copies;
    for (uint32_t n = 0; n < model.lanes(layout.geometry); ++n) {
        const lane_offset place = model.place(layout.arrangement, layout.geometry, n);
        const uint32_t bit = layout.first_bit + place.bit;
        const uint32_t chunk = layout.first_chunk + place.chunk;
        if (bit < g.width && chunk < chunks) copies.push_back({n, bit * chunks + chunk});
    }
    return copies;
}

std::string describe_layout(const bram_layout& layout, const bram_model& model, rom_geometry g) {
    std::vector<uint32_t> slices;
    for (const slice_copy& copy : layout_copies(layout, model, g)) slices.push_back(copy.slice);
    return describe_slices(slices, g) + " in " + model.layout_name(layout.arrangement, layout.geometry);
}

// Indexes the image anew on each call, where locate_rom_by_bram does so once for all candidates.
std::vector<bram_layout> bram_layouts(const family_bram& bram, const bram_model& model,
                                      const std::vector<slice>& from, rom_geometry g) {
    return fit_bram(bram, model, from, index_slices(from), g).layouts;
}

locate_result locate_rom_by_bram(const std::vector<family_bram>& candidates, const bram_model& model,
                                 const std::vector<slice>& from, rom_geometry g) {
    // What a block RAM holds whole: every lane, when each geometry has as
    // many, else every lane of one geometry.
    bool even = true;
    // With a single geometry the loop does not run and even stays true.
    for (uint32_t k = 1; k < model.geometries; ++k) even = even && model.lanes(k) == model.lanes(0);
    const std::string whole = even ? "all " + std::to_string(model.lanes(0)) + " of its slices"
                                   : "all the slices of one of its port geometries";
    return locate_by_fits(
        static_cast<uint32_t>(candidates.size()), from, g,
        [&](uint32_t i, const image_index& index) { return fit_bram(candidates[i], model, from, index, g); },
        [&](const bram_layout& layout) { return layout_copies(layout, model, g); },
        [&](uint32_t i) { return model.bram_name(candidates[i]); },
        [&](uint32_t i, uint32_t j) { return candidates[i].words == candidates[j].words; },
        [&](const bram_layout& layout) { return describe_layout(layout, model, g); }, whole);
}

locate_result locate_built_rom(const std::vector<family_bram>& candidates, const bram_model& model,
                               const std::vector<slice>& from, const slice_lookup& lookup) {
    if (lookup.unique_from) return locate_rom(candidates, model, lookup);
    return locate_rom_by_bram(candidates, model, from, lookup.g);
}

// For callers without a lookup of their own: it is made here from the image, and the overload
// above chooses the search.
locate_result locate_built_rom(const std::vector<family_bram>& candidates, const bram_model& model,
                               const std::vector<slice>& from, rom_geometry g) {
    return locate_built_rom(candidates, model, from, make_lookup(from, g, std::nullopt));
}
