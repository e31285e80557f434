// The screen shake's starter (the camera and the shake are objects of camera.cpp).
#pragma once

#include "game/common/game_runtime.h"

namespace game {

// Starts (or restarts) a shake on every obj_screen_shake instance: `time` steps at full magnitude,
// then the magnitude falls by `fade` per step. Without such an instance nothing happens.
void scp_screen_shake(const Value& time, const Value& magnitude, const Value& fade);

}  // namespace game
