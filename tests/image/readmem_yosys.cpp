// readmem_yosys: holds the $readmemh and $readmemb reader to yosys itself,
// whose reading is what a rebuild of the design puts into the ROM. Files go
// to yosys many at a time, as the memories of one design (each with an
// `initial $readmemh` or `$readmemb`), and the INIT parameter of each memory
// after `read_verilog; proc; memory_collect` is compared with the reader's
// words. Only files the reader accepts need yosys: a refusal is always sound.
// For an accepted file yosys must give every word the reader gives, the same
// value, and leave undefined every word the reader leaves at zero.
//
//   readmem_yosys --table YOSYS...                 the table of tricky files below
//   readmem_yosys --random N [--seed S] [--batch B] YOSYS...
//                                                  N generated files, B per yosys run
//
// YOSYS... is how yosys is run: `yosys`, or `node examples/yowasp/run.mjs
// yosys`; it runs in a fresh directory holding the files and the design. Exit
// status 0 when every accepted file reads as yosys reads it (and, for the
// table, every file is accepted or refused as the table says), else 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cctype>
#include <map>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image-formats.h"
#include "image-text.h"

namespace fs = std::filesystem;

namespace {

struct readmem_case {
    std::string name;  // what the table case shows; empty for generated files
    std::string content;
    rom_geometry g;
    int radix = 16;
    bool accepted = true;  // the table's expectation
};

// Tricky files, each beside the construct it neighbours; the accepted ones
// are read as yosys reads them, the refused ones are those where yosys reads
// otherwise than the file plainly says, fails or warns.
std::vector<readmem_case> table() {
    return {
        {"plain words", "1\n2\n3\n", {8, 8}, 16, true},
        {"upper case, leading zeros, '_'", "0A_b\n_1_\n000000ff\n", {4, 16}, 16, true},
        {"CR LF lines and tabs", "1\r\n\t2 \r\n3", {4, 8}, 16, true},
        {"no newline at the end", "1 2", {4, 8}, 16, true},
        {"empty file", "", {4, 8}, 16, true},
        {"only comments", "// one\n/* two */\n", {4, 8}, 16, true},
        {"jump forward and back", "@2 1 2\n@0 3", {8, 8}, 16, true},
        {"jump in upper case hex", "@A 5", {16, 8}, 16, true},
        {"a word given twice: the later one", "1 2\n@0 7", {4, 8}, 16, true},
        {"block comment between words without spaces", "1/*x*/2/**/3", {4, 8}, 16, true},
        {"block comment over lines", "1 /* 2\n3\n*/ 4", {4, 8}, 16, true},
        {"'//' after a block comment", "1 /* c *///2\n3", {4, 8}, 16, true},
        {"'*/' inside a '//' comment", "1 // a */ b\n2", {4, 8}, 16, true},
        {"'//' inside a block comment", "1 /* // */ 2", {4, 8}, 16, true},
        {"'/*' inside a block comment", "1 /* /* */ 2", {4, 8}, 16, true},
        {"'/**/'", "1 /**/ 2", {4, 8}, 16, true},
        {"'/***/'", "1 /***/ 2", {4, 8}, 16, true},
        {"last word, then comments", "1 2 3 4 // end\n/* more */\n", {4, 8}, 16, true},
        {"jump past the end and back on one line", "@9 @1 5", {4, 8}, 16, true},
        {"jump past the end at the end of the file", "1\n@9\n", {4, 8}, 16, true},
        {"jump to the last word", "@3 5", {4, 8}, 16, true},
        {"a word of the full width", "fff", {2, 12}, 16, true},
        {"a 33-bit word", "1_ffff_ffff", {2, 33}, 16, true},
        {"one bit wide", "1 0 1", {3, 1}, 16, true},
        {"a 256-bit word", std::string(64, 'f'), {1, 256}, 16, true},
        {"zeros above the width", "0000000000000001", {1, 4}, 16, true},
        {"$readmemb words", "1010 0_1\n@3 1111", {4, 4}, 2, true},
        {"$readmemb leading zeros", "0000000001", {2, 3}, 2, true},
        {"$readmemb comments", "1 // 2\n/* 3 */ 0", {2, 1}, 2, true},
        // Where yosys and the file part ways.
        {"data after the last word", "1 2 3 4 5", {4, 8}, 16, false},
        {"@7 1 @0 2: yosys stops at the last word", "@7 1 @0 2", {8, 8}, 16, false},
        {"jump past the end, a new line, a jump back", "@9\n@0 5", {8, 8}, 16, false},
        {"a word past the end", "@8 1", {8, 8}, 16, false},
        {"'//' inside a word", "1// first word\n", {8, 8}, 16, false},
        {"'//' right after a word", "1//\n2", {8, 8}, 16, false},
        {"'/*/'", "/*/ 1 2 */ 3\n", {8, 8}, 16, false},
        {"'//*'", "//* 1\n2 */ 3\n", {8, 8}, 16, false},
        {"'/*' inside a '//' comment", "1 // a /* b\n2\n", {8, 8}, 16, false},
        {"a vertical tab", "1\v2\n", {8, 8}, 16, false},
        {"a form feed", "1\f2\n", {8, 8}, 16, false},
        {"'_' alone", "_ 1\n", {8, 8}, 16, false},
        {"a word that is not hex", "g 1\n", {8, 8}, 16, false},
        {"a stray '*/'", "1 */ 2", {8, 8}, 16, false},
        {"a NUL byte", std::string("0\0" "1 2\n", 6), {8, 8}, 16, false},
        {"x digits", "1x", {8, 8}, 16, false},
        {"z digits", "z1", {8, 8}, 16, false},
        {"'?' digits", "?1", {8, 8}, 16, false},
        {"bits above the width", "1ff", {8, 8}, 16, false},
        {"an address with '_'", "@1_0 5\n", {32, 8}, 16, false},
        {"an address in 0x form", "@0x3 5", {8, 8}, 16, false},
        {"a negative address", "@-1 5 6", {8, 8}, 16, false},
        {"an address past 2^32", "@100000000\n5\n", {8, 8}, 16, false},
        {"'@' alone", "@ 1", {8, 8}, 16, false},
        {"an unclosed comment", "1 /* 2", {8, 8}, 16, false},
        {"$readmemb: the digit 2", "2", {2, 8}, 2, false},
        {"$readmemb: a hex digit", "a", {2, 8}, 2, false},
        {"$readmemb: bits above the width", "111111111", {2, 8}, 2, false},
    };
}

// A random file: words of any width with leading zeros, '_' and either case,
// jumps, both kinds of comments (holding '*/', '//', '@' and the like), CR
// LF line ends and tabs; then, in about a third of the files, one byte
// inserted or a piece repeated, which makes most of the constructs where
// yosys parts ways with the plain reading.
readmem_case generate(std::mt19937_64& random) {
    auto pick = [&](uint64_t n) { return static_cast<uint64_t>(random() % n); };
    readmem_case c;
    c.radix = pick(4) == 0 ? 2 : 16;
    c.g.depth = static_cast<uint32_t>(pick(5) == 0 ? 1 + pick(300) : 1 + pick(24));
    c.g.width = static_cast<uint32_t>(pick(6) == 0 ? 1 + pick(80) : 1 + pick(20));
    const uint32_t bits_per_digit = c.radix == 16 ? 4 : 1;
    const char* const hex = "0123456789abcdef0123456789ABCDEF";
    auto word = [&] {
        std::string digits;
        uint32_t count = (c.g.width + bits_per_digit - 1) / bits_per_digit;
        if (pick(3) == 0) count = 1 + static_cast<uint32_t>(pick(count));
        if (pick(4) == 0) count += static_cast<uint32_t>(pick(3));
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t value = static_cast<uint32_t>(pick(static_cast<uint64_t>(c.radix)));
            // The digits above the width are zero, the top one within it cut.
            const uint32_t top = c.g.width - std::min(c.g.width, (count - 1 - k) * bits_per_digit);
            if (top < bits_per_digit) value &= (1u << top) - 1;
            digits += hex[value + (pick(2) ? 16 : 0)];
            if (pick(8) == 0) digits += '_';
        }
        if (pick(10) == 0) digits.insert(0, "_");
        return digits;
    };
    auto address = [&] {
        char text[24];
        const uint64_t value = pick(10) == 0 ? c.g.depth + pick(4) : pick(c.g.depth);
        std::snprintf(text, sizeof text, pick(2) ? "@%s%llx" : "@%s%llX", pick(8) == 0 ? "0" : "",
                      static_cast<unsigned long long>(value));
        return std::string(text);
    };
    auto comment_text = [&] {
        std::string text;
        for (uint64_t k = pick(6); k-- > 0;) text += pick(4) == 0 ? "*/\n_@//"[pick(7)] : " a1x"[pick(4)];
        return text;
    };
    const uint64_t elements = pick(c.g.depth + 4);
    for (uint64_t e = 0; e < elements; ++e) {
        switch (pick(20)) {
            case 0: c.content += address(); break;
            case 1: c.content += address() + " " + address(); break;
            case 2: {
                std::string text = comment_text();
                for (std::size_t at; (at = text.find("\n")) != std::string::npos;) text.erase(at, 1);
                for (std::size_t at; (at = text.find("/*")) != std::string::npos;) text.erase(at, 1);
                c.content += "//" + text + "\n";
                break;
            }
            case 3: {
                std::string text = comment_text();
                for (std::size_t at; (at = text.find("*/")) != std::string::npos;) text.erase(at, 1);
                if (!text.empty() && text[0] == '/') text.insert(0, " ");
                if (!text.empty() && text.back() == '*') text += ' ';
                c.content += "/*" + text + "*/";
                break;
            }
            case 4: c.content += pick(2) ? "\r\n" : "\n\n"; break;
            case 5: c.content += "\t"; break;
            default: c.content += word(); break;
        }
        const uint64_t gap = pick(40);
        c.content += gap < 20 ? " " : gap < 36 ? "\n" : gap < 38 ? "/**/" : "\t";
    }
    if (pick(3) == 0 && !c.content.empty()) {
        const std::size_t at = pick(c.content.size() + 1);
        if (pick(4) == 0) {
            const std::size_t length = pick(c.content.size() - std::min(at, c.content.size()) + 1);
            c.content.insert(at, c.content.substr(std::min(at, c.content.size()), length));
        } else {
            static const std::string inserted{'\v', '\f', '\0', '/', '*', 'x', 'z', '?', '@', '_', ' ', '\n',
                                              'g', '-', '+', '0', 'f', '1', '2', '\'', '\r', '#', 'h'};
            c.content.insert(at, 1, inserted[pick(inserted.size())]);
        }
    }
    return c;
}

// The reader's words of an accepted case against yosys' INIT parameter,
// most significant bit first: an empty string when they agree.
std::string compare(const readmem_case& c, const image_result& ours, const std::string& init) {
    const rom_geometry g = c.g;
    if (init.size() != std::size_t{g.depth} * g.width)
        return "INIT has " + std::to_string(init.size()) + " bits, not " + std::to_string(g.depth * g.width);
    uint32_t defined = 0;
    for (uint32_t a = 0; a < g.depth; ++a) {
        bool all_x = true, known = true, differs = false;
        for (uint32_t b = 0; b < g.width; ++b) {
            const char bit = init[init.size() - 1 - (std::size_t{a} * g.width + b)];
            all_x = all_x && bit == 'x';
            known = known && (bit == '0' || bit == '1');
            if ((bit == '1') != image_bit(ours.image, g, a, b) && bit != 'x') differs = true;
        }
        if (all_x) {
            bool zero = true;
            for (uint32_t b = 0; b < g.width; ++b) zero = zero && !image_bit(ours.image, g, a, b);
            if (!zero) return "word " + std::to_string(a) + ": yosys leaves it undefined, the reader does not";
            continue;
        }
        if (!known || differs) return "word " + std::to_string(a) + " differs";
        ++defined;
    }
    if (defined != ours.words_given)
        return "yosys defines " + std::to_string(defined) + " words, the reader " + std::to_string(ours.words_given);
    return {};
}

std::string shown(const std::string& content) {
    std::string out;
    for (const char ch : content) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\n') {
            out += "\\n";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += ch;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// yosys' INIT of each case, run in one design; an empty string for a case
// yosys failed on (the failure goes into why).
std::vector<std::string> yosys_inits(const std::vector<const readmem_case*>& cases, const std::string& yosys,
                                     std::string& why) {
    char dir_template[] = "/tmp/readmem-yosys.XXXXXX";
    const char* made = mkdtemp(dir_template);
    if (!made) {
        why = "cannot make a temporary directory";
        return {};
    }
    const fs::path dir = made;
    std::ofstream design(dir / "t.v");
    design << "module t(input [15:0] a";
    for (std::size_t i = 0; i < cases.size(); ++i) design << ", output [" << cases[i]->g.width - 1 << ":0] q" << i;
    design << ");\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::ofstream(dir / ("f" + std::to_string(i)), std::ios::binary) << cases[i]->content;
        design << "reg [" << cases[i]->g.width - 1 << ":0] m" << i << " [0:" << cases[i]->g.depth - 1
               << "]; initial $readmem" << (cases[i]->radix == 16 ? 'h' : 'b') << "(\"f" << i << "\", m" << i
               << "); assign q" << i << " = m" << i << "[a];\n";
    }
    design << "endmodule\n";
    design.close();
    const std::string command = "cd " + dir.string() + " && " + yosys +
                                " -q -p 'read_verilog t.v; proc; memory_collect; write_json o.json' >y.log 2>&1";
    const int status = std::system(command.c_str());
    std::vector<std::string> inits(cases.size());
    if (status != 0) {
        why = read_text(dir / "y.log");
    } else {
        const std::string json = read_text(dir / "o.json");
        for (std::size_t at = json.find("\"INIT\": \""); at != std::string::npos; at = json.find("\"INIT\": \"", at)) {
            at += 9;
            const std::string init = json.substr(at, json.find('"', at) - at);
            const std::string memid = "\"MEMID\": \"\\\\m";
            const std::size_t id = json.find(memid, at);
            if (id == std::string::npos) break;
            const std::size_t index = std::stoul(json.substr(id + memid.size()));
            if (index < inits.size()) inits[index] = init;
        }
    }
    fs::remove_all(dir);
    return inits;
}

struct tally {
    uint64_t files = 0, accepted = 0, refused = 0, disagreements = 0, table_mismatches = 0;
    std::map<std::string, uint64_t> reasons;  // refusals by reason, without lines, words and numbers
};

std::string reason_kind(const std::string& error) {
    std::string kind;
    const std::size_t colon = error.rfind("line ", 0) == 0 ? error.find(": ") : std::string::npos;
    const std::string text = colon == std::string::npos ? error : error.substr(colon + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            const std::size_t space = text.find(' ', i + 1);
            if (close != std::string::npos && (space == std::string::npos || close < space)) {
                kind += "'..'";
                i = close;
                continue;
            }
        }
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            kind += 'N';
            while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
            continue;
        }
        kind += text[i];
    }
    return kind;
}

void check_batch(const std::vector<readmem_case>& batch, const std::string& yosys, tally& counts) {
    std::vector<const readmem_case*> accepted;
    std::vector<image_result> readings;
    for (const readmem_case& c : batch) {
        ++counts.files;
        const std::vector<uint8_t> bytes(c.content.begin(), c.content.end());
        image_result r = parse_readmem(bytes, c.g, c.radix);
        const bool ok = r.error.empty();
        if (!c.name.empty() && ok != c.accepted) {
            ++counts.table_mismatches;
            std::printf("table: %s: %s (%s)\n", c.name.c_str(), ok ? "accepted, the table says refused" : "refused",
                        r.error.c_str());
        }
        if (!ok) {
            ++counts.refused;
            ++counts.reasons[reason_kind(r.error)];
            if (std::getenv("READMEM_SHOW") && r.error.find(std::getenv("READMEM_SHOW")) != std::string::npos)
                std::printf("%ux%u %d \"%s\": %s\n", c.g.depth, c.g.width, c.radix, shown(c.content).c_str(), r.error.c_str());
            continue;
        }
        ++counts.accepted;
        accepted.push_back(&c);
        readings.push_back(std::move(r));
    }
    if (accepted.empty()) return;
    std::string why;
    const std::vector<std::string> inits = yosys_inits(accepted, yosys, why);
    if (!why.empty()) std::printf("yosys failed on a batch of %zu files:\n%s\n", accepted.size(), why.c_str());
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        const std::string difference =
            inits.size() == accepted.size() && !inits[i].empty() ? compare(*accepted[i], readings[i], inits[i])
                                                                 : "yosys gave no INIT";
        if (difference.empty()) continue;
        ++counts.disagreements;
        std::printf("DISAGREEMENT %s(%ux%u, $readmem%c) \"%s\": %s\n",
                    accepted[i]->name.empty() ? "" : (accepted[i]->name + " ").c_str(),
                    static_cast<unsigned>(accepted[i]->g.depth), static_cast<unsigned>(accepted[i]->g.width),
                    accepted[i]->radix == 16 ? 'h' : 'b', shown(accepted[i]->content).c_str(), difference.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool use_table = false;
    uint64_t count = 0, seed = 1, batch_size = 500;
    std::size_t k = 0;
    for (; k < args.size(); ++k) {
        if (args[k] == "--table") {
            use_table = true;
        } else if (args[k] == "--random" && k + 1 < args.size()) {
            count = std::stoull(args[++k]);
        } else if (args[k] == "--seed" && k + 1 < args.size()) {
            seed = std::stoull(args[++k]);
        } else if (args[k] == "--batch" && k + 1 < args.size()) {
            batch_size = std::max<uint64_t>(1, std::stoull(args[++k]));
        } else {
            break;
        }
    }
    std::string yosys;
    for (; k < args.size(); ++k) yosys += (yosys.empty() ? "" : " ") + args[k];
    if (yosys.empty() || (!use_table && count == 0)) {
        std::fputs("usage: readmem_yosys --table YOSYS... | --random N [--seed S] [--batch B] YOSYS...\n", stderr);
        return 2;
    }
    tally counts;
    if (use_table) check_batch(table(), yosys, counts);
    std::mt19937_64 random(seed);
    for (uint64_t done = 0; done < count;) {
        std::vector<readmem_case> batch;
        for (; batch.size() < batch_size && done < count; ++done) batch.push_back(generate(random));
        check_batch(batch, yosys, counts);
    }
    std::printf("%llu files: %llu accepted, each read as yosys reads it unless listed; %llu refused; %llu "
                "disagreements\n",
                static_cast<unsigned long long>(counts.files), static_cast<unsigned long long>(counts.accepted),
                static_cast<unsigned long long>(counts.refused),
                static_cast<unsigned long long>(counts.disagreements));
    if (!use_table)
        for (const auto& [reason, n] : counts.reasons)
            std::printf("  refused %llu: %s\n", static_cast<unsigned long long>(n), reason.c_str());
    return counts.disagreements == 0 && counts.table_mismatches == 0 ? 0 : 1;
}
