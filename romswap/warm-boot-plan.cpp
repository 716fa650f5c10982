#include "warm-boot-plan.h"

#include <algorithm>

#include "locate-bram.h"

warm_boot_plan plan_warm_boot_patch(const std::vector<uint8_t>& file, int entry,
                                    const std::vector<slice>& from, rom_geometry g,
                                    std::optional<fill_origin> fill) {
    warm_boot_plan plan;
    boot_table table = map_warm_boot_file(file);
    if (table.error) {
        plan.error = error_text(*table.error);
        return plan;
    }
    plan.images = std::move(table.images);
    plan.patches.resize(plan.images.size());
    const slice_lookup lookup = make_lookup(from, g, fill);
    bool any = false;
    for (std::size_t k = 0; k < plan.images.size(); ++k) {
        boot_image& image = plan.images[k];
        image_patch& patch = plan.patches[k];
        const auto& entries = image.entries;
        patch.selected = entry == every_image || std::find(entries.begin(), entries.end(),
                                                           static_cast<uint32_t>(entry)) != entries.end();
        if (patch.selected) {
            patch.located = locate_built_rom(bram_candidates(image.map), from, lookup);
            // Only the image asked for must hold the ROM; by default an image
            // with none of it is one the ROM is not part of.
            if (!patch.located.found && (entry != every_image || patch.located.any_slice)) {
                plan.error = image_name(image) + ": " + patch.located.problem;
                return plan;
            }
            if (patch.located.found && !patch.located.larger.empty()) {
                plan.error = image_name(image) + ": " + patch.located.larger;
                return plan;
            }
            any = any || patch.located.found;
        }
        // The candidates hold every offset the patch needs.
        image.map.bram_positions = {};
        plan.map.bram_blocks.insert(plan.map.bram_blocks.end(), image.map.bram_blocks.begin(),
                                    image.map.bram_blocks.end());
        plan.map.crc_resets.insert(plan.map.crc_resets.end(), image.map.crc_resets.begin(),
                                   image.map.crc_resets.end());
        plan.map.crc_values.insert(plan.map.crc_values.end(), image.map.crc_values.begin(),
                                   image.map.crc_values.end());
        plan.map.end = image.map.end;
    }
    if (!any)
        plan.error =
            (plan.images.size() == 1 ? std::string("in its only image: ")
                                     : "in none of its " + std::to_string(plan.images.size()) + " images: ") +
            plan.patches[0].located.problem;
    return plan;
}

void patch_warm_boot_file(warm_boot_plan& plan, const std::vector<slice>& rom, std::vector<uint8_t>& file) {
    for (image_patch& patch : plan.patches)
        if (patch.located.found) patch.words = patch_rom(patch.located.location, rom, file);
}
