// Reading an ECP5 .bit file as ecppack writes it: the comment header, the
// preamble, then every command in turn with every CRC verified, the
// configuration frames plain or compressed, and the EBR blocks with their
// contents. Anything else is refused with the byte where it showed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "ecp5/device.h"
#include "ecp5/refusal.h"

namespace ecp5 {

// A command as the stream holds it, padding bytes left out.
struct stream_command {
    uint8_t op = 0;
    uint32_t offset = 0;
    uint32_t size = 0;  // with its payload and check value
};

// One EBR's initial contents: LSC_EBR_ADDRESS at offset, LSC_EBR_WRITE's
// 2304 data bytes at data_offset, and the check value over both at
// crc_offset. crc_at_data is the CRC register where the data begins, which
// a new set of words does not change.
struct ebr_block {
    uint32_t id = 0;
    uint32_t offset = 0;
    uint32_t data_offset = 0;
    uint32_t crc_offset = 0;
    uint16_t crc_at_data = 0;
    ebr_contents words{};
};

struct bitstream {
    std::vector<std::string> header;  // the comment strings, "Part: LFE5U-25F-6CABGA256" and the like
    uint32_t preamble_offset = 0;
    const device* part = nullptr;
    bool compressed = false;
    std::optional<uint8_t> spi_mode;
    uint32_t control0 = 0;
    uint32_t usercode = 0;
    uint32_t crc_checks = 0;  // how many check values were verified
    std::vector<stream_command> commands;
    std::vector<ebr_block> ebrs;  // in stream order
    uint32_t end = 0;             // the byte after the stream's last command
};

// The stream read, or why not. Inputs over max_stream_bytes are refused
// before anything is read. up_to_done reads an image of a multiboot file:
// the stream ends with ISC_PROGRAM_DONE, whatever follows.
[[nodiscard]] std::variant<bitstream, refusal> read_bitstream(std::span<const uint8_t> stream,
                                                              bool up_to_done = false);

// The 8 words of 9 bits an EBR frame of 9 bytes carries, first word in the
// first byte's top bits, and back.
void unpack_ebr_frame(const uint8_t* frame, uint16_t* words);
void pack_ebr_frame(const uint16_t* words, uint8_t* frame);

}  // namespace ecp5
