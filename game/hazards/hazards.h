// What the hazards of the platform levels share: the two bodies by which every enemy shot, bomb and
// beam hurts the player and the driven vehicle, and the probe of the "collision" tiles that the
// shots end on.
//
// Each kind's source file in this folder gives its own events; the shots' collision events with
// obj_player and obj_vehicle (shot_hits.cpp) all run the two bodies below.
#pragma once

#include "game/common/game_runtime.h"

namespace game::hazards {

// A shot (self) reaches the player (player): the first accepted hit damages the suit (the overlay,
// one damage marker, the impact, "DAMN IT!"), the next kills; charging or blasting absorbs the hit.
// The shot flies on through a respawning, invincible or driving player; otherwise it ends here.
void ShotHitsPlayer(CInstance* self, CInstance* player);

// A shot (self) reaches the vehicle: while the player drives it the vehicle takes one hit (spark,
// sound, flash) and the shot ends; an empty vehicle lets it pass.
void ShotHitsVehicle(CInstance* self, CInstance* vehicle);

// Looks up the "collision" layer and its tilemap into layer_id and tiles_collision.
void FindCollisionTiles(CInstance* self);

// The "collision" tilemap's answer at the instance's origin (x, y, as the caller has just read them)
// is not 0: a tile there, or the origin lies outside the tilemap (-1).
bool OriginOffOpenGround(CInstance* self, double x, double y);

// Set(self, "speed", speed) without the store by name: the variable's setter (which keeps hspeed and
// vspeed in step) with its own conversion of the value. The shots store their speed every step.
void SetSpeed(CInstance* self, const Value& speed);

}  // namespace game::hazards
