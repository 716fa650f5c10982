// mkstream IMAGE OUT: writes to OUT the synthetic up5k-sized configuration
// stream whose BRAM holds the 8192-byte ROM image IMAGE (bit-permuted, in the
// order brampatch's window walks it), as a design built with IMAGE as its ROM
// contents would. Given the fill image, OUT is a stream brampatch can patch.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "synthetic-stream.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkstream IMAGE OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const bytes image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || image.size() != 8192) {
        std::fprintf(stderr, "mkstream: %s is not an 8192-byte image\n", argv[1]);
        return 1;
    }
    const synthetic_stream stream = build_stream(up5k_layout(), image);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stream.data.data()), static_cast<std::streamsize>(stream.data.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "mkstream: couldn't write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
