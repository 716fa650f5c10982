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

void dump_bram_block(irw_file& in, const Ice40Bitstream& bs) {
    const uint32_t bytes = ice40_block_bytes(bs);
    if (bytes > dump_limit) {
        std::printf("BRAM block too large to dump: %u bytes\n", bytes);
        irw_skip(in, bytes);
        return;
    }
    // Bytes missing at the end of the input read as 0xFF, as single missing
    // bytes do.
    std::vector<uint8_t> try_1(bytes, 0xFF);
    irw_read(in, try_1.data(), bytes);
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
                irw_skip(in, ice40_block_bytes(bs));
                ice40_read_trailer(in, nullptr, op);
                break;
            case ice40_op::bram_data:
                ice40_announce_block(bs, op);
                dump_bram_block(in, bs);
                ice40_read_trailer(in, nullptr, op);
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
