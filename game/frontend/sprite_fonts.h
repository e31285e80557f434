// The three sprite fonts every screen draws its text with, held by the obj_bitmap_font instance, and
// the two decorations of the main menu.
#pragma once

#include "game/common/game_runtime.h"

namespace game {

// Selects one of the sprite fonts ("bitmap_font_1" to "bitmap_font_3") of the first obj_bitmap_font
// instance. Without one the current font stays: the text still draws, in the wrong face, rather than
// the reading of a missing instance's variable ending the game.
void SpriteFont_Select(CInstance* self, const char* fontVariable);

}  // namespace game
