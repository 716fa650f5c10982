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

// Reads up to bytes bytes into block (which may be null to discard them).
// Once the input has ended every further byte reads as missing: 0xFF, with the
// CRC register untouched. So the rest need not be read one by one, which keeps
// a block of hundreds of megabytes announced in a short file from costing a
// read per missing byte.
void read_block(irw_file& in, uint32_t bytes, uint8_t* block) {
    for (uint32_t i = 0; i < bytes; ++i) {
        const int c = irw_readb(in);
        if (c < 0) {
            if (block)
                for (; i < bytes; ++i) block[i] = 0xFF;
            return;
        }
        if (block) block[i] = static_cast<uint8_t>(c);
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
