// The tracked byte stream's CRC-16 and the configuration stream's command
// decoder, on streams held in temporary files.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "harness.h"
#include "ice40.h"
#include "irw.h"
#include "pattern.h"
#include "walk.h"

namespace {

// The caller owns the returned stream. A temporary file is open for both writing and reading,
// which is what lets written() read it back and reading() fill it before the test reads. Throws
// rather than returning null, so the tests use the result unchecked.
std::unique_ptr<irw_file> writing() {
    std::FILE* f = std::tmpfile();
    if (!f) throw std::runtime_error("tmpfile failed");
    return irw_adopt(f);
}

// Fills the file through the FILE itself, not through irw_writeb, so the stream's crc and offset
// still have their starting values when a test begins to read.
std::unique_ptr<irw_file> reading(const bytes& data) {
    auto stream = writing();
    // An empty vector may have a null data pointer, so the write is skipped for it.
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), stream->f.get());
    // Besides going back to the first byte, this is the repositioning C demands between writing
    // and reading on the same FILE.
    std::rewind(stream->f.get());
    return stream;
}

// Everything written to a stream from writing() so far.
bytes written(irw_file& stream) {
    // Works on the FILE directly, so the stream's crc doesn't change and a test can go on using it
    // afterwards. The position must be at the end on entry, because ftell supplies the size.
    std::FILE* f = stream.f.get();
    std::fflush(f);
    const long end = std::ftell(f);
    std::rewind(f);
    bytes data(static_cast<std::size_t>(end));
    if (!data.empty()) data.resize(std::fread(data.data(), 1, data.size(), f));
    // Puts the position back at the end so that later writes append. The first CRC test depends on
    // it: it calls written() and then writes two more bytes.
    std::fseek(f, 0, SEEK_END);
    return data;
}

// Drains the stream one byte at a time for the effect on its crc; the bytes themselves are
// dropped. Relies on irw_readb giving a negative value at the end of input.
void read_all(irw_file& stream) {
    while (irw_readb(stream) >= 0) {
    }
}

// The ASCII digits 1 to 9 are the customary input for quoting a CRC's check value, so the results
// below can be compared with published ones.
const bytes check_digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};

TEST(TrackedStreamCrc, GivesTheCcittFalseCheckValueFromAReset) {
    auto in = reading(check_digits);
    // A stream starts with crc 0, so the test loads 0xFFFF itself, before the first byte is read.
    in->crc = 0xFFFF;
    read_all(*in);
    EXPECT_EQ(in->crc, 0x29B1);

    auto out = writing();
    out->crc = 0xFFFF;
    for (uint8_t b : check_digits) irw_writeb(*out, b);
    EXPECT_EQ(out->crc, 0x29B1);
    EXPECT_EQ(written(*out), check_digits);

    // A reader that also takes in the check value, high byte first, ends at 0.
    irw_writeb(*out, 0x29);
    // Each byte cancels the top half of the register: 0x29 turns 0x29B1 into 0xB100, then 0xB1
    // turns that into 0. Low byte first would not cancel.
    irw_writeb(*out, 0xB1);
    EXPECT_EQ(out->crc, 0);
}

TEST(TrackedStreamCrc, FreshStreamStartsFromZero) {
    // From 0 the same digits give the other well-known check value, 0x31C3.
    const temp_dir dir;
    dir.write("digits", check_digits);
    // This stream comes from a path and the one below from an adopted FILE; both ways of making
    // one must give the same starting state.
    auto opened = irw_open((dir.path / "digits").c_str(), "r");
    ASSERT_TRUE(opened->f);
    EXPECT_EQ(opened->crc, 0);
    EXPECT_EQ(opened->offset, 0u);
    EXPECT_EQ(opened->error, 0);
    read_all(*opened);
    EXPECT_EQ(opened->crc, 0x31C3);

    auto adopted = reading(check_digits);
    // Still 0 although the digits have been written to this file, because reading() wrote them
    // past the stream.
    EXPECT_EQ(adopted->crc, 0);
    read_all(*adopted);
    EXPECT_EQ(adopted->crc, 0x31C3);
}

// Holds for any starting register because this CRC takes the high bit first and has no final
// inversion. Length 0 is the plainest case: the register still holds start, and start's own two
// bytes clear it.
TEST(TrackedStreamCrc, RegisterReturnsToZeroAfterItsOwnValue) {
    for (const uint16_t start : {0x0000, 0xFFFF, 0x8000, 0x1234}) {
        for (std::size_t length : {0u, 1u, 2u, 17u, 256u}) {
            SCOPED_TRACE(std::to_string(start) + " " + std::to_string(length));
            auto out = writing();
            out->crc = start;
            // The argument grows past 255 and relies on irw_writeb using the low eight bits: 7,
            // 158, then 309, which is written as 53. As 151 is odd, length 256 writes each byte
            // value once.
            for (std::size_t i = 0; i < length; ++i) irw_writeb(*out, static_cast<int>(i * 151 + 7));
            // Saved first, because writing the high byte already changes out->crc.
            const uint16_t value = out->crc;
            irw_writeb(*out, value >> 8);
            irw_writeb(*out, value & 0xFF);
            EXPECT_EQ(out->crc, 0);
        }
    }
}

TEST(TrackedStream, EndOfInputIsMinusOneEveryTimeAndLeavesTheCrc) {
    // 0xFF must come back as 255, not as the end-of-input value.
    auto in = reading({0xFF, 0x80});
    EXPECT_EQ(irw_readb(*in), 0xFF);
    EXPECT_EQ(irw_readb(*in), 0x80);
    const uint16_t crc = in->crc;
    // Shows that the two bytes did reach the register, so the loop below compares against a value
    // that was really computed.
    EXPECT_NE(crc, 0);
    for (int i = 0; i < 3; ++i) {
        // If the end-of-input value were fed to the register as 0xFF, the crc would change here.
        EXPECT_EQ(irw_readb(*in), -1);
        EXPECT_EQ(in->crc, crc);
    }
    // Reaching the end of input is not a failure; irw_failed is what tells the two apart, since
    // irw_readb gives -1 for both.
    EXPECT_FALSE(irw_failed(*in));
}

TEST(TrackedStream, WritesAndFeedsOnlyTheLowEightBits) {
    auto out = writing();
    out->crc = 0xFFFF;
    // The result is the byte as written, 0 to 255, which keeps -1 free to mean a failed write.
    // Writing -1 therefore gives 255.
    EXPECT_EQ(irw_writeb(*out, -1), 0xFF);
    EXPECT_EQ(irw_writeb(*out, 0x1CD), 0xCD);
    EXPECT_EQ(written(*out), (bytes{0xFF, 0xCD}));

    auto in = reading({0xFF, 0xCD});
    in->crc = 0xFFFF;
    read_all(*in);
    // A reader of the stored bytes must reach the writer's register, which fails if the bits above
    // the low eight leak into the writer's CRC.
    EXPECT_EQ(out->crc, in->crc);
}

// Blocks go through the register byte by byte, exactly as single bytes do.
TEST(TrackedStream, BlockReadsAndWritesCarryTheCrcLikeSingleBytes) {
    auto out = writing();
    out->crc = 0xFFFF;
    EXPECT_TRUE(irw_write(*out, check_digits.data(), check_digits.size()));
    EXPECT_EQ(out->crc, 0x29B1);
    EXPECT_EQ(written(*out), check_digits);

    auto in = reading(check_digits);
    in->crc = 0xFFFF;
    // Larger than the nine digits on purpose, so that the read below comes up short.
    bytes block(16, 0);
    // A short read stops at the end of input with what was there.
    EXPECT_EQ(irw_read(*in, block.data(), block.size()), check_digits.size());
    EXPECT_EQ(bytes(block.begin(), block.begin() + 9), check_digits);
    EXPECT_EQ(in->crc, 0x29B1);
    EXPECT_FALSE(irw_failed(*in));

    // Skipping is reading without keeping: the same count and register.
    const auto skipped = irw_open_memory(check_digits.data(), check_digits.size());
    skipped->crc = 0xFFFF;
    // Asks for far more than the nine bytes there are; the result is the count really skipped.
    EXPECT_EQ(irw_skip(*skipped, 10000), check_digits.size());
    EXPECT_EQ(skipped->crc, 0x29B1);
}

// Bytes in memory are read where they are, as a file's would be: byte,
// block and skip each carry the register and the offset on, every read past
// the end is -1 (0xFF included before it), and the stream cannot be written.
TEST(TrackedStream, MemoryStreamReadsInPlaceLikeAFile) {
    // Seven bytes, used up in three ways below: one by irw_readb, two by irw_read, and the last
    // four by a skip that asks for 100.
    const bytes data{0xFF, 0x00, 0x31, 0x32, 0x33, 0x34, 0x35};
    auto file = reading(data);
    auto memory = irw_open_memory(data.data(), data.size());
    file->crc = memory->crc = 0xFFFF;
    EXPECT_EQ(irw_readb(*memory), irw_readb(*file));
    bytes block(2), file_block(2);
    EXPECT_EQ(irw_read(*memory, block.data(), 2), irw_read(*file, file_block.data(), 2));
    EXPECT_EQ(block, file_block);
    EXPECT_EQ(irw_skip(*memory, 100), irw_skip(*file, 100));
    EXPECT_EQ(memory->crc, file->crc);
    EXPECT_EQ(memory->offset, data.size());
    EXPECT_EQ(irw_tell(*memory), irw_tell(*file));
    EXPECT_EQ(irw_readb(*memory), -1);
    // Reads at the end give nothing and leave the register alone, which the crc comparison after
    // this one confirms.
    EXPECT_EQ(irw_read(*memory, block.data(), 2), 0u);
    EXPECT_EQ(memory->crc, file->crc);
    EXPECT_FALSE(irw_failed(*memory));

    // The refused write marks the stream as failed, and the mark stays for the flush below. The
    // check that reading caused no failure therefore has to come before this line.
    EXPECT_EQ(irw_writeb(*memory, 1), -1);
    EXPECT_FALSE(irw_write(*memory, data.data(), 1));
    EXPECT_TRUE(irw_failed(*memory));
    EXPECT_FALSE(irw_flush(*memory));

    // No bytes at all still make a stream, one that has ended.
    auto empty = irw_open_memory(nullptr, 0);
    EXPECT_EQ(irw_readb(*empty), -1);
    EXPECT_EQ(irw_skip(*empty, 5), 0u);
}

// Long blocks take a faster path through the register; it must agree with
// the byte-at-a-time one at every length and alignment, from any register.
TEST(TrackedStream, BlockCrcAgreesWithSingleBytesAtEveryLength) {
    bytes data(64);
    // The seed must not be 0, since xorshift maps 0 to itself and all the bytes would be equal. A
    // fixed seed gives the same data on each run.
    uint32_t x = 1;
    for (auto& b : data) b = static_cast<uint8_t>(x = xorshift32(x));
    for (const uint16_t start : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0x1D0F}}) {
        // Moves the start of the block through eight consecutive addresses, so that a path working
        // on several bytes at once meets each alignment within eight.
        for (std::size_t from = 0; from < 8; ++from) {
            // Length 0 is included and must leave the register at start. The longest block shrinks
            // as from grows: 64 bytes from 0, 57 bytes from 7.
            for (std::size_t length = 0; from + length <= data.size(); ++length) {
                auto block = writing();
                auto single = writing();
                block->crc = single->crc = start;
                ASSERT_TRUE(irw_write(*block, data.data() + from, length));
                for (std::size_t i = 0; i < length; ++i) irw_writeb(*single, data[from + i]);
                // ASSERT rather than EXPECT, so that a broken fast path reports its first case and
                // not hundreds of them.
                ASSERT_EQ(block->crc, single->crc) << start << " " << from << " " << length;
            }
        }
    }
}

TEST(TrackedStream, KeepsTheReasonAFileFailed) {
    const temp_dir dir;
    // Opening a missing file still returns a stream object. Its f is null and error holds the
    // errno value, so callers have to test f before using the file.
    auto missing = irw_open((dir.path / "missing").c_str(), "r");
    EXPECT_FALSE(missing->f);
    EXPECT_EQ(missing->error, ENOENT);
    EXPECT_EQ(missing->crc, 0);

    // A directory opens for reading; its first read fails.
    auto directory = irw_open(dir.path.c_str(), "r");
    ASSERT_TRUE(directory->f);
    EXPECT_EQ(irw_readb(*directory), -1);
    EXPECT_TRUE(irw_failed(*directory));
    EXPECT_EQ(directory->error, EISDIR);

    // A buffered write fails only when the buffer reaches the device.
    auto full = irw_open("/dev/full", "w");
    ASSERT_TRUE(full->f);
    // Reported as written because the byte has only reached the stdio buffer. Code that writes has
    // to check irw_flush as well to know its data arrived.
    EXPECT_EQ(irw_writeb(*full, 0x12), 0x12);
    EXPECT_FALSE(irw_flush(*full));
    EXPECT_EQ(full->error, ENOSPC);

    auto unbuffered = irw_open("/dev/full", "w");
    ASSERT_TRUE(unbuffered->f);
    // setvbuf has to come before any other operation on the FILE. Without a buffer the byte goes
    // straight to the device, so irw_writeb itself sees the error.
    std::setvbuf(unbuffered->f.get(), nullptr, _IONBF, 0);
    EXPECT_EQ(irw_writeb(*unbuffered, 0x12), -1);
    EXPECT_TRUE(irw_failed(*unbuffered));
    EXPECT_EQ(unbuffered->error, ENOSPC);
    EXPECT_NE(unbuffered->crc, 0) << "the byte is fed to the CRC before the write";
}

TEST(Ice40Classify, FollowsTheOpcodeTable) {
    struct row {
        uint8_t cmd;
        uint32_t payload;
        ice40_op op;
    };
    // The payload decides the result for opcodes 0, 5 and 9. Flags pass when no bit other than 0
    // and 5 is set: 0x21 is accepted, 0x02 is not, and 0x121 fails because of bit 8.
    const row rows[]{
        {0, 0, ice40_op::bad_control},
        {0, 1, ice40_op::cram_data},
        {0, 2, ice40_op::bad_control},
        {0, 3, ice40_op::bram_data},
        {0, 4, ice40_op::bad_control},
        {0, 5, ice40_op::crc_reset},
        {0, 6, ice40_op::wakeup},
        {0, 7, ice40_op::bad_control},
        {0, 8, ice40_op::reboot},
        {0, 9, ice40_op::bad_control},
        {0, 0x101, ice40_op::bad_control},  // the whole payload counts, not its low byte
        {1, 0, ice40_op::bank},
        {1, 0xFFFFFFFF, ice40_op::bank},
        {2, 0x1234, ice40_op::crc_check},
        {3, 0, ice40_op::unknown},
        {4, 0x55, ice40_op::boot_address},
        {5, 0, ice40_op::frequency},
        {5, 1, ice40_op::frequency},
        {5, 2, ice40_op::frequency},
        {5, 3, ice40_op::bad_frequency},
        {5, 0x100, ice40_op::bad_frequency},
        {6, 0x9F, ice40_op::width},
        {7, 0x100, ice40_op::height},
        {8, 0x12345678, ice40_op::block_offset},
        {9, 0x00, ice40_op::flags},
        {9, 0x01, ice40_op::flags},
        {9, 0x20, ice40_op::flags},
        {9, 0x21, ice40_op::flags},
        {9, 0x02, ice40_op::bad_flags},
        {9, 0x121, ice40_op::bad_flags},
        {10, 0, ice40_op::unknown},
        {11, 0, ice40_op::unknown},
        {12, 0, ice40_op::unknown},
        {13, 0, ice40_op::unknown},
        {14, 0, ice40_op::unknown},
        {15, 0xFFFFFFFF, ice40_op::unknown},
    };
    // The opcode is converted to int for the message, as a uint8_t would be printed as a
    // character.
    for (const row& r : rows)
        EXPECT_EQ(ice40_classify(r.cmd, r.payload), r.op)
            << "opcode " << int{r.cmd} << " payload 0x" << std::hex << r.payload;
}

// The fields the walks read: where the next data block goes and how large it is.
using record_fields = std::array<uint32_t, 4>;

// Returned as one array so that a test can compare the whole record at once and notice a change in
// a field it did not expect. The order is bank, width, height, offset.
record_fields fields(const Ice40Bitstream& bs) {
    return {bs.current_bank, bs.current_width, bs.current_height, bs.current_offset};
}

// Takes a command through both steps: ice40_classify judges opcode and payload, and ice40_apply
// records by the resulting op, so a rejected payload arrives there as a bad_ op.
void apply(Ice40Bitstream& bs, uint8_t cmd, uint32_t payload) {
    ice40_apply(bs, ice40_classify(cmd, payload), payload);
}

TEST(Ice40Apply, RecordsWhatTheControlCommandsSet) {
    Ice40Bitstream bs{};
    apply(bs, 1, 3);
    // Width is sent as one less than its value, so 0x9F (159) is recorded as 160. Height is sent
    // as it is: 0x100 is 256.
    apply(bs, 6, 0x9F);
    apply(bs, 7, 0x100);
    apply(bs, 8, 0x12345678);
    apply(bs, 5, 2);
    apply(bs, 9, 0x21);
    EXPECT_EQ(fields(bs), (record_fields{3, 160, 256, 0x12345678}));
    // 160 x 256 bits are 40960, or 5120 bytes.
    EXPECT_EQ(ice40_block_bytes(bs), 5120u);

    // Rejected values leave what was recorded before.
    apply(bs, 5, 3);
    apply(bs, 9, 0x02);
    EXPECT_EQ(fields(bs), (record_fields{3, 160, 256, 0x12345678}));
}

TEST(Ice40Apply, OtherCommandsLeaveTheRecordAlone) {
    Ice40Bitstream bs{};
    // Four different values, none equal to the 0x21 passed below, so an overwritten or swapped
    // field shows up. The ops missing from the list are the four that do set a field: bank, width,
    // height and block_offset.
    bs.current_bank = 1;
    bs.current_width = 2;
    bs.current_height = 3;
    bs.current_offset = 4;
    const record_fields before = fields(bs);
    for (const ice40_op op :
         {ice40_op::cram_data, ice40_op::bram_data, ice40_op::crc_reset, ice40_op::wakeup, ice40_op::reboot,
          ice40_op::bad_control, ice40_op::crc_check, ice40_op::frequency, ice40_op::bad_frequency,
          ice40_op::flags, ice40_op::bad_flags, ice40_op::boot_address, ice40_op::unknown}) {
        ice40_apply(bs, op, 0x21);
        EXPECT_EQ(fields(bs), before) << static_cast<int>(op);
    }
}

TEST(Ice40Blocks, ByteCountIsTheTruncatedThirtyTwoBitProductOverEight) {
    struct row {
        uint32_t width, height, bytes;
    };
    // 3 x 5 is 15 bits, which rounds down to 1 byte, and 7 bits give 0. 0x10000 x 0x10000 is 2^32,
    // which wraps to 0 before the division, so a huge block can count as empty.
    for (const row r : {row{160, 256, 5120}, row{3, 5, 1}, row{7, 1, 0}, row{0x10000, 0x8000, 0x10000000},
                        row{0x10000, 0x10000, 0}}) {
        Ice40Bitstream bs{};
        bs.current_width = r.width;
        bs.current_height = r.height;
        EXPECT_EQ(ice40_block_bytes(bs), r.bytes) << r.width << " x " << r.height;
    }
}

TEST(Ice40ReadCommand, SplitsTheByteAndFoldsThePayload) {
    struct row {
        const char* name;
        bytes input;
        uint8_t cmd, payload_len;
        uint32_t payload;
        bool truncated;
        bytes copied;
        int next;  // the byte read after the command
    };
    // The high half of the command byte is the opcode and the low half the payload length: 0x62 is
    // opcode 6 with two bytes. Payload bytes are shifted in high byte first, so with length 6 the
    // leading 0x11 and 0x22 drop out of the 32 bits. A 0x5A behind a command shows that reading
    // stopped in time.
    const row rows[]{
        {"set width", {0x62, 0x00, 0x9F, 0x5A}, 6, 2, 0x9F, false, {0x62, 0x00, 0x9F}, 0x5A},
        {"no payload", {0x00, 0x5A}, 0, 0, 0, false, {0x00}, 0x5A},
        {"length 6 keeps the last four bytes",
         {0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x5A},
         0,
         6,
         0x33445566,
         false,
         {0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66},
         0x5A},
        {"length 15",
         {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xA1, 0xB2, 0xC3, 0xD4},
         15,
         15,
         0xA1B2C3D4,
         false,
         {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xA1, 0xB2, 0xC3, 0xD4},
         -1},
        {"missing payload bytes count as 0xFF",
         {0x73, 0x01},
         7,
         3,
         0x01FFFF,
         true,
         {0x73, 0x01, 0xFF, 0xFF},
         -1},
        {"crc check keeps its stored bytes out of the copy",
         {0x22, 0xAB, 0xCD, 0x5A},
         2,
         2,
         0xABCD,
         false,
         {0x22},
         0x5A},
        {"crc check of three bytes", {0x23, 0x01, 0x02, 0x03, 0x5A}, 2, 3, 0x010203, false, {0x23}, 0x5A},
        {"truncated crc check", {0x22, 0x12}, 2, 2, 0x12FF, true, {0x22}, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The copy is optional. Decoding and the number of bytes read must be the same without it.
        for (const bool with_copy : {true, false}) {
            auto in = reading(r.input);
            auto copy = writing();
            ice40_command command{};
            // True even for a truncated payload; that case is reported in command.truncated, so
            // callers have to look at both.
            ASSERT_TRUE(ice40_read_command(*in, with_copy ? copy.get() : nullptr, command));
            EXPECT_EQ(command.cmd, r.cmd);
            EXPECT_EQ(command.payload_len, r.payload_len);
            EXPECT_EQ(command.payload, r.payload);
            EXPECT_EQ(command.truncated, r.truncated);
            EXPECT_EQ(written(*copy), with_copy ? r.copied : bytes{});
            EXPECT_EQ(irw_readb(*in), r.next);
        }
    }
}

TEST(Ice40ReadCommand, EndOfInputAtTheCommandByteEndsTheCommands) {
    auto in = reading({});
    auto copy = writing();
    ice40_command command{};
    EXPECT_FALSE(ice40_read_command(*in, copy.get(), command));
    EXPECT_EQ(written(*copy), bytes{});
    // The end-of-input value must not reach the copy as a 0xFF byte, which would move its register
    // away from 0.
    EXPECT_EQ(copy->crc, 0);
}

TEST(Ice40Sync, StopsRightAfterTheSynchronisationWord) {
    struct row {
        const char* name;
        bytes input;
        bool found;
        std::size_t header;  // bytes read and copied
    };
    // After a mismatch the bytes already seen can still begin the word: in 7E 7E AA 99 7E the
    // second 7E starts the match, so the search ends after five bytes. A search that started
    // afresh would miss it.
    const row rows[]{
        {"at the start", {0x7E, 0xAA, 0x99, 0x7E, 0x51}, true, 4},
        {"behind a header", {0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E, 0x51}, true, 8},
        {"after a partial match", {0x7E, 0x7E, 0xAA, 0x99, 0x7E, 0x51}, true, 5},
        {"after two bytes of a match", {0x7E, 0xAA, 0x7E, 0xAA, 0x99, 0x7E, 0x51}, true, 6},
        {"after a near miss", {0x7E, 0xAA, 0x99, 0x7F, 0x7E, 0xAA, 0x99, 0x7E, 0x51}, true, 8},
        {"only the first of two", {0x7E, 0xAA, 0x99, 0x7E, 0x7E, 0xAA, 0x99, 0x7E}, true, 4},
        {"missing", {0x7E, 0xAA, 0x99, 0x7F, 0x51}, false, 5},
        {"cut short", {0x00, 0x7E, 0xAA, 0x99}, false, 4},
        {"empty", {}, false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto in = reading(r.input);
        auto copy = writing();
        ice40_walker walker = ice40_walk(*in, copy.get());
        ice40_event event;
        ice40_walk_next(walker, event);
        EXPECT_EQ(event.kind, r.found ? ice40_event_kind::sync : ice40_event_kind::end);
        // An end event has no word to point at, and header - 4 would wrap around for the empty
        // input.
        if (r.found) {
            // The event's offset is where the word starts, while header counts through its last
            // byte: 8 - 4 = 4 for the word behind a four-byte header.
            EXPECT_EQ(event.offset, r.header - 4);
        }
        // The copy gets the bytes in front of the word too, and the whole input when no word is
        // found.
        EXPECT_EQ(written(*copy),
                  bytes(r.input.begin(), r.input.begin() + static_cast<std::ptrdiff_t>(r.header)));
        const int next = r.header < r.input.size() ? r.input[r.header] : -1;
        EXPECT_EQ(irw_readb(*in), next);
    }
}

}  // namespace

namespace {

// A small stream: header, synchronisation, CRC reset, a 16 x 2 BRAM block in
// bank 1, a check with a stored value that is wrong on purpose, wakeup, and
// a byte behind it that no walk reads.
const bytes small_stream{0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E,  // 0: header, synchronisation
                         0x01, 0x05,                                      // 8: CRC reset
                         0x62, 0x00, 0x0F,                                // 10: width 16
                         0x72, 0x00, 0x02,                                // 13: height 2
                         0x11, 0x01,                                      // 16: bank 1
                         0x01, 0x03,                                      // 18: BRAM data
                         0xAA, 0xBB, 0xCC, 0xDD,                          // 20: 4 bytes of it
                         0x00, 0x00,                                      // 24: trailer
                         0x22, 0x12, 0x34,                                // 26: CRC check
                         0x01, 0x06,                                      // 29: wakeup
                         0x00};

// The part of an event that can be listed as a sequence; details of single events are checked
// inside the loop.
struct walked {
    ice40_event_kind kind;
    uint64_t offset;
};

bool operator==(const walked& a, const walked& b) { return a.kind == b.kind && a.offset == b.offset; }

// Lets a failed comparison print the events as readable pairs.
std::ostream& operator<<(std::ostream& out, const walked& w) {
    return out << "{" << static_cast<int>(w.kind) << " @ " << w.offset << "}";
}

TEST(Ice40Walk, HandsBackEveryEventWithItsOffsetWhateverTheConsumerReadOfABlock) {
    using k = ice40_event_kind;
    // Each offset is that of the event's first byte. The end is listed twice because asking again
    // after it must give the same answer, at 31, just behind the wakeup command.
    const std::vector<walked> expected{{k::sync, 4},     {k::crc_reset, 8},  {k::command, 10},
                                       {k::command, 13}, {k::command, 16},   {k::block, 18},
                                       {k::trailer, 24}, {k::crc_check, 26}, {k::wakeup, 29},
                                       {k::end, 31},     {k::end, 31}};
    // The consumer reads none, some or all of the 4-byte block from the shared stream. The walker
    // has to pass over whatever is left, or the trailer would not be found at 24.
    for (const std::size_t taken : {0, 1, 4}) {
        SCOPED_TRACE(taken);
        auto in = reading(small_stream);
        ice40_walker walker = ice40_walk(*in);
        ice40_event event;
        std::vector<walked> seen;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ice40_walk_next(walker, event);
            seen.push_back({event.kind, event.offset});
            if (event.kind == k::block) {
                EXPECT_EQ(event.op, ice40_op::bram_data);
                // Width 0x0F is recorded as 16, and 16 x 2 / 8 is 4 bytes. The data starts two
                // bytes after the command at 18.
                EXPECT_EQ(event.block_bytes, 4u);
                EXPECT_EQ(event.data_offset, 20u);
                EXPECT_EQ(walker.bs.current_bank, 1u);
                EXPECT_EQ(irw_skip(*in, taken), taken);
            }
            if (event.kind == k::trailer) {
                EXPECT_FALSE(event.block_short);
            }
            if (event.kind == k::crc_check) {
                // The stored value is handed over as the payload even though it does not match the
                // data; the mismatch does not stop the walk.
                EXPECT_EQ(event.command.payload, 0x1234u);
            }
        }
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(event.why, walk_stop::wakeup);
    }
}

TEST(Ice40Walk, CopiesAllButBlockDataAndWritesCheckValuesThatVerify) {
    auto in = reading(small_stream);
    auto copy = writing();
    ice40_walker walker = ice40_walk(*in, copy.get());
    ice40_event event;
    do ice40_walk_next(walker, event);
    while (event.kind != ice40_event_kind::wakeup);
    // The copy holds the first 20 bytes, up to the BRAM data command, then the trailer and the
    // 0x22. The block's four bytes are absent because the walker leaves them to the consumer, and
    // this one writes none.
    bytes expected(small_stream.begin(), small_stream.begin() + 20);
    expected.insert(expected.end(), {0x00, 0x00, 0x22});
    const bytes out = written(*copy);
    // The two check bytes and the two wakeup bytes make up the extra 4. This has to hold before
    // the fixed positions below are used, hence ASSERT.
    ASSERT_EQ(out.size(), expected.size() + 4);
    EXPECT_EQ(bytes(out.begin(), out.begin() + 23), expected);
    EXPECT_EQ(bytes(out.begin() + 25, out.end()), (bytes{0x01, 0x06}));
    // Read back from the reset, the copy's register comes to 0 at its check.
    auto back = reading(bytes(out.begin() + 10, out.begin() + 25));
    back->crc = 0xFFFF;
    read_all(*back);
    EXPECT_EQ(back->crc, 0);
}

TEST(Ice40Walk, EndsAtTheInputsEndOrItsLimit) {
    struct row {
        const char* name;
        std::size_t size;
        uint64_t limit;
        walk_stop why;
        uint64_t offset;
    };
    // The limit is noticed once the offset has passed it, so the end is one byte further: limit 10
    // ends at 11. In the last row the input stops at 18 with nothing read beyond the limit, so the
    // reason is input_ended. Seven bytes cut the synchronisation word before its last byte.
    const row rows[]{
        {"no synchronisation word", 7, UINT64_MAX, walk_stop::no_sync, 7},
        {"at a command byte", 18, UINT64_MAX, walk_stop::input_ended, 18},
        {"limit inside the header", small_stream.size(), 6, walk_stop::limit, 7},
        {"limit at a command", small_stream.size(), 10, walk_stop::limit, 11},
        {"limit inside a block", small_stream.size(), 22, walk_stop::limit, 23},
        {"input ending at the limit", 18, 18, walk_stop::input_ended, 18},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto in =
            reading(bytes(small_stream.begin(), small_stream.begin() + static_cast<std::ptrdiff_t>(r.size)));
        ice40_walker walker = ice40_walk(*in, nullptr, r.limit);
        ice40_event event;
        // Also stops at wakeup, so a limit that was ignored shows as a wrong event kind below.
        // Blocks are left unread here, so the limit inside one is met while the walker passes over
        // it.
        do ice40_walk_next(walker, event);
        while (event.kind != ice40_event_kind::end && event.kind != ice40_event_kind::wakeup);
        EXPECT_EQ(event.kind, ice40_event_kind::end);
        EXPECT_EQ(event.why, r.why);
        EXPECT_EQ(event.offset, r.offset);
    }
}

}  // namespace
