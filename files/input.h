// Reading an input file whole, with a bound the caller gives: a file larger
// is refused from its size, unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the whole file `name` ("-": standard input) of at most max_bytes, a
// whole number of MiB; an empty reason when it did, else the system's reason
// or, for a file too large, "larger than 16 MiB, too large for " and `kind`
// ("a ROM image").
[[nodiscard]] std::string read_input(const std::string& name, std::string_view kind, std::size_t max_bytes,
                                     std::vector<uint8_t>& bytes);
