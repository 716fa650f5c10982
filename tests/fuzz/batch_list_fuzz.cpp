// Fuzzes the batch list parser: the first input byte chooses the number of
// ROMs (1 to 4), the rest is the list. Every variant names a line of the
// list, in order; one without an error has the output and one image per
// ROM, names without blanks or control bytes, and reads back as itself from
// its names joined by blanks; one with an error has no names.
#include <string>

#include "batch-list.h"
#include "fuzz-streams.h"

namespace {

bool plain_name(const std::string& name) {
    if (name.empty()) return false;
    for (const char c : name)
        if (c == ' ' || c == '\t' || c == '\r' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    const std::size_t roms = 1 + data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n';
    if (!text.empty() && text.back() != '\n') ++lines;

    uint32_t previous = 0;
    for (const batch_variant& v : parse_batch_list(text, roms)) {
        fuzz_require(v.line > previous && v.line <= lines,
                     "a variant's line is out of order or past the list");
        previous = v.line;
        if (!v.error.empty()) {
            fuzz_require(v.output.empty() && v.images.empty(), "a bad line came with names");
            continue;
        }
        fuzz_require(v.images.size() == roms, "a variant without one image per ROM");
        fuzz_require(plain_name(v.output) && v.output[0] != '#',
                     "an output name with a blank, a control byte or a '#' first");
        std::string again = v.output;
        for (const std::string& image : v.images) {
            fuzz_require(plain_name(image), "an image name with a blank or a control byte");
            again += " " + image;
        }
        const std::vector<batch_variant> reread = parse_batch_list(again, roms);
        fuzz_require(reread.size() == 1 && reread[0].error.empty() && reread[0].output == v.output &&
                         reread[0].images == v.images,
                     "a variant's names do not read back as the variant");
    }
    return 0;
}
