// Fuzzes the ROM map's parser. An input whose first byte is even is given a
// check line made right for it (all from its last line starting "check" on
// taken off first), so
// that edits get past the check to the lines themselves; an odd one is read
// as it is. A refused map names its line; an accepted one is a map that
// romswap could have written: its ROMs' block RAMs, lanes and constant bits
// inside their ROM and image, no two ROMs on one slice, and its text read
// back as the same map.
#include <set>
#include <string>
#include <vector>

#include "fuzz-streams.h"
#include "plan.h"
#include "rom-map.h"

namespace {

void check_map(const rom_map& map) {
    fuzz_require(!map.roms.empty() && map.constants.size() == map.roms.size(), "a map without its ROMs");
    fuzz_require(map.model != nullptr, "a map of no family");
    fuzz_require(map.several || (map.images.size() == 1 && map.images[0].offset == 0 &&
                                 map.images[0].length == map.file_bytes),
                 "a single stream that is not one image, the whole file");
    for (std::size_t k = 0; k < map.images.size(); ++k) {
        fuzz_require(uint64_t{map.images[k].offset} + map.images[k].length <= map.file_bytes,
                     "an image past the file");
        fuzz_require(k == 0 || map.images[k].offset >= map.images[k - 1].offset + map.images[k - 1].length,
                     "an image inside the one before it");
    }
    for (std::size_t r = 0; r < map.roms.size(); ++r)
        for (std::size_t i = 0; i < map.constants[r].size(); ++i)
            fuzz_require(map.constants[r][i].bit < map.roms[r].width && map.constants[r][i].value <= 1 &&
                             (i == 0 || map.constants[r][i - 1].bit < map.constants[r][i].bit),
                         "a constant bit outside its ROM or out of order");
    for (const map_bram& bram : map.brams) {
        // A map has the port geometries and lanes of its family's model.
        const uint32_t geometries = map.model->geometries;
        fuzz_require(
            bram.rom < map.roms.size() && bram.image < map.images.size() && bram.geometry < geometries,
            "a block RAM of no ROM, image or port geometry");
        const uint32_t lane_count = map.model->lanes(bram.geometry);
        const rom_geometry g = map.roms[bram.rom];
        std::set<uint32_t> lanes;
        for (const slice_copy& copy : bram.copies) {
            fuzz_require(copy.lane < lane_count && lanes.insert(copy.lane).second,
                         "a lane out of range or twice");
            fuzz_require(copy.slice < g.width * chunk_count(g), "a slice outside its ROM");
            for (const map_bram& other : map.brams) {
                if (other.rom == bram.rom || other.image != bram.image || other.id != bram.id) continue;
                for (const slice_copy& theirs : other.copies)
                    fuzz_require(!lanes_clash(other.geometry, theirs.lane, bram.geometry, copy.lane),
                                 "two ROMs on one slice of a block RAM");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(data, data + size);
    if (size > 0 && data[0] % 2 == 0) {
        const std::size_t last = text.rfind("\ncheck ");
        if (last != std::string::npos) text.resize(last + 1);
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += map_check_line(text);
    }
    const map_parse parsed = parse_map(std::vector<uint8_t>(text.begin(), text.end()));
    if (!parsed.error.empty()) {
        fuzz_require(parsed.error.starts_with("line "), "a refusal without its line");
        return 0;
    }
    check_map(parsed.map);
    const std::string written = map_text(parsed.map);
    const map_parse again = parse_map(std::vector<uint8_t>(written.begin(), written.end()));
    fuzz_require(again.error.empty(), "a map's own text refused");
    fuzz_require(map_text(again.map) == written, "a map's text read back as another map");
    return 0;
}
