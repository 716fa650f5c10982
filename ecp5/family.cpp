// The ECP5 family's record (family.h): its .bit files by their preamble, and
// ecpmulti's files of several by their first, and their EBRs for the engine, in the six port widths yosys uses
// (ebr-layout.h), written back with each block's check value anew.
#include "family.h"

#include <algorithm>
#include <array>
#include <optional>
#include <variant>

#include "ecp5/bitstream.h"
#include "ecp5/ebr-slices.h"
#include "ecp5/ebr-write.h"
#include "ecp5/multiboot.h"

namespace {

using namespace ecp5;

std::string looks_like(std::span<const uint8_t> content) {
    const long at = preamble_at(content);
    if (at >= 0) return "an ECP5 bitstream (its preamble at byte " + std::to_string(at) + ")";
    const long image = multiboot_start(content);
    if (image < 0) return {};
    return "an ECP5 multiboot file (its first image at byte " + std::to_string(image) + ")";
}

// Where the file holds an EBR's words, kept for each EBR (family_file::kept):
// its data, its check value and the CRC register in front of the data.
struct ebr_place {
    uint32_t data_offset;
    uint32_t crc_offset;
    uint16_t crc_at_data;
};
using ebr_places = std::vector<ebr_place>;

ebr_contents contents_of(const family_bram& bram) {
    ebr_contents words{};
    std::copy_n(bram.words.begin(), std::min<std::size_t>(bram.words.size(), ebr_words), words.begin());
    return words;
}

ebr_block block_of(const std::any& kept, const family_bram& bram) {
    const ebr_place& place = std::any_cast<const ebr_places&>(kept).at(bram.at);
    ebr_block block;
    block.data_offset = place.data_offset;
    block.crc_offset = place.crc_offset;
    block.crc_at_data = place.crc_at_data;
    return block;
}

// What to do about a stream the reader refused.
std::string remedy(const refusal& why) {
    if (why.what.starts_with("cut short")) return "; the file is cut short: copy or build it again";
    if (why.what.starts_with("neither FF"))
        return "; the multiboot file is damaged or not from ecpmulti: build it again";
    return "; the file is damaged or not from ecppack: build it again";
}

// A multiboot file's EBRs are every image's, named by their image
// ("image 2 EBR 5"), counted from 1 in file order; the file is one image to
// the engine, and --image is for iCE40 warm boot files.
family_file read_ebrs(const std::vector<uint8_t>& file, int entry) {
    family_file out;
    const bool multiboot = preamble_at(file) < 0 && multiboot_start(file) >= 0;
    std::vector<bitstream> images;
    std::optional<refusal> refused;
    if (multiboot) {
        auto read = read_multiboot(file);
        if (const auto* why = std::get_if<refusal>(&read))
            refused = *why;
        else
            images = std::move(std::get<std::vector<bitstream>>(read));
        out.bundled = static_cast<uint32_t>(images.size());
    } else {
        auto read = read_bitstream(file);
        if (const auto* why = std::get_if<refusal>(&read))
            refused = *why;
        else
            images.push_back(std::move(std::get<bitstream>(read)));
    }
    if (entry != every_image) {
        out.error = out.bundled == 0
                        ? "not a multi-image (warm boot) file, so no --image: leave it out"
                        : "a file of " + std::to_string(out.bundled) +
                              " images, which --image cannot choose among (it is for iCE40 warm boot files): "
                              "leave it out, and every image holding the ROM is patched";
        return out;
    }
    if (refused) {
        out.error = refusal_text(*refused) + remedy(*refused);
        return out;
    }
    family_image& whole = out.images.emplace_back();
    whole.length = static_cast<uint32_t>(file.size());
    ebr_places places;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const uint32_t image = out.bundled == 0 ? 0 : static_cast<uint32_t>(i + 1);
        for (const ebr_block& block : images[i].ebrs) {
            whole.brams.push_back({{block.id, image},
                                   {block.words.begin(), block.words.end()},
                                   static_cast<uint32_t>(places.size())});
            places.push_back({block.data_offset, block.crc_offset, block.crc_at_data});
        }
    }
    out.kept = std::move(places);
    return out;
}

std::string bram_name(const family_bram& bram) {
    return (bram.id[1] == 0 ? std::string() : "image " + std::to_string(bram.id[1]) + " ") + "EBR " +
           std::to_string(bram.id[0]);
}

std::string geometry_name(uint32_t k) { return port_name(port_layouts.at(k)); }

uint32_t lanes(uint32_t k) { return port_lanes(port_layouts.at(k)); }

bool read_in(uint32_t, uint32_t) { return true; }

std::string layout_name(uint32_t, uint32_t k) { return geometry_name(k); }

// yosys lays a ROM into EBRs one way only.
lane_offset place(uint32_t, uint32_t k, uint32_t n) {
    const lane_at at = lane_of(port_layouts.at(k), n);
    return {at.bit, at.chunk};
}

std::vector<slice> all_slices(const family_bram& bram, uint32_t k) {
    return ebr_slices(contents_of(bram), port_layouts.at(k));
}

void slices(const family_bram& bram, uint32_t k, std::span<slice> out) {
    const std::vector<slice> all = all_slices(bram, k);
    std::copy(all.begin(), all.end(), out.begin());
}

slice slice_of(const family_bram& bram, uint32_t k, uint32_t n) { return all_slices(bram, k).at(n); }

void write_slices(family_bram& bram, uint32_t k, std::span<const slice* const> given) {
    ebr_contents words = contents_of(bram);
    write_ebr_slices(words, port_layouts.at(k), given);
    bram.words.assign(words.begin(), words.end());
}

// Counted against the file itself, frame by frame, which before is.
bram_stored store(std::span<uint8_t> file, const std::any& kept, const family_bram& bram, const family_bram&) {
    const ebr_block block = block_of(kept, bram);
    const ebr_contents words = contents_of(bram);
    bram_stored stored;
    // What the file holds now, frame by frame, against the new words.
    std::array<uint16_t, ebr_frame_words> held{};
    for (uint32_t f = 0; f < ebr_frames; ++f) {
        unpack_ebr_frame(&file[block.data_offset + f * ebr_frame_bytes], held.data());
        for (uint32_t w = 0; w < ebr_frame_words; ++w) {
            if (held[w] == words[f * ebr_frame_words + w]) continue;
            const uint32_t first = block.data_offset + f * ebr_frame_bytes + w * ebr_word_bits / 8;
            const uint32_t last = block.data_offset + f * ebr_frame_bytes + ((w + 1) * ebr_word_bits - 1) / 8;
            if (stored.changed == 0) stored.changes.first = first;
            stored.changes.last = last;
            ++stored.changed;
        }
    }
    const std::array<uint8_t, 2> check{file[block.crc_offset], file[block.crc_offset + 1]};
    write_ebr_words(file, block, words);
    stored.checked = true;
    stored.check_changed = check[0] != file[block.crc_offset] || check[1] != file[block.crc_offset + 1];
    if (stored.check_changed) stored.changes.last = block.crc_offset + 1;
    return stored;
}

// Each EBR carries its own check value, written with it: the file is
// written as it stands.
crc_count write_file(std::vector<uint8_t>& file, const std::any&, const std::vector<byte_range>&,
                     const bytes_writer& write) {
    write(file);
    return {};
}

// The largest die's EBRs bound a map's.
constexpr uint32_t most_ebrs =
    std::max_element(devices.begin(), devices.end(), [](const device& a, const device& b) {
        return a.ebrs < b.ebrs;
    })->ebrs;

constexpr bram_model ebrs{{"ecp5", nullptr},
                          {"ebr", nullptr},
                          "block RAM",
                          "ebr ID",
                          "a multiboot file",
                          "multiboot file",
                          "a single bitstream",
                          1,
                          0,
                          most_ebrs,
                          static_cast<uint32_t>(port_layouts.size()),
                          ebr_words,
                          "words",
                          "9-bit words",
                          geometry_name,
                          lanes,
                          bram_name,
                          1,
                          read_in,
                          place,
                          layout_name,
                          read_ebrs,
                          slice_of,
                          slices,
                          nullptr,
                          nullptr,
                          write_slices,
                          store,
                          write_file,
                          nullptr};

}  // namespace

extern const family ecp5_family;
const family ecp5_family{"an ECP5 bitstream", max_stream_bytes, looks_like, &ebrs};
