// ELF files as a linker leaves them: the file bytes of every PT_LOAD segment
// at its physical address, as objcopy -O binary places them (the bytes a
// segment has only in memory, such as .bss, are not part of the image).
// 32- and 64-bit, either byte order; other segments and the sections are
// not read.
#include <string_view>

#include "addressed.h"
#include "hex-text.h"
#include "image-formats.h"

namespace {

constexpr uint32_t pt_load = 1;

// The fields of an ELF file in its class and byte order.
struct elf_layout {
    bool wide = false;  // ELFCLASS64
    bool big = false;   // ELFDATA2MSB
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
    const std::size_t word = layout.wide ? 8 : 4;
    const std::size_t header_size = layout.wide ? 64 : 52;
    if (content.size() < header_size) return fail("ELF header cut short: " + std::to_string(content.size()) + " bytes");
    const uint64_t phoff = field(content, layout.wide ? 32 : 28, word, layout);
    const uint64_t phentsize = field(content, layout.wide ? 54 : 42, 2, layout);
    const uint64_t phnum = field(content, layout.wide ? 56 : 44, 2, layout);
    const std::size_t entry_size = layout.wide ? 56 : 32;
    if (phnum == 0xFFFF) return fail("more program headers than the ELF header can count");
    if (phnum != 0 && phentsize < entry_size)
        return fail("program headers of " + std::to_string(phentsize) + " bytes, shorter than the " +
                    std::to_string(entry_size) + " of an entry");
    if (phnum != 0 && (phoff > content.size() || phnum * phentsize > content.size() - phoff))
        return fail("the program headers at byte " + std::to_string(phoff) + " run past the end of the file");

    addressed_data runs;
    for (uint64_t k = 0; k < phnum; ++k) {
        const std::size_t at = static_cast<std::size_t>(phoff + k * phentsize);
        if (field(content, at, 4, layout) != pt_load) continue;
        const uint64_t offset = field(content, at + (layout.wide ? 8 : 4), word, layout);
        const uint64_t paddr = field(content, at + (layout.wide ? 24 : 12), word, layout);
        const uint64_t filesz = field(content, at + (layout.wide ? 32 : 16), word, layout);
        const std::string where = "segment " + std::to_string(k);
        if (offset > content.size() || filesz > content.size() - offset)
            return fail(where + ": its " + std::to_string(filesz) + " bytes at byte " + std::to_string(offset) +
                        " run past the end of the file");
        if (filesz != 0 && paddr > UINT64_MAX - (filesz - 1))
            return fail(where + ": its bytes at " + hex_text(paddr) + " run past the address space");
        runs.add(paddr, content.data() + offset, static_cast<std::size_t>(filesz), static_cast<uint32_t>(k));
    }
    if (runs.runs.empty()) return fail("no loadable segment with bytes in the file (PT_LOAD)");
    return place_addressed(runs, "segment", g, settings);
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
