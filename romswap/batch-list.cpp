#include "batch-list.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string files_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::vector<batch_variant> parse_batch_list(const std::string& text, std::size_t roms) {
    std::vector<batch_variant> list;
    uint32_t line = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        ++line;
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> words;
        std::string error;
        std::size_t i = at;
        while (i < end) {
            if (is_blank(text[i])) {
                ++i;
                continue;
            }
            if (words.empty() && text[i] == '#') break;
            std::size_t j = i;
            while (j < end && !is_blank(text[j])) {
                if (static_cast<unsigned char>(text[j]) < 0x20 || text[j] == 0x7f)
                    error = "a control character in a file name";
                ++j;
            }
            words.emplace_back(text, i, j - i);
            i = j;
        }
        at = end + 1;
        if (words.empty() && error.empty()) continue;
        if (error.empty() && words.size() != roms + 1)
            error = files_text(words.size()) + ", expected the output and " + std::to_string(roms) +
                    (roms == 1 ? " image" : " images");
        batch_variant v;
        v.line = line;
        if (error.empty()) {
            v.output = words[0];
            v.images.assign(words.begin() + 1, words.end());
        }
        v.error = error;
        list.push_back(std::move(v));
    }
    return list;
}
