#include "arguments.h"

#include <string_view>

#include "families.h"
#include "image-file.h"
#include "option-word.h"
#include "parse-number.h"
#include "shown-text.h"

namespace {

// Settings one ROM takes from the options before its file.
struct pending {
    rom_request rom;
    bool seed_given = false;  // since the previous ROM file
    bool from_given = false;
};

// What an option that takes a value wants.
const char* value_of(std::string_view option) {
    if (option == "-g") return "a geometry, such as 2048x32";
    if (option == "-s") return "a seed";
    if (option == "--image") return "0, 1, 2, 3 or por";
    if (option == "--format") return "a format: raw, readmemh, readmemb, ihex, srec or elf";
    if (option == "--base") return "a byte address, decimal or 0x hex";
    return "a file name";
}

bool takes_value(std::string_view option) {
    return option == "-o" || option == "-g" || option == "-s" || option == "--from" || option == "--image" ||
           option == "--format" || option == "--base" || option == "--map" || option == "--save-map" ||
           option == "--batch";
}

// The boot entry --image names: 0 for "por", 1 to 4 for warm boot images 0
// to 3; every_image when the text is none of these.
int boot_entry_of(std::string_view text) {
    if (text == "por") return 0;
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '3') return text[0] - '0' + 1;
    return every_image;
}

// A byte address: decimal or 0x hexadecimal, below 2^64.
std::string parse_base(std::string_view text, uint64_t& base) {
    uint64_t value = 0;
    if (read_decimal_or_hex(text, value) != number_text::number)
        return "--base '" + shown_text(text) + "': not a byte address (decimal or 0x hex)";
    base = value;
    return {};
}

// Applies one option with its value (empty for a flag).
std::string apply(std::string_view option, const std::string& value, romswap_arguments& args, pending& next) {
    if (option == "-o") {
        if (value.empty()) return "-o needs a file name, not an empty one";
        args.out = value;
    } else if (option == "--from") {
        if (value.empty()) return "--from needs a file name, not an empty one";
        next.rom.from = value;
        next.from_given = true;
    } else if (option == "-g") {
        next.rom.geometry_given = true;
        return parse_geometry(value, next.rom.geometry, given_rom_bound());
    } else if (option == "-s") {
        next.seed_given = true;
        next.rom.from.clear();
        return parse_seed(value, next.rom.seed);
    } else if (option == "--image") {
        args.image = boot_entry_of(value);
        if (args.image == every_image) return "--image needs 0, 1, 2, 3 or por, not " + shown_text(value);
    } else if (option == "--format") {
        if (!image_format_named(value))
            return "--format needs raw, readmemh, readmemb, ihex, srec or elf, not " + shown_text(value);
        next.rom.format = value;
    } else if (option == "--base") {
        return parse_base(value, next.rom.base);
    } else if (option == "--big-endian") {
        next.rom.big_endian = true;
    } else if (option == "--map" || option == "--save-map" || option == "--batch") {
        if (value.empty()) return std::string(option) + " needs a file name, not an empty one";
        (option == "--map" ? args.map : option == "--batch" ? args.batch : args.save_map) = value;
    } else if (option == "--extract") {
        args.extract = true;
    } else if (option == "--verify") {
        args.verify = true;
    } else if (option == "--check") {
        args.check = true;
    } else if (option == "-q") {
        args.quiet = true;
    } else if (option == "-h" || option == "--help") {
        args.help = true;
    } else if (option == "-V" || option == "--version") {
        args.version = true;
    } else {
        return "unknown option " + shown_text(option) + " (romswap -h for usage)";
    }
    return {};
}

// Which options go together: --extract and --verify read the map, and a
// map written from them would say nothing new.
std::string check_modes(const romswap_arguments& args, const std::string& placing) {
    const char* mode = args.extract ? "--extract" : args.verify ? "--verify" : nullptr;
    if (args.extract && args.verify) return "--extract and --verify: give one";
    if (mode && args.map.empty())
        return std::string(mode) + " needs --map MAP, which says where each ROM lies";
    if (mode && args.check) return std::string(mode) + " and --check: give one";
    if (mode && !args.save_map.empty())
        return std::string("--save-map goes with a patch or --check, not ") + mode;
    if (!args.map.empty() && !placing.empty())
        return placing + " with --map: MAP gives each ROM's geometry and place";
    if (!args.map.empty() && args.image != every_image) return "--image with --map: MAP names the images";
    return {};
}

// -o names the patched stream: --extract writes the ROM files instead and
// --verify writes nothing, so an -o with them is a command misread.
std::string check_out(const romswap_arguments& args, bool out_given) {
    if (!out_given) return {};
    if (args.extract) return "-o with --extract: it writes each ROM file after TOP, and no OUT";
    if (args.verify) return "-o with --verify: it writes nothing";
    return {};
}

// A -g, -s or --from that a later one of its kind replaces before any ROM
// file takes it: the two say different things of one ROM, and which one is
// meant cannot be told. (The same value twice says one thing.)
struct given_value {
    std::string option;
    std::string value;
    std::size_t files_before;  // ROM files before it: the ROM file it is for is the next
};

std::string replaced(const std::vector<given_value>& given, const romswap_arguments& args) {
    // With one ROM file, every option is its own, wherever it stands.
    const bool one = args.roms.size() <= 1;
    for (std::size_t j = 0; j < given.size(); ++j)
        for (std::size_t i = 0; i < j; ++i) {
            const given_value& first = given[i];
            const given_value& later = given[j];
            if (first.option != later.option || first.value == later.value ||
                (!one && first.files_before != later.files_before))
                continue;
            const std::string& file = args.roms[one ? 0 : first.files_before].file;
            return first.option + " given twice for the ROM file " + shown_name(file) + ", " +
                   shown_text(first.value) + " and then " + shown_text(later.value) + ": give one";
        }
    return {};
}

// A --base given for a ROM file that its own --format reads as raw bytes or
// $readmem text, which have no addresses. (One carried on from an earlier
// ROM file's settings may be meant for that one: reading the file says so.)
std::string base_without_addresses(const std::vector<given_value>& bases, const romswap_arguments& args) {
    const bool one = args.roms.size() <= 1;
    for (const given_value& base : bases) {
        const rom_request& rom = args.roms[one ? 0 : base.files_before];
        if (rom.format == "raw" || rom.format == "readmemh" || rom.format == "readmemb")
            return "--base with --format " + rom.format + ": " +
                   (rom.format == "raw" ? "raw bytes carry" : "$" + rom.format + " text carries") +
                   " no addresses (--base is for ihex, srec and elf)";
    }
    return {};
}

// A batch run patches: LIST names each output, and a map written once for
// many outputs would belong to none of them.
std::string check_batch(const romswap_arguments& args, bool out_given) {
    if (args.batch.empty()) return {};
    const char* other = args.check               ? "--check"
                        : args.extract           ? "--extract"
                        : args.verify            ? "--verify"
                        : !args.save_map.empty() ? "--save-map"
                                                 : nullptr;
    if (other) return std::string("--batch goes with a patch, not ") + other;
    if (out_given) return "-o with --batch: LIST names each output";
    return {};
}

// Standard input can be read only once: at most one of TOP, the ROM files
// read (what --extract writes to is an output, and --batch reads none), FROM,
// MAP and LIST may be "-".
std::string one_standard_input(const romswap_arguments& args) {
    const bool files_read = args.rom_named && !args.extract && args.batch.empty();
    int count = (args.top == "-" ? 1 : 0) + (args.map == "-" ? 1 : 0) + (args.batch == "-" ? 1 : 0);
    for (const rom_request& rom : args.roms)
        count += (files_read && rom.file == "-" ? 1 : 0) + (rom.from == "-" ? 1 : 0);
    if (count <= 1) return {};
    return "- (standard input) stands for more than one of TOP, ROM, FROM, MAP and LIST; give the others "
           "by name";
}

std::string parse_command_line(int argc, char** argv, romswap_arguments& args) {
    std::vector<std::string> files;
    pending next;
    bool only_files = false;
    std::string after_last_file;  // the first option after the latest ROM file
    std::string both_before;  // the first ROM file with -s and --from both since the one before
    bool seed_anywhere = false;
    bool from_anywhere = false;
    std::string placing;  // the first -g, -s or --from
    std::vector<given_value> placings;
    std::vector<given_value> bases;
    bool out_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (only_files || arg == "-" || !arg.starts_with("-")) {
            files.emplace_back(arg);
            if (files.size() == 1) continue;  // TOP
            if (next.seed_given && next.from_given && both_before.empty()) both_before = files.back();
            next.rom.file = files.back();
            args.roms.push_back(next.rom);
            next.seed_given = next.from_given = false;
            after_last_file.clear();
            continue;
        }
        if (arg == "--") {
            only_files = true;
            continue;
        }
        const option_word word = read_option_word(argc, argv, i, takes_value);
        const std::string_view option = word.option;
        switch (word.fault) {
            case option_fault::none: break;
            case option_fault::joined_to_flag: return shown_text(option) + " takes no value";
            case option_fault::unknown_short: return "unknown option " + shown_text(arg) + " (romswap -h for usage)";
            case option_fault::value_missing: return std::string(option) + " needs " + value_of(option);
        }
        if (after_last_file.empty() && args.roms.size() > 0) after_last_file = option;
        seed_anywhere = seed_anywhere || option == "-s";
        from_anywhere = from_anywhere || option == "--from";
        if (option == "-g" || option == "-s" || option == "--from") {
            if (placing.empty()) placing = option;
            placings.push_back({std::string(option), word.value, args.roms.size()});
        }
        if (option == "--base") bases.push_back({std::string(option), word.value, args.roms.size()});
        out_given = out_given || option == "-o";
        const std::string reason = apply(option, word.value, args, next);
        if (!reason.empty()) return reason;
    }
    if (!files.empty()) args.top = files[0];
    std::string conflict = check_modes(args, placing);
    if (conflict.empty()) conflict = check_batch(args, out_given);
    if (conflict.empty()) conflict = check_out(args, out_given);
    if (!conflict.empty()) return conflict;
    args.rom_named = !args.roms.empty();
    if (args.roms.empty()) {
        if (seed_anywhere && from_anywhere) return "-s and --from both name what TOP was built from; give one";
        next.rom.file = "rom.bin";
        args.roms.push_back(next.rom);
    } else if (args.roms.size() == 1) {
        // With one ROM file the options may stand anywhere: those after it are its own too.
        if (seed_anywhere && from_anywhere) return "-s and --from both name what TOP was built from; give one";
        const std::string file = args.roms[0].file;
        args.roms[0] = next.rom;
        args.roms[0].file = file;
    } else if (!both_before.empty()) {
        return "-s and --from both name what TOP was built from for " + shown_name(both_before) +
               "; give one";
    } else if (!after_last_file.empty()) {
        return after_last_file + " after the last ROM file " + shown_name(args.roms.back().file) +
               ": with several ROM files, each option goes before the files it applies to";
    }
    const std::string twice = replaced(placings, args);
    return twice.empty() ? base_without_addresses(bases, args) : twice;
}

}  // namespace

std::string parse_arguments(int argc, char** argv, romswap_arguments& args) {
    const std::string reason = parse_command_line(argc, argv, args);
    return reason.empty() ? one_standard_input(args) : reason;
}
