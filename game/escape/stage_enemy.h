// What the escape stage's enemies share: the pause freeze at the top of their Steps, the variable
// definitions, the End Step that finishes a dead one, the Destroy that leaves an explosion and a
// points popup, the ram into the ship, the push between two of a kind, and the group-wave counts.
#pragma once

#include <cstdint>

#include "game/common/game_runtime.h"

namespace game::escape {

// The first thing of a Step: while paused, image_speed (and speed with `stopSpeed`) falls to 0 and
// the answer is true, the Step doing nothing else; otherwise image_speed takes `cur_img_speed` back.
bool StageFrozen(CInstance* self, bool stopSpeed);

// event_inherited(), then is_alive true and is_out false (and group_wave 0 with `groupWave`).
void StageEnemy_PreCreate(CInstance* self, bool groupWave);
// A dead one (is_alive false) plays its death sound and is destroyed.
void StageEnemy_EndStep(CInstance* self, int32_t sound);
// The explosion where it was and the points popup 10 above it at `frame`; then `score` += points
// (none when 0).
void StageEnemy_Remains(CInstance* self, double frame, double points = 0);
// The Destroy of the kinds that leave the view: the remains unless is_out.
void StageEnemy_Destroy(CInstance* self, double frame, double points = 0);
// The ram (self an enemy, ship the ship): spared while the blast burns (when `testSpecial`), the
// ship comes back or is invincible; else the enemy is destroyed, the ship dies and `points` count.
void StageEnemy_Ram(CInstance* self, CInstance* ship, double points, bool testSpecial = true);
// Leaving the view: is_out set, then destroyed (its Destroy then leaves nothing).
void StageEnemy_Leave(CInstance* self);
// The push between two of a kind: scp_bounce_enemies(other, 1, speed).
void StageEnemy_Push(CInstance* self, CInstance* other);
// A ring of bombs from the caller's position on "battlefield" at the headings first, first + step, ...
// below `end` (kept in the caller's `i`), each with depth -1000, its heading as its angle, speed 2;
// the caller stands still on its first image, counts the ring, waits `wait` steps for the next one
// and plays sound 24.
void StageEnemy_Ring(CInstance* self, int32_t bomb, double first, double step, double end, double wait);
// The ship (instance_find(obj_player_vosk, 0)), or null.
CInstance* TheShip(CInstance* self);
// One more step of a one-shot animation: image_index has reached image_number -
// sprite_get_speed(sprite_index) / room_speed - 1 (kept in `last_frame`).
bool AtLastFrame(CInstance* self);

// global.NAME[kind][turn] of the group-wave arrays; an element never written reads 0.
Value GroupWave_Get(CInstance* self, const char* name, const Value& kind, const Value& turn);
// global.NAME[kind][turn] = value, the inner array made or grown as needed (new elements 0).
void GroupWave_Set(CInstance* self, const char* name, const Value& kind, const Value& turn, const Value& value);

}  // namespace game::escape
