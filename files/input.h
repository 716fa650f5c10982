// Reading an input file whole, with a bound: no input of these programs is
// larger than the largest configuration stream (device.h), and one that is is
// refused from its size, unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"

inline constexpr std::size_t max_input_bytes = max_stream_bytes;

// Reads the whole file `name` ("-": standard input) of at most
// max_input_bytes; an empty reason when it did, else the system's reason or,
// for a file too large, "larger than 16 MiB, too large for " and `kind` ("a
// ROM image").
[[nodiscard]] std::string read_input(const std::string& name, std::string_view kind,
                                     std::vector<uint8_t>& bytes);
