// ROM image files read into the raw form of pattern.h (depth words of
// word_bytes bytes, least significant byte first, zero-padded to the full
// depth), and the raw form written out as a file of any format. The format is
// the one given, else the one the content shows (ELF magic, S-records), else
// the one the name shows. Files larger than 16 MiB are refused, from their
// size when it is known, before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pattern.h"

// No ROM image file is larger than the largest configuration stream.
inline constexpr std::size_t max_image_file_bytes = std::size_t{16} << 20;

enum class image_format { raw, readmemh, readmemb, intel_hex, srec, elf };

// The names --format takes: raw, readmemh, readmemb, ihex, srec, elf.
[[nodiscard]] std::optional<image_format> image_format_named(std::string_view name);
[[nodiscard]] const char* image_format_name(image_format format);

// What a family of FPGAs says of content given as a ROM image that is one of
// its configuration files ("an iCE40 configuration stream (its
// synchronisation word at byte 4)"), or an empty string: the families know
// their files, the image formats ask them.
using bitstream_look = std::string (*)(std::span<const uint8_t> content);

// How an image file is read or written, beside the ROM's geometry.
struct image_settings {
    std::optional<image_format> format;  // none: chosen by content and name
    uint64_t base = 0;                   // byte address of word 0 (Intel HEX, S-records, ELF)
    bool big_endian = false;             // each word's bytes most significant first (not text)
    // Whose configuration files are refused as images when no format is given.
    std::span<const bitstream_look> bitstreams{};
};

struct image_result {
    std::vector<uint8_t> image;  // image_bytes(g) bytes when error is empty
    uint32_t words_given = 0;    // the words the file gives; the others are zero
    std::string error;           // the reason, with the line or byte offset
};

struct format_choice {
    image_format format = image_format::raw;
    std::string error;  // what the content looks like and the option that reads it
};

// The format of a file named `name` holding content, when none is given:
// ELF by its magic, S-records when every line is one; a file that one of
// bitstreams says is its configuration file is refused. By name then:
// .ihx and .ihex Intel HEX; .hex, .mem and .txt Intel HEX when their first
// non-blank character is ':', else $readmemh text; .srec, .s19, .s28, .s37 and
// .mot S-records; .elf ELF; any other name raw, where text is refused.
[[nodiscard]] format_choice choose_image_format(std::string_view name, const std::vector<uint8_t>& content,
                                               std::span<const bitstream_look> bitstreams);

// Parses content as an image of geometry g in the given format.
[[nodiscard]] image_result parse_image(image_format format, const std::vector<uint8_t>& content,
                                       rom_geometry g, const image_settings& settings = {});

// read_input, the choice of format (settings.format when given) and
// parse_image of the file `name`; the error does not name the file.
[[nodiscard]] image_result read_image(const std::string& name, rom_geometry g,
                                      const image_settings& settings = {});

// Why a file of the format cannot give every byte of an image of geometry g
// from byte address settings.base (Intel HEX and S-records have 32-bit
// addresses, ELF 64-bit ones), naming the base and the highest address;
// empty when it can, and for the formats without addresses.
[[nodiscard]] std::string unaddressable(image_format format, rom_geometry g, const image_settings& settings);

// The file content of a raw image of geometry g in the given format: every
// word, from byte address settings.base in the formats that have addresses
// (a base for which unaddressable gives a reason wraps the addresses).
[[nodiscard]] std::vector<uint8_t> write_image(image_format format, const std::vector<uint8_t>& image,
                                               rom_geometry g, const image_settings& settings = {});
