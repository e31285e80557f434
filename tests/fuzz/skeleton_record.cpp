// Fuzzes the reader of a skeleton sprite record's part (kind 2): the input is the bytes after the
// entry list, with its lengths and page counts as they come. The loader must refuse every length that
// runs past the bytes, never read page files, and leave the input as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/texture_page_entry.h"
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite.h"
#include "sprites/sprite_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    Skeleton_InstallHooks();
    const std::vector<uint8_t> before(data, data + size);
    TexturePageEntry entries[2] = {};
    TexturePageEntry* list[2] = {&entries[0], &entries[1]};
    CSprite sprite;
    Sprite_LoadSkeletonData(&sprite, data, size, list, 2);
    if (sprite.skeleton != nullptr && sprite.skeleton->IsValid()) {
        for (int n = -1; n <= sprite.skeleton->GetAtlasPageCount(); ++n) sprite.skeleton->GetAtlasPageTexture(n);
    }
    Sprite_FreeSkeletonData(&sprite);
    if (size > 0 && std::memcmp(before.data(), data, size) != 0) {
        std::fprintf(stderr, "fuzz_skeleton_record: the record's bytes were changed\n");
        std::abort();
    }
    Skeleton_ResetErrors();
    return 0;
}
