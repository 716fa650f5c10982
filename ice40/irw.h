// Tracked byte stream: a buffered file that keeps a running CRC-16 (the
// configuration stream's, crc16.h) of every byte read or written through
// it. It is the only path by which a configuration stream's bytes are read
// or written, so no walker can forget the CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "crc16.h"

struct irw_file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct irw_file {
    std::unique_ptr<std::FILE, irw_file_closer> f;  // null when the open failed, and for bytes in memory
    // A stream over bytes in memory (irw_open_memory) reads them where they
    // are, at `offset`: nothing is copied, and a block skipped only passes
    // through the register. Such a stream cannot be written.
    const uint8_t* memory = nullptr;
    std::size_t memory_size = 0;
    uint16_t crc = 0;                               // running CRC register
    uint64_t offset = 0;                            // bytes read or written through it so far
    int error = 0;                                  // errno of the open, or of the first failed read or write
};

// Opens name with a stdio mode ("r" or "w"). The record is returned even when
// the open failed: then f is null and error holds the reason.
[[nodiscard]] std::unique_ptr<irw_file> irw_open(const char* name, const char* mode);

// Wraps an already open stream (a memory stream in tests and fuzzers).
[[nodiscard]] std::unique_ptr<irw_file> irw_adopt(std::FILE* f);

// A stream reading the size bytes at data in place; they must outlive it.
[[nodiscard]] std::unique_ptr<irw_file> irw_open_memory(const uint8_t* data, std::size_t size);

// Reads one byte (0..255) and feeds it to crc; -1 at end of input or on a
// read error, with crc untouched.
int irw_readb(irw_file& stream);

// Feeds the low 8 bits of c to crc, then writes them. Returns the byte
// written or -1 when the write failed.
int irw_writeb(irw_file& stream, int c);

// Reads up to count bytes into block, each fed to crc as by irw_readb.
// Returns how many were read: fewer only at end of input or on a read error.
std::size_t irw_read(irw_file& stream, uint8_t* block, std::size_t count);

// Reads and discards up to count bytes, each fed to crc. Returns how many
// were there.
std::size_t irw_skip(irw_file& stream, std::size_t count);

// Writes count bytes, each fed to crc as by irw_writeb. False when the write failed.
bool irw_write(irw_file& stream, const uint8_t* block, std::size_t count);

// Writes count bytes whose effect on the register the writer has worked out
// with crc16_feed (crc16.h): crc becomes crc_after. False when the write failed.
bool irw_write_fed(irw_file& stream, const uint8_t* block, std::size_t count, uint16_t crc_after);

// Flushes the stream; true when every write so far has reached the file.
[[nodiscard]] bool irw_flush(irw_file& stream);

// True when a read or write on the stream has failed (not end of input).
[[nodiscard]] bool irw_failed(const irw_file& stream);

// Byte position of the next read or write, counted from the start of the
// file; -1 for a stream that cannot tell (a pipe). Walkers use it to say
// where in a configuration stream something was found.
[[nodiscard]] long irw_tell(const irw_file& stream);
