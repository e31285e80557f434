// What the level furniture's objects share.
#pragma once

#include "game/common/game_runtime.h"

namespace game {

// Draws the instance's sprite, then, while its `flash_alpha` is above 0, the sprite's shape again
// through the flash shader in `flash_color` at that opacity (the hit and checkpoint flashes).
void DrawSelfWithFlash(CInstance* self);

}  // namespace game
