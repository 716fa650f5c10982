// bram-seed: writes a configuration stream without its CRAM data blocks, for
// the fuzzers' seeds. What the harnesses learn from a real stream is in its
// commands, BRAM blocks and check values; its CRAM blocks are most of its
// bytes and only cost each run the time to copy them. The check values are
// recomputed over what is kept, so the seed still verifies.
//   bram-seed IN OUT
#include <cstdio>
#include <vector>

#include "ice40.h"
#include "irw.h"

namespace {

// The command byte and the payload as read; real streams carry at most four
// payload bytes, all of them held in the record.
void write_command(irw_file& out, const ice40_command& command) {
    irw_writeb(out, command.cmd << 4 | command.payload_len);
    for (unsigned i = command.payload_len; i-- > 0;) irw_writeb(out, i < 4 ? command.payload >> (8 * i) : 0);
}

void copy_block(irw_file& in, irw_file* out, uint32_t bytes) {
    std::vector<uint8_t> block(bytes + std::size_t{2});
    const std::size_t got = irw_read(in, block.data(), block.size());
    if (out) irw_write(*out, block.data(), got);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bram-seed IN OUT\n");
        return 1;
    }
    auto in = irw_open(argv[1], "r");
    auto out = irw_open(argv[2], "w");
    if (!in->f || !out->f) {
        std::fprintf(stderr, "bram-seed: cannot open %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    if (!ice40_sync(*in, out.get())) return 1;
    Ice40Bitstream bs{};
    ice40_command command{};
    while (ice40_read_command(*in, nullptr, command)) {
        const ice40_op op = ice40_classify(command.cmd, command.payload);
        ice40_apply(bs, op, command.payload);
        if (op == ice40_op::cram_data) {
            copy_block(*in, nullptr, ice40_block_bytes(bs));
            continue;
        }
        if (op == ice40_op::crc_check) {
            // The value covers the command byte itself, as in the patch walk.
            irw_writeb(*out, command.cmd << 4 | 2);
            const uint16_t crc = out->crc;
            irw_writeb(*out, crc >> 8);
            irw_writeb(*out, crc & 0xFF);
            continue;
        }
        write_command(*out, command);
        if (op == ice40_op::crc_reset) out->crc = 0xFFFF;
        if (op == ice40_op::bram_data) copy_block(*in, out.get(), ice40_block_bytes(bs));
        if (op == ice40_op::wakeup) break;
    }
    return irw_flush(*out) && !irw_failed(*in) ? 0 : 1;
}
