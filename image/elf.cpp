// ELF files as a linker leaves them, read as objcopy -O binary reads them:
// the bytes of every allocated section with contents (SHF_ALLOC, not
// SHT_NOBITS, so not .bss) at its load address. That address is the
// physical one of the segment holding the section, as objcopy maps a
// section to the first segment whose file bytes and memory hold it (a
// segment that holds no section, such as the one a plain link makes for the
// ELF and program headers, is not part of the image); a section in no
// segment loads at its own address. A file without section headers is read
// by its PT_LOAD segments: their file bytes at their physical addresses.
// 32- and 64-bit, either byte order.
#include <string_view>

#include "addressed.h"
#include "hex-text.h"
#include "image-formats.h"
#include "shown-text.h"

namespace {

constexpr uint32_t pt_load = 1;
constexpr uint32_t pt_tls = 7;
constexpr uint32_t sht_nobits = 8;
constexpr uint64_t shf_alloc = 0x2;
constexpr uint64_t shf_tls = 0x400;
constexpr uint64_t extended_count = 0xFFFF;  // PN_XNUM and SHN_XINDEX: the value is in section 0
// A linked firmware file has tens of sections and segments; matching more
// pairs than this is no file a linker made.
constexpr uint64_t max_section_segment_pairs = uint64_t{1} << 24;

// The fields of an ELF file in its class and byte order.
struct elf_layout {
    bool wide = false;  // ELFCLASS64
    bool big = false;   // ELFDATA2MSB
};

struct elf_segment {
    uint32_t type = 0;
    uint64_t offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0;
};

struct elf_section {
    uint32_t name = 0, type = 0;
    uint64_t flags = 0, addr = 0, offset = 0, size = 0;
};

// The tables an ELF header points to, once their bounds are checked.
struct elf_tables {
    std::vector<elf_segment> segments;
    std::vector<elf_section> sections;
    uint64_t names = 0;  // the index of the section of section names
    std::string error;
};

uint64_t field(const std::vector<uint8_t>& file, std::size_t at, std::size_t size, elf_layout layout) {
    uint64_t value = 0;
    for (std::size_t k = 0; k < size; ++k) {
        const uint8_t byte = file[at + (layout.big ? k : size - 1 - k)];
        value = value << 8 | byte;
    }
    return value;
}

void put(std::vector<uint8_t>& file, uint64_t value, std::size_t size, elf_layout layout) {
    for (std::size_t k = 0; k < size; ++k)
        file.push_back(static_cast<uint8_t>(value >> (8 * (layout.big ? size - 1 - k : k))));
}

// Why `count` headers of `size` bytes at `offset` are not whole entries of
// `entry` bytes each in a file of `file` bytes; empty when they are.
std::string table_error(const char* headers, uint64_t offset, uint64_t count, uint64_t size, std::size_t entry,
                        std::size_t file) {
    if (count == 0) return {};
    if (size < entry)
        return std::string(headers) + " of " + std::to_string(size) + " bytes, shorter than the " +
               std::to_string(entry) + " of an entry";
    if (offset > file || count > (file - offset) / size)
        return std::string("the ") + headers + " at byte " + std::to_string(offset) + " run past the end of the file";
    return {};
}

elf_section read_section(const std::vector<uint8_t>& content, std::size_t at, elf_layout layout) {
    const std::size_t word = layout.wide ? 8 : 4;
    return {static_cast<uint32_t>(field(content, at, 4, layout)),
            static_cast<uint32_t>(field(content, at + 4, 4, layout)),
            field(content, at + 8, word, layout),
            field(content, at + 8 + word, word, layout),
            field(content, at + 8 + 2 * word, word, layout),
            field(content, at + 8 + 3 * word, word, layout)};
}

// The program and section header tables of a file whose ELF header is whole.
elf_tables read_tables(const std::vector<uint8_t>& content, elf_layout layout) {
    elf_tables tables;
    const bool wide = layout.wide;
    const std::size_t word = wide ? 8 : 4;
    const uint64_t phoff = field(content, wide ? 32 : 28, word, layout);
    const uint64_t shoff = field(content, wide ? 40 : 32, word, layout);
    const uint64_t phentsize = field(content, wide ? 54 : 42, 2, layout);
    uint64_t phnum = field(content, wide ? 56 : 44, 2, layout);
    const uint64_t shentsize = field(content, wide ? 58 : 46, 2, layout);
    uint64_t shnum = field(content, wide ? 60 : 48, 2, layout);
    tables.names = field(content, wide ? 62 : 50, 2, layout);
    const std::size_t program_entry = wide ? 56 : 32;
    const std::size_t section_entry = wide ? 64 : 40;

    // Counts too large for the ELF header are in section 0.
    if (shoff != 0 && (shnum == 0 || phnum == extended_count || tables.names == extended_count)) {
        tables.error = table_error("section headers", shoff, 1, shentsize, section_entry, content.size());
        if (!tables.error.empty()) return tables;
        const std::size_t at = static_cast<std::size_t>(shoff);
        if (shnum == 0) shnum = field(content, at + 8 + 3 * word, word, layout);
        if (tables.names == extended_count) tables.names = field(content, at + 8 + 4 * word, 4, layout);
        if (phnum == extended_count) phnum = field(content, at + 12 + 4 * word, 4, layout);
    }
    if (shoff == 0) {
        if (phnum == extended_count) {
            tables.error = "more program headers than the ELF header can count, and no section 0 to count them";
            return tables;
        }
        shnum = 0;
    }
    tables.error = table_error("program headers", phoff, phnum, phentsize, program_entry, content.size());
    if (tables.error.empty())
        tables.error = table_error("section headers", shoff, shnum, shentsize, section_entry, content.size());
    if (!tables.error.empty()) return tables;
    for (uint64_t k = 0; k < phnum; ++k) {
        const std::size_t at = static_cast<std::size_t>(phoff + k * phentsize);
        tables.segments.push_back({static_cast<uint32_t>(field(content, at, 4, layout)),
                                   field(content, at + (wide ? 8 : 4), word, layout),
                                   field(content, at + (wide ? 16 : 8), word, layout),
                                   field(content, at + (wide ? 24 : 12), word, layout),
                                   field(content, at + (wide ? 32 : 16), word, layout),
                                   field(content, at + (wide ? 40 : 20), word, layout)});
    }
    for (uint64_t k = 0; k < shnum; ++k)
        tables.sections.push_back(read_section(content, static_cast<std::size_t>(shoff + k * shentsize), layout));
    return tables;
}

// "section .text", or "section 3" when the name cannot be read.
std::string section_label(const std::vector<uint8_t>& content, const elf_tables& tables, std::size_t k) {
    const std::string number = "section " + std::to_string(k);
    if (tables.names >= tables.sections.size()) return number;
    const elf_section& names = tables.sections[tables.names];
    const uint64_t name = tables.sections[k].name;
    if (names.type == sht_nobits || names.offset > content.size() || names.size > content.size() - names.offset ||
        name >= names.size)
        return number;
    const std::string_view table(reinterpret_cast<const char*>(content.data() + names.offset),
                                 static_cast<std::size_t>(names.size));
    const std::string_view text = table.substr(static_cast<std::size_t>(name));
    const std::size_t end = text.find('\0');
    if (end == 0 || end == std::string_view::npos) return number;
    return "section " + shown_text(text.substr(0, end));
}

// Whether the segment holds the section, in the file and in memory, as
// objcopy decides it: a TLS section belongs to the PT_TLS segment, any
// other to a PT_LOAD one.
bool holds(const elf_segment& segment, const elf_section& section) {
    const bool tls = (section.flags & shf_tls) != 0;
    if (segment.type != (tls ? pt_tls : pt_load)) return false;
    return section.offset >= segment.offset && section.size <= segment.filesz &&
           section.offset - segment.offset <= segment.filesz - section.size && section.addr >= segment.vaddr &&
           section.size <= segment.memsz && section.addr - segment.vaddr <= segment.memsz - section.size;
}

// The load address of a section with contents: from the first segment that
// holds it, else its own address. When every program header's physical
// address is 0 and more than one PT_LOAD has memory, as some linkers leave
// them, objcopy takes each section's own address instead.
uint64_t load_address(const elf_section& section, const std::vector<elf_segment>& segments, bool own_addresses) {
    if (own_addresses) return section.addr;
    for (const elf_segment& segment : segments)
        if (holds(segment, section)) return segment.paddr + (section.offset - segment.offset);
    return section.addr;
}

bool physical_addresses_unset(const std::vector<elf_segment>& segments) {
    std::size_t loads = 0;
    for (const elf_segment& segment : segments) {
        if (segment.paddr != 0) return false;
        if (segment.type == pt_load && segment.memsz != 0) ++loads;
    }
    return loads > 1;
}

// A run's bytes at `address` inside the file and the address space, or why not.
std::string run_bounds(const std::string& where, uint64_t offset, uint64_t size, uint64_t address, std::size_t file) {
    if (offset > file || size > file - offset)
        return where + ": its " + std::to_string(size) + " bytes at byte " + std::to_string(offset) +
               " run past the end of the file";
    if (size != 0 && address > UINT64_MAX - (size - 1))
        return where + ": its bytes at " + hex_text(address) + " run past the address space";
    return {};
}

// The file bytes of each PT_LOAD segment, for a file without sections.
std::string segment_runs(const std::vector<uint8_t>& content, const elf_tables& tables, addressed_data& runs) {
    for (std::size_t k = 0; k < tables.segments.size(); ++k) {
        const elf_segment& segment = tables.segments[k];
        if (segment.type != pt_load) continue;
        const std::string bad = run_bounds("segment " + std::to_string(k), segment.offset, segment.filesz,
                                           segment.paddr, content.size());
        if (!bad.empty()) return bad;
        runs.add(segment.paddr, content.data() + segment.offset, static_cast<std::size_t>(segment.filesz),
                 static_cast<uint32_t>(k));
    }
    if (runs.runs.empty()) return "no loadable segment with bytes in the file (PT_LOAD)";
    return {};
}

// The bytes of each allocated section with contents at its load address.
std::string section_runs(const std::vector<uint8_t>& content, const elf_tables& tables, addressed_data& runs) {
    std::vector<std::size_t> loaded;
    for (std::size_t k = 0; k < tables.sections.size(); ++k) {
        const elf_section& section = tables.sections[k];
        if ((section.flags & shf_alloc) != 0 && section.type != sht_nobits && section.type != 0 && section.size != 0)
            loaded.push_back(k);
    }
    if (loaded.size() * tables.segments.size() > max_section_segment_pairs)
        return std::to_string(loaded.size()) + " sections to load and " + std::to_string(tables.segments.size()) +
               " program headers: more than a linked file has";
    const bool own_addresses = physical_addresses_unset(tables.segments);
    for (const std::size_t k : loaded) {
        const elf_section& section = tables.sections[k];
        const uint64_t address = load_address(section, tables.segments, own_addresses);
        runs.names.resize(k + 1);
        runs.names[k] = section_label(content, tables, k);
        const std::string bad = run_bounds(runs.names[k], section.offset, section.size, address, content.size());
        if (!bad.empty()) return bad;
        runs.add(address, content.data() + section.offset, static_cast<std::size_t>(section.size),
                 static_cast<uint32_t>(k));
    }
    if (runs.runs.empty()) return "no section with bytes to load in the file (SHF_ALLOC, not SHT_NOBITS)";
    return {};
}

}  // namespace

image_result parse_elf(const std::vector<uint8_t>& content, rom_geometry g, const image_settings& settings) {
    image_result result;
    auto fail = [&](const std::string& reason) {
        result.error = reason;
        return result;
    };
    if (content.size() < 16 || std::string_view(reinterpret_cast<const char*>(content.data()), 4) != "\x7f" "ELF")
        return fail("not an ELF file: no ELF magic");
    if (content[4] != 1 && content[4] != 2) return fail("ELF class " + std::to_string(content[4]) + " is neither 32- nor 64-bit");
    if (content[5] != 1 && content[5] != 2) return fail("ELF data encoding " + std::to_string(content[5]) + " is neither little- nor big-endian");
    const elf_layout layout{content[4] == 2, content[5] == 2};
    const std::size_t header_size = layout.wide ? 64 : 52;
    if (content.size() < header_size) return fail("ELF header cut short: " + std::to_string(content.size()) + " bytes");
    const elf_tables tables = read_tables(content, layout);
    if (!tables.error.empty()) return fail(tables.error);
    addressed_data runs;
    const std::string bad =
        tables.sections.empty() ? segment_runs(content, tables, runs) : section_runs(content, tables, runs);
    if (!bad.empty()) return fail(bad);
    return place_addressed(runs, tables.sections.empty() ? "segment" : "section", g, settings);
}

std::vector<uint8_t> write_elf(const std::vector<uint8_t>& image, rom_geometry g, const image_settings& settings) {
    const std::vector<uint8_t> ordered = addressed_order(image, g, settings.big_endian);
    // 64-bit once the last byte is at 0xffffffff or above.
    const elf_layout layout{settings.base > 0xFFFFFFFF || ordered.size() > 0xFFFFFFFF - settings.base,
                            settings.big_endian};
    const std::size_t word = layout.wide ? 8 : 4;
    const std::size_t header_size = layout.wide ? 64 : 52;
    const std::size_t entry_size = layout.wide ? 56 : 32;
    std::vector<uint8_t> file{0x7F, 'E', 'L', 'F', static_cast<uint8_t>(layout.wide ? 2 : 1),
                              static_cast<uint8_t>(layout.big ? 2 : 1), 1};
    file.resize(16);
    put(file, 2, 2, layout);  // ET_EXEC
    put(file, 0, 2, layout);  // no machine: the bytes are the ROM's, not a program
    put(file, 1, 4, layout);
    put(file, settings.base, word, layout);  // entry
    put(file, header_size, word, layout);    // program headers
    put(file, 0, word, layout);              // no sections
    put(file, 0, 4, layout);
    put(file, header_size, 2, layout);
    put(file, entry_size, 2, layout);
    put(file, 1, 2, layout);
    put(file, 0, 2, layout);
    put(file, 0, 2, layout);
    put(file, 0, 2, layout);
    const std::size_t data_at = header_size + entry_size;
    put(file, pt_load, 4, layout);
    if (layout.wide) put(file, 4, 4, layout);  // PF_R
    put(file, data_at, word, layout);
    put(file, settings.base, word, layout);  // virtual address
    put(file, settings.base, word, layout);  // physical address
    put(file, ordered.size(), word, layout);
    put(file, ordered.size(), word, layout);
    if (!layout.wide) put(file, 4, 4, layout);
    put(file, 1, word, layout);
    file.insert(file.end(), ordered.begin(), ordered.end());
    return file;
}
