/*
 * Reads and writes bytes over a stdio file or a block of memory while keeping a running CRC-16 and
 * byte offset. A non-null memory pointer selects the memory path, which can only be read;
 * otherwise the calls go to stdio. The first failure's code stays in error, and later ones do not
 * replace it.
 */
#include "irw.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

#include "crc16.h"

// A stream comes back even when the file does not open; the caller must check error before using
// it, since the calls below hand f to stdio unchecked.
std::unique_ptr<irw_file> irw_open(const char* name, const char* mode) {
    auto stream = std::make_unique<irw_file>();
    errno = 0;
    stream->f.reset(std::fopen(name, mode));
    if (!stream->f) stream->error = errno;
    return stream;
}

// The stream takes f over. Its offset starts as in a new stream wherever f stands, while irw_tell
// asks f itself.
std::unique_ptr<irw_file> irw_adopt(std::FILE* f) {
    auto stream = std::make_unique<irw_file>();
    stream->f.reset(f);
    return stream;
}

int irw_readb(irw_file& stream) {
    if (stream.memory) {
        if (stream.offset >= stream.memory_size) return -1;
        const uint8_t byte = stream.memory[stream.offset++];
        stream.crc = crc16_byte(stream.crc, byte);
        return byte;
    }
    // The unlocked call takes no stdio lock, so threads must not share a stream without their own
    // locking.
    const int c = getc_unlocked(stream.f.get());
    if (c == EOF) {
        // EOF stands for both the end and a failure; only a failure sets error.
        if (std::ferror(stream.f.get()) && stream.error == 0) stream.error = errno;
        return -1;
    }
    stream.crc = crc16_byte(stream.crc, static_cast<uint8_t>(c));
    ++stream.offset;
    return c;
}

int irw_writeb(irw_file& stream, int c) {
    if (stream.memory) {
        if (stream.error == 0) stream.error = EBADF;
        return -1;
    }
    const auto byte = static_cast<uint8_t>(c);
    stream.crc = crc16_byte(stream.crc, byte);
    const int r = putc_unlocked(byte, stream.f.get());
    if (r == EOF && stream.error == 0) stream.error = errno;
    // The offset counts only bytes stdio accepted, while the CRC has already taken this one in.
    if (r != EOF) ++stream.offset;
    return r == EOF ? -1 : r;
}

std::unique_ptr<irw_file> irw_open_memory(const uint8_t* data, std::size_t size) {
    // Even no bytes need an address, so that the stream reads as one.
    static const uint8_t nothing = 0;
    auto stream = std::make_unique<irw_file>();
    // The bytes are not copied, so data must outlive the stream.
    stream->memory = size == 0 ? &nothing : data;
    stream->memory_size = size;
    return stream;
}

namespace {

// The bytes of a memory stream from its offset on, up to count of them.
std::size_t memory_left(const irw_file& stream, std::size_t count) {
    // Clamping the offset to the size keeps the subtraction from wrapping. With size 10, offset 8
    // and count 5, 2 bytes are left.
    return static_cast<std::size_t>(std::min<uint64_t>(count, stream.memory_size - std::min<uint64_t>(stream.offset, stream.memory_size)));
}

}  // namespace

std::size_t irw_read(irw_file& stream, uint8_t* block, std::size_t count) {
    if (stream.memory) {
        const std::size_t n = memory_left(stream, count);
        if (n > 0) std::copy_n(stream.memory + stream.offset, n, block);
        stream.crc = crc16_feed(stream.crc, block, n);
        stream.offset += n;
        return n;
    }
    // A short count means the end or a failure, which irw_failed tells apart. Only the n bytes
    // that arrived enter the CRC.
    const std::size_t n = std::fread(block, 1, count, stream.f.get());
    if (n < count && std::ferror(stream.f.get()) && stream.error == 0) stream.error = errno;
    stream.crc = crc16_feed(stream.crc, block, n);
    stream.offset += n;
    return n;
}

namespace {

// A file's bytes read through a chunk and dropped, apart from the memory
// stream's path so that its chunk takes no stack there.
[[gnu::noinline]] std::size_t skip_read(irw_file& stream, std::size_t count) {
    std::array<uint8_t, 4096> chunk;
    std::size_t skipped = 0;
    while (skipped < count) {
        // Skipping 10000 bytes takes reads of 4096, 4096 and 1808; a short read ends the loop.
        const std::size_t want = std::min(count - skipped, chunk.size());
        const std::size_t got = irw_read(stream, chunk.data(), want);
        skipped += got;
        if (got < want) break;
    }
    return skipped;
}

}  // namespace

std::size_t irw_skip(irw_file& stream, std::size_t count) {
    if (stream.memory) {
        const std::size_t n = memory_left(stream, count);
        // Skipped bytes still count in the CRC, fed straight from memory without a copy.
        stream.crc = crc16_feed(stream.crc, stream.memory + stream.offset, n);
        stream.offset += n;
        return n;
    }
    return skip_read(stream, count);
}

bool irw_write(irw_file& stream, const uint8_t* block, std::size_t count) {
    return irw_write_fed(stream, block, count, crc16_feed(stream.crc, block, count));
}

// For a caller that already knows the register after the block, which saves a second pass over it.
// crc_after must be what crc16_feed gives from the current stream.crc; it is not checked here.
bool irw_write_fed(irw_file& stream, const uint8_t* block, std::size_t count, uint16_t crc_after) {
    if (stream.memory) {
        if (stream.error == 0) stream.error = EBADF;
        return count == 0;
    }
    stream.crc = crc_after;
    const std::size_t n = std::fwrite(block, 1, count, stream.f.get());
    // After a short write the offset covers the bytes taken, but the CRC stands for the whole
    // block.
    stream.offset += n;
    const bool written = n == count;
    if (!written && stream.error == 0) stream.error = errno;
    return written;
}

bool irw_flush(irw_file& stream) {
    // Memory has nothing to flush, so this only tells whether a write was tried on it.
    if (stream.memory) return stream.error == 0;
    if (std::fflush(stream.f.get()) != 0 && stream.error == 0) stream.error = errno;
    // The error indicator persists, so a write that failed earlier also makes this false.
    return !std::ferror(stream.f.get());
}

bool irw_failed(const irw_file& stream) {
    return stream.memory ? stream.error != 0 : std::ferror(stream.f.get()) != 0;
}

long irw_tell(const irw_file& stream) {
    // For a file this is stdio's own position, or -1 when ftell fails, as on a pipe.
    return stream.memory ? static_cast<long>(stream.offset) : std::ftell(stream.f.get());
}
