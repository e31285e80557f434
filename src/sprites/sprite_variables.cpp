#include "sprites/sprite_variables.h"

#include "sprites/sprite.h"

bool Sprite_GetGeometry(int32_t sprite, SpriteGeometry* out) {
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return false;
    *out = SpriteGeometry{double(s->width), double(s->height), double(s->xOrigin), double(s->yOrigin)};
    return true;
}

void Skeleton_ReplaceForSprite(CInstance*, int32_t) {
    // Sprites work: replace the instance's skeletal animation for a skeletal sprite.
}
