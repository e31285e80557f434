/*
 * Works in two passes, claiming the pinned indices first so that the unpinned assets can then fill
 * the gaps around them.
 */
#include "asset_table.h"

namespace gamedata {

bool AssignAssetIndices(const std::vector<std::optional<uint32_t>>& pins, std::vector<uint32_t>* indices,
                        uint32_t* slotCount, std::string* error) {
    indices->assign(pins.size(), 0);
    std::vector<bool> taken;
    uint32_t count = 0;
    for (size_t i = 0; i < pins.size(); ++i) {
        if (!pins[i]) continue;
        const uint32_t index = *pins[i];
        if (index > kMaxAssetIndex) {
            *error =
                "index " + std::to_string(index) + " is above the limit of " + std::to_string(kMaxAssetIndex);
            return false;
        }
        // The limit check above keeps index + 1 from wrapping and bounds this growth.
        if (index >= taken.size()) taken.resize(index + 1, false);
        if (taken[index]) {
            *error = "two assets are pinned to index " + std::to_string(index);
            return false;
        }
        taken[index] = true;
        (*indices)[i] = index;
        count = std::max(count, index + 1);
    }
    // Moves only forward, so pins {none, 1, none} give indices 0, 1, 2 and a slot count of 3.
    uint32_t next = 0;
    for (size_t i = 0; i < pins.size(); ++i) {
        if (pins[i]) continue;
        while (next < taken.size() && taken[next]) ++next;
        (*indices)[i] = next;
        ++next;
        // Here next is already one past the index just given; a higher pin keeps count larger.
        count = std::max(count, next);
    }
    *slotCount = count;
    return true;
}

}  // namespace gamedata
