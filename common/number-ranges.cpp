/*
 * Walks the sorted list once, taking the longest run of consecutive numbers each time and writing
 * it as one range.
 */
#include "number-ranges.h"

#include <algorithm>

std::string number_ranges(const std::vector<uint32_t>& sorted, uint32_t step, uint32_t limit) {
    std::string text;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        const uint32_t first = sorted[i] * step;
        // Numbers 0 and 1 with step 256 and limit 299 give 0-299.
        const uint32_t last = std::min(sorted[j] * step + step - 1, limit);
        text += (text.empty() ? "" : ", ") + std::to_string(first);
        if (last != first) text += "-" + std::to_string(last);
        i = j + 1;
    }
    return text;
}
