#include "input.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Maps the whole pages of [first, first + count) into the process in one
// call, before anything is written there. A page touched for the first time
// otherwise costs a fault of its own, which in a virtual machine costs more
// than the page's share of the read. A kernel without the call (before
// Linux 5.14) leaves the pages to fault as before.
void prefault(uint8_t* first, std::size_t count) {
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t page = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(first) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(first) + count) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)first;
    (void)count;
#endif
}

}  // namespace

std::string read_input(const std::string& name, std::string_view kind, std::size_t max_bytes,
                       std::vector<uint8_t>& bytes) {
    const std::string too_large =
        "larger than " + std::to_string(max_bytes >> 20) + " MiB, too large for " + std::string(kind);
    errno = 0;
    // "-" is standard input, read as any other file but left open.
    const bool standard_input = name == "-";
    std::FILE* f = standard_input ? stdin : std::fopen(name.c_str(), "rb");
    if (!f) return std::strerror(errno);
    // A regular file's size is known before reading: a file too large is
    // refused unread, and one that fits is read straight into a buffer of its
    // size, unbuffered, in one read. A pipe, or a file that lies about its
    // size, is read on in blocks behind that, up to one byte past the bound.
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::size_t want = 1 << 16;
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::size_t>(st.st_size);
        if (size > max_bytes) {
            if (!standard_input) std::fclose(f);
            return too_large;
        }
        // One byte more than the size, so that the read that fills it also
        // sees the end of a file that did not grow.
        want = size + 1;
        bytes.reserve(bytes.size() + want);
        prefault(bytes.data() + bytes.size(), want);
    }
    std::size_t have = bytes.size();
    std::size_t n = 0;
    do {
        bytes.resize(have + want);
        n = std::fread(bytes.data() + have, 1, want, f);
        have += n;
        want = 1 << 16;
    } while (n > 0 && have <= max_bytes && !std::feof(f));
    bytes.resize(have);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    if (!standard_input) std::fclose(f);
    if (failed) return std::strerror(err);
    if (bytes.size() > max_bytes) return too_large;
    return {};
}
