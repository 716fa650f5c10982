/*
 * Turns byte runs at file addresses into a raw ROM image, and a raw image back into address order.
 * A parser such as parse_elf collects its runs with addressed_data::add, then hands them to
 * place_addressed, which checks the whole set before it copies a byte. Both directions go through
 * image_index, so reading and writing agree on byte order. Errors travel as text, and an empty
 * string means success.
 */
#include "addressed.h"

#include <algorithm>
#include <cstdint>

#include "hex-text.h"
#include "image-text.h"

namespace {

// The raw image's index of the byte at offset `at` from word 0.
std::size_t image_index(uint64_t at, rom_geometry g, bool big_endian) {
    const uint32_t bytes = word_bytes(g);
    // With 4-byte words, byte 5 is lane 1 of the word at 4: it stays at index 5, or goes to 4 + 3
    // - 1 = 6 with big_endian. Applying the mapping twice gives the first offset back, so it
    // serves both directions.
    const uint64_t lane = at % bytes;
    return static_cast<std::size_t>(at - lane + (big_endian ? bytes - 1 - lane : lane));
}

}  // namespace

std::string past_last_address(rom_geometry g, uint64_t base, uint64_t last, const std::string& what) {
    const uint64_t after_first = image_bytes(g) - 1;
    // Compared by subtraction, because base + after_first could wrap. The first test keeps last -
    // after_first from wrapping in turn.
    if (after_first <= last && base <= last - after_first) return {};
    return "--base " + hex_text(base) + ": the ROM's " + std::to_string(image_bytes(g)) + " bytes run past " +
           hex_text(last) + ", the highest byte address " + what;
}

std::string unaddressable(image_format format, rom_geometry g, const image_settings& settings) {
    switch (format) {
        case image_format::intel_hex:
            return past_last_address(g, settings.base, UINT32_MAX, "Intel HEX gives (32 bits)");
        case image_format::srec:
            return past_last_address(g, settings.base, UINT32_MAX, "S-records give (32 bits, S3)");
        case image_format::elf: return past_last_address(g, settings.base, UINT64_MAX, "ELF gives (64 bits)");
        default: return {};
    }
}

void addressed_data::add(uint64_t address, const uint8_t* data, std::size_t length, uint32_t place) {
    if (length == 0) return;
    // The run's offset is the buffer's size before its bytes are appended, so this must come
    // before the insert. Empty runs never get here, which lets place_addressed use length - 1.
    runs.push_back({address, bytes.size(), length, place});
    bytes.insert(bytes.end(), data, data + length);
}

image_result place_addressed(const addressed_data& data, const char* places, rom_geometry g,
                             const image_settings& settings) {
    image_result result;
    const std::vector<addressed_run>& runs = data.runs;
    // Sections carry names; a run without one is called by kind and number, such as "segment 2".
    auto where = [&](const addressed_run& run) {
        if (run.place < data.names.size() && !data.names[run.place].empty()) return data.names[run.place];
        return places + (" " + std::to_string(run.place));
    };
    std::vector<std::size_t> order(runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) order[k] = k;
    // Stable, so of two runs at the same address the later one in the file is reported as the
    // second write.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return runs[a].address < runs[b].address; });
    const uint64_t base = settings.base;
    // Also guarantees that rom_last, computed further down, does not wrap.
    result.error = past_last_address(g, base, UINT64_MAX, "a file can give (64 bits)");
    if (!result.error.empty()) return result;
    if (order.empty()) {
        result.image.assign(image_bytes(g), 0);
        return result;
    }

    // Overlaps first: they are a fault of the file whatever the ROM is. A
    // run's last byte may be the last of the address space, so the bytes
    // covered are counted to the last one, not past it.
    uint64_t covered = 0;  // the highest byte address given so far
    std::size_t last = order.front();
    for (const std::size_t k : order) {
        const addressed_run& run = runs[k];
        // The first run is exempt because covered = 0 does not yet stand for a given byte; a run
        // at address 0 would otherwise clash with nothing. After 16 bytes at 0x100, covered is
        // 0x10F: a run at 0x10F is refused, one at 0x110 is not.
        if (k != order.front() && run.address <= covered) {
            result.error = where(run) + ": byte address " + hex_text(run.address) +
                           " written twice (the data overlaps itself; " + where(runs[last]) + " gave it first)";
            return result;
        }
        if (k == order.front() || run.address + (run.length - 1) > covered) {
            covered = run.address + (run.length - 1);
            last = k;
        }
    }

    const uint64_t rom_last = base + (image_bytes(g) - 1);
    const addressed_run& lowest = runs[order.front()];
    const std::string rom_range = "the ROM's " + std::to_string(image_bytes(g)) + " bytes at " + hex_text(base) +
                                  " to " + hex_text(rom_last);
    if (lowest.address > rom_last) {
        result.error = "all the data lies above " + rom_range + ": the lowest byte address is " +
                       hex_text(lowest.address) + " (" + where(lowest) + "); --base " + hex_text(lowest.address) +
                       " makes it word 0";
        return result;
    }
    // Past this check no address is below base, so address - base cannot wrap in the loop.
    if (lowest.address < base) {
        result.error = where(lowest) + ": byte address " + hex_text(lowest.address) + " is below " + rom_range +
                       " (--base " + hex_text(base) + " is word 0)";
        return result;
    }

    // Starts as zeros, so bytes the file leaves out read as 0.
    std::vector<uint8_t> image(image_bytes(g));
    std::vector<bool> given(g.depth);
    const uint32_t bytes = word_bytes(g);
    for (const std::size_t k : order) {
        const addressed_run& run = runs[k];
        const uint8_t* bytes_of_run = &data.bytes[run.offset];
        for (std::size_t i = 0; i < run.length; ++i) {
            const uint64_t address = run.address + i;
            if (address > rom_last) {
                result.error = where(run) + ": byte address " + hex_text(address) + ": " +
                               beyond((address - base) / bytes, g) +
                               " (more words than the ROM has): check -g";
                return result;
            }
            const std::size_t at = image_index(address - base, g, settings.big_endian);
            // The index is already in raw order, so the last byte of a word is its most
            // significant one under either byte order.
            if (at % bytes == bytes - 1 && (bytes_of_run[i] & bits_above(g)) != 0) {
                result.error = where(run) + ": byte address " + hex_text(address) + ": word " +
                               std::to_string(at / bytes) + " has bits above the " + std::to_string(g.width) +
                               "-bit width (top byte " + hex_text(bytes_of_run[i]) + "): check -g";
                return result;
            }
            image[at] = bytes_of_run[i];
            // One byte is enough to count its word as given.
            given[at / bytes] = true;
        }
    }
    result.words_given = static_cast<uint32_t>(std::count(given.begin(), given.end(), true));
    result.image = std::move(image);
    return result;
}

// The image must be whole words: with big_endian, a partial last word would be indexed past the
// end.
std::vector<uint8_t> addressed_order(const std::vector<uint8_t>& image, rom_geometry g, bool big_endian) {
    std::vector<uint8_t> ordered(image.size());
    for (std::size_t at = 0; at < image.size(); ++at) ordered[at] = image[image_index(at, g, big_endian)];
    return ordered;
}
