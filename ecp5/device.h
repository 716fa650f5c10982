// The ECP5 family as its .bit files show it: the devices by IDCODE with their
// configuration frames, the block RAM (EBR) blocks, the commands ecppack
// writes and the stream's check value. Every bound, loop and message of the
// ecp5 library is worked out from these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ecp5 {

// One die as the configuration stream addresses it. A frame is frame_bits
// of configuration and pad_bits of zeros in front, sent as whole bytes,
// most significant first; the 45k's 846 bits travel in 106 bytes.
struct device {
    std::string_view name;
    uint32_t idcode = 0;
    uint32_t frames = 0;
    uint32_t frame_bits = 0;
    uint32_t pad_bits = 0;
    uint32_t ebrs = 0;  // block RAMs on the die
};

[[nodiscard]] constexpr uint32_t frame_bytes(const device& d) { return (d.frame_bits + d.pad_bits) / 8; }

// A compressed frame is padded with zero bytes to a multiple of 64 bits
// before it is coded.
[[nodiscard]] constexpr uint32_t compressed_frame_bytes(const device& d) {
    return (frame_bytes(d) + 7) / 8 * 8;
}

// The LFE5U, LFE5UM and LFE5UM5G parts of each size share a die and its
// frames; only the IDCODE's top nibble tells them apart. The 12k is a 25k die.
inline constexpr std::array<device, 10> devices{{
    {"LFE5U-12F", 0x21111043, 7562, 592, 0, 32},
    {"LFE5U-25F", 0x41111043, 7562, 592, 0, 56},
    {"LFE5UM-25F", 0x01111043, 7562, 592, 0, 56},
    {"LFE5UM5G-25F", 0x81111043, 7562, 592, 0, 56},
    {"LFE5U-45F", 0x41112043, 9470, 846, 2, 108},
    {"LFE5UM-45F", 0x01112043, 9470, 846, 2, 108},
    {"LFE5UM5G-45F", 0x81112043, 9470, 846, 2, 108},
    {"LFE5U-85F", 0x41113043, 13294, 1136, 0, 208},
    {"LFE5UM-85F", 0x01113043, 13294, 1136, 0, 208},
    {"LFE5UM5G-85F", 0x81113043, 13294, 1136, 0, 208},
}};

[[nodiscard]] constexpr const device* device_by_idcode(uint32_t idcode) {
    for (const device& d : devices)
        if (d.idcode == idcode) return &d;
    return nullptr;
}

// An EBR holds 2048 words of 9 bits. The stream loads one in a block of 256
// frames of 9 bytes, each frame 8 words packed most significant bit first.
inline constexpr uint32_t ebr_words = 2048;
inline constexpr uint32_t ebr_word_bits = 9;
inline constexpr uint16_t ebr_word_mask = (1u << ebr_word_bits) - 1;
inline constexpr uint32_t ebr_frame_words = 8;
inline constexpr uint32_t ebr_frame_bytes = ebr_frame_words * ebr_word_bits / 8;
inline constexpr uint32_t ebr_frames = ebr_words / ebr_frame_words;
inline constexpr uint32_t ebr_data_bytes = ebr_frames * ebr_frame_bytes;
using ebr_contents = std::array<uint16_t, ebr_words>;

// LSC_EBR_ADDRESS's word: the EBR's number in bits 20:11, its first word in
// bits 10:0.
inline constexpr uint32_t ebr_id_shift = 11;
inline constexpr uint32_t ebr_id_mask = 0x3FF;
inline constexpr uint32_t ebr_start_mask = 0x7FF;

// The largest .bit, an uncompressed 85k with every EBR loaded, is about
// 2.4 MB: an input larger than this is something else.
inline constexpr uint32_t max_stream_mib = 16;
inline constexpr uint64_t max_stream_bytes = uint64_t{max_stream_mib} << 20;

// The comment header "FF 00", NUL-terminated strings, "FF"; then the
// preamble, and the commands behind it.
inline constexpr std::array<uint8_t, 2> header_start{0xFF, 0x00};
inline constexpr std::array<uint8_t, 4> preamble{0xFF, 0xFF, 0xBD, 0xB3};

// A command is an opcode byte and three bytes of information, then a payload
// whose size the command and the information give. FF bytes between commands
// are padding.
inline constexpr uint32_t command_bytes = 4;
enum class opcode : uint8_t {
    dummy = 0xFF,
    spi_mode = 0x79,          // SPI_MODE: the read mode in the first byte
    reset_crc = 0x3B,         // LSC_RESET_CRC
    verify_id = 0xE2,         // VERIFY_ID, then the 32-bit IDCODE
    prog_cntrl0 = 0x22,       // LSC_PROG_CNTRL0, then control register 0
    init_address = 0x46,      // LSC_INIT_ADDRESS
    write_comp_dic = 0x02,    // LSC_WRITE_COMP_DIC, then 8 dictionary bytes
    prog_incr_rti = 0x82,     // LSC_PROG_INCR_RTI, plain frames
    prog_incr_cmp = 0xB8,     // LSC_PROG_INCR_CMP, compressed frames
    program_usercode = 0xC2,  // ISC_PROGRAM_USERCODE, then the 32-bit USERCODE
    ebr_address = 0xF6,       // LSC_EBR_ADDRESS, then the EBR and first word
    ebr_write = 0xB2,         // LSC_EBR_WRITE: 9-byte frames of EBR words
    program_done = 0x5E,      // ISC_PROGRAM_DONE: the end of the configuration
};

// The name the stream's documentation gives a command, for messages.
[[nodiscard]] constexpr std::string_view opcode_name(uint8_t op) {
    switch (static_cast<opcode>(op)) {
        case opcode::dummy: return "padding";
        case opcode::spi_mode: return "SPI_MODE";
        case opcode::reset_crc: return "LSC_RESET_CRC";
        case opcode::verify_id: return "VERIFY_ID";
        case opcode::prog_cntrl0: return "LSC_PROG_CNTRL0";
        case opcode::init_address: return "LSC_INIT_ADDRESS";
        case opcode::write_comp_dic: return "LSC_WRITE_COMP_DIC";
        case opcode::prog_incr_rti: return "LSC_PROG_INCR_RTI";
        case opcode::prog_incr_cmp: return "LSC_PROG_INCR_CMP";
        case opcode::program_usercode: return "ISC_PROGRAM_USERCODE";
        case opcode::ebr_address: return "LSC_EBR_ADDRESS";
        case opcode::ebr_write: return "LSC_EBR_WRITE";
        case opcode::program_done: return "ISC_PROGRAM_DONE";
    }
    return {};
}

// The first information byte of a command with a payload: bit 7 asks for a
// CRC check, bit 6 set puts one check after the last frame instead of one
// after each, and bits 3:0 count the padding bytes behind each frame.
inline constexpr uint8_t flag_check_crc = 0x80;
inline constexpr uint8_t flag_crc_at_end = 0x40;
inline constexpr uint8_t flag_padding_mask = 0x0F;

// The stream's check value: CRC-16 of polynomial 0x8005, most significant bit
// first, not reflected, register 0 after each reset and each check, stored
// most significant byte first.
inline constexpr uint16_t crc16_polynomial = 0x8005;
inline constexpr uint16_t crc16_reset = 0x0000;

}  // namespace ecp5
