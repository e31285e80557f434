// The escape-module stage: its controller, the ship with its guns and bomb, the ship's shots and the
// weapon pickup.
//
// The ship's shots and its bomb blast decide every hit of the stage through one table each
// (shots.cpp, bomb.cpp); their collision events are entered in the code table for every target of the
// stage, and an object binds the ones whose target it meets.
#pragma once

#include "game/common/game_runtime.h"

namespace game::escape {

// One volley of gun `gun` (0 single, 1 double, 2 triple, 3 laser, 4 vanish) in front of the caller,
// with the volley's sound; another value only plays the sound.
void scp_vosk_shoot(CInstance* self, const Value& gun);
// Launches the bomb's grenade in front of the caller, with the launch sound.
void scp_vosk_bomb(CInstance* self);

}  // namespace game::escape
