// fillgen: writes the fill image "rom.bin", the 2048 placeholder words,
// each least significant byte first, for a design's ROM to be built from.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "pattern.h"
#include "program-fail.h"

int main() {
    const int fd = open("rom.bin", O_WRONLY | O_CREAT | O_TRUNC, 0777);
    if (fd < 0) return program_fail("couldn't open rom.bin", errno, 1);
    uint32_t value = 1;
    for (int i = 0; i < pattern_size::words; ++i) {
        value = get_rand(value);
        uint8_t bytes[4];
        store_le32(bytes, value);
        const ssize_t n = write(fd, bytes, sizeof bytes);
        if (n != static_cast<ssize_t>(sizeof bytes))
            return program_fail("couldn't write rom.bin", n < 0 ? errno : ENOSPC, 1);
    }
    if (close(fd) != 0) return program_fail("couldn't write rom.bin", errno, 1);
    return 0;
}
