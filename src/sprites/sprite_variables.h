// What the built-in sprite variables need from the sprite subsystem.
#pragma once

#include <cstdint>

class CInstance;

// The fields of a sprite that the instance variables read.
struct SpriteGeometry {
    double width = 0.0;
    double height = 0.0;
    double xOrigin = 0.0;
    double yOrigin = 0.0;
};

// The sprite's size and origin; false when the index is not a sprite.
bool Sprite_GetGeometry(int32_t sprite, SpriteGeometry* out);
// Drops the instance's skeletal animation and, for a skeleton sprite, gives it a new one.
void Skeleton_ReplaceForSprite(CInstance* instance, int32_t sprite);
