/*
 * Turns a configuration file into the engine's block RAMs and puts changed ones back into the
 * file's bytes. Reading maps the file, copies each image's rows into family_bram records, and
 * moves the row positions and check records into an ice40_kept that travels as std::any. Storing,
 * writing and clearing take that record out again with any_cast, which throws if the std::any
 * holds another type. The link between the two sides is family_bram::at, a count running through
 * all images, which kept_position turns back into an image and an index.
 */
#include "file-brams.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "device.h"
#include "stream-error.h"
#include "stream-write.h"
#include "warm-boot.h"

namespace {

bool selects(int entry, const boot_image& image) {
    return entry == every_image || std::find(image.entries.begin(), image.entries.end(),
                                             static_cast<uint32_t>(entry)) != image.entries.end();
}

// "the power-on image and warm boot images 2 and 3": the entries other
// than `entry` that name the image.
std::string other_entries(const boot_image& image, int entry) {
    // At most two parts come together here: the power-on image, and one phrase for all the warm
    // boot images. With entries 0, 3 and 4 and entry 3 asked for, the result is "the power-on
    // image and warm boot image 3".
    std::vector<std::string> names;
    std::vector<uint32_t> warm;
    for (const uint32_t e : image.entries) {
        if (static_cast<int>(e) == entry) continue;
        if (e == 0)
            names.push_back("the power-on image");
        else
            warm.push_back(e - 1);
    }
    if (!warm.empty()) {
        std::string text = warm.size() == 1 ? "warm boot image " : "warm boot images ";
        // Commas go between the numbers and "and" before the last: 1, 2, 3 becomes "1, 2 and 3".
        for (std::size_t i = 0; i < warm.size(); ++i)
            text += (i == 0 ? "" : i + 1 == warm.size() ? " and " : ", ") + std::to_string(warm[i]);
        names.push_back(text);
    }
    // Reading names[0] needs at least one entry besides the one asked for; read_ice40_file comes
    // here only for an image with more than one entry.
    return names.size() == 1 ? names[0] : names[0] + " and " + names[1];
}

// icemulti stores an image once for every entry that names the same file
// (and the first image for the entries it was given none for): --image asks
// for one of them alone, which a patch of that image cannot give.
std::string shared_image(const boot_image& image, int entry) {
    const std::string asked = entry == 0 ? "por" : std::to_string(entry - 1);
    return "--image " + asked + ": the image at byte " + std::to_string(image.offset) + " is also " +
           other_entries(image, entry) + " (the file stores it once for " +
           (image.entries.size() == 2 ? "both" : "all of them") +
           "), so a patch of it changes every one: leave --image out, and every image holding the ROM is "
           "patched";
}

template <typename T>
void append_moved(std::vector<T>& to, std::vector<T>&& from) {
    // An empty target takes over the whole vector, so a file with one image moves no elements one
    // by one.
    if (to.empty())
        to = std::move(from);
    else
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

family_bram ice40_bram(const bram_position& p, uint32_t at) {
    family_bram bram;
    bram.id = {p.bank, p.column};
    bram.words.assign(p.value.begin(), p.value.end());
    bram.at = at;
    return bram;
}

// Numbers the block RAMs from 0 in the order given, which matches ice40_kept_of for the same
// positions.
std::vector<family_bram> ice40_brams(const std::vector<bram_position>& positions) {
    std::vector<family_bram> brams;
    brams.reserve(positions.size());
    for (const bram_position& p : positions)
        brams.push_back(ice40_bram(p, static_cast<uint32_t>(brams.size())));
    return brams;
}

// Keeps one image starting at count 0. The checks stay empty, so this record serves looking up
// positions, not recomputing CRC values.
std::any ice40_kept_of(std::vector<bram_position> positions) {
    ice40_kept kept;
    kept.positions.push_back(std::move(positions));
    kept.first.push_back(0);
    return kept;
}

const bram_position& kept_position(const ice40_kept& kept, uint32_t at) {
    // Searches from the last image back to the one whose start is not above `at`; first[0] is 0,
    // so the loop ends there at the latest. An image without block RAMs shares its start with the
    // next and is passed over: with starts 0, 4, 4 and at 5, the third image's position 1 is
    // meant. At least one image must be kept.
    std::size_t k = kept.first.size() - 1;
    while (kept.first[k] > at) --k;
    return kept.positions[k].at(at - kept.first[k]);
}

family_file read_ice40_file(const std::vector<uint8_t>& file, int entry) {
    family_file read;
    read.several = is_warm_boot_file(file);
    if (!read.several && entry != every_image) {
        read.error = "not a multi-image (warm boot) file, so no --image: leave it out";
        return read;
    }
    // Not const, because the loop below moves the vectors out of each image's map.
    boot_table table = map_configuration_file(file);
    if (table.error) {
        read.error = error_text(*table.error);
        return read;
    }
    // The writer takes the CRC register up at a block in front of the
    // first change, and recomputes each check value behind it.
    ice40_kept kept;
    for (boot_image& image : table.images) {
        family_image& out = read.images.emplace_back();
        out.name = read.several ? image_name(image) : std::string();
        out.offset = image.offset;
        out.length = image.length;
        // An image that is not selected is still numbered and kept, so `at` counts through the
        // whole file and the writer knows the check values of every image.
        out.selected = selects(entry, image);
        if (out.selected && entry != every_image && image.entries.size() > 1) {
            read.error = shared_image(image, entry);
            return read;
        }
        const std::vector<bram_position>& positions = bram_candidates(image.map);
        // Each image starts where the one before it ended: images of 4, 6 and 2 block RAMs start
        // at 0, 4 and 10. The entries of first and positions are pushed in pairs, so both back()
        // calls speak of the same image.
        const uint32_t first =
            kept.first.empty() ? 0 : kept.first.back() + static_cast<uint32_t>(kept.positions.back().size());
        out.brams.reserve(positions.size());
        // The rows are copied before bram_positions is moved away below. The number given here
        // later indexes bram_positions, so the candidates must come in the same order.
        for (const bram_position& p : positions)
            out.brams.push_back(ice40_bram(p, first + static_cast<uint32_t>(out.brams.size())));
        kept.first.push_back(first);
        kept.positions.push_back(std::move(image.map.bram_positions));
        append_moved(kept.checks.bram_blocks, std::move(image.map.bram_blocks));
        append_moved(kept.checks.crc_resets, std::move(image.map.crc_resets));
        append_moved(kept.checks.crc_values, std::move(image.map.crc_values));
        // Each image overwrites this, so the end of the last image stays.
        kept.checks.end = image.map.end;
    }
    read.kept = std::move(kept);
    return read;
}

bram_stored store_ice40_bram(std::span<uint8_t> file, const std::any& kept, const family_bram& bram,
                             const family_bram& before) {
    // Only the start of the file's bytes goes to store_rows, with no size, so file must be laid
    // out as the one these positions were read from.
    const bram_position& p = kept_position(std::any_cast<const ice40_kept&>(kept), bram.at);
    const rows_stored rows = store_rows(p, bram_rows_view(bram.words.data(), bram_rows),
                                        bram_rows_view(before.words.data(), bram_rows), file.data());
    bram_stored stored;
    stored.changed = rows.changed;
    stored.changes = rows.changes;
    return stored;
}

crc_count write_ice40_file(std::vector<uint8_t>& file, const std::any& kept,
                           const std::vector<byte_range>& changes, const bytes_writer& write) {
    // The callback also receives a 16-bit value, which bytes_writer has no parameter for, so it is
    // dropped here.
    return write_stream(
        file, std::any_cast<const ice40_kept&>(kept).checks,
        [&](std::span<const uint8_t> bytes, uint16_t) { write(bytes); }, changes);
}

void clear_ice40_checks(std::vector<uint8_t>& file, const std::any& kept) {
    clear_check_values(file, std::any_cast<const ice40_kept&>(kept).checks);
}
