// The enemy shots of the escape stage. Bombs 1 and 2 fly as their creator launched them; bombs 3 and
// 4 take their speed from the skill and spin; bomb 4 (enemy 10's ring bomb) also bends its path half
// a degree a step. A pause holds each where it is; each kills the ship it touches unless the ship is
// coming back or invincible, and is removed once it leaves its part of the play area.
#include "game/common/game_runtime.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game::escape {

namespace {

namespace obj = assets::object;

const GameText kBattlefield("battlefield");

// The paused step: speed (and with `spins` the animation) stops. Otherwise both are restored.
bool BombFrozen(CInstance* self, bool spins) {
    if (GamePaused()) {
        Set(self, "speed", 0);
        if (spins) Set(self, "image_speed", 0);
        return true;
    }
    Set(self, "speed", Get(self, "cur_speed"));
    if (spins) Set(self, "image_speed", Get(self, "cur_img_speed"));
    return false;
}

// Bombs 3 and 4 leave behind the view's left edge or outside the band 0 to 360; never at the right.
bool OutsideBand(CInstance* self) {
    const double y = GetReal(self, "y");
    return Less(GetReal(self, "x"), GlobalReal("x_camera_begin")) || Less(y, 0) || Greater(y, 360);
}

void SpinningCreate(CInstance* self) {
    Set(self, "speed", 3 + GlobalReal("player_skill"));
    Set(self, "cur_speed", Get(self, "speed"));
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "depth", -1);
    Call(self, "alarm_set", {0, 1});
}

void Spin(CInstance* self, double degrees) {
    if (!GamePaused()) Set(self, "image_angle", GetReal(self, "image_angle") + degrees);
    Call(self, "alarm_set", {0, 5});
}

void HitShip(CInstance* self, CInstance* ship) {
    if (GlobalBool("respawn") || GlobalBool("invincible")) return;
    Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, obj::obj_explosion_4});
    Set(ship, "is_alive", false);
    Call(self, "instance_destroy");
}

}  // namespace

GAME_EVENT(cvx_Object_obj_secret_bomb_1_Step_0) {
    if (BombFrozen(self, false)) return;
    const double y = GetReal(self, "y");
    if (Greater(y, GetReal(self, "room_height") + 30) || Less(y, -40) ||
        Less(GetReal(self, "x"), GlobalReal("x_camera_begin")))
        Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_secret_bomb_2_Step_0) {
    if (BombFrozen(self, false)) return;
    const double x = GetReal(self, "x");
    if (Less(x, GlobalReal("x_camera_begin")) || Greater(x, GlobalReal("x_camera_end"))) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_secret_bomb_3_Create_0) { SpinningCreate(self); }
GAME_EVENT(cvx_Object_obj_secret_bomb_3_Alarm_0) { Spin(self, 45); }
GAME_EVENT(cvx_Object_obj_secret_bomb_3_Step_0) {
    if (BombFrozen(self, true)) return;
    if (OutsideBand(self)) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_secret_bomb_4_Create_0) { SpinningCreate(self); }
GAME_EVENT(cvx_Object_obj_secret_bomb_4_Alarm_0) { Spin(self, 22.5); }
GAME_EVENT(cvx_Object_obj_secret_bomb_4_Step_0) {
    if (BombFrozen(self, true)) return;
    Set(self, "direction", GetReal(self, "direction") + 0.5);
    if (OutsideBand(self)) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_secret_bomb_1_Collision_obj_player_vosk) { HitShip(self, other); }
GAME_EVENT(cvx_Object_obj_secret_bomb_2_Collision_obj_player_vosk) { HitShip(self, other); }
GAME_EVENT(cvx_Object_obj_secret_bomb_3_Collision_obj_player_vosk) { HitShip(self, other); }
GAME_EVENT(cvx_Object_obj_secret_bomb_4_Collision_obj_player_vosk) { HitShip(self, other); }

}  // namespace game::escape
