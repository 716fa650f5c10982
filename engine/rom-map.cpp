/*
 * A plan's ROM locations are turned into a text map, and such a text is turned back into a plan
 * without searching for the ROMs again. Saving goes from map_of_plan to map_text, which closes the
 * text with a check line over all that precedes it. Loading goes through parse_map, which verifies
 * that check line before it reads any record after the version, and then plan_from_map, which
 * matches the map against a bitstream. The tie between map and bitstream is design_fingerprint, a
 * hash of the file with the ROMs' lanes cleared, computed the same way when saving and when
 * loading. Writer and parser share the helpers for words, modes and slice numbering, so a change
 * to the format has to be made on both sides.
 */
#include "rom-map.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "families.h"
#include "hex-text.h"
#include "parse-number.h"
#include "readback.h"
#include "rom-geometry.h"
#include "shown-text.h"

namespace {

// "2048x2": a port geometry as one word of the map, its name with the
// spaces left out.
std::string mode_word(const bram_model& model, uint32_t k) {
    // Lines are split at white space on reading, so a mode has to be a single word. The parser
    // finds the geometry by comparing with this same function's result.
    std::string word = model.geometry_name(k);
    std::erase(word, ' ');
    return word;
}

// The model of the family the map's design line names ("single",
// "warm-boot", "ecp5"), or null; several tells which of its two words.
const bram_model* model_named(const std::string& word, bool& several) {
    for (const family* f : families())
        for (std::size_t i = 0; i < f->brams->map_kinds.size(); ++i)
            if (f->brams->map_kinds[i] != nullptr && word == f->brams->map_kinds[i]) {
                // The second entry of map_kinds is the word for a file of several images, matching
                // the index map_text picks. The flag is left as it was when no family has the
                // word.
                several = i == 1;
                return f->brams;
            }
    return nullptr;
}

// "bank 0 column 3", "ebr 5": a block RAM in the map's words.
std::string map_bram_words(const bram_model& model, const std::array<uint32_t, 2>& id) {
    std::string words;
    // The first null ends the list of words, so id numbers beyond it are not written. The result
    // has to stay in the form parse_bram_head reads: each word followed by its number.
    for (std::size_t i = 0; i < model.id_words.size() && model.id_words[i] != nullptr; ++i)
        words += (i == 0 ? "" : " ") + std::string(model.id_words[i]) + " " + std::to_string(id[i]);
    return words;
}

// How many numbers name a block RAM in the map.
std::size_t id_count(const bram_model& model) {
    std::size_t n = 0;
    while (n < model.id_words.size() && model.id_words[n] != nullptr) ++n;
    return n;
}

std::string geometry_word(rom_geometry g) { return std::to_string(g.depth) + "x" + std::to_string(g.width); }

// A decimal number below 2^32, nothing else.
bool map_number(const std::string& word, uint32_t& value) {
    uint64_t v = 0;
    // UINT32_MAX, 4294967295, has ten digits, so longer words are refused before conversion, even
    // if they are only padded with zeros. A ten-digit 9999999999 falls to the last test. The value
    // is untouched on failure.
    if (word.size() > 10 || read_number(word, 10, v) != number_text::number || v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool parse_fingerprint(const std::string& word, uint64_t& value) {
    // The length is the prefix and exactly 16 digits, which fill the 64 bits without any being
    // shifted out. Capital digits are refused. On failure the value may be half built, so it must
    // not be used.
    if (word.size() != 18 || !word.starts_with("0x")) return false;
    value = 0;
    for (std::size_t i = 2; i < word.size(); ++i) {
        const char c = word[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        // Each digit moves the earlier ones up by four bits: 1 and then f give 1 * 16 + 15 = 31.
        value = value << 4 | static_cast<uint64_t>(d);
    }
    return true;
}

// "L:BIT:ADDRESS": lane L holds data bit BIT at the 256 addresses from ADDRESS.
bool parse_lane(const std::string& word, rom_geometry g, uint32_t lanes, slice_copy& copy) {
    const std::size_t first = word.find(':');
    // Without a first colon the search starts at npos and finds nothing, so the one test below
    // covers a missing first or second colon.
    const std::size_t second = word.find(':', first == std::string::npos ? first : first + 1);
    if (second == std::string::npos) return false;
    uint32_t lane = 0, bit = 0, address = 0;
    if (!map_number(word.substr(0, first), lane) ||
        !map_number(word.substr(first + 1, second - first - 1), bit) ||
        !map_number(word.substr(second + 1), address))
        return false;
    // These bounds are what lets consistency and the lane arrays index by the parsed numbers. An
    // address that does not begin a slice is refused rather than rounded.
    if (lane >= lanes || bit >= g.width || address % slice_bits != 0 || address >= g.depth)
        return false;
    // For a 1024x8 ROM with 4 chunks, "5:3:256" becomes lane 5 and slice 3 * 4 + 256 / 256 = 13.
    // The copy is only set on success.
    copy = {lane, bit * chunk_count(g) + address / slice_bits};
    return true;
}

// FNV-1a, 64 bits: the fingerprint's hash and the map's check value.
uint64_t fnv1a(const uint8_t* bytes, std::size_t count) {
    uint64_t hash = 0xCBF29CE484222325u;
    // The byte goes in before the multiplication, and the product wraps modulo 2^64 as the
    // algorithm intends. Any change here makes saved maps fail both their check line and their
    // fingerprint.
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3u;
    return hash;
}

// "BIT:VALUE": data bit BIT of the ROM is VALUE in every word of the image
// the design was built from.
bool parse_constant(const std::string& word, rom_geometry g, constant_bit& constant) {
    const std::size_t colon = word.find(':');
    uint32_t bit = 0;
    // The missing colon is tested first, since colon + 1 is only meaningful when there is one. The
    // value has to be a single character, which is why word.back() below can be taken as the whole
    // of it.
    if (colon == std::string::npos || !map_number(word.substr(0, colon), bit) || bit >= g.width ||
        (word.substr(colon + 1) != "0" && word.substr(colon + 1) != "1"))
        return false;
    constant = {bit, static_cast<uint8_t>(word.back() - '0')};
    return true;
}

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Extraction skips runs of white space, including a carriage return at the line's end; a blank
    // line gives no words.
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Whether words are the keywords of a record with numbers (empty) between.
bool shaped(const std::vector<std::string>& words, const std::vector<const char*>& shape) {
    // Words beyond the shape are accepted, so callers that need an exact count test it themselves.
    if (words.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i][0] != '\0' && words[i] != shape[i]) return false;
    return true;
}

// Every slice of each ROM held equally often in each image that holds any
// of it, and each ROM held somewhere; no block RAM listed twice for a ROM.
std::string consistency(const rom_map& map) {
    for (uint32_t r = 0; r < map.roms.size(); ++r) {
        const std::size_t slices = std::size_t{map.roms[r].width} * chunk_count(map.roms[r]);
        bool anywhere = false;
        for (uint32_t k = 0; k < map.images.size(); ++k) {
            std::vector<uint32_t> count(slices);
            // Made anew for each ROM and image: two ROMs may share a block RAM on different lanes,
            // but one ROM may not list the same block RAM twice.
            std::set<std::array<uint32_t, 2>> seen;
            bool any = false;
            for (const map_bram& bram : map.brams) {
                if (bram.rom != r || bram.image != k) continue;
                any = true;
                if (!seen.insert(bram.id).second)
                    return "ROM " + std::to_string(r + 1) + " lists " + map_bram_words(*map.model, bram.id) +
                           " of image " + std::to_string(k) + " twice";
                for (const slice_copy& copy : bram.copies) ++count[copy.slice];
            }
            // An image that holds nothing of the ROM is allowed, as long as some other image does
            // hold it.
            if (!any) continue;
            anywhere = true;
            // Comparing with the first count is enough: 2, 2, 2 is two full copies, while 2, 1, 2
            // is refused. Testing the first for zero also refuses an image that lists none of some
            // slice.
            if (count[0] == 0 ||
                std::any_of(count.begin(), count.end(), [&](uint32_t n) { return n != count[0]; }))
                return "ROM " + std::to_string(r + 1) + " in image " + std::to_string(k) +
                       ": not every slice is held, each as often as the others";
        }
        if (!anywhere) return "ROM " + std::to_string(r + 1) + " lies in no block RAM";
    }
    return {};
}

// The words of a bram line up to its lanes: the ROM, the image and the block
// RAM, by the family's words and numbers.
bool parse_bram_head(const std::vector<std::string>& w, const bram_model& model, uint32_t& rom, map_bram& bram) {
    // The record's length depends on the family. With two id words the shape is bram, N, image, K,
    // word, number, word, number, mode, MODE, lanes: 11 words.
    const std::size_t ids = id_count(model);
    std::vector<const char*> shape{"bram", "", "image", ""};
    for (std::size_t i = 0; i < ids; ++i) shape.insert(shape.end(), {model.id_words[i], ""});
    shape.insert(shape.end(), {"mode", "", "lanes"});
    // One word more than the shape means at least one lane, on which the caller's lane count
    // relies. The size is tested first, so the indexing that follows stays in range.
    if (w.size() < shape.size() + 1 || !shaped(w, shape) || !map_number(w[1], rom) ||
        !map_number(w[3], bram.image))
        return false;
    for (std::size_t i = 0; i < ids; ++i)
        if (!map_number(w[5 + 2 * i], bram.id[i])) return false;
    return true;
}

// The design line's first words: "single|warm-boot|ecp5".
std::string family_words() {
    std::string words;
    for (const family* f : families())
        for (const char* kind : f->brams->map_kinds)
            if (kind != nullptr) words += (words.empty() ? "" : "|") + std::string(kind);
    return words;
}

// The block RAM of the image that a map's block RAM names.
std::optional<uint32_t> candidate_of(const planned_image& planned, const map_bram& bram) {
    const std::vector<family_bram>& brams = planned.image.brams;
    // Gives the index within this image's block RAMs, the form a rom_bram needs, where the map
    // keeps the id. Nothing found means the file has no such block RAM, and plan_from_map refuses
    // it.
    for (uint32_t i = 0; i < brams.size(); ++i)
        if (brams[i].id == bram.id) return i;
    return std::nullopt;
}

// Why the text's last line is not the check line of the text above it, with
// its number; empty when it is.
std::string check_error(const std::string& text) {
    // One closing newline is left out, so that the search below finds the newline before the last
    // line and not the one that ends it. For "a\ncheck x\n", end is 9, the newline found is at 1,
    // start is 2 and the line number 2. An empty text skips the search, as end - 1 would wrap.
    const std::size_t end = text.ends_with('\n') ? text.size() - 1 : text.size();
    const std::size_t newline = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    const auto number = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(start), '\n');
    const std::string line = "line " + std::to_string(number) + ": ";
    const std::vector<std::string> w = words_of(text.substr(start, end - start));
    uint64_t value = 0;
    if (w.size() != 2 || w[0] != "check" || !parse_fingerprint(w[1], value))
        return line + "no 'check 0x<16 hex digits>' line at the end: the map is cut short";
    // The hash covers everything up to start, comments and newlines included, just as map_text
    // hashes its text before appending this line.
    if (map_check_line(std::string_view(text).substr(0, start)) != "check " + w[1] + "\n")
        return line +
               "the check value is not that of the lines above it: the map was changed or damaged since "
               "romswap wrote it; save it again with --save-map";
    return {};
}

// Why an image cannot lie where the map puts it, after the map's images so
// far: behind the entries of a file of several, after the image before it,
// and inside the file; empty when it can.
std::string misplaced_image(const rom_map& map, map_image image) {
    // Summed in 64 bits, as an offset and a length of 32 bits each can pass 2^32 and would wrap to
    // a small end.
    const uint64_t end = uint64_t{image.offset} + image.length;
    const uint32_t first = map.model->first_image_byte;
    if (image.length == 0) return "is empty";
    if (map.several && image.offset < first)
        return std::string("lies in the ") + map.model->several_word + "'s entries, its first " +
               std::to_string(first) + " bytes";
    // Images have to come in rising order without overlap, though they may touch: after one at 100
    // of length 50, offset 150 is accepted and 149 refused.
    if (!map.images.empty() && image.offset < uint64_t{map.images.back().offset} + map.images.back().length)
        return "starts inside image " + std::to_string(map.images.size() - 1);
    if (end > map.file_bytes)
        return "runs past the end of the file's " + std::to_string(map.file_bytes) + " bytes";
    return {};
}

// Which ROM of the map already lies in the bits of the block RAM that bram
// claims, as the slice search refuses it; empty when none does.
std::string shared_with(const rom_map& map, const map_bram& bram) {
    for (const map_bram& other : map.brams) {
        // A block RAM repeated for the same ROM is left to consistency, which reports it as listed
        // twice.
        if (other.rom == bram.rom || other.image != bram.image || other.id != bram.id) continue;
        for (const slice_copy& mine : bram.copies) {
            for (const slice_copy& theirs : other.copies) {
                // Sharing a block RAM is allowed as long as no two lanes clash. The geometries go
                // into the test too, since the two ROMs may use the block RAM in different port
                // modes.
                if (!lanes_clash(other.geometry, theirs.lane, bram.geometry, mine.lane)) continue;
                const std::string where =
                    "image " + std::to_string(bram.image) + ", " + map_bram_words(*map.model, bram.id);
                return "ROMs " + std::to_string(other.rom + 1) + " and " + std::to_string(bram.rom + 1) +
                       " both lie in " +
                       (other.geometry == bram.geometry
                            ? "slice " + std::to_string(mine.lane) + " of " + where
                            : where + " (as " + mode_word(*map.model, other.geometry) + " and as " +
                                  mode_word(*map.model, bram.geometry) + ")") +
                       ": which one it holds cannot be told";
            }
        }
    }
    return {};
}

}  // namespace

uint64_t design_fingerprint(const std::vector<uint8_t>& file, const run_plan& plan) {
    // The clearing is done on a copy, so the caller's file keeps its contents.
    std::vector<uint8_t> design = file;
    const bram_model& model = *plan.model;
    for (const planned_image& planned : plan.images) {
        // The block RAMs with every ROM's lanes cleared, stored with what
        // that gives their own check values. Two ROMs may share a block RAM,
        // each on lanes of its own: each clears its lanes in the one copy.
        written_brams cleared{&planned.image.brams};
        for (const locate_result& located : planned.roms) {
            if (!located.found) continue;
            for (const rom_bram& bram : located.location.brams) {
                family_bram& held = written_bram(cleared, bram.candidate);
                const slice zero{};
                std::array<const slice*, max_bram_lanes> lanes{};
                const uint32_t lane_count = model.lanes(bram.geometry);
                // Only lanes that hold a ROM slice get a pointer to the zero slice; the others
                // stay null. The pointers lead to a local of this iteration, so they must not be
                // kept beyond it.
                for (const slice_copy& copy : bram.copies) lanes.at(copy.lane) = &zero;
                model.write_slices(held, bram.geometry, std::span(lanes).first(lane_count));
                (void)model.store(design, plan.kept, held, held);
            }
        }
    }
    // Comes after all the stores, because storing a block RAM can write check values again.
    // Families without this step have a null pointer.
    if (model.clear_checks != nullptr) model.clear_checks(design, plan.kept);
    return fnv1a(design.data(), design.size());
}

// Expects each image's roms in the plan to run parallel to the list given here, since both are
// indexed by r. ROMs are counted from 0 in the map and written from 1 in the text.
rom_map map_of_plan(const std::vector<uint8_t>& file, const run_plan& plan,
                    const std::vector<run_rom>& roms) {
    rom_map map;
    map.model = plan.model;
    map.several = plan.several;
    map.file_bytes = static_cast<uint32_t>(file.size());
    map.fingerprint = design_fingerprint(file, plan);
    for (const planned_image& planned : plan.images)
        map.images.push_back({planned.image.offset, planned.image.length});
    for (uint32_t r = 0; r < roms.size(); ++r) {
        map.roms.push_back(roms[r].geometry);
        map.constants.push_back(roms[r].constant);
        for (uint32_t k = 0; k < plan.images.size(); ++k) {
            const locate_result& located = plan.images[k].roms[r];
            if (!located.found) continue;
            // The candidate index only has meaning within this plan, so the map stores the block
            // RAM's id instead; candidate_of turns it back when loading.
            for (const rom_bram& bram : located.location.brams)
                map.brams.push_back(
                    {r, k, plan.images[k].image.brams.at(bram.candidate).id, bram.geometry, bram.copies});
        }
    }
    return map;
}

// The order of records is the one parse_map insists on: version, design, images, then each ROM
// followed by its constant line and its bram lines, then end and check.
std::string map_text(const rom_map& map) {
    const bram_model& model = *map.model;
    std::string text = "romswap map " + std::to_string(rom_map_version) + "\n";
    text += "# Where each ROM of one design lies in its bitstream; romswap --map reads it.\n";
    text += std::string("# bram: ROM, image, ") + model.id_fields +
            ", port mode, then LANE:DATABIT:FIRSTADDRESS for each\n";
    text += "# lane that holds a 256-address slice of the ROM. constant: ROM, then DATABIT:VALUE for\n";
    text += "# each data bit that is VALUE in every word of the image the design was built from.\n";
    text += "# Written by romswap --save-map: a map changed by hand is refused (the check line).\n";
    text += std::string("design ") + model.map_kinds[map.several ? 1 : 0] + " bytes " +
            std::to_string(map.file_bytes) + " fingerprint " + hex_text(map.fingerprint, 16) + "\n";
    for (std::size_t k = 0; k < map.images.size(); ++k)
        text += "image " + std::to_string(k) + " at " + std::to_string(map.images[k].offset) + " length " +
                std::to_string(map.images[k].length) + "\n";
    for (std::size_t r = 0; r < map.roms.size(); ++r) {
        text += "rom " + std::to_string(r + 1) + " " + geometry_word(map.roms[r]) + "\n";
        // Left out when the ROM has no constant bits, as the parser refuses a constant line
        // without a value.
        if (!map.constants[r].empty()) {
            text += "constant " + std::to_string(r + 1);
            for (const constant_bit& c : map.constants[r])
                text += " " + std::to_string(c.bit) + ":" + std::to_string(c.value);
            text += "\n";
        }
        const uint32_t chunks = chunk_count(map.roms[r]);
        for (const map_bram& bram : map.brams) {
            if (bram.rom != r) continue;
            text += "bram " + std::to_string(r + 1) + " image " + std::to_string(bram.image) + " " +
                    map_bram_words(model, bram.id) + " mode " + mode_word(model, bram.geometry) + " lanes";
            // Undoes the numbering of parse_lane: with 4 chunks, slice 13 in lane 5 is written as
            // 5:3:256.
            for (const slice_copy& copy : bram.copies)
                text += " " + std::to_string(copy.lane) + ":" + std::to_string(copy.slice / chunks) + ":" +
                        std::to_string(copy.slice % chunks * slice_bits);
            text += "\n";
        }
    }
    text += "end\n";
    return text + map_check_line(text);
}

// Used by both map_text and check_error, so the written and the expected line cannot drift apart.
// The bytes are hashed as they are, with no treatment of line ends.
std::string map_check_line(std::string_view text) {
    return "check " + hex_text(fnv1a(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 16) + "\n";
}

// Reads in one pass and stops at the first error. Each record is tested against what came before:
// images need the design, ROMs need images, bram lines need their ROM. That chain is what
// guarantees a non-null model wherever a later record uses it. With an error set, the map may be
// partly filled, so test the error first.
map_parse parse_map(const std::vector<uint8_t>& bytes) {
    map_parse parsed;
    rom_map& map = parsed.map;
    const std::string text(bytes.begin(), bytes.end());
    std::istringstream in(text);
    uint32_t number = 0;
    bool version_seen = false, design_seen = false, ended = false, checked = false;
    auto bad = [&](const std::string& what) {
        parsed.error = "line " + std::to_string(number) + ": " + what;
        return parsed;
    };
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::vector<std::string> w = words_of(line);
        // Blank lines and comments are skipped after being counted, so the numbers in messages
        // match the text. They still count towards the check value.
        if (w.empty() || w[0].starts_with("#")) continue;
        if (ended && w[0] != "check") return bad("text after the end line");
        if (!version_seen) {
            uint32_t version = 0;
            if (w.size() != 3 || w[0] != "romswap" || w[1] != "map" || !map_number(w[2], version))
                return bad("not a romswap ROM map (it starts with 'romswap map " +
                           std::to_string(rom_map_version) + "')");
            // Tested before check_error, which would otherwise report a missing check line instead
            // of the old version.
            if (version == 1)
                return bad(
                    "map version 1, from an older romswap, has no check line, so a change to it cannot be "
                    "told: save the map again with --save-map");
            if (version != rom_map_version)
                return bad("map version " + shown_text(w[2]) + "; this romswap reads version " +
                           std::to_string(rom_map_version));
            version_seen = true;
            // Nothing in a text that is not as written is worth reading on.
            const std::string unchecked = check_error(text);
            if (!unchecked.empty()) {
                parsed.error = unchecked;
                return parsed;
            }
        } else if (w[0] == "design") {
            map.model = w.size() > 1 ? model_named(w[1], map.several) : nullptr;
            if (design_seen || w.size() != 6 || !shaped(w, {"design", "", "bytes", "", "fingerprint"}) ||
                map.model == nullptr || !map_number(w[3], map.file_bytes) ||
                !parse_fingerprint(w[5], map.fingerprint))
                return bad("expected one 'design " + family_words() + " bytes N fingerprint 0x<16 hex digits>'");
            design_seen = true;
        } else if (w[0] == "image") {
            map_image image;
            uint32_t index = 0;
            if (!design_seen || !map.roms.empty() || w.size() != 6 ||
                !shaped(w, {"image", "", "at", "", "length"}) || !map_number(w[1], index) ||
                !map_number(w[3], image.offset) || !map_number(w[5], image.length))
                return bad(
                    "expected 'image K at OFFSET length BYTES' after the design line, before the ROMs");
            // Images are numbered from 0 without gaps, so the index doubles as the position in the
            // vector.
            if (index != map.images.size()) return bad("image " + shown_text(w[1]) + " out of order");
            if (index >= map.model->max_images)
                return bad(std::string("more images than a ") + map.model->several_word + " holds");
            const std::string misplaced = misplaced_image(map, image);
            if (!misplaced.empty()) return bad("image " + std::to_string(index) + " " + misplaced);
            map.images.push_back(image);
        } else if (w[0] == "rom") {
            uint32_t index = 0;
            rom_geometry g;
            if (map.images.empty() || w.size() != 3 || !map_number(w[1], index) ||
                !parse_geometry(w[2], g, map.model->largest_rom).empty())
                return bad("expected 'rom N DEPTHxWIDTH' after the images");
            // ROMs are numbered from 1, so the next number is one more than those read so far.
            if (index != map.roms.size() + 1) return bad("rom " + shown_text(w[1]) + " out of order");
            // No image has more block RAMs than the family's largest device,
            // so no map lists more for one image, nor more ROMs than that.
            if (map.roms.size() == map.images.size() * map.model->max_brams)
                return bad("more ROMs than the images have block RAMs");
            map.roms.push_back(g);
            map.constants.emplace_back();
        } else if (w[0] == "constant") {
            uint32_t rom = 0;
            // The test for 0 matters while no ROM has been read: 0 would then equal the size, and
            // back() on the empty vector must not be reached. The last two tests keep it to one
            // line per ROM, ahead of its bram lines.
            if (w.size() < 3 || !map_number(w[1], rom) || rom != map.roms.size() || rom == 0 ||
                !map.constants.back().empty() ||
                std::any_of(map.brams.begin(), map.brams.end(),
                            [&](const map_bram& b) { return b.rom == rom - 1; }))
                return bad("expected one 'constant N DATABIT:VALUE...' right after the line 'rom N'");
            const rom_geometry g = map.roms.back();
            if (w.size() - 2 > g.width)
                return bad("more constant bits than the ROM's " + std::to_string(g.width));
            std::vector<constant_bit>& constants = map.constants.back();
            for (std::size_t i = 2; i < w.size(); ++i) {
                constant_bit c;
                if (!parse_constant(w[i], g, c))
                    return bad("constant bit '" + shown_text(w[i]) +
                               "' is not DATABIT:0 or DATABIT:1 of this ROM");
                // Strictly rising bits also rule out duplicates: 3 after 3 is refused as well as 2
                // after 3.
                if (!constants.empty() && c.bit <= constants.back().bit)
                    return bad("constant bit " + std::to_string(c.bit) + " out of order");
                constants.push_back(c);
            }
        } else if (w[0] == "bram") {
            map_bram bram;
            uint32_t rom = 0;
            // Before any design line, read as the first family's, as the
            // check that follows refuses it.
            const bram_model& model = map.model != nullptr ? *map.model : *families().front()->brams;
            // With two id words the mode is word 5 + 4 = 9, "lanes" is word 10 and the first lane
            // is word 11.
            const std::size_t mode_at = 5 + 2 * id_count(model);
            if (!parse_bram_head(w, model, rom, bram))
                return bad(std::string("expected 'bram N image K ") + model.id_pattern +
                           " mode MODE lanes L:BIT:ADDRESS...'");
            // Only the latest ROM may receive block RAMs. As with constants, 0 has to be refused
            // apart, since it equals the size before the first ROM.
            if (rom != map.roms.size() || rom == 0)
                return bad("bram of rom " + shown_text(w[1]) + " outside that rom's lines");
            if (bram.image >= map.images.size()) return bad("no image " + shown_text(w[3]));
            if (map.brams.size() == map.images.size() * model.max_brams)
                return bad("more block RAMs than " + std::to_string(map.images.size()) + " image" +
                           (map.images.size() == 1 ? " has" : "s have"));
            bram.rom = rom - 1;
            const uint32_t geometries = model.geometries;
            // One past the last geometry stands for no match. The loop goes on after a match and
            // also gathers the mode names for the message.
            bram.geometry = geometries;
            std::string modes;
            for (uint32_t k = 0; k < geometries; ++k) {
                if (w[mode_at] == mode_word(model, k)) bram.geometry = k;
                modes += (k == 0 ? "" : ", ") + mode_word(model, k);
            }
            if (bram.geometry == geometries)
                return bad("mode " + shown_text(w[mode_at]) + " is none of " + modes);
            const uint32_t lane_count = model.lanes(bram.geometry);
            // 14 words with the mode at 9 leave 14 - 9 - 2 = 3 lanes. The subtraction cannot wrap,
            // since parse_bram_head has asked for at least one lane.
            if (w.size() - mode_at - 2 > lane_count)
                return bad("more lanes than a block RAM's " + std::to_string(lane_count));
            std::set<uint32_t> lanes;
            for (std::size_t i = mode_at + 2; i < w.size(); ++i) {
                slice_copy copy;
                if (!parse_lane(w[i], map.roms[rom - 1], lane_count, copy))
                    return bad("lane '" + shown_text(w[i]) +
                               "' is not LANE:DATABIT:FIRSTADDRESS of this ROM");
                if (!lanes.insert(copy.lane).second)
                    return bad("lane " + std::to_string(copy.lane) + " twice");
                bram.copies.push_back(copy);
            }
            // Looked up among the block RAMs already accepted, so a clash is reported on the later
            // of the two lines.
            const std::string shared = shared_with(map, bram);
            if (!shared.empty()) return bad(shared);
            map.brams.push_back(std::move(bram));
        } else if (w.size() == 1 && w[0] == "end") {
            ended = true;
        } else if (w[0] == "check") {
            // check_error has verified the last line; this is it when no other came before.
            if (!ended) return bad("no 'end' line: the map is cut short");
            if (checked) return bad("text after the check line");
            checked = true;
        } else {
            return bad("unknown line '" + shown_text(w[0]) + "'");
        }
    }
    // Errors from here on concern the map as a whole and carry the number after the last line.
    ++number;
    if (!ended) return bad("no 'end' line: the map is cut short");
    if (map.roms.empty()) return bad("the map has no ROM");
    // A file that is not of several images has to be covered by its one image exactly, from the
    // first byte to the last.
    if (!map.several &&
        (map.images.size() != 1 || map.images[0].offset != 0 || map.images[0].length != map.file_bytes))
        return bad("a single stream is one image at 0, the whole file");
    // Has to wait until all lines are read, because a ROM's slices may be spread over many bram
    // lines.
    const std::string inconsistent = consistency(map);
    if (!inconsistent.empty()) return bad(inconsistent);
    return parsed;
}

// The file's images and block RAMs come from map_images, and the map only says which of them hold
// the ROMs. Any mismatch with the map gives the caller's not_design text and marks the plan as
// refused for its design.
run_plan plan_from_map(const std::vector<uint8_t>& file, const rom_map& map, const std::string& not_design) {
    run_plan plan = map_images(file, every_image);
    if (!plan.error.empty()) return plan;
    plan.error = map_refused(plan);
    if (!plan.error.empty()) return plan;
    auto refuse = [&] {
        plan.error = not_design;
        plan.refused = refused_for::design;
        return plan;
    };
    // Settles that both sides have the same number of images before the loop below indexes them by
    // the same k.
    if (plan.model != map.model || plan.several != map.several || file.size() != map.file_bytes ||
        plan.images.size() != map.images.size())
        return refuse();
    for (std::size_t k = 0; k < plan.images.size(); ++k) {
        planned_image& planned = plan.images[k];
        if (planned.image.offset != map.images[k].offset || planned.image.length != map.images[k].length)
            return refuse();
        // One entry per ROM, also for ROMs this image does not hold; those keep found unset, and
        // the later loops pass over them.
        planned.roms.resize(map.roms.size());
        for (const map_bram& bram : map.brams) {
            if (bram.image != k) continue;
            const std::optional<uint32_t> at = candidate_of(planned, bram);
            if (!at) return refuse();
            locate_result& located = planned.roms[bram.rom];
            located.found = located.any_slice = true;
            located.location.brams.push_back({*at, bram.geometry, bram.copies});
        }
        for (locate_result& located : planned.roms) {
            if (!located.found) continue;
            // Counting the holders of slice 0 is enough, because consistency has made sure that
            // each slice is held equally often in an image: four block RAMs of which two hold
            // slice 0 make two copies.
            uint32_t copies = 0;
            for (const rom_bram& b : located.location.brams)
                for (const slice_copy& copy : b.copies) copies += copy.slice == 0;
            located.location.copies = copies;
        }
    }
    // Possible only now, as the fingerprint clears the lanes that the locations filled in above
    // name. It shows that the rest of the file, apart from the ROMs' lanes and the cleared check
    // values, hashes to what the map was saved with.
    if (design_fingerprint(file, plan) != map.fingerprint) return refuse();
    // A second loop, so that no contents are read until the whole file has passed the fingerprint.
    for (planned_image& planned : plan.images) {
        planned.held.resize(map.roms.size());
        for (std::size_t r = 0; r < map.roms.size(); ++r) {
            if (!planned.roms[r].found) continue;
            // Points into the plan itself, which is not resized while the place is in use.
            const placed_location place{"", &planned.roms[r].location, &planned.image.brams, plan.model};
            planned.held[r] = read_rom({place}, map.roms[r]).slices;
        }
    }
    return plan;
}
