/*
 * Decides which format a ROM image is in and passes the bytes to that format's parser or writer.
 * read_image loads the file; a format in the settings leads straight to parse_image, otherwise
 * choose_image_format picks one and may refuse the file with a hint naming the option to use. The
 * choice runs from the strongest evidence to the weakest: ELF magic, S-record lines, the bitstream
 * checks, the extension, then a look at whether text under an unknown extension is really hex. The
 * helpers test only the shape of the text; decoding is left to the parsers. No state is kept
 * between calls.
 */
#include "image-file.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "image-formats.h"
#include "input.h"

namespace {

struct format_entry {
    image_format format;
    const char* name;
};
// Serves lookups in both directions, so the names and the enumerators must each stay unique; the
// first match wins.
constexpr std::array<format_entry, 6> format_names{{{image_format::raw, "raw"},
                                                     {image_format::readmemh, "readmemh"},
                                                     {image_format::readmemb, "readmemb"},
                                                     {image_format::intel_hex, "ihex"},
                                                     {image_format::srec, "srec"},
                                                     {image_format::elf, "elf"}}};

// The view borrows the vector's bytes, so it must not outlive content or a change to its size.
std::string_view as_text(const std::vector<uint8_t>& content) {
    return {reinterpret_cast<const char*>(content.data()), content.size()};
}

// The directory is cut off first so that a dot in it is not taken for an extension: "v1.2/rom"
// gives "", "v1.2/ROM.HEX" gives "hex". A name without a dot, or ending in one, gives "" too.
std::string lowercase_extension(std::string_view name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    std::string extension(dot == std::string_view::npos ? "" : base.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// Plain ASCII only: a byte of 0x80 or above, as in UTF-8 accents, makes the content binary, and so
// does a NUL. Empty content is not text.
bool is_text(const std::vector<uint8_t>& content) {
    return !content.empty() && std::all_of(content.begin(), content.end(), [](uint8_t c) {
        return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
    });
}

// Blank or empty content gives '\0', which callers comparing with ':' treat as no match.
char first_non_blank(const std::vector<uint8_t>& content) {
    const auto first = std::find_if(content.begin(), content.end(), [](uint8_t c) { return !std::isspace(c); });
    return first == content.end() ? '\0' : static_cast<char>(*first);
}

// Whether text has a line that is not blank and every such line, from its
// first character that is not a blank to its last, is what `is` takes.
template <typename Is>
bool every_line(std::string_view text, Is is) {
    bool any = false;
    for (std::size_t start = 0; start < text.size();) {
        // A last line without a newline ends at text.size(); start then lands one past the end,
        // which stops the loop.
        const std::size_t newline = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, newline - start);
        start = newline + 1;
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos) continue;
        // The slice holds at least one character, which is why the predicates may read line[0]
        // without a length check.
        if (!is(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first))) return false;
        any = true;
    }
    return any;
}

// Every line that is not blank starts with S and a type digit.
bool holds_srecords(const std::vector<uint8_t>& content) {
    // is_text comes first so that binary data with a chance 'S' is ruled out. Past the type digit
    // nothing is examined, neither length nor checksum.
    return is_text(content) && every_line(as_text(content), [](std::string_view line) {
               return line[0] == 'S' && line.size() > 1 && std::isdigit(static_cast<unsigned char>(line[1]));
           });
}

// Every line that is not blank a record: ':' and hex digits.
bool reads_as_intel_hex(std::string_view text) {
    return every_line(text, [](std::string_view line) {
        return line[0] == ':' && line.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string_view::npos;
    });
}

// Words of hex digits (and '_', 'x', 'z'), "@ADDRESS" and comments only, at
// least one word: text a $readmemh or $readmemb file could be.
bool reads_as_readmem(std::string_view text) {
    bool any = false;
    for (std::size_t i = 0; i < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (text.substr(i, 2) == "//") {
            // Stops on the newline itself, which the next pass skips as white space.
            i = std::min(text.find('\n', i), text.size());
        } else if (text.substr(i, 2) == "/*") {
            // A comment that is never closed swallows the rest of the text and does not make it
            // fail.
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            std::size_t end = i;
            // A comment ends a word even without a space between them: "12//x" yields the word
            // "12".
            while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) &&
                   text.substr(end, 2) != "/*" && text.substr(end, 2) != "//")
                ++end;
            std::string_view word = text.substr(i, end - i);
            const bool address = word.starts_with('@');
            // A lone "@" becomes empty here and is rejected below.
            if (address) word.remove_prefix(1);
            const char* const digits = address ? "0123456789abcdefABCDEF_" : "0123456789abcdefABCDEF_xXzZ";
            if (word.empty() || word.find_first_not_of(digits) != std::string_view::npos) return false;
            // Addresses do not count as words, so text with nothing but "@10" is not taken for
            // readmem.
            any = any || !address;
            i = end;
        }
    }
    return any;
}

}  // namespace

// The match is exact and case-sensitive: "ihex" is found, "IHEX" gives nullopt.
std::optional<image_format> image_format_named(std::string_view name) {
    for (const format_entry& entry : format_names)
        if (name == entry.name) return entry.format;
    return std::nullopt;
}

const char* image_format_name(image_format format) {
    for (const format_entry& entry : format_names)
        if (entry.format == format) return entry.name;
    return "raw";
}

format_choice choose_image_format(std::string_view name, const std::vector<uint8_t>& content,
                                  std::span<const bitstream_look> bitstreams) {
    // The literal is split because a hex escape takes every hex digit that follows, and the 'E' of
    // "ELF" is one.
    if (content.size() >= 4 && as_text(content).substr(0, 4) == "\x7f" "ELF") return {image_format::elf, {}};
    if (holds_srecords(content)) return {image_format::srec, {}};
    // Asked before the extension is considered, so a configuration file is refused whatever its
    // name. The first check with a non-empty answer supplies the message.
    for (const bitstream_look look : bitstreams)
        if (const std::string what = look(content); !what.empty())
            return {image_format::raw,
                    "looks like " + what +
                        ", not a ROM image: are TOP and ROM the other way round? (--format raw reads it as raw "
                        "bytes all the same)"};
    const std::string extension = lowercase_extension(name);
    if (extension == "ihx" || extension == "ihex") return {image_format::intel_hex, {}};
    // An empty or blank file goes to readmemh, since its first character is not ':'.
    if (extension == "hex" || extension == "mem" || extension == "txt")
        return {first_non_blank(content) == ':' ? image_format::intel_hex : image_format::readmemh, {}};
    if (extension == "srec" || extension == "s19" || extension == "s28" || extension == "s37" || extension == "mot")
        return {image_format::srec, {}};
    if (extension == "elf") return {image_format::elf, {}};
    // Text that an image text format reads is that format named as a raw
    // file; other text (a message or font ROM) is the ROM's own bytes.
    if (is_text(content) && (reads_as_intel_hex(as_text(content)) || reads_as_readmem(as_text(content)))) {
        // Text starting with ':' can only have passed the Intel HEX test, because ':' is no
        // readmem digit. Under an unknown extension "00 FF" is refused here, while "hello" falls
        // through to raw.
        const std::string looks = first_non_blank(content) == ':' ? "Intel HEX, not raw bytes: --format ihex"
                                                                  : "text, not raw bytes: --format readmemh "
                                                                    "(or readmemb)";
        return {image_format::raw, "looks like " + looks + " reads it, --format raw reads it as raw bytes"};
    }
    return {image_format::raw, {}};
}

// The format argument decides; settings.format is not consulted. Byte order reaches the raw parser
// alone as a flag, and the two readmem formats differ just in radix.
image_result parse_image(image_format format, const std::vector<uint8_t>& content, rom_geometry g,
                         const image_settings& settings) {
    switch (format) {
        case image_format::raw: return parse_raw(content, g, settings.big_endian);
        case image_format::readmemh: return parse_readmem(content, g, 16);
        case image_format::readmemb: return parse_readmem(content, g, 2);
        case image_format::intel_hex: return parse_intel_hex(content, g, settings);
        case image_format::srec: return parse_srec(content, g, settings);
        case image_format::elf: return parse_elf(content, g, settings);
    }
    return {};
}

image_result read_image(const std::string& name, rom_geometry g, const image_settings& settings) {
    std::vector<uint8_t> content;
    const std::string reason = read_input(name, "a ROM image", max_image_file_bytes, content);
    if (!reason.empty()) return {{}, 0, reason, {}};
    // A format given by the user skips the refusals below, which is what lets the options
    // suggested in their messages work on the same file.
    if (settings.format) return parse_image(*settings.format, content, g, settings);
    const format_choice choice = choose_image_format(name, content, settings.bitstreams);
    if (!choice.error.empty()) return {{}, 0, choice.error, {}};
    // Digits such as 00001111 are valid hex as well, so a parse as $readmemh could not tell the
    // two apart; the word length has to be looked at first.
    if (choice.format == image_format::readmemh && looks_like_readmemb(content, g))
        return {{}, 0,
                "looks like $readmemb text (every word binary digits, more of them than a hex word of " +
                    std::to_string(g.width) + " bits has): --format readmemb reads it, --format readmemh reads "
                    "it as hex",
                {}};
    image_result result = parse_image(choice.format, content, g, settings);
    if (!result.error.empty()) return result;
    // Text that resembles hex was refused by choose_image_format, so what arrives here is other
    // text, such as a message.
    if (choice.format == image_format::raw && is_text(content))
        result.note = "text, read as raw bytes (it is neither $readmemh, $readmemb nor Intel HEX)";
    // A --base given for another ROM file's addresses may carry on to this one.
    const bool addressed = choice.format != image_format::raw && choice.format != image_format::readmemh &&
                           choice.format != image_format::readmemb;
    if (settings.base != 0 && !addressed)
        result.note += std::string(result.note.empty() ? "" : "; ") + "read as " +
                       (choice.format == image_format::raw ? "raw bytes" : "$readmemh text") +
                       ", which carry no addresses: --base does nothing for it";
    return result;
}

// Mirrors parse_image. The base is not checked here, so a caller that must not have wrapped
// addresses asks unaddressable first.
std::vector<uint8_t> write_image(image_format format, const std::vector<uint8_t>& image, rom_geometry g,
                                 const image_settings& settings) {
    switch (format) {
        case image_format::raw: return write_raw(image, g, settings.big_endian);
        case image_format::readmemh: return write_readmem(image, g, 16);
        case image_format::readmemb: return write_readmem(image, g, 2);
        case image_format::intel_hex: return write_intel_hex(image, g, settings);
        case image_format::srec: return write_srec(image, g, settings);
        case image_format::elf: return write_elf(image, g, settings);
    }
    return {};
}
