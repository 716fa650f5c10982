// Fuzzes the ECP5 .bit reader and the EBR writer on any byte string, from
// the committed compressed 25k bitstreams. A refused stream names a byte
// inside it (or its end); a stream read has one check value per frame, the
// USERCODE's and one per EBR, its EBR blocks inside it in order with 9-bit
// words; each block written back with its own words changes no byte, and
// with other words reads again with those words, every check verifying. The
// family's record reads what the reader reads and refuses what it refuses.
#include <algorithm>
#include <variant>

#include "ecp5/bitstream.h"
#include "ecp5/ebr-write.h"
#include "family.h"
#include "fuzz-streams.h"

extern const family ecp5_family;

namespace {

void check_blocks(const fuzz_bytes& input, const ecp5::bitstream& stream) {
    fuzz_require(stream.part != nullptr && stream.crc_checks == stream.part->frames + 1 + stream.ebrs.size(),
                 "a check value per frame, the USERCODE's and one per EBR");
    uint32_t after = 0;
    for (const ecp5::ebr_block& block : stream.ebrs) {
        fuzz_require(block.offset >= after && block.data_offset > block.offset &&
                         block.crc_offset == block.data_offset + ecp5::ebr_data_bytes &&
                         block.crc_offset + 2 <= input.size(),
                     "an EBR block out of order or outside the stream");
        after = block.crc_offset + 2;
        fuzz_require(std::all_of(block.words.begin(), block.words.end(),
                                 [](uint16_t w) { return w <= ecp5::ebr_word_mask; }),
                     "an EBR word of more than 9 bits");
    }
}

void check_writes(const fuzz_bytes& input, const ecp5::bitstream& stream) {
    fuzz_bytes written = input;
    for (const ecp5::ebr_block& block : stream.ebrs) ecp5::write_ebr_words(written, block, block.words);
    fuzz_require(written == input, "an EBR's own words written back changed a byte");
    if (stream.ebrs.empty()) return;
    const ecp5::ebr_block& first = stream.ebrs.front();
    ecp5::ebr_contents other = first.words;
    for (uint16_t& w : other) w = static_cast<uint16_t>(~w & ecp5::ebr_word_mask);
    ecp5::write_ebr_words(written, first, other);
    auto again = ecp5::read_bitstream(written);
    const auto* read = std::get_if<ecp5::bitstream>(&again);
    fuzz_require(read != nullptr && read->ebrs.size() == stream.ebrs.size() &&
                     read->ebrs.front().words == other && read->crc_checks == stream.crc_checks,
                 "new EBR words do not read again, every check verifying");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz_bytes input(data, data + size);
    auto read = ecp5::read_bitstream(input);
    const family_file file = ecp5_family.brams->read(input, every_image);
    if (const auto* why = std::get_if<ecp5::refusal>(&read)) {
        fuzz_require(why->offset <= size && !why->what.empty(), "a refusal outside the stream");
        fuzz_require(!file.error.empty() && file.images.empty(),
                     "the family read a stream the reader refused");
        return 0;
    }
    const ecp5::bitstream& stream = std::get<ecp5::bitstream>(read);
    fuzz_require(
        file.error.empty() && file.images.size() == 1 && file.images[0].brams.size() == stream.ebrs.size(),
        "the family refused a stream the reader read");
    check_blocks(input, stream);
    check_writes(input, stream);
    return 0;
}
