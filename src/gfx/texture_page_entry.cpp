/*
 * Keeps a set of the entry addresses handed out and turns a registered entry into texture
 * coordinates. The set is keyed by address alone, so a number can be tested without reading the
 * memory it points at. Coordinates are worked out only once that test passes and the page's record
 * has positive sizes.
 */
#include "gfx/texture_page_entry.h"

#include <algorithm>
#include <unordered_set>

#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"

namespace {
std::unordered_set<const void*>& Issued() {
    static std::unordered_set<const void*> issued;
    return issued;
}
}  // namespace

void TPE_Register(const TexturePageEntry* entry) {
    if (entry != nullptr) Issued().insert(entry);
}
void TPE_Unregister(const TexturePageEntry* entry) {
    // Whoever frees an entry has to do this first, or its old address would still pass
    // TPE_IsIssued and be read.
    Issued().erase(entry);
}
bool TPE_IsIssued(const void* entry) {
    return entry != nullptr && Issued().count(entry) != 0;
}
void TPE_ClearRegistry() {
    Issued().clear();
}

bool TPE_GetUVs(const void* address, double out[8]) {
    const double whole[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    std::copy(whole, whole + 8, out);
    if (!TPE_IsIssued(address)) return false;
    const auto* e = static_cast<const TexturePageEntry*>(address);
    const TextureRecord* page = GR_Texture_GetLoaded(e->texture);
    if (page == nullptr || page->textureWidth <= 0 || page->textureHeight <= 0) return false;
    const float iw = 1.0f / static_cast<float>(page->textureWidth);
    const float ih = 1.0f / static_cast<float>(page->textureHeight);
    // On a page 2048 wide, x 512 with crop_width 256 gives left 0.25 and right 768 / 2048 = 0.375.
    out[0] = static_cast<float>(e->x) * iw;
    out[1] = static_cast<float>(e->y) * ih;
    out[2] = static_cast<float>(e->x + e->crop_width) * iw;
    out[3] = static_cast<float>(e->y + e->crop_height) * ih;
    out[4] = e->x_offset;
    out[5] = e->y_offset;
    // A frame of no size (a malformed entry) keeps all of itself rather than dividing by zero.
    out[6] = e->original_width != 0 ? static_cast<double>(e->w) / e->original_width : 1.0;
    out[7] = e->original_height != 0 ? static_cast<double>(e->h) / e->original_height : 1.0;
    return true;
}
