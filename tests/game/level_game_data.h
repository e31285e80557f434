// The level tests' and the level benchmark's data file: the game's objects, sprites and rooms at
// the numbers the game's code names, written with the builder library (no test framework here).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object_room_records.h"
#include "records.h"

namespace level_test {

// Objects at the numbers the game's code uses; `events` name code-table entries.
struct ObjectSpec {
    std::string name;
    uint32_t index;
    std::vector<gamedata::ObjectEventRecord> events;
    int32_t sprite = -1;
    bool persistent = false;
};
struct RoomSpec {
    std::string name;
    uint32_t index;
    int32_t width = 640, height = 360;
    std::vector<gamedata::RoomInstancePlacement> instances;  // layers "battlefield", "hud", ...
    bool collisionTiles = false;  // a "collision" tile layer of 32-pixel cells, tile 1 under x 0 .. 319
                                  // on the row from y 320
};

// The sprites: every number up to 240 exists; the fonts have their glyph frames, the player (sprite 1)
// is 16 x 32 with its origin at the bottom centre, the pads 32 x 12, the totem 16 x 48 with origin
// (8, 24), the alert 112 x 32 centred, a 32 x 32 block (sprite 2).
constexpr int32_t kSpritePlayer = 1;
constexpr int32_t kSpriteBlock = 2;
constexpr int32_t kSpriteTotem = 3;
constexpr int32_t kSpriteAlert = 4;
constexpr int32_t kSpritePad = 216;

gamedata::ObjectEventRecord LevelEvent(int32_t type, int32_t subtype, const std::string& code,
                                       const std::string& with = "");
gamedata::RoomInstancePlacement LevelPlace(const std::string& object, int32_t x, int32_t y,
                                           const std::string& layer = "battlefield");

// The objects of the level flow with their game events (obj_level, obj_camera, obj_bitmap_font, the
// alert, shake, totem and pads, and event-less obj_player, obj_balloon, obj_quit_confirm, obj_block).
std::vector<ObjectSpec> LevelObjects();

// Writes dir/data.win with the objects and rooms; the first room of `rooms` runs first. The path, or
// "" with the error.
std::string WriteLevelGame(const std::string& dir, const std::vector<ObjectSpec>& objects,
                           const std::vector<RoomSpec>& rooms, const gamedata::CodeNameTable& code,
                           std::string* error);

}  // namespace level_test
