// The F5 and F6 hot keys (scanlines and full screen, saved at once in the settings file), the
// gamepad button labels in both directions, and the Steam readiness check.
#pragma once

#include "game/common/game_runtime.h"

namespace game {

void scp_active_scanlines(CInstance* self);
void scp_active_fullscreen(CInstance* self);
// The label of the lowest held button of pad 0 (codes 32769 up to 32787), or false.
Value scr_gamepad_key(CInstance* self);
// Sets the caller's `function_button` to the label's code when the label is known; returns
// `function_button`.
Value scr_get_button_function(CInstance* self, const Value& label);
void scp_check_steam(CInstance* self);

// The leaderboard the game uploads to.
Value Leaderboard_Name();

}  // namespace game
