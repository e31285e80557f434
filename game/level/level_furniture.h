// What the level furniture's objects share.
#pragma once

#include "game/common/game_runtime.h"

namespace game {

// Draws the instance's sprite, then, while its `flash_alpha` is above 0, the sprite's shape again
// through the flash shader in `flash_color` at that opacity (the hit and checkpoint flashes).
void DrawSelfWithFlash(CInstance* self);

// The Step of a pad that plays its animation only under the player (the exit pad, the spawn pad):
// frozen while paused, playing at its Create's speed (`cur_img_speed`) while the player overlaps it,
// else resting on its first image.
void AnimateUnderPlayer(CInstance* self);

}  // namespace game
