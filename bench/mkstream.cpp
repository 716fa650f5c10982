// mkstream: writes configuration streams for the benchmark.
//
//   mkstream [-s BYTES] IMAGE OUT
//     the synthetic up5k-sized stream whose BRAM holds the 8192-byte ROM image
//     IMAGE (bit-permuted, in the order brampatch's window walks it), as a
//     design built with IMAGE as its ROM contents would. Given the fill image,
//     OUT is a stream brampatch can patch. With -s, everything between the
//     CRC reset and the last check (CRAM and BRAM alike) is repeated, each copy
//     after a CRC reset of its own, until OUT holds at least BYTES bytes.
//
//   mkstream -s BYTES --cram TOP OUT
//     the real stream TOP with the CRAM blocks it writes before its first BRAM
//     block repeated, each copy after a CRC reset of its own, until OUT holds
//     at least BYTES bytes. Every BRAM word is still written once, so the ROM
//     keeps the layout of TOP and romswap patches OUT as it would TOP.
//
// A CRC reset in front of every copy leaves each stored check value right: a
// check covers the bytes since the last reset, which are those of one copy.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "irw.h"
#include "synthetic-stream.h"
#include "walk.h"

namespace {

constexpr const char* usage =
    "usage: mkstream [-s BYTES] IMAGE OUT\n"
    "       mkstream -s BYTES --cram TOP OUT\n";

// [from, to): the bytes that are repeated.
struct span {
    std::size_t from = 0;
    std::size_t to = 0;
};

// The command that resets the CRC register: opcode 0, one payload byte 0x05.
constexpr uint8_t crc_reset[] = {0x01, 0x05};

bytes grow(const bytes& stream, span body, std::size_t at_least) {
    bytes out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(body.to));
    const std::size_t tail = stream.size() - body.to;
    while (out.size() + tail < at_least) {
        out.insert(out.end(), std::begin(crc_reset), std::end(crc_reset));
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(body.from),
                   stream.begin() + static_cast<std::ptrdiff_t>(body.to));
    }
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(body.to), stream.end());
    return out;
}

// In a real stream: from just past its first CRC reset to just past the
// trailer of the last CRAM block before its first BRAM block.
std::optional<span> cram_span(const bytes& stream) {
    const auto in = irw_open_memory(stream.data(), stream.size());
    ice40_walker walker = ice40_walk(*in);
    ice40_event event;
    span found;
    for (;;) {
        ice40_walk_next(walker, event);
        if (event.command.truncated) return std::nullopt;
        switch (event.kind) {
            case ice40_event_kind::crc_reset:
                if (found.from == 0) found.from = in->offset;
                break;
            case ice40_event_kind::trailer:
                if (event.block_short || event.trailer[1] < 0) return std::nullopt;
                if (event.op == ice40_op::cram_data) found.to = in->offset;
                break;
            case ice40_event_kind::block:
                if (event.op == ice40_op::cram_data) break;
                if (found.from == 0 || found.to <= found.from) return std::nullopt;
                return found;
            case ice40_event_kind::wakeup:
            case ice40_event_kind::end: return std::nullopt;
            default: break;
        }
    }
}

bytes read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t at_least = 0;
    bool cram = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-s" && i + 1 < argc) {
            at_least = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--cram") {
            cram = true;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (argc - i != 2 || (cram && at_least == 0)) {
        std::fputs(usage, stderr);
        return 2;
    }
    const char* input = argv[i];
    const char* output = argv[i + 1];

    bytes stream;
    if (cram) {
        const bytes top = read_file(input);
        const std::optional<span> body = cram_span(top);
        if (!body) {
            std::fprintf(stderr, "mkstream: %s: no CRC reset, CRAM blocks and then BRAM blocks found\n",
                         input);
            return 1;
        }
        stream = grow(top, *body, at_least);
    } else {
        const bytes image = read_file(input);
        if (image.size() != 8192) {
            std::fprintf(stderr, "mkstream: %s is not an 8192-byte image\n", input);
            return 1;
        }
        const synthetic_stream synthetic = build_stream(up5k_layout(), image);
        stream = grow(synthetic.data, {synthetic.crc_from, synthetic.crc_ends.back()}, at_least);
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    if (!out.flush()) {
        std::fprintf(stderr, "mkstream: couldn't write %s\n", output);
        return 1;
    }
    return 0;
}
