// The squid: it fades in, then drifts left while falling ever faster and throws a bomb at the player
// every 100 steps of flight, or crawls along the collision tiles once its origin stands on them. It
// vanishes in liquid or out of the play area and explodes of old age after 1,001 counted steps.
#include <cmath>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/level/collision_scripts.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
using enemies::Freeze;
using enemies::Frozen;

const GameText kCollision("collision");
const GameText kEnemies("enemies");
const GameText kBattlefield("battlefield");
constexpr double kLifeSteps = 1000;
constexpr double kTouchScore = 150;

// A collision tile at the point (0 is an empty cell, -1 outside the tilemap).
bool TileAt(CInstance* self, double x, double y) {
    return Greater(TileAtPixel(Get(self, "tiles_collision"), x, y), 0);
}

// In the air: drift left, fall by time / 50, and every 100 steps of flight a bomb falls due.
void Fly(CInstance* self) {
    const double time = GetReal(self, "time");
    Set(self, "x", GetReal(self, "x") - 0.8);
    Set(self, "y", GetReal(self, "y") + time / 50);
    Set(self, "time", time + 1);
    if (Equal(std::fmod(time + 1, 100), 0)) Set(self, "is_bombing", !GetBool(self, "is_bombing"));
}

// On the tiles: a tile under the left end heads it left, one under the right end right (right wins).
void Crawl(CInstance* self, bool leftTile, bool rightTile) {
    if (leftTile) Set(self, "going_left", true);
    if (rightTile) Set(self, "going_left", false);
    Set(self, "x", GetReal(self, "x") + (GetBool(self, "going_left") ? -1 : 1));
}

// A due bomb goes at a point 15 pixels above the player. Answers false when there is no player: the
// Step then ends for this step.
bool Bomb(CInstance* self) {
    if (!GetBool(self, "is_bombing") || GlobalBool("respawn")) return true;
    CInstance* player = enemies::ThePlayer(self);
    Set(self, "player", player != nullptr ? IdOf(player) : Value(kNoone));
    if (player == nullptr) return false;
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    const Value bomb = Call(self, "instance_create_layer", {x, y, kEnemies, obj::obj_bomb_1});
    const double bx = GetOn(bomb, "x").Real();
    const double by = GetOn(bomb, "y").Real();
    SetOn(bomb, "direction",
          Call(self, "point_direction", {bx, by, GetReal(player, "x"), GetReal(player, "y") - 15}));
    const double speed = 0.5 + GlobalReal("player_skill");
    SetOn(bomb, "speed", speed);
    SetOn(bomb, "cur_speed", GetOn(bomb, "speed"));
    Set(self, "is_bombing", false);
    return true;
}

}  // namespace

GAME_EVENT(cvx_Object_obj_squid_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "image_alpha", 0.01);
    Set(self, "appear", false);
    Set(self, "fade", 0);
    Set(self, "layer_id", Call(self, "layer_get_id", {kCollision}));
    Set(self, "tiles_collision", Call(self, "layer_tilemap_get_id", {Get(self, "layer_id")}));
    Set(self, "time", 0);
    Set(self, "going_left", true);
    Set(self, "life_time", 0);
}

GAME_EVENT(cvx_Object_obj_squid_Step_0) {
    if (Frozen(self, Freeze::PauseOrSpecial)) return;
    const double bottom = GetReal(self, "bbox_bottom");
    const bool underOrigin = TileAt(self, GetReal(self, "x"), GetReal(self, "y"));
    const bool rightTile = TileAt(self, GetReal(self, "bbox_right") - 8, bottom);
    const bool leftTile = TileAt(self, GetReal(self, "bbox_left") + 8, bottom);
    if (!GetBool(self, "appear")) {
        const double fade = GetReal(self, "fade") + 0.01;
        Set(self, "fade", fade);
        Set(self, "image_alpha", fade);
    } else {
        if (underOrigin) {
            Crawl(self, leftTile, rightTile);
        } else {
            Fly(self);
        }
        if (!Bomb(self)) return;
        if (Greater(GetReal(self, "y"), RoomHeight() + 30) ||
            Less(GetReal(self, "x"), GlobalReal("x_camera_begin") - 40)) {
            Set(self, "is_out", true);
            DestroySelf(self);
            return;
        }
    }
    if (Equal(GetReal(self, "image_alpha"), 1)) Set(self, "appear", true);
    if (Greater(GetReal(self, "life_time"), kLifeSteps)) {
        Set(self, "image_speed", 0);
        DestroySelf(self);
    } else {
        Set(self, "life_time", GetReal(self, "life_time") + 1);
    }
}

GAME_EVENT(cvx_Object_obj_squid_Collision_obj_player) {
    if (GlobalBool("respawn") || GlobalBool("invincible") || Equal(GetReal(other, "state"), 13)) return;
    const double state = GetReal(other, "state");
    if (!Equal(state, 6) && !Equal(state, 7)) Set(other, "is_alive", false);
    Set(self, "score", GetReal(self, "score") + kTouchScore);
    const Value points = Call(self, "instance_create_layer",
                              {Get(self, "x"), GetReal(self, "y") - 10, kBattlefield, obj::obj_points_hundred});
    Set(self, "points", points);
    SetOn(points, "image_index", 1);
    DestroySelf(self);
}

GAME_EVENT(cvx_Object_obj_squid_Collision_obj_liquid) {
    Set(self, "is_out", true);
    DestroySelf(self);
}

}  // namespace game
