// Entry points of the sprites subsystem that the runner's start-up, chunk walk and shutdown call: the
// sprite table (sprite.h) and the skeletal-animation layer's errors, which wait for skeletons.
#pragma once

#include <cstdint>
#include <string>

#include "sprites/sprite.h"  // Sprite_Init, Sprite_Load, Sprite_InitTextures, Sprite_FreeAll

// The skeletal-animation layer's error count and its last error text (none until skeletons exist).
int Skeleton_ErrorCount();
std::string Skeleton_LastError();
