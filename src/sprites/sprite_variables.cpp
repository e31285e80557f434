#include "sprites/sprite_variables.h"

bool Sprite_GetGeometry(int32_t, SpriteGeometry*) {
    // Sprites work: look the index up in the sprite table.
    return false;
}

void Skeleton_ReplaceForSprite(CInstance*, int32_t) {
    // Sprites work: replace the instance's skeletal animation for a skeletal sprite.
}
