// brampatch end to end on small hand-made configuration streams: what it
// copies, what it recomputes, what it reports, and how it stops on a file it
// cannot open, read or write.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "irw.h"

namespace {

namespace fs = std::filesystem;

// Every case runs with the fill image as the ROM image.
const std::string rom_read = "read 8192 bytes from rom\n";

// The line brampatch prints for a check command. The number is the input's CRC register after the
// stored bytes have gone through it, so a right stored value shows as 0000 and a wrong one leaves
// a remainder.
std::string crc_line(uint16_t input_register) {
    char line[64];
    std::snprintf(line, sizeof line, "crc check (%04x == 0000)\n", unsigned{input_register});
    return line;
}

// One side of a stream being made, with the CRC register a tracked stream
// holds after writing those bytes (the sink itself discards them).
struct stream_side {
    bytes data;
    // Holding the sink by unique_ptr makes a side, and so a case_builder, move-only. The builder
    // calls therefore pass references along, and done() copies the bytes out.
    std::unique_ptr<irw_file> crc_sink = irw_open("/dev/null", "w");

    void put(const bytes& values) {
        // Each byte goes to the data and to the sink, which keeps the register in step with what
        // has been written so far. Bytes pushed into data directly would leave later check values
        // wrong.
        for (uint8_t v : values) {
            data.push_back(v);
            irw_writeb(*crc_sink, v);
        }
    }
    [[nodiscard]] uint16_t crc() const { return crc_sink->crc; }
    // Appends the register's present value, high byte first: 0x12AB becomes 12 AB. Those two bytes
    // run through the register as well and bring it to 0, which is why a correct check prints
    // 0000.
    void put_crc() {
        const uint16_t value = crc();
        put({static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value & 0xFF)});
    }
};

struct walk_case {
    std::string name;
    bytes top;
    // The whole of standard output, starting with the ROM line.
    std::string out;
    bytes expected;   // "new.bin"
    std::string err;  // a stream that ends before its wakeup command says so, with status 1
};

// Builds "top.bin" beside the "new.bin" and report brampatch must make of it.
struct case_builder {
    std::string name;
    stream_side top, expected;
    std::string out = rom_read;
    // Set by wakeup() alone. The bytes 01 06 added through both() leave it false, which suits a
    // stream where they come before any synchronisation and are no command.
    bool woken = false;

    explicit case_builder(std::string case_name) : name(std::move(case_name)) {}

    case_builder& both(const bytes& values) {
        top.put(values);
        expected.put(values);
        return *this;
    }
    // For bytes behind the wakeup command, which brampatch neither copies nor reports.
    case_builder& input_only(const bytes& values) {
        top.put(values);
        return *this;
    }
    // The 0xFF bytes brampatch writes for input that is missing.
    case_builder& output_only(const bytes& values) {
        expected.put(values);
        return *this;
    }
    // Text is collected in call order, so prints() has to stand where brampatch reaches the
    // command in question.
    case_builder& prints(const std::string& text) {
        out += text;
        return *this;
    }
    case_builder& header() { return both({0xFF, 0x00, 0x00, 0xFF, 0x7E, 0xAA, 0x99, 0x7E}); }
    // A wakeup command, whatever its payload's length.
    case_builder& wakeup(const bytes& command = {0x01, 0x06}) {
        woken = true;
        return both(command);
    }
    // The reset's own two bytes are not covered by the checks that follow.
    case_builder& crc_reset() {
        // The command goes in before the registers are set. The other way round, its bytes 01 05
        // would count towards the next check value.
        both({0x01, 0x05});
        top.crc_sink->crc = 0xFFFF;
        expected.crc_sink->crc = 0xFFFF;
        return *this;
    }
    // A check command 0x22 whose stored value is right.
    case_builder& crc_check() {
        // Each side gets the value of its own register. The two differ once an earlier check was
        // replaced with no reset since, yet both are right for their own stream.
        both({0x22});
        top.put_crc();
        expected.put_crc();
        return prints("crc check (0000 == 0000)\n");
    }
    // A check command with whatever stored bytes it is given; brampatch
    // writes the command byte and its own two-byte value in their place.
    case_builder& crc_check(uint8_t command_byte, const bytes& stored) {
        // The stored bytes reach the input side only, while the output side gets a value worked
        // out from its own register. The reported line is made last because it needs the input
        // register as it is after the stored bytes. From here the two registers differ until the
        // next reset.
        top.put({command_byte});
        top.put(stored);
        expected.put({command_byte});
        expected.put_crc();
        return prints(crc_line(top.crc()));
    }
    walk_case done() {
        // The output carries one 0x00 behind the last copied byte, even for empty input. The byte
        // is added to the builder itself, so done() may be called once per builder.
        expected.put({0x00});
        return {name, top.data, out, expected.data, woken ? "" : "top.bin ends before the wakeup command\n"};
    }
};

run_result run_brampatch(const temp_dir& dir, const bytes& top, const std::vector<std::string>& args = {}) {
    dir.write("top.bin", top);
    dir.write("rom.bin", pattern_bytes());
    return run_in(dir, program_path("brampatch"), args);
}

// A stream with every kind of command but BRAM data, correct CRCs and bytes
// behind the wakeup command as a real file has.
walk_case stream_without_bram() {
    // In a command byte the high four bits are the opcode and the low four the payload length.
    // Here 62 00 07 gives a width of 7 + 1 = 8, 72 00 02 a height of 2, 82 00 10 the offset 0x10
    // and 11 01 bank 1. That makes 8 x 2 = 16 bits, the two data bytes A5 5A, followed by the 00
    // 00 trailer.
    return case_builder("stream without BRAM data")
        .header()
        .both({0x51, 0x00})
        .crc_reset()
        .both({0x92, 0x00, 0x20})
        .both({0x62, 0x00, 0x07})
        .both({0x72, 0x00, 0x02})
        .both({0x82, 0x00, 0x10})
        .both({0x11, 0x01})
        .both({0x01, 0x01})
        .prints("CRAM data (bank 1): 8 x 2 @ 0x00000010; 16 bits = 2 bytes\n")
        .both({0xA5, 0x5A, 0x00, 0x00})
        .crc_check()
        .wakeup()
        .input_only({0x00, 0x7E, 0xAA, 0x99, 0x7E, 0x30, 0x22, 0x12, 0x34})
        .done();
}

std::vector<walk_case> walk_cases() {
    std::vector<walk_case> cases;
    cases.push_back(stream_without_bram());

    cases.push_back(case_builder("empty input").done());
    // 7E AA 99 7F breaks off at the fourth byte and the last 7E AA 99 is cut short, so 30 and 01
    // 06 are copied as plain bytes and the stream counts as having no wakeup command.
    cases.push_back(case_builder("no synchronisation word")
                        .both({0xFF, 0x00, 0x7E, 0xAA, 0x99, 0x7F, 0x30, 0x01, 0x06, 0x7E, 0xAA, 0x99})
                        .done());
    // The second 7E must count as a new start of the word, not just as a mismatch. The 30 behind
    // it shows that synchronisation was found, since it is reported as a command.
    cases.push_back(case_builder("synchronisation after a partial match")
                        .both({0x7E, 0x7E, 0xAA, 0x99, 0x7E})
                        .both({0x30})
                        .prints("unrecognized command: 03\n")
                        .wakeup()
                        .done());

    // The report shows the remainder left by 12 34, while new.bin gets the computed value in their
    // place.
    cases.push_back(case_builder("wrong stored check value is replaced")
                        .header()
                        .crc_reset()
                        .both({0x51, 0x01})
                        .crc_check(0x22, {0x12, 0x34})
                        .wakeup()
                        .done());
    // The output then differs from the input by two bytes, so a later check
    // value differs too.
    cases.push_back(case_builder("check without stored bytes gets two")
                        .header()
                        .crc_reset()
                        .both({0x51, 0x02})
                        .crc_check(0x20, {})
                        .both({0x91, 0x01})
                        .crc_check()
                        .wakeup()
                        .done());
    // The command byte 23 is copied as it stands, although two bytes follow it in the output
    // instead of three.
    cases.push_back(case_builder("check with three stored bytes gets two")
                        .header()
                        .crc_reset()
                        .crc_check(0x23, {0x01, 0x02, 0x03})
                        .wakeup()
                        .done());
    // The first check takes in the header as well as 51 00. After the reset, the second covers
    // nothing but its own command byte 22.
    cases.push_back(case_builder("check before any reset covers the header from 0")
                        .header()
                        .both({0x51, 0x00})
                        .crc_check()
                        .crc_reset()
                        .crc_check()
                        .wakeup()
                        .done());

    // Kept in a variable because the loop below adds to it midway. Bank 5, width 0x0F + 1 = 16,
    // height 1 and offset 0x12345678 are set among the reported commands, and the CRAM line at the
    // end shows that they survived. Payloads are compared whole: 02 01 01 is 0x101 and starts no
    // CRAM block, though its low byte is 01.
    case_builder opcodes("every opcode row");
    opcodes.header()
        .both({0x00})
        .prints("unrecognized command 0x00 0x00\n")
        .both({0x01, 0x02})
        .prints("unrecognized command 0x00 0x02\n")
        .both({0x01, 0x04})
        .prints("unrecognized command 0x00 0x04\n")
        .both({0x01, 0x07})
        .prints("unrecognized command 0x00 0x07\n")
        .both({0x02, 0x01, 0x01})
        .prints("unrecognized command 0x00 0x101\n")
        .both({0x11, 0x05})
        .both({0x30})
        .prints("unrecognized command: 03\n")
        .both({0x42, 0xAB, 0xCD})
        .prints("unrecognized command: 04\n")
        .both({0x50})
        .both({0x51, 0x01})
        .both({0x51, 0x02})
        .both({0x51, 0x03})
        .prints("unknown frequency range payload: 03\n")
        .both({0x52, 0x01, 0x00})
        .prints("unknown frequency range payload: 100\n")
        .both({0x61, 0x0F})
        .both({0x71, 0x01})
        .both({0x84, 0x12, 0x34, 0x56, 0x78})
        .both({0x90})
        .both({0x91, 0x01})
        .both({0x91, 0x20})
        .both({0x92, 0x00, 0x21})
        .both({0x91, 0x02})
        .prints("unrecognized feature flags: 02\n")
        .both({0x92, 0x01, 0x21})
        .prints("unrecognized feature flags: 121\n");
    // Command bytes A1 to F1, each with the payload EE. A single line per command shows that the
    // payload is consumed and not taken for a command itself.
    for (unsigned opcode = 10; opcode <= 15; ++opcode) {
        char line[64];
        std::snprintf(line, sizeof line, "unrecognized command: %02x\n", opcode);
        opcodes.both({static_cast<uint8_t>(opcode << 4 | 1), 0xEE}).prints(line);
    }
    // The 30 behind the two-byte wakeup payload would print an unrecognized command if the walk
    // went on.
    cases.push_back(opcodes.both({0x01, 0x01})
                        .prints("CRAM data (bank 5): 16 x 1 @ 0x12345678; 16 bits = 2 bytes\n")
                        .both({0xC3, 0x3C, 0x00, 0x00})
                        .wakeup({0x02, 0x00, 0x06})
                        .input_only({0x30})
                        .done());

    // 66 12 34 00 00 00 9F keeps 0x0000009F = 159, hence a width of 160; the leading 12 34 and FF
    // FF drop out. 160 x 1 bits are the 20 data bytes.
    cases.push_back(case_builder("payload length 6 keeps the last four bytes")
                        .header()
                        .both({0x66, 0x12, 0x34, 0x00, 0x00, 0x00, 0x9F})
                        .both({0x76, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01})
                        .both({0x01, 0x01})
                        .prints("CRAM data (bank 0): 160 x 1 @ 0x00000000; 160 bits = 20 bytes\n")
                        .both(bytes(20, 0x11))
                        .both({0x00, 0x00})
                        .wakeup({0x06, 0xAA, 0xBB, 0x00, 0x00, 0x00, 0x06})
                        .input_only({0x30})
                        .done());

    // The report does not end the walk: the wakeup command is still reached and the status is 0.
    cases.push_back(case_builder("non-zero CRAM trailer is reported and copied")
                        .header()
                        .both({0x61, 0x07, 0x71, 0x01, 0x01, 0x01})
                        .prints("CRAM data (bank 0): 8 x 1 @ 0x00000000; 8 bits = 1 bytes\n")
                        .both({0x5A, 0x00, 0x01})
                        .prints("expected 0x0000 after CRAM data, got 00 01\n")
                        .wakeup()
                        .done());
    // Two of the four data bytes are there. Of the four FF bytes written, two complete the block
    // and two stand for the trailer, which is why the trailer is reported as ff ff.
    cases.push_back(case_builder("input ends inside a CRAM block")
                        .header()
                        .both({0x61, 0x07, 0x71, 0x04, 0x01, 0x01})
                        .prints("CRAM data (bank 0): 8 x 4 @ 0x00000000; 32 bits = 4 bytes\n")
                        .both({0xAA, 0xBB})
                        .output_only({0xFF, 0xFF, 0xFF, 0xFF})
                        .prints("expected 0x0000 after CRAM data, got ff ff\n")
                        .done());
    cases.push_back(
        case_builder("input ends inside a payload").header().both({0x62, 0x00}).output_only({0xFF}).done());
    // The reported register covers 12 alone, so the missing second byte adds nothing to it. The
    // output still gets a full two-byte value.
    cases.push_back(
        case_builder("input ends inside a check").header().crc_reset().crc_check(0x22, {0x12}).done());

    // 24 x 1 bits are 3 bytes, taken as two whole words; words 0x0000 are
    // never fill words, so they pass unchanged.
    cases.push_back(case_builder("odd BRAM block costs one byte more")
                        .header()
                        .crc_reset()
                        .both({0x11, 0x00, 0x61, 0x17, 0x71, 0x01, 0x01, 0x03})
                        .prints("BRAM data (bank 0): 24 x 1 @ 0x00000000; 24 bits = 3 bytes\n")
                        .both({0x00, 0x00, 0x00, 0x00})
                        .prints("unrecognized width: 24\ncouldn't find word 0000\n"
                                "unrecognized width: 24\ncouldn't find word 0000\n")
                        .both({0x12, 0x00})
                        .prints("expected 0x0000 after BRAM data, got 12 00\n")
                        .crc_check()
                        .wakeup()
                        .done());
    return cases;
}

TEST(Brampatch, CopiesTheStreamAndRecomputesEveryCheckValue) {
    for (const walk_case& c : walk_cases()) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case, so no new.bin from an earlier case can pass for this one's.
        const temp_dir dir;
        const run_result r = run_brampatch(dir, c.top);
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(dir.read("new.bin"), c.expected);
    }
}

// A CRAM block larger than a stdio buffer, so that a write fails during the
// walk and not only at the final flush.
walk_case large_stream() {
    // 62 07 FF gives a width of 0x7FF + 1 = 2048 and 72 01 00 a height of 256: 524288 bits, or
    // 65536 bytes.
    return case_builder("large stream")
        .header()
        .both({0x62, 0x07, 0xFF, 0x72, 0x01, 0x00, 0x01, 0x01})
        .prints("CRAM data (bank 0): 2048 x 256 @ 0x00000000; 524288 bits = 65536 bytes\n")
        .both(bytes(65536, 0x5A))
        .both({0x00, 0x00})
        .wakeup()
        .done();
}

TEST(Brampatch, StopsOnAFileItCannotOpenReadOrWrite) {
    struct failure_case {
        const char* name;
        std::function<void(const temp_dir&)> prepare;
        int status;
        std::string out;
        std::string err;
        std::optional<bytes> new_bin;  // unset: not looked at
    };
    // Both streams need names, because the steps made by top() below keep a reference to them and
    // run later, in the loop.
    const walk_case small = stream_without_bram();
    const walk_case large = large_stream();
    auto top = [](const walk_case& c) { return [&c](const temp_dir& d) { d.write("top.bin", c.top); }; };
    auto rom = [](const temp_dir& d) { d.write("rom.bin", pattern_bytes()); };
    auto directory = [](const char* name) {
        return [name](const temp_dir& d) { fs::create_directory(d.path / name); };
    };
    // Opening /dev/full succeeds and writing to it fails for lack of space, so the error shows up
    // after the walk has begun.
    auto full_device = [](const temp_dir& d) { fs::create_symlink("/dev/full", d.path / "new.bin"); };
    // Runs the steps in the order given. They are captured by copy, since the parameter is gone by
    // the time the returned function is called.
    auto all = [](std::vector<std::function<void(const temp_dir&)>> steps) {
        return [steps](const temp_dir& d) {
            for (const auto& step : steps) step(d);
        };
    };
    const std::string missing_top = "couldn't open top.bin: No such file or directory\n";

    // Status 1 stands for trouble with top.bin, 2 for trouble with new.bin. The expected output
    // shows how far the program got: empty means it stopped before the ROM line. A directory can
    // be opened for reading and fails at the first read, hence the ROM line in that case. On the
    // full device the walk's whole output is expected, even when a write fails midway.
    const failure_case cases[]{
        {"top.bin missing empties new.bin",
         all({rom, [](const temp_dir& d) { d.write_text("new.bin", "an older output"); }}), 1, "",
         missing_top, bytes{}},
        {"top.bin missing creates new.bin, before rom.bin is looked at", [](const temp_dir&) {}, 1, "",
         missing_top, bytes{}},
        // The reason is top.bin's own, not that of the later open of new.bin.
        {"top.bin missing and new.bin a directory", all({rom, directory("new.bin")}), 1, "", missing_top,
         std::nullopt},
        {"new.bin a directory", all({top(small), rom, directory("new.bin")}), 2, "",
         "couldn't open new.bin: Is a directory\n", std::nullopt},
        {"new.bin a directory, before rom.bin is looked at", all({top(small), directory("new.bin")}), 2, "",
         "couldn't open new.bin: Is a directory\n", std::nullopt},
        {"top.bin a directory", all({directory("top.bin"), rom}), 1, rom_read,
         "couldn't read top.bin: Is a directory\n", std::nullopt},
        {"new.bin on a full device", all({top(small), rom, full_device}), 2, small.out,
         "couldn't write new.bin: No space left on device\n", std::nullopt},
        {"new.bin on a full device, larger than a buffer", all({top(large), rom, full_device}), 2, large.out,
         "couldn't write new.bin: No space left on device\n", std::nullopt},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        const temp_dir dir;
        // The directory starts empty, so a file that prepare does not make is missing for the
        // program.
        c.prepare(dir);
        const run_result r = run_in(dir, program_path("brampatch"));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // An empty value still demands a new.bin of zero length; an unset one skips the read,
        // which would make no sense for a directory or for /dev/full.
        if (c.new_bin) {
            EXPECT_EQ(dir.read("new.bin"), *c.new_bin);
        }
    }
}

}  // namespace
