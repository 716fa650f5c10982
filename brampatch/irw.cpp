/*
 * Wraps stdio streams so that the bytes read or written also pass through a 16-bit CRC register.
 * Each stream has its own register, so input and output can be checked independently while one is
 * copied to the other. The first error number met stays in the stream until the caller reports it.
 */
#include "irw.h"

#include <array>
#include <cerrno>

namespace {

// One byte through the register, most significant bit first.
constexpr uint16_t crc16_bitwise(uint16_t reg, uint8_t byte) {
    for (int i = 7; i >= 0; --i) {
        const bool top = (reg & 0x8000) != 0;
        const bool bit = ((byte >> i) & 1) != 0;
        // The polynomial is applied when the bit shifted out differs from the input bit.
        const uint16_t xor_value = top != bit ? 0x1021 : 0;
        reg = static_cast<uint16_t>((reg << 1) ^ xor_value);
    }
    return reg;
}

// The register's top byte and the input byte only meet by XOR, so eight steps
// collapse into one lookup of their XOR; every byte of a stream passes here.
constexpr std::array<uint16_t, 256> crc16_table = [] {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) table[i] = crc16_bitwise(static_cast<uint16_t>(i << 8), 0);
    return table;
}();
// For 0x01 the single bit reaches the top after seven shifts, and the eighth applies the
// polynomial once, leaving 0x1021.
static_assert(crc16_table[0x01] == 0x1021 && crc16_table[0x80] == 0x9188);

void update_crc16(uint16_t* reg, uint8_t byte) {
    *reg = static_cast<uint16_t>(*reg << 8 ^ crc16_table[(*reg >> 8 ^ byte) & 0xFF]);
}

}  // namespace

std::unique_ptr<irw_file> irw_open(const char* name, const char* mode) {
    auto stream = std::make_unique<irw_file>();
    // Cleared so that a failed open can't report a number left by an earlier call.
    errno = 0;
    stream->f.reset(std::fopen(name, mode));
    if (!stream->f) stream->error = errno;
    return stream;
}

std::unique_ptr<irw_file> irw_adopt(std::FILE* f) {
    auto stream = std::make_unique<irw_file>();
    stream->f.reset(f);
    return stream;
}

int irw_readb(irw_file& stream) {
    const int c = getc_unlocked(stream.f.get());
    if (c == EOF) {
        // A plain end of input also returns -1 but leaves error at 0; irw_failed tells the two
        // apart. Neither touches the register.
        if (std::ferror(stream.f.get()) && stream.error == 0) stream.error = errno;
        return -1;
    }
    update_crc16(&stream.crc, static_cast<uint8_t>(c));
    return c;
}

int irw_writeb(irw_file& stream, int c) {
    // The cast makes -1, a missing byte handed on from irw_readb, go out as 0xFF.
    const auto byte = static_cast<uint8_t>(c);
    update_crc16(&stream.crc, byte);
    const int r = putc_unlocked(byte, stream.f.get());
    if (r == EOF && stream.error == 0) stream.error = errno;
    return r == EOF ? -1 : r;
}

std::size_t irw_read(irw_file& stream, uint8_t* block, std::size_t count) {
    const std::size_t n = std::fread(block, 1, count, stream.f.get());
    if (n < count && std::ferror(stream.f.get()) && stream.error == 0) stream.error = errno;
    // After a short read only the n bytes received enter the register.
    for (std::size_t i = 0; i < n; ++i) update_crc16(&stream.crc, block[i]);
    return n;
}

bool irw_write(irw_file& stream, const uint8_t* block, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) update_crc16(&stream.crc, block[i]);
    const bool written = std::fwrite(block, 1, count, stream.f.get()) == count;
    if (!written && stream.error == 0) stream.error = errno;
    return written;
}

bool irw_flush(irw_file& stream) {
    // Buffered bytes may fail only here, so success isn't known before the flush. The result comes
    // from the stream's error flag, which also remembers earlier failed writes.
    if (std::fflush(stream.f.get()) != 0 && stream.error == 0) stream.error = errno;
    return !std::ferror(stream.f.get());
}

bool irw_failed(const irw_file& stream) { return std::ferror(stream.f.get()) != 0; }

long irw_tell(const irw_file& stream) { return std::ftell(stream.f.get()); }
