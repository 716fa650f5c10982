// romhex: prepares ROM images for the example designs. It turns a raw image
// (2048 words of 32 bits, least significant byte first, at most 8192 bytes)
// into the $readmemh file the designs load, writes the sample replacement
// image and the firmware-like images, and checks that no bit position of an
// image is the same in every word.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image-file.h"
#include "output.h"
#include "pattern.h"

namespace {

using RomWords = std::array<uint32_t, pattern_size::words>;

constexpr const char* usage =
    "usage: romhex IMAGE HEXFILE       write IMAGE as 2048 lines of 8 hex digits\n"
    "       romhex --sample IMAGE      write the sample replacement image\n"
    "       romhex --check-bits IMAGE  fail if some bit is equal in all 2048 words\n"
    "       romhex --firmware KIND SEED HEXFILE\n"
    "                                  write a firmware-like $readmemh file from SEED:\n"
    "                                  rv32   2048 x 32, words 0-1535 with bits 1:0 set, then zeros\n"
    "                                  bytes  4096 x 8, words 0-3071, then zeros\n"
    "                                  short  66 words of 32 bits (the rest of a ROM undefined)\n"
    "                                  twins  2048 x 32, bits 3:2 equal to bits 1:0\n"
    "                                  rv32-short  66 words of 32 bits with bits 1:0 set\n"
    "                                  bit15-zero  1024 x 16, bit 15 zero in every word\n";

// Not the fill's seed, and plain xorshift32 states rather than the
// fill's collected low bits, so the sample shares no run of words with
// the fill image.
constexpr uint32_t sample_seed = 0x9E3779B9;

void report(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "romhex: %s: %s\n", file.c_str(), what.c_str());
}

// A short image is a ROM whose top words were never written: they read as 0,
// as they do in the patcher's zero-filled buffer.
std::optional<RomWords> read_words(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        report(file, "cannot open for reading");
        return std::nullopt;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        report(file, "read error");
        return std::nullopt;
    }
    if (bytes.size() > pattern_size::bytes) {
        report(file, std::to_string(bytes.size()) + " bytes, more than the ROM's " +
                         std::to_string(pattern_size::bytes) + " (2048 words of 32 bits)");
        return std::nullopt;
    }
    std::array<uint8_t, pattern_size::bytes> padded{};
    for (size_t i = 0; i < bytes.size(); ++i) padded[i] = static_cast<uint8_t>(bytes[i]);
    RomWords words{};
    for (int a = 0; a < pattern_size::words; ++a) words[a] = load_le32(&padded[4 * a]);
    return words;
}

// Writes text to file the careful way; 0, or 1 with a message.
int write_text(const std::string& file, const std::vector<uint8_t>& text) {
    const std::string reason = write_output(file, text);
    if (reason.empty()) return 0;
    report(file, reason);
    return 1;
}

int write_hex(const std::string& image, const std::string& hex_file) {
    const auto words = read_words(image);
    if (!words) return 1;
    std::vector<uint8_t> raw(pattern_size::bytes);
    for (int a = 0; a < pattern_size::words; ++a) store_le32(&raw[4 * a], (*words)[a]);
    return write_text(hex_file, write_image(image_format::readmemh, raw, {pattern_size::words, 32}));
}

int write_sample(const std::string& image) {
    std::array<uint8_t, pattern_size::bytes> bytes{};
    uint32_t state = sample_seed;
    for (int a = 0; a < pattern_size::words; ++a) {
        state = xorshift32(state);
        store_le32(&bytes[4 * a], state);
    }
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out.close();
    if (!out) {
        report(image, "cannot write");
        return 1;
    }
    return 0;
}

// Synthesis folds a ROM bit that is the same in every word into logic, which
// drops a BRAM data line and changes the placement: an image with such a bit
// would not rebuild into the same bitstream as the fill image does.
int check_bits(const std::string& image) {
    const auto words = read_words(image);
    if (!words) return 1;
    uint32_t ones = 0;
    uint32_t zeros = 0;
    for (const uint32_t w : *words) {
        ones |= w;
        zeros |= ~w;
    }
    const uint32_t varied = ones & zeros;
    if (varied == 0xFFFFFFFF) return 0;
    for (int bit = 0; bit < 32; ++bit) {
        if (varied >> bit & 1) continue;
        report(image, "bit " + std::to_string(bit) + " is " + std::to_string(ones >> bit & 1) +
                          " in all 2048 words");
    }
    return 1;
}

// Images shaped like a design's own firmware: zero-padded, short, or with
// data bits alike, so that their slices repeat. Every data bit varies where
// the image defines it, or synthesis would fold it into logic, except in
// rv32-short, which shows just that, and in bit15-zero, whose bit 15 is 0
// in every word: synthesis ties that output to 0, and the block RAMs hold
// the zeros still. The words are xorshift32 (13, 17, 5)
// states from SEED.
struct firmware_kind {
    std::string_view name;
    uint32_t lines;    // words written; a ROM deeper than that leaves the rest undefined
    uint32_t defined;  // words from the states, zeros after them
    uint32_t digits;   // hex digits a word
};
constexpr std::array<firmware_kind, 6> firmware_kinds{{
    {"rv32", 2048, 1536, 8},
    {"bytes", 4096, 3072, 2},
    {"short", 66, 66, 8},
    {"twins", 2048, 2048, 8},
    {"rv32-short", 66, 66, 8},
    {"bit15-zero", 1024, 1024, 4},
}};

int write_firmware(std::string_view kind_name, const std::string& seed_text, const std::string& hex_file) {
    const firmware_kind* kind = nullptr;
    for (const firmware_kind& k : firmware_kinds)
        if (k.name == kind_name) kind = &k;
    if (kind == nullptr) {
        report(std::string(kind_name), "no such firmware kind (rv32, bytes, short, twins, rv32-short, bit15-zero)");
        return 2;
    }
    char* end = nullptr;
    uint32_t state = static_cast<uint32_t>(std::strtoul(seed_text.c_str(), &end, 0));
    if (end == seed_text.c_str() || *end != '\0' || state == 0) {
        report(seed_text, "not a seed (1 to 0xFFFFFFFF)");
        return 2;
    }
    const rom_geometry g{kind->lines, 4 * kind->digits};
    std::vector<uint8_t> raw(image_bytes(g));
    const uint32_t mask = kind->digits == 8 ? 0xFFFFFFFFu : (1u << (4 * kind->digits)) - 1;
    for (uint32_t a = 0; a < kind->defined; ++a) {
        state = xorshift32(state);
        uint32_t word = state & mask;
        if (kind->name.starts_with("rv32")) word |= 3;  // every RV32I instruction ends in 11
        if (kind->name == "twins") word = (word & ~0xCu) | (word & 3) << 2;
        if (kind->name == "bit15-zero") word &= 0x7FFF;
        for (uint32_t b = 0; b < word_bytes(g); ++b) raw[std::size_t{a} * word_bytes(g) + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    return write_text(hex_file, write_image(image_format::readmemh, raw, g));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--sample") return write_sample(std::string(args[1]));
    if (args.size() == 2 && args[0] == "--check-bits") return check_bits(std::string(args[1]));
    if (args.size() == 4 && args[0] == "--firmware")
        return write_firmware(args[1], std::string(args[2]), std::string(args[3]));
    if (args.size() == 2 && !args[0].starts_with("--"))
        return write_hex(std::string(args[0]), std::string(args[1]));
    std::fputs(usage, stderr);
    return 2;
}
