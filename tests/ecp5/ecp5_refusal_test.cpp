// Damaged streams are refused with what showed and the byte it showed at:
// cut short, a byte changed under a check value, commands ecppack never
// writes, a stream of another kind.
#include <gtest/gtest.h>

#include <functional>

#include "ecp5-pairs.h"

namespace {

using namespace ecp5;

// Each test edits a copy of a committed top.bit that reads without error, and compares the
// reader's refusal text with one worked out from the undamaged read. expect_refusals does this for
// a list of damage entries: apply changes the copy, refusal_of reads it, and message gives the
// expected text. The offsets given to both lambdas are those of the undamaged stream, so an entry
// that takes bytes out must allow for the shift in its message. refusal_of returns the word "read"
// for a stream that was accepted, which the last test relies on.
std::string refusal_of(const std::vector<uint8_t>& bytes) {
    auto read = read_bitstream(bytes);
    if (auto* error = std::get_if<refusal>(&read)) return refusal_text(*error);
    return "read";
}

// Finds the first command of that opcode. The result refers into stream.commands, so the stream
// must outlive it. A stream without the command throws, which fails the test instead of editing
// some other byte.
const stream_command& command_of(const bitstream& stream, opcode op) {
    for (const stream_command& c : stream.commands)
        if (c.op == static_cast<uint8_t>(op)) return c;
    throw std::runtime_error("no such command");
}

// One way to spoil a stream. Both functions get the read of the undamaged bytes, and message also
// gets the size after the damage, which a cut's text quotes. A message ending in "*" is compared
// as a prefix.
struct damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const bitstream&)> apply;
    std::function<std::string(const bitstream&, std::size_t)> message;  // size: the damaged stream's
};

std::string at(uint32_t offset) { return " at byte " + std::to_string(offset); }

void expect_refusals(const std::string& dir, const std::vector<damage>& damages) {
    const std::vector<uint8_t> bytes = read_bytes(ecp5_data(dir + "/top.bit"));
    const bitstream stream = read_ok(bytes);
    for (const damage& d : damages) {
        SCOPED_TRACE(dir + ": " + d.name);
        // A fresh copy for each entry: the offsets in stream hold for the undamaged bytes only, so
        // damages must not pile up.
        std::vector<uint8_t> damaged = bytes;
        d.apply(damaged, stream);
        const std::string message = refusal_of(damaged);
        // Asked for after apply has run, because the size passed is the damaged copy's.
        const std::string expected = d.message(stream, damaged.size());
        // The star stands for the part of the text a test leaves open, such as the two values of a
        // CRC mismatch. It is cut off before comparing.
        if (expected.ends_with("*"))
            EXPECT_TRUE(message.starts_with(expected.substr(0, expected.size() - 1))) << message;
        else
            EXPECT_EQ(message, expected);
    }
}

std::string in_all(std::size_t size) { return " (" + std::to_string(size) + " bytes in all)"; }

// The places to damage are taken from the read stream and not written as numbers, so the same list
// serves a plain and a compressed bitstream of different lengths.
TEST(Ecp5Refusal, DamagedStreamsSayWhatAndWhere) {
    const std::vector<damage> common = {
        {"cut in the EBR data", [](auto& b, const bitstream& s) { b.resize(s.ebrs[0].data_offset + 100); },
         [](const bitstream& s, std::size_t n) {
             // ebrs[0].offset is where the block's LSC_EBR_ADDRESS begins. That command takes 8
             // bytes, so the LSC_EBR_WRITE the cut falls in begins 8 bytes on.
             return "cut short in LSC_EBR_WRITE begun" + at(s.ebrs[0].offset + 8) + in_all(n);
         }},
        {"cut in an EBR's check value",
         [](auto& b, const bitstream& s) { b.resize(s.ebrs[0].crc_offset + 1); },
         [](const bitstream& s, std::size_t n) {
             // One of the two bytes of the check value is left. The check value counts as part of
             // the write command, so the text is the same as for a cut in the data.
             return "cut short in LSC_EBR_WRITE begun" + at(s.ebrs[0].offset + 8) + in_all(n);
         }},
        {"cut before ISC_PROGRAM_DONE",
         [](auto& b, const bitstream& s) { b.resize(command_of(s, opcode::program_done).offset); },
         [](const bitstream&, std::size_t n) {
             // The cut falls exactly between two commands, so no command is named and the place is
             // the end of the file.
             return "cut short" + at(static_cast<uint32_t>(n)) + ": the stream ends before ISC_PROGRAM_DONE";
         }},
        {"cut in the frames", [](auto& b, const bitstream& s) { b.resize(s.ebrs[0].offset / 2); },
         [](const bitstream& s, std::size_t n) {
             // The frames come before the EBR blocks, and halfway to the first block is inside
             // them. Which command carries them depends on whether the stream is compressed.
             const uint8_t op =
                 static_cast<uint8_t>(s.compressed ? opcode::prog_incr_cmp : opcode::prog_incr_rti);
             for (const stream_command& c : s.commands)
                 if (c.op == op)
                     return "cut short in " + std::string(opcode_name(op)) + " begun" + at(c.offset) +
                            in_all(n);
             // A std::string like the return above it: a lambda without a stated return type needs
             // the same type from each return.
             return std::string("no frames");
         }},
        {"a changed EBR word", [](auto& b, const bitstream& s) { b[s.ebrs[0].data_offset + 7] ^= 0x10; },
         [](const bitstream& s, std::size_t) {
             // The place named is the check value's, not the changed byte's: a CRC shows that
             // something before it differs, but not where.
             return "CRC mismatch" + at(s.ebrs[0].crc_offset) + ": stored *";
         }},
        {"a changed EBR check value",
         [](auto& b, const bitstream& s) { b[s.ebrs[0].crc_offset + 1] ^= 0x01; },
         [](const bitstream& s, std::size_t) {
             return "CRC mismatch" + at(s.ebrs[0].crc_offset) + ": stored *";
         }},
        {"a changed USERCODE",
         [](auto& b, const bitstream& s) { b[command_of(s, opcode::program_usercode).offset + 7] ^= 0x01; },
         [](const bitstream& s, std::size_t) {
             // The command is 4 bytes, the USERCODE 4 more and the check value follows at +8, so
             // the byte changed at +7 is the USERCODE's last.
             return "CRC mismatch" + at(command_of(s, opcode::program_usercode).offset + 8) + ": stored *";
         }},
        {"an unknown command in the padding",
         [](auto& b, const bitstream& s) { b[command_of(s, opcode::program_usercode).offset - 5] = 0x11; },
         [](const bitstream& s, std::size_t) {
             // Between commands each padding byte stands where a command could begin, so the
             // reader takes the 0x11 for an opcode.
             return "unknown command 0x11" + at(command_of(s, opcode::program_usercode).offset - 5) +
                    ": not one ecppack writes (an encrypted stream shows so too)";
         }},
        {"an unknown IDCODE",
         [](auto& b, const bitstream& s) { b[command_of(s, opcode::verify_id).offset + 7] ^= 0x01; },
         [](const bitstream& s, std::size_t) {
             // The IDCODE is the 4 bytes after the command, high byte first. Flipping the lowest
             // bit of the last one turns 0x41111043 into 0x41111042.
             return "unknown IDCODE 0x41111042" + at(command_of(s, opcode::verify_id).offset + 4) +
                    ", no ECP5 part";
         }},
        {"an EBR block of 257 frames",
         [](auto& b, const bitstream& s) {
             // Bytes 2 and 3 of LSC_EBR_WRITE are the frame count, high byte first: 0x0100 is the
             // 256 of a whole block, 0x0101 is 257.
             b[s.ebrs[0].offset + 8 + 2] = 0x01;
             b[s.ebrs[0].offset + 8 + 3] = 0x01;
         },
         [](const bitstream& s, std::size_t) {
             // The count is refused where it stands, ahead of any CRC mismatch the change would
             // also cause.
             return "EBR block of 257 frames" + at(s.ebrs[0].offset + 10) + ", not 256";
         }},
        {"an EBR address inside an EBR", [](auto& b, const bitstream& s) { b[s.ebrs[0].offset + 7] = 0x08; },
         [](const bitstream&, std::size_t) { return "EBR address 0x*"; }},
        {"a byte after ISC_PROGRAM_DONE", [](auto& b, const bitstream&) { b.push_back(0x00); },
         [](const bitstream&, std::size_t n) {
             return "data after ISC_PROGRAM_DONE" + at(static_cast<uint32_t>(n - 1));
         }},
        {"another kind of file",
         [](auto& b, const bitstream&) {
             b = {0x7E, 0xAA, 0x99, 0x7E, 0x01};
         },
         [](const bitstream&, std::size_t) {
             // With no preamble in the whole file there is no better place to name than byte 0.
             // The empty file below gets the same text.
             return "no preamble FF FF BD B3" + at(0) + ": not an ECP5 bitstream";
         }},
        {"an empty file", [](auto& b, const bitstream&) { b.clear(); },
         [](const bitstream&, std::size_t) {
             return "no preamble FF FF BD B3" + at(0) + ": not an ECP5 bitstream";
         }},
        {"a comment header cut short", [](auto& b, const bitstream&) { b.resize(12); },
         [](const bitstream&, std::size_t) { return "cut short in the comment header begun" + at(0); }},
        {"larger than any ECP5 bitstream",
         [](auto& b, const bitstream&) { b.resize(max_stream_bytes + 1, 0xFF); },
         [](const bitstream&, std::size_t) {
             // One byte over the limit is enough, and the size alone decides, so the place is byte
             // 0.
             return "larger than 16 MiB" + at(0) + ", more than any ECP5 bitstream";
         }},
    };
    expect_refusals("ecp5-rom512x36-25k", common);
    expect_refusals("ecp5-rom16384x1-25k", common);
    // Only a compressed stream has this command, so the case stands apart from the common list.
    // The place of the mismatch is left open.
    expect_refusals(
        "ecp5-rom16384x1-25k",
        {{"a changed compressed frame",
          [](auto& b, const bitstream& s) { b[command_of(s, opcode::prog_incr_cmp).offset + 40] ^= 0x01; },
          [](const bitstream&, std::size_t) { return "CRC mismatch*"; }}});
}

// Commands out of the order ecppack writes them in, made by taking one out
// or changing its numbers.
TEST(Ecp5Refusal, CommandsOutOfOrderSayWhichAndWhere) {
    // Bytes after the gap move down by count. A command that directly followed the erased one
    // therefore now begins at the erased one's old offset.
    const auto erase = [](std::vector<uint8_t>& b, uint32_t offset, uint32_t count) {
        b.erase(b.begin() + offset, b.begin() + offset + count);
    };
    expect_refusals(
        "ecp5-rom16384x1-25k",
        {{"no dictionary before compressed frames",
          [&](auto& b, const bitstream& s) { erase(b, command_of(s, opcode::write_comp_dic).offset, 12); },
          [](const bitstream& s, std::size_t) {
              // The 12 bytes taken out are the whole dictionary command. The frames command
              // followed it directly and now begins at its offset.
              return "compressed frames before LSC_WRITE_COMP_DIC" +
                     at(command_of(s, opcode::write_comp_dic).offset);
          }},
         {"no IDCODE before the frames",
          [&](auto& b, const bitstream& s) { erase(b, command_of(s, opcode::verify_id).offset, 8); },
          [](const bitstream& s, std::size_t) {
              // The frames command itself is intact but begins 8 bytes earlier, as the VERIFY_ID
              // taken out was 8 bytes long.
              return "configuration frames before VERIFY_ID" +
                     at(command_of(s, opcode::prog_incr_cmp).offset - 8);
          }},
         {"a frame count the device does not have",
          [](auto& b, const bitstream& s) { b[command_of(s, opcode::prog_incr_cmp).offset + 3] ^= 0x01; },
          [](const bitstream& s, std::size_t) {
              // The low byte of the count is flipped: 7562 is 0x1D8A, and 0x1D8B is 7563.
              return "frame count 7563" + at(command_of(s, opcode::prog_incr_cmp).offset + 2) +
                     ", where the LFE5U-25F has 7562";
          }},
         {"EBR data without its address", [&](auto& b, const bitstream& s) { erase(b, s.ebrs[0].offset, 8); },
          [](const bitstream& s, std::size_t) {
              return "LSC_EBR_WRITE without LSC_EBR_ADDRESS before it" + at(s.ebrs[0].offset);
          }},
         {"an EBR address without its data",
          [&](auto& b, const bitstream& s) { erase(b, s.ebrs[0].offset + 8, ebr_data_bytes + 6); },
          [](const bitstream& s, std::size_t) {
              // What goes is the 4-byte command, the data and the 2-byte check value, hence
              // ebr_data_bytes + 6. The address command left behind is the place named.
              return "LSC_EBR_ADDRESS without LSC_EBR_WRITE after it" + at(s.ebrs[0].offset);
          }}});
    expect_refusals("ecp5-tworoms-25k", {{"one EBR loaded twice",
                                          [](auto& b, const bitstream& s) {
                                              // The address is 4 bytes from offset + 4, high byte
                                              // first, so offset + 6 holds its bits 8-15.
                                              // Replacing that byte alone gives the second block
                                              // the first one's id only because the two ids agree
                                              // in their other bits.
                                              const uint32_t id_field = s.ebrs[0].id << ebr_id_shift;
                                              b[s.ebrs[1].offset + 6] = static_cast<uint8_t>(id_field >> 8);
                                          },
                                          [](const bitstream& s, std::size_t) {
                                              return "EBR " + std::to_string(s.ebrs[0].id) +
                                                     " loaded a second time" + at(s.ebrs[1].offset);
                                          }}});
}

// A stream cut short anywhere is refused, whatever it was cut in.
TEST(Ecp5Refusal, AStreamCutAnywhereIsRefused) {
    // A plain stream, a compressed one, and one built with --spimode and --bootaddr.
    for (const char* dir : {"ecp5-rom512x36-25k", "ecp5-rom16384x1-25k", "ecp5-tworoms-25k"}) {
        SCOPED_TRACE(dir);
        const std::vector<uint8_t> bytes = read_bytes(ecp5_data(std::string(dir) + "/top.bit"));
        // Every length up to 256 is tried, which covers the start of the file closely, then one in
        // 1999 (256, 2255, 4254 and so on) to keep the number of reads small. The full length is
        // never reached, as that stream would be read.
        for (std::size_t cut = 0; cut < bytes.size(); cut += cut < 256 ? 1 : 1999) {
            const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            const std::string message = refusal_of(part);
            // Only the fact of a refusal is checked here, since its text depends on what the cut
            // fell in.
            EXPECT_NE(message, "read") << "cut at " << cut;
        }
    }
}

}  // namespace
