// What the built-in sprite variables need from the sprite subsystem.
//
// Skeletal sprites are not built yet: their entry point does nothing until they arrive.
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
// Sprites work: gives the instance a new skeletal animation when the sprite is a skeletal sprite
// (dropping the old one otherwise). Empty until skeletons exist.
void Skeleton_ReplaceForSprite(CInstance* instance, int32_t sprite);
