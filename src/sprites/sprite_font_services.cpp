/*
 * Lets font code use sprites through a table of plain function pointers, so it needs no sprite
 * types of its own. Each entry takes a sprite index and looks the sprite up afresh on every call,
 * so no sprite pointer is held between calls. An index without a sprite draws nothing and leaves
 * the output arguments untouched.
 */
#include "sprites/sprite_font_services.h"

#include "sprites/sprite.h"

namespace {

bool Describe(int32_t index, FontSpriteInfo* out) {
    if (!Sprite_Exists(index)) return false;
    const CSprite* sprite = Sprite_Get(index);
    out->name = sprite->name;
    out->frameCount = sprite->frameCount;
    out->width = sprite->width;
    out->height = sprite->height;
    out->xOrigin = sprite->xOrigin;
    out->yOrigin = sprite->yOrigin;
    // Only frame 0 is examined, and the pointer and frame count are tested before GetFrameEntry is
    // called.
    out->hasEntries = sprite->entries != nullptr && sprite->frameCount > 0 && sprite->GetFrameEntry(0) != nullptr;
    return true;
}

void FrameExtent(int32_t index, int32_t frame, float* left, float* right) {
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return;
    const TexturePageEntry* entry = sprite->entries != nullptr ? sprite->GetFrameEntry(frame) : nullptr;
    // An entry's cropped columns give the extent: x_offset 3 and crop_width 10 yield 3 and 13, so
    // the right value is one past the last column. Vector sprites and frames without an entry use
    // their bounds instead.
    if (entry != nullptr && sprite->kind != kSpriteVector) {
        *left = entry->x_offset;
        *right = static_cast<float>(entry->x_offset + entry->crop_width);
        return;
    }
    const SpriteBox box = sprite->GetFrameBounds(frame);
    *left = box.left;
    *right = box.right;
}

void DrawExt(int32_t index, int32_t frame, float x, float y, float xScale, float yScale, float angle, int32_t colour,
             float alpha) {
    if (CSprite* sprite = Sprite_Get(index)) {
        sprite->DrawExt(static_cast<float>(frame), x, y, xScale, yScale, angle, colour, alpha);
    }
}

void DrawGeneral(int32_t index, int32_t frame, float left, float top, float width, float height, float x, float y,
                 float xScale, float yScale, float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                 float alpha) {
    if (CSprite* sprite = Sprite_Get(index)) {
        sprite->DrawGeneral(frame, left, top, width, height, x, y, xScale, yScale, angle, c1, c2, c3, c4, alpha);
    }
}

}  // namespace

FontSpriteServices SpriteFont_Services() {
    FontSpriteServices services;
    services.describe = &Describe;
    services.frameExtent = &FrameExtent;
    services.drawExt = &DrawExt;
    services.drawGeneral = &DrawGeneral;
    return services;
}
