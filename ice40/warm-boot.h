// Warm boot files as icemulti writes them: five 32-byte entries (the image
// loaded at power-on, then warm boot images 0 to 3), each booting from a
// 24-bit byte offset, most significant byte first, and up to four whole
// configuration streams behind them with 0xFF bytes between. Each image is
// decoded strictly on its own; every offset here is from the file's first byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stream-error.h"
#include "stream-map.h"

inline constexpr uint32_t boot_entry_count = 5;
inline constexpr uint32_t boot_entry_bytes = 32;
inline constexpr uint32_t boot_table_bytes = boot_entry_count * boot_entry_bytes;

using boot_entry_bytes_of = std::array<uint8_t, boot_entry_bytes>;

// The entry that boots from the image at offset, as icemulti writes it.
[[nodiscard]] boot_entry_bytes_of boot_entry(uint32_t offset, bool cold_boot);

// Whether the file begins as a warm boot file's first entry does: the
// synchronisation word, a two-byte flags command, then the boot address
// command (ice40_op::boot_address, four payload bytes), which no single
// configuration stream carries.
[[nodiscard]] bool is_warm_boot_file(const std::vector<uint8_t>& file);

struct boot_image {
    uint32_t offset = 0;            // of its first byte
    uint32_t length = 0;            // through its wakeup command and the 0x00 behind it
    std::vector<uint32_t> entries;  // naming it, ascending: 0 power-on, 1 to 4 warm boot 0 to 3
    stream_map map;                 // its strict decode
};

struct boot_table {
    std::vector<boot_image> images;  // distinct images, by offset
    std::optional<stream_error> error;  // the first irregularity, naming the entry or image and the byte
};

// The distinct images the five entries name, each with its entries; no image
// is decoded. Refuses any entry byte other than the format's, an offset
// inside the entry table or past the end of the file.
[[nodiscard]] boot_table read_boot_entries(const std::vector<uint8_t>& file);

// The entries' images, each decoded strictly as a file of its own, and the
// bytes between them: refuses overlapping images, an image that does not
// decode, and a byte between images (or behind the last) that is not 0xFF.
[[nodiscard]] boot_table map_warm_boot_file(const std::vector<uint8_t>& file);

// The images of a configuration file: a warm boot file's, as
// map_warm_boot_file gives them, or a single stream as one image, at byte 0,
// the whole file, named by no entry.
[[nodiscard]] boot_table map_configuration_file(const std::vector<uint8_t>& file);

// "image at byte 160 (power-on, warm boot 0, 2, 3)"
[[nodiscard]] std::string image_name(const boot_image& image);

// An entry, 0 to 4, selects the images it names; every_image (family.h)
// selects every image.

