// ROM image files written from the raw form of fill.h, in the format a name
// calls for (image_format_of of the name alone): raw bytes as they are,
// $readmemh text (one word a line, ceil(width / 4) lowercase hex digits) or
// Intel HEX (16 data bytes a record from address 0, an extended linear
// address record at every 64 KiB, the end record last).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pattern.h"
#include "image-file.h"

// The file content of a raw image of geometry g (image_bytes(g) bytes).
[[nodiscard]] std::vector<uint8_t> image_file_bytes(image_format format, const std::vector<uint8_t>& image,
                                                    rom_geometry g);
