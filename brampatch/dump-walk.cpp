#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "ice40.h"
#include "print-hex.h"
#include "walkers.h"

namespace {

// A BRAM block is held whole for its dump. The announced size can reach
// 512 MiB; real devices carry a few KiB per block, so anything beyond this is
// a damaged or foreign stream and is skipped rather than held.
constexpr uint32_t dump_limit = 16u << 20;

// Reads a block's bytes into block, or discards them when block is null.
// Bytes missing at the end of the input read as 0xFF and leave the CRC
// register untouched, as single missing bytes do; once the input has ended
// nothing more is read, so a block of hundreds of megabytes announced in a
// short file costs nothing.
void read_block(irw_file& in, uint32_t bytes, uint8_t* block) {
    if (block) {
        const std::size_t got = irw_read(in, block, bytes);
        std::fill(block + got, block + bytes, uint8_t{0xFF});
        return;
    }
    std::array<uint8_t, 4096> chunk;
    for (uint32_t left = bytes; left > 0;) {
        const auto want = std::min<std::size_t>(left, chunk.size());
        if (irw_read(in, chunk.data(), want) != want) return;
        left -= static_cast<uint32_t>(want);
    }
}

void read_trailer(irw_file& in, ice40_op kind) {
    const auto last0 = static_cast<uint8_t>(irw_readb(in));
    const auto last1 = static_cast<uint8_t>(irw_readb(in));
    ice40_check_trailer(kind, last0, last1);
}

void dump_bram_block(irw_file& in, const Ice40Bitstream& bs) {
    const uint32_t bytes = ice40_block_bytes(bs);
    if (bytes > dump_limit) {
        std::printf("BRAM block too large to dump: %u bytes\n", bytes);
        read_block(in, bytes, nullptr);
        return;
    }
    std::vector<uint8_t> try_1(bytes);
    read_block(in, bytes, try_1.data());
    std::printf("try 1:\n");
    // A bank's BRAM data comes as two blocks of one size, the second at a
    // non-zero row offset; labelling it from the first block's end makes the
    // two dumps read as one.
    const uint32_t start = bs.current_offset != 0 ? bytes : 0;
    print_hex(try_1.data(), static_cast<int>(bytes), start);
}

void parse_commands(irw_file& in) {
    Ice40Bitstream bs{};
    ice40_command command{};
    bool wakeup = false;
    while (!wakeup && ice40_read_command(in, nullptr, command)) {
        const ice40_op op = ice40_classify(command.cmd, command.payload);
        ice40_apply(bs, op, command.payload);
        switch (op) {
            case ice40_op::cram_data:
                ice40_announce_block(bs, op);
                read_block(in, ice40_block_bytes(bs), nullptr);
                read_trailer(in, op);
                break;
            case ice40_op::bram_data:
                ice40_announce_block(bs, op);
                dump_bram_block(in, bs);
                read_trailer(in, op);
                break;
            case ice40_op::crc_reset: in.crc = 0xFFFF; break;
            case ice40_op::wakeup: wakeup = true; break;
            case ice40_op::crc_check:
                // The register has absorbed the stored bytes too, so a correct
                // stream shows 0000 beside the value it carries.
                std::printf("crc check (%04x == %04x)\n", unsigned{in.crc}, command.payload);
                break;
            default: ice40_report(op, command); break;
        }
    }
}

}  // namespace

int ice40_parse(irw_file& in) {
    if (ice40_sync(in, nullptr)) parse_commands(in);
    return 0;
}
