#include "print-hex.h"

#include <cstdio>

namespace {

constexpr int row_bytes = 16;

// The "C" locale's printable characters; everything else shows as a dot.
[[nodiscard]] char shown_as(uint8_t c) { return c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.'; }

// Prints one row of present bytes (1 to 16) labelled with address.
void print_row(const uint8_t* row, int present, uint32_t address) {
    char line[96];
    int n = std::snprintf(line, sizeof line, "%08x", address);
    for (int b = 0; b < row_bytes; ++b) {
        if (b == 8) line[n++] = ' ';
        line[n++] = ' ';
        if (b < present) {
            std::snprintf(line + n, 3, "%02x", unsigned{row[b]});
        } else {
            // Missing bytes keep the bar column where a full row has it.
            line[n] = ' ';
            line[n + 1] = ' ';
        }
        n += 2;
    }
    line[n++] = ' ';
    line[n++] = ' ';
    line[n++] = '|';
    for (int b = 0; b < present; ++b) line[n++] = shown_as(row[b]);
    line[n++] = '|';
    line[n] = '\0';
    std::printf("%s\n", line);
}

}  // namespace

int print_hex_offset(const uint8_t* block, int count, int offset, uint32_t start) {
    // Positions are counted wide so that an offset near the top of int cannot
    // overflow the end of the dump.
    const long long end = static_cast<long long>(offset) + count;
    for (long long p = offset; p < end; p += row_bytes) {
        const int present = static_cast<int>(end - p < row_bytes ? end - p : row_bytes);
        // The address is a 32-bit sum and wraps past 0xffffffff to 0.
        print_row(block + (p - offset), present, start + static_cast<uint32_t>(p));
    }
    return 0;
}

int print_hex(const uint8_t* block, int count, uint32_t start) {
    return print_hex_offset(block, count, 0, start);
}
