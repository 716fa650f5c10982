// Tracked streams held in memory, for the tests and fuzz harnesses that run
// the walkers in-process: one reading bytes that outlive it, one collecting
// what is written, and brampatch's patch walk between the two. Every byte
// still passes the tracked stream's CRC register like a file's would.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "irw.h"
#include "patch-and-dump.h"

// A read-only tracked stream over the first size bytes at data.
inline std::unique_ptr<irw_file> memory_input(const uint8_t* data, std::size_t size) {
    return irw_open_memory(data, size);
}

inline std::unique_ptr<irw_file> memory_input(const std::vector<uint8_t>& data) {
    return memory_input(data.data(), data.size());
}

// A tracked stream writing into memory; take() ends it and hands over the bytes.
struct memory_output {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::unique_ptr<irw_file> stream;

    memory_output() {
        std::FILE* f = open_memstream(&buffer, &size);
        if (!f) throw std::runtime_error("open_memstream failed");
        stream = irw_adopt(f);
    }
    ~memory_output() {
        stream.reset();
        std::free(buffer);
    }
    memory_output(const memory_output&) = delete;
    memory_output& operator=(const memory_output&) = delete;

    std::vector<uint8_t> take() {
        // Closing the stream settles buffer and size.
        stream.reset();
        return std::vector<uint8_t>(buffer, buffer + size);
    }
};

// brampatch's patch walk of the size bytes at data with a ROM image, all in
// memory. stopped_at, when given, receives where the walk stopped reading.
inline std::vector<uint8_t> patch_in_memory(const uint8_t* data, std::size_t size, const uint8_t* rom,
                                            std::size_t rom_size, long* stopped_at = nullptr) {
    const auto in = memory_input(data, size);
    const auto rom_stream = memory_input(rom, rom_size);
    memory_output out;
    if (ice40_patch(*in, *rom_stream, *out.stream) != 0) throw std::runtime_error("ROM image not read");
    if (stopped_at) *stopped_at = irw_tell(*in);
    if (!irw_flush(*out.stream)) throw std::runtime_error("memory stream failed");
    return out.take();
}
