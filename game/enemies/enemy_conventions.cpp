// The enemies' shared conventions: the variable definitions, the pause freeze, the camera-window
// gate, the tough kinds' hit-count limit, flash fade and hit-flash draw, and the player-touch kill.
#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/enemies/enemies.h"
#include "game/level/level_furniture.h"

namespace game::enemies {

bool Frozen(CInstance* self, Freeze kind) {
    bool frozen = GlobalBool("pause");
    if (kind == Freeze::PauseOrSpecial) frozen = frozen || GlobalBool("is_special");
    if (frozen) {
        if (kind != Freeze::PauseStopOnly) Set(self, "image_speed", 0);
        if (kind == Freeze::PauseWithMotion) Set(self, "speed", 0);
        return true;
    }
    if (kind != Freeze::PauseStopOnly) Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (kind == Freeze::PauseWithMotion) Set(self, "speed", Get(self, "cur_speed"));
    return false;
}

bool InCameraWindow(CInstance* self, double dy, double left, double top, double right, double bottom) {
    return CallBool(self, "point_in_rectangle",
                    {Get(self, "x"), GetReal(self, "y") + dy, GlobalReal("x_camera_begin") - left,
                     GlobalReal("y_camera_begin") - top, GlobalReal("x_camera_end") + right,
                     GlobalReal("y_camera_end") + bottom});
}

void FadeFlash(CInstance* self) {
    const double flash = GetReal(self, "flash_alpha");
    if (Greater(flash, 0)) Set(self, "flash_alpha", flash - 0.05);
}

bool HitLimitAndFlash(CInstance* self, double limit) {
    if (Greater(GetReal(self, "hit_count"), limit)) Set(self, "is_alive", false);
    if (!GetBool(self, "is_alive")) {
        Call(self, "instance_destroy");
        return true;
    }
    FadeFlash(self);
    return false;
}

void FlashCreate(CInstance* self) {
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", kColourWhite);
}

void TouchKill(CInstance* self, CInstance* player, Touch rule, double points) {
    if (GlobalBool("respawn") || GlobalBool("invincible")) return;
    const bool spareSpecial = rule == Touch::D || rule == Touch::E || rule == Touch::F;
    if (spareSpecial && GlobalBool("is_special")) return;
    const double state = GetReal(player, "state");
    if (Equal(state, 13)) return;
    const bool charging = Equal(state, 6) || Equal(state, 7);
    switch (rule) {
    case Touch::A:
        if (!charging) Set(player, "is_alive", false);
        break;
    case Touch::B:
        if (!charging) Set(player, "is_alive", false);
        Call(self, "instance_destroy");
        break;
    case Touch::C:
    case Touch::D:
        if (charging) {
            Call(self, "instance_destroy");
        } else {
            Set(player, "is_alive", false);
        }
        break;
    case Touch::E:
        if (!charging) Set(player, "is_alive", false);
        Set(self, "score", GetReal(self, "score") + 100);
        break;
    case Touch::F:
        Call(self, "instance_destroy");
        if (!charging) Set(player, "is_alive", false);
        Set(self, "score", GetReal(self, "score") + points);
        break;
    }
}

double LastFrame(CInstance* self) {
    return GetReal(self, "image_number") -
           CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) / GetReal(self, "room_speed");
}

CInstance* ThePlayer(CInstance* self) { return FirstOf(self, kObjPlayer); }

}  // namespace game::enemies

namespace game {
using enemies::Touch;

// ---- variable definitions ----

#define ENEMY_DEFINES_OUT(object)                         \
    GAME_EVENT(cvx_Object_##object##_PreCreate_0) {       \
        Call(self, "event_inherited");                    \
        Set(self, "is_out", false);                       \
    }
#define ENEMY_DEFINES_SHOOTING(object)                    \
    GAME_EVENT(cvx_Object_##object##_PreCreate_0) {       \
        Call(self, "event_inherited");                    \
        Set(self, "is_shooting", false);                  \
    }
#define ENEMY_DEFINES_TOUGH(object)                       \
    GAME_EVENT(cvx_Object_##object##_PreCreate_0) {       \
        Call(self, "event_inherited");                    \
        Set(self, "is_alive", true);                      \
        Set(self, "hit_count", 0);                        \
    }

ENEMY_DEFINES_OUT(obj_eye_2)
ENEMY_DEFINES_OUT(obj_spider)
ENEMY_DEFINES_OUT(obj_drone)
ENEMY_DEFINES_OUT(obj_robot_1)
ENEMY_DEFINES_OUT(obj_tardigrade)
ENEMY_DEFINES_OUT(obj_router)
ENEMY_DEFINES_OUT(obj_wasp)
ENEMY_DEFINES_OUT(obj_killer_ball)
ENEMY_DEFINES_OUT(obj_eye_1)
ENEMY_DEFINES_OUT(obj_killer_ball_2)
ENEMY_DEFINES_SHOOTING(obj_enemy_2)
ENEMY_DEFINES_SHOOTING(obj_droid_3)
ENEMY_DEFINES_SHOOTING(obj_eye_3)
ENEMY_DEFINES_TOUGH(obj_hive_wasp)
ENEMY_DEFINES_TOUGH(obj_enemy_1)
ENEMY_DEFINES_TOUGH(obj_robot_3)
ENEMY_DEFINES_TOUGH(obj_antenna)
ENEMY_DEFINES_TOUGH(obj_cannon_laser_2)
ENEMY_DEFINES_TOUGH(obj_cannon_laser)
ENEMY_DEFINES_TOUGH(obj_hive_1)
ENEMY_DEFINES_TOUGH(obj_astronaut_2)
ENEMY_DEFINES_TOUGH(obj_hive_2)
ENEMY_DEFINES_TOUGH(obj_arm)
ENEMY_DEFINES_TOUGH(obj_rock_big)
ENEMY_DEFINES_TOUGH(obj_robot_2)

GAME_EVENT(cvx_Object_obj_squid_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_bombing", false);
    Set(self, "is_out", false);
}

GAME_EVENT(cvx_Object_obj_astronaut_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "hit_count", 0);
    Set(self, "is_out", false);
}

// ---- the player-touch kill ----

#define ENEMY_TOUCH(object, rule, points) \
    GAME_EVENT(cvx_Object_##object##_Collision_obj_player) { enemies::TouchKill(self, other, Touch::rule, points); }

ENEMY_TOUCH(obj_robot_3, A, 0)
ENEMY_TOUCH(obj_robot_1, B, 0)
ENEMY_TOUCH(obj_robot_2, B, 0)
ENEMY_TOUCH(obj_robot_4, B, 0)
ENEMY_TOUCH(obj_enemy_2, C, 0)
ENEMY_TOUCH(obj_enemy_mom, C, 0)
ENEMY_TOUCH(obj_droid_3, C, 0)
ENEMY_TOUCH(obj_eye_3, C, 0)
ENEMY_TOUCH(obj_tardigrade, D, 0)
ENEMY_TOUCH(obj_eye_1, D, 0)
ENEMY_TOUCH(obj_astronaut, D, 0)
ENEMY_TOUCH(obj_worm_1, E, 0)
ENEMY_TOUCH(obj_worm_2, E, 0)
ENEMY_TOUCH(obj_router, E, 0)
ENEMY_TOUCH(obj_eye_2, F, 100)
ENEMY_TOUCH(obj_drone, F, 100)
ENEMY_TOUCH(obj_droid, F, 100)
ENEMY_TOUCH(obj_droid_2, F, 100)
ENEMY_TOUCH(obj_droid_4, F, 100)
ENEMY_TOUCH(obj_bat, F, 100)
ENEMY_TOUCH(obj_wasp, F, 150)
ENEMY_TOUCH(obj_killer_ball, F, 150)
ENEMY_TOUCH(obj_killer_ball_2, F, 150)

// ---- the hit-flash draw of the tough kinds ----

#define ENEMY_FLASH_DRAW(object) \
    GAME_EVENT(cvx_Object_##object##_Draw_0) { DrawSelfWithFlash(self); }

ENEMY_FLASH_DRAW(obj_hive_wasp)
ENEMY_FLASH_DRAW(obj_enemy_1)
ENEMY_FLASH_DRAW(obj_robot_3)
ENEMY_FLASH_DRAW(obj_antenna)
ENEMY_FLASH_DRAW(obj_cannon_laser)
ENEMY_FLASH_DRAW(obj_cannon_laser_2)
ENEMY_FLASH_DRAW(obj_hive_1)
ENEMY_FLASH_DRAW(obj_hive_2)
ENEMY_FLASH_DRAW(obj_astronaut)
ENEMY_FLASH_DRAW(obj_astronaut_2)
ENEMY_FLASH_DRAW(obj_arm)
ENEMY_FLASH_DRAW(obj_rock_big)
ENEMY_FLASH_DRAW(obj_robot_2)

}  // namespace game
