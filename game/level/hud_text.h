// The HUD's text helpers that the level controllers share: padded numbers, the 1.2-scale texts at the
// controller's angle and the pulse counters of the banners.
#pragma once

#include <functional>
#include <string>

#include "game/common/game_runtime.h"

namespace game {

// `string(v)`.
std::string Hud_String(CInstance* self, const Value& v);
// "00000123": zeros up to eight digits; a longer number is shown whole.
std::string Hud_EightDigits(CInstance* self, const Value& v);
// The high score as the HUD shows it: the stored one, or the score when that is higher. The step
// raises the stored one before the frame's hits add their points, so the stored value alone would
// trail the score by a step whenever the player holds the high score.
Value Hud_HighScore(CInstance* self);
// "[03]": zeros up to two digits, in brackets.
std::string Hud_Bracketed(CInstance* self, const Value& v);
// A text at scale 1.2 and the controller's `image_angle`, in the draw colour.
void Hud_Text(CInstance* self, double x, double y, const Value& text);
// The same in four corner colours with an alpha.
void Hud_TextColour(CInstance* self, double x, double y, const Value& text, int32_t c1, int32_t c2, int32_t c3,
                    int32_t c4, double alpha);
// Advances a pulse counter by its step, turning the step round at 0 and at the bound.
void Hud_Pulse(CInstance* self, const char* counter, const char* step, double bound);

// The end of a controller's GUI draw, unless paused: the level's banner pulsing in white for 300
// frames while `global.show_level` holds and `bannerAllowed` (then show_level clears), and once the
// game is over with no continue offered, "GAME OVER" pulsing in red and purple, the music stopped
// and sound 19 played once; when `game_over_delay` has run out the high score is written to the
// settings file, `afterSave` runs (may be empty), the player and the controller go and room 0
// follows.
void Hud_BannerAndGameOver(CInstance* self, const Value& banner, bool bannerAllowed,
                           const std::function<void()>& afterSave);

}  // namespace game
