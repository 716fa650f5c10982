#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>

#include "ice40.h"
#include "substitute.h"
#include "walkers.h"

namespace {

// CRAM data is copied as it is; bytes missing at the end of the input go
// out as 0xFF, as a single missing byte does.
void copy_cram_block(irw_file& in, irw_file& out, uint32_t bytes) {
    std::array<uint8_t, 4096> chunk;
    for (uint32_t left = bytes; left > 0;) {
        const auto want = std::min<std::size_t>(left, chunk.size());
        const std::size_t got = irw_read(in, chunk.data(), want);
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(got),
                  chunk.begin() + static_cast<std::ptrdiff_t>(want), 0xFF);
        irw_write(out, chunk.data(), want);
        left -= static_cast<uint32_t>(want);
    }
}

// BRAM data is a run of 16-bit words, most significant byte first; an odd
// byte count is rounded up to a whole word.
void patch_bram_block(irw_file& in, irw_file& out, bram_substituter& sub, uint32_t bytes, uint32_t width) {
    for (uint32_t i = 0; i < bytes; i += 2) {
        const int high = irw_readb(in);
        const int low = irw_readb(in);
        auto word = static_cast<uint16_t>(static_cast<uint8_t>(high) << 8 | static_cast<uint8_t>(low));
        word = subst_word(sub, word, width);
        irw_writeb(out, word >> 8);
        irw_writeb(out, word & 0xFF);
    }
}

void patch_commands(irw_file& in, irw_file& out, bram_substituter& sub) {
    Ice40Bitstream bs{};
    ice40_command command{};
    bool wakeup = false;
    while (!wakeup && ice40_read_command(in, &out, command)) {
        const ice40_op op = ice40_classify(command.cmd, command.payload);
        ice40_apply(bs, op, command.payload);
        switch (op) {
            case ice40_op::cram_data:
                ice40_announce_block(bs, op);
                copy_cram_block(in, out, ice40_block_bytes(bs));
                ice40_read_trailer(in, &out, op);
                break;
            case ice40_op::bram_data:
                ice40_announce_block(bs, op);
                patch_bram_block(in, out, sub, ice40_block_bytes(bs), bs.current_width);
                ice40_read_trailer(in, &out, op);
                break;
            case ice40_op::crc_reset:
                in.crc = 0xFFFF;
                out.crc = 0xFFFF;
                break;
            case ice40_op::wakeup: wakeup = true; break;
            case ice40_op::bank: subst_bank_start(sub); break;
            case ice40_op::crc_check: {
                // A correct stream leaves the input register at 0 once it has
                // absorbed the stored value; the output gets its own register.
                std::printf("crc check (%04x == %04x)\n", unsigned{in.crc}, 0u);
                const uint16_t crc16 = out.crc;
                irw_writeb(out, crc16 >> 8);
                irw_writeb(out, crc16 & 0xFF);
                break;
            }
            default: ice40_report(op, command); break;
        }
    }
}

}  // namespace

int ice40_patch(irw_file& in, irw_file& rom, irw_file& out) {
    bram_substituter sub{};
    if (subst_prepare(sub, rom) < 0) return -1;
    if (ice40_sync(in, &out)) patch_commands(in, out, sub);
    irw_writeb(out, 0x00);
    return 0;
}
