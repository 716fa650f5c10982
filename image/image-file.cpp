#include "image-file.h"

#include <algorithm>
#include <cctype>

#include "input.h"

image_format image_format_of(std::string_view name, const std::vector<uint8_t>& content) {
    const std::size_t slash = name.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    std::string extension(dot == std::string_view::npos ? "" : base.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "ihx" || extension == "ihex") return image_format::intel_hex;
    if (extension != "hex" && extension != "mem" && extension != "txt") return image_format::raw;
    const auto first =
        std::find_if(content.begin(), content.end(), [](uint8_t c) { return !std::isspace(c); });
    return first != content.end() && *first == ':' ? image_format::intel_hex : image_format::readmemh;
}

image_result parse_image(image_format format, const std::vector<uint8_t>& content, rom_geometry g) {
    switch (format) {
        case image_format::raw: return parse_raw(content, g);
        case image_format::readmemh: return parse_readmemh(content, g);
        case image_format::intel_hex: return parse_intel_hex(content, g);
    }
    return {};
}

image_result read_image(const std::string& name, rom_geometry g) {
    std::vector<uint8_t> content;
    const std::string reason = read_input(name, "a ROM image", content);
    if (!reason.empty()) return {{}, reason};
    return parse_image(image_format_of(name, content), content, g);
}
