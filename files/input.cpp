#include "input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string read_input(const std::string& name, std::string_view kind, std::vector<uint8_t>& bytes) {
    const std::string too_large = "larger than " + max_stream_text() + ", too large for " + std::string(kind);
    errno = 0;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return std::strerror(errno);
    // A regular file's size is known before reading: a file too large is
    // refused unread, and one that fits is read into one buffer of its size.
    // A pipe or a file that lies about its size still reads right.
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::size_t>(st.st_size);
        if (size > max_input_bytes) {
            std::fclose(f);
            return too_large;
        }
        bytes.reserve(size);
    }
    std::vector<uint8_t> chunk(1 << 16);
    std::size_t n = 0;
    while (bytes.size() <= max_input_bytes && (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0)
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) return std::strerror(err);
    if (bytes.size() > max_input_bytes) return too_large;
    return {};
}
