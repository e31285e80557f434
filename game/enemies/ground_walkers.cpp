// The ground walkers: the tardigrade, the walking eye and the router patrol between turn markers at a
// speed set by the difficulty; the rolling charge grows, falls and explodes on the ground.
#include <algorithm>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/level/collision_scripts.h"
#include "game_assets.h"

namespace game::enemies {

namespace {
bool OnMarker(CInstance* self) {
    return CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), assets::object::obj_turn_marker});
}
}  // namespace

bool Patrol(CInstance* self, double move, bool stand) {
    const bool left = GetBool(self, "going_left");
    Set(self, "image_xscale", left ? 1 : -1);
    if (!stand) Set(self, "x", GetReal(self, "x") + (left ? -move : move));
    bool turned = false;
    if (!GetBool(self, "is_turning") && OnMarker(self)) {
        Set(self, "is_turning", true);
        Set(self, "going_left", !left);
        turned = true;
    }
    if (!OnMarker(self)) Set(self, "is_turning", false);
    return turned;
}

}  // namespace game::enemies

namespace game {

namespace {
using enemies::Freeze;
using enemies::Frozen;
using enemies::Patrol;

constexpr int32_t kRouterEnd = assets::sprite::spr_router_end;
const GameText kCollision("collision");

void WalkerCreate(CInstance* self) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "is_turning", false);
    Set(self, "going_left", true);
}

// A non-empty collision tile at the probe (outside the tilemap the built-in answers -1).
bool TileAt(CInstance* self, double x, double y) {
    return TileAtPixel(Get(self, "tiles_collision"), x, y) > 0.5;
}

}  // namespace

// ---- obj_tardigrade and obj_eye_1 ----

GAME_EVENT(cvx_Object_obj_tardigrade_Create_0) { WalkerCreate(self); }
GAME_EVENT(cvx_Object_obj_tardigrade_Step_0) {
    if (Frozen(self, Freeze::PauseOrSpecial)) return;
    Patrol(self, GlobalReal("player_skill") - 0.5, false);
}

GAME_EVENT(cvx_Object_obj_eye_1_Create_0) { WalkerCreate(self); }
GAME_EVENT(cvx_Object_obj_eye_1_Step_0) {
    if (Frozen(self, Freeze::PauseOrSpecial)) return;
    Patrol(self, GlobalReal("player_skill"), false);
}

// ---- obj_router: walks only inside the camera window and ends itself beside a wall tile ----

GAME_EVENT(cvx_Object_obj_router_Create_0) {
    WalkerCreate(self);
    Set(self, "layer_id", Call(self, "layer_get_id", {kCollision}));
    Set(self, "tiles_collision", Call(self, "layer_tilemap_get_id", {Get(self, "layer_id")}));
}

GAME_EVENT(cvx_Object_obj_router_Step_0) {
    if (Frozen(self, Freeze::PauseOrSpecial)) return;
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    if (!(x > GlobalReal("x_camera_begin") && x < GlobalReal("x_camera_end") && y > GlobalReal("y_camera_begin") &&
          y < GlobalReal("y_camera_end")))
        return;
    const bool ending = Equal(GetReal(self, "sprite_index"), kRouterEnd);
    Patrol(self, GlobalReal("player_skill") - 0.3, ending);
    const double width = GetReal(self, "sprite_width");
    const double bottom = GetReal(self, "bbox_bottom");
    if (TileAt(self, GetReal(self, "bbox_right") - width, bottom) ||
        TileAt(self, GetReal(self, "bbox_left") + width, bottom))
        Set(self, "sprite_index", kRouterEnd);
    if (Equal(GetReal(self, "sprite_index"), kRouterEnd)) {
        Set(self, "last_frame", enemies::LastFrame(self));
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) {
            Set(self, "is_out", true);
            Call(self, "instance_destroy");
        }
    }
}

// ---- obj_roll: grows from a fifth of its size, then falls and explodes on the ground ----

GAME_EVENT(cvx_Object_obj_roll_Create_0) {
    Set(self, "cur_img_speed", 1);
    Set(self, "cur_speed", Get(self, "speed"));
    Set(self, "image_xscale", 0.2);
    Set(self, "image_yscale", 0.2);
    Set(self, "vsp", 0);
    Set(self, "grav", 0.2);
}

GAME_EVENT(cvx_Object_obj_roll_Step_0) {
    if (Frozen(self, Freeze::PauseWithMotion)) return;
    Set(self, "on_ground", scp_enemy_on_ground(self));
    if (Less(GetReal(self, "image_xscale"), 1)) {
        const double scale = std::min(GetReal(self, "image_xscale") + 0.02, 1.0);
        Set(self, "image_xscale", scale);
        Set(self, "image_yscale", scale);
    }
    if (Equal(GetReal(self, "image_xscale"), 1)) {
        Set(self, "vsp", GetReal(self, "vsp") + GetReal(self, "grav"));
        if (GetBool(self, "on_ground")) Call(self, "instance_destroy");
        Set(self, "y", GetReal(self, "y") + GetReal(self, "vsp"));
    }
}

// Touching a roll always costs a life, charging or not.
GAME_EVENT(cvx_Object_obj_roll_Collision_obj_player) {
    if (GlobalBool("is_special") || GlobalBool("respawn") || GlobalBool("invincible")) return;
    if (Equal(GetReal(other, "state"), 13)) return;
    Call(self, "instance_destroy");
    Set(other, "is_alive", false);
}

}  // namespace game
