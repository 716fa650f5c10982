// Reading an input file whole, with a bound: no input of these programs is
// larger than 16 MiB, and one that is is refused from its size, unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t max_input_bytes = std::size_t{16} << 20;

// Reads the whole file `name` ("-": standard input) of at most
// max_input_bytes; an empty reason when it did, else the system's reason or
// `too_large`.
[[nodiscard]] std::string read_input(const std::string& name, const char* too_large,
                                     std::vector<uint8_t>& bytes);
