#include "multiboot.h"

#include <algorithm>

namespace ecp5 {

namespace {

// ecppack's comment header is one short string ("Part: LFE5U-25F-6CABGA256"):
// the preamble comes well within this.
constexpr std::size_t preamble_search_bytes = 256;

// An image read from `at` on, its offsets made the file's.
void move_to(bitstream& image, uint32_t at) {
    image.preamble_offset += at;
    image.end += at;
    for (stream_command& c : image.commands) c.offset += at;
    for (ebr_block& b : image.ebrs) {
        b.offset += at;
        b.data_offset += at;
        b.crc_offset += at;
    }
}

// A .bit's comment header begins at `at`: FF 00 and the preamble behind.
bool image_at(std::span<const uint8_t> file, std::size_t at) {
    return at + 1 < file.size() && file[at] == header_start[0] && file[at + 1] == header_start[1] &&
           preamble_at(file.subspan(at)) >= 0;
}

}  // namespace

long preamble_at(std::span<const uint8_t> content) {
    if (content.size() < 2 || content[0] != header_start[0] ||
        (content[1] != header_start[1] && content[1] != preamble[1]))
        return -1;
    const auto head = content.first(std::min(content.size(), preamble_search_bytes));
    const auto at = std::search(head.begin(), head.end(), preamble.begin(), preamble.end());
    return at == head.end() ? -1 : static_cast<long>(at - head.begin());
}

long multiboot_start(std::span<const uint8_t> content) {
    // The header's own FF ends the padding: at least one FF comes before it.
    const auto first = std::find_if(content.begin(), content.end(), [](uint8_t b) { return b != 0xFF; });
    const std::size_t at = static_cast<std::size_t>(first - content.begin());
    if (at < 2 || !image_at(content, at - 1)) return -1;
    return static_cast<long>(at - 1);
}

std::variant<std::vector<bitstream>, refusal> read_multiboot(std::span<const uint8_t> file) {
    std::vector<bitstream> images;
    const long start = multiboot_start(file);
    if (start < 0) return refuse("no .bit after the FF padding", 0, ": not an ECP5 multiboot file");
    auto at = static_cast<uint32_t>(start);
    for (;;) {
        auto read = read_bitstream(file.subspan(at), true);
        if (auto* why = std::get_if<refusal>(&read)) {
            why->offset += at;
            return *why;
        }
        bitstream& image = std::get<bitstream>(read);
        move_to(image, at);
        const uint32_t end = image.end;
        images.push_back(std::move(image));
        // FF up to the next image's header, or to the end of the file.
        uint32_t p = end;
        while (p < file.size() && file[p] == 0xFF) ++p;
        if (p == file.size()) return images;
        if (p - end < 2 || !image_at(file, p - 1))
            return refuse("neither FF padding nor an image's .bit", p);
        at = p - 1;
    }
}

}  // namespace ecp5
