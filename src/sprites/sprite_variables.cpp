/*
 * Reads a sprite's size and origin as doubles, and exchanges an instance's skeleton animation for
 * one that fits a given sprite.
 */
#include "sprites/sprite_variables.h"

#include "core/runtime/instance.h"
#include "sprites/skeleton_instance.h"
#include "sprites/sprite.h"

bool Sprite_GetGeometry(int32_t sprite, SpriteGeometry* out) {
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return false;
    *out = SpriteGeometry{double(s->width), double(s->height), double(s->xOrigin), double(s->yOrigin)};
    return true;
}

void Skeleton_ReplaceForSprite(CInstance* instance, int32_t sprite) {
    if (instance == nullptr) return;
    if (instance->skeletonAnimation != nullptr) {
        instance->skeletonAnimation->Delete();
        // Cleared at once, so an instance whose new sprite is no skeleton does not keep a pointer
        // to the deleted animation.
        instance->skeletonAnimation = nullptr;
    }
    const CSprite* s = Sprite_Get(sprite);
    if (s != nullptr && s->kind == kSpriteSkeleton && s->skeleton != nullptr) {
        instance->skeletonAnimation = new CSkeletonInstance(s->skeleton);
    }
}
