#include "irw.h"

#include <cerrno>

namespace {

void update_crc16(uint16_t* reg, uint8_t byte) {
    for (int i = 7; i >= 0; --i) {
        const bool top = (*reg & 0x8000) != 0;
        const bool bit = ((byte >> i) & 1) != 0;
        const uint16_t xor_value = top != bit ? 0x1021 : 0;
        *reg = static_cast<uint16_t>((*reg << 1) ^ xor_value);
    }
}

}  // namespace

std::unique_ptr<irw_file> irw_open(const char* name, const char* mode) {
    auto stream = std::make_unique<irw_file>();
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
    const int c = std::fgetc(stream.f.get());
    if (c == EOF) {
        if (std::ferror(stream.f.get()) && stream.error == 0) stream.error = errno;
        return -1;
    }
    update_crc16(&stream.crc, static_cast<uint8_t>(c));
    return c;
}

int irw_writeb(irw_file& stream, int c) {
    const auto byte = static_cast<uint8_t>(c);
    update_crc16(&stream.crc, byte);
    const int r = std::fputc(byte, stream.f.get());
    if (r == EOF && stream.error == 0) stream.error = errno;
    return r == EOF ? -1 : r;
}

bool irw_flush(irw_file& stream) {
    if (std::fflush(stream.f.get()) != 0 && stream.error == 0) stream.error = errno;
    return !std::ferror(stream.f.get());
}

bool irw_failed(const irw_file& stream) { return std::ferror(stream.f.get()) != 0; }

long irw_tell(const irw_file& stream) { return std::ftell(stream.f.get()); }
