// The shared collision scripts: flush contact with solid objects after a move, floating and one-way
// platforms, and probes of the room's "collision" tilemap. Each runs with the moving instance as
// self.
#pragma once

#include "game/common/game_runtime.h"
#include "game/common/game_text.h"

namespace game {

void scp_object_collision_h(CInstance* self, const Value& obj);
void scp_object_collision_v(CInstance* self, const Value& obj);
void scp_object_collision_floating(CInstance* self, const Value& obj);
void scp_object_1_way_collision(CInstance* self, const Value& obj);
bool scp_tile_meeting(CInstance* self, const Value& x, const Value& y, const Value& layer);
// The same probe of a layer named by a constant, which is read in place rather than copied into a
// value for the call.
bool scp_tile_meeting(CInstance* self, const Value& x, const Value& y, const GameText& layer);
bool scp_enemy_on_ground(CInstance* self);
bool scp_enemy_on_object(CInstance* self);

// scp_tile_meeting's probe on a tilemap already looked up (by TilemapOfLayer, layer_tilemap_get_id's
// answer and report), at a place already in single precision: for a caller that probes one layer
// many times in a step, where nothing between its probes changes the layers.
bool TileMeetingOnMap(CInstance* self, float x, float y, const Value& tilemap);
double TilemapOfLayer(const Value& layer);
double TilemapOfLayer(const GameText& layer);

// What tilemap_get_at_pixel(map, x, y) answers (the point in single precision), with the built-in's
// reports, read without the call by name: the enemies and the balls probe tiles every step.
double TileAtPixel(const Value& map, double x, double y);

}  // namespace game
