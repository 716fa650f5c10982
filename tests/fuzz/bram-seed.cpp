// bram-seed: writes a configuration stream without its CRAM data blocks, for
// the fuzzers' seeds. What the harnesses learn from a real stream is in its
// commands, BRAM blocks and check values; its CRAM blocks are most of its
// bytes and only cost each run the time to copy them. The check values are
// recomputed over what is kept, so the seed still verifies.
//   bram-seed IN OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "device.h"
#include "irw.h"
#include "walk.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bram-seed IN OUT\n");
        return 1;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto in = irw_open_memory(bytes.data(), bytes.size());
    auto out = irw_open(argv[2], "w");
    if (!file || !out->f) {
        std::fprintf(stderr, "bram-seed: cannot read %s or write %s\n", argv[1], argv[2]);
        return 1;
    }
    // The input's bytes go out in runs between the places the seed differs:
    // a CRAM block left out whole, command through trailer, and each check
    // value recomputed over what was written since the reset.
    uint64_t kept = 0;
    const auto keep_to = [&](uint64_t end) {
        if (end > bytes.size()) end = bytes.size();
        if (end > kept) irw_write(*out, bytes.data() + kept, end - kept);
        kept = end;
    };
    ice40_walker walker = ice40_walk(*in);
    ice40_event event;
    for (bool walking = true; walking;) {
        ice40_walk_next(walker, event);
        const uint64_t after_command = event.offset + 1 + event.command.payload_len;
        switch (event.kind) {
            case ice40_event_kind::block:
                if (event.op == ice40_op::cram_data) keep_to(event.offset);
                break;
            case ice40_event_kind::trailer:
                if (event.op == ice40_op::cram_data) kept = event.offset + 2;
                break;
            case ice40_event_kind::crc_reset:
                keep_to(after_command);
                out->crc = crc16_reset;
                break;
            case ice40_event_kind::crc_check: {
                // The value covers the command byte itself, as in the patch walk.
                keep_to(event.offset);
                irw_writeb(*out, 0x22);
                const uint16_t crc = out->crc;
                irw_writeb(*out, crc >> 8);
                irw_writeb(*out, crc & 0xFF);
                kept = after_command;
                break;
            }
            case ice40_event_kind::wakeup:
                keep_to(after_command);
                walking = false;
                break;
            case ice40_event_kind::end:
                keep_to(bytes.size());
                walking = false;
                break;
            default: break;
        }
    }
    return irw_flush(*out) ? 0 : 1;
}
