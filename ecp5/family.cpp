// The ECP5 family's record (family.h): its .bit files by their preamble, and
// ecpmulti's files of several by their first, and their EBRs for the engine, in the six port widths yosys uses
// (ebr-layout.h), written back with each block's check value anew.
#include "family.h"

#include <algorithm>
#include <array>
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

// Where the file holds an EBR's words (family_bram::where): its data, its
// check value and the CRC register in front of the data.
enum where_index { data_at, check_at, crc_in_front };

ebr_contents contents_of(const family_bram& bram) {
    ebr_contents words{};
    std::copy_n(bram.words.begin(), std::min<std::size_t>(bram.words.size(), ebr_words), words.begin());
    return words;
}

ebr_block block_of(const family_bram& bram) {
    ebr_block block;
    block.data_offset = bram.where[data_at];
    block.crc_offset = bram.where[check_at];
    block.crc_at_data = static_cast<uint16_t>(bram.where[crc_in_front]);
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
// ("image 2 EBR 5"), counted from 1 in file order.
family_brams read_ebrs(std::span<const uint8_t> file) {
    family_brams out;
    std::vector<bitstream> images;
    if (preamble_at(file) < 0 && multiboot_start(file) >= 0) {
        auto read = read_multiboot(file);
        if (const auto* why = std::get_if<refusal>(&read)) {
            out.error = refusal_text(*why) + remedy(*why);
            return out;
        }
        images = std::move(std::get<std::vector<bitstream>>(read));
        out.images = static_cast<uint32_t>(images.size());
    } else {
        auto read = read_bitstream(file);
        if (const auto* why = std::get_if<refusal>(&read)) {
            out.error = refusal_text(*why) + remedy(*why);
            return out;
        }
        images.push_back(std::move(std::get<bitstream>(read)));
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string image = out.images == 0 ? std::string() : "image " + std::to_string(i + 1) + " ";
        for (const ebr_block& block : images[i].ebrs)
            out.brams.push_back({image + "EBR " + std::to_string(block.id),
                                 block.id,
                                 {block.words.begin(), block.words.end()},
                                 {block.data_offset, block.crc_offset, block.crc_at_data}});
    }
    return out;
}

std::string geometry_name(uint32_t k) { return port_name(port_layouts.at(k)); }

uint32_t lanes(uint32_t k) { return port_lanes(port_layouts.at(k)); }

lane_offset place(uint32_t k, uint32_t n) {
    const lane_at at = lane_of(port_layouts.at(k), n);
    return {at.bit, at.chunk};
}

std::vector<slice> slices(const family_bram& bram, uint32_t k) {
    return ebr_slices(contents_of(bram), port_layouts.at(k));
}

void write_slices(family_bram& bram, uint32_t k, std::span<const slice* const> given) {
    ebr_contents words = contents_of(bram);
    write_ebr_slices(words, port_layouts.at(k), given);
    bram.words.assign(words.begin(), words.end());
}

bram_stored store(std::span<uint8_t> file, const family_bram& bram) {
    const ebr_block block = block_of(bram);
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
            if (stored.changed == 0) stored.first = first;
            stored.last = last;
            ++stored.changed;
        }
    }
    const std::array<uint8_t, 2> check{file[block.crc_offset], file[block.crc_offset + 1]};
    write_ebr_words(file, block, words);
    stored.check_changed = check[0] != file[block.crc_offset] || check[1] != file[block.crc_offset + 1];
    if (stored.check_changed) stored.last = block.crc_offset + 1;
    return stored;
}

// The largest die's EBRs bound a map's.
constexpr uint32_t most_ebrs =
    std::max_element(devices.begin(), devices.end(), [](const device& a, const device& b) {
        return a.ebrs < b.ebrs;
    })->ebrs;

constexpr bram_model ebrs{"ecp5",
                          "ebr",
                          most_ebrs,
                          static_cast<uint32_t>(port_layouts.size()),
                          ebr_words,
                          "9-bit words",
                          geometry_name,
                          lanes,
                          place,
                          read_ebrs,
                          slices,
                          write_slices,
                          store};

}  // namespace

extern const family ecp5_family;
const family ecp5_family{"an ECP5 bitstream", max_stream_bytes, looks_like, &ebrs};
