// The list of variants a batch run writes: one variant a line, the output
// file first, then one image file per ROM, separated by blanks or tabs.
// Blank lines and lines whose first non-blank character is '#' are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct batch_variant {
    uint32_t line = 0;  // 1-based, in the list
    std::string output;
    std::vector<std::string> images;  // one per ROM, in the ROMs' order
    std::string error;                // why the line is no variant; empty when it is one
};

// The variants of the list's text for a run of `roms` ROMs, in order. A line
// with another number of files, or with a byte that no file name in a list
// holds (a control character), is a variant with its error set, so that the
// run reports it and goes on with the others.
[[nodiscard]] std::vector<batch_variant> parse_batch_list(const std::string& text, std::size_t roms);
