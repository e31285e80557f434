// The enemies' shared conventions: the variable definitions, the pause freeze, the camera-window
// gate, the tough kinds' hit-count limit, flash fade and hit-flash draw, and the player-touch kill.
#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/enemies/enemies.h"
#include "game/level/level_furniture.h"
#include "runner/variable_builtin.h"

namespace game::enemies {

// image_speed and speed are stored as their setters store them (the number in single precision; speed
// through the setter that keeps hspeed and vspeed in step), without the stores by name: most enemies
// come here every step.
bool Frozen(CInstance* self, Freeze kind) {
    bool frozen = GamePaused();
    // Only this kind also stops for the special scene; the others go on running through it.
    if (kind == Freeze::PauseOrSpecial) frozen = frozen || GlobalBool("is_special");
    if (frozen) {
        if (kind != Freeze::PauseStopOnly) self->imageSpeed = 0.0f;
        if (kind == Freeze::PauseWithMotion) self->SetSpeed(0.0f);
        return true;
    }
    // This runs on every unfrozen step, not just on the first after a pause. An image_speed that a
    // Step sets later therefore lasts only until its next Step; a lasting change belongs in
    // cur_img_speed.
    if (kind != Freeze::PauseStopOnly)
        self->imageSpeed = static_cast<float>(BuiltinVar_Real(Get(self, "cur_img_speed").Raw()));
    // In the same way speed is overwritten each step here, so kinds of this sort must keep
    // cur_speed current.
    if (kind == Freeze::PauseWithMotion)
        self->SetSpeed(static_cast<float>(BuiltinVar_Real(Get(self, "cur_speed").Raw())));
    return false;
}

// point_in_rectangle's answer, worked out here rather than called by name (most enemies ask every
// step): the point and the edges in single precision, the edges themselves inside.
bool InCameraWindow(CInstance* self, double dy, double left, double top, double right, double bottom) {
    // x and y as their getters read them (the single-precision fields, widened).
    const float x = static_cast<float>(static_cast<double>(self->x));
    const float y = static_cast<float>(static_cast<double>(self->y) + dy);
    // Margins push the edges outwards: a window starting at 1000 with a left margin of 32 accepts
    // x from 968. A negative margin would narrow it.
    const float x1 = static_cast<float>(GlobalReal("x_camera_begin") - left);
    const float y1 = static_cast<float>(GlobalReal("y_camera_begin") - top);
    const float x2 = static_cast<float>(GlobalReal("x_camera_end") + right);
    const float y2 = static_cast<float>(GlobalReal("y_camera_end") + bottom);
    return x1 <= x && x <= x2 && y1 <= y && y <= y2;
}

// A flash of 1 takes about 20 steps to fade. The value isn't clamped, so 0.03 becomes -0.02, and
// the next call leaves it there.
void FadeFlash(CInstance* self) {
    const double flash = GetReal(self, "flash_alpha");
    if (Greater(flash, 0)) Set(self, "flash_alpha", flash - 0.05);
}

bool CameraGate(CInstance* self, double dy, double left, double top, double right, double bottom) {
    const bool inside = InCameraWindow(self, dy, left, top, right, bottom);
    Set(self, "is_in_camera", inside ? 1 : 0);
    return inside;
}

// Two things lead to the same end: a count above the limit, or is_alive already cleared by other
// code such as a Step's own test for leaving the room. With a limit of 6, a count of 6 survives
// and 7 dies. A Step that clears is_alive before this call is ended in that step; after a true
// answer the caller should do no more with the instance.
bool HitLimit(CInstance* self, double limit) {
    if (Greater(GetReal(self, "hit_count"), limit)) Set(self, "is_alive", false);
    if (GetBool(self, "is_alive")) return false;
    DestroySelf(self);
    return true;
}

// Only a survivor fades, as the instance is already destroyed when HitLimit answers true.
bool HitLimitAndFlash(CInstance* self, double limit) {
    if (HitLimit(self, limit)) return true;
    FadeFlash(self);
    return false;
}

// Must run in Create, because FadeFlash reads flash_alpha from the first Step on. Alpha 0 means
// that no flash is showing.
void FlashCreate(CInstance* self) {
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", kColourWhite);
}

// The tests that spare everyone come first and leave both sides untouched, so neither deaths nor
// points follow from them. Only then does the rule decide who dies. The order in which the enemy
// and the player are ended differs between rules, so keep it when changing a case.
void TouchKill(CInstance* self, CInstance* player, Touch rule, double points) {
    if (GlobalBool("respawn") || GlobalBool("invincible")) return;
    const bool spareSpecial = rule == Touch::D || rule == Touch::E || rule == Touch::F;
    // Rules D, E and F stop here during the special scene; A, B and C still apply then.
    if (spareSpecial && GlobalBool("is_special")) return;
    const double state = GetReal(player, "state");
    if (Equal(state, 13)) return;
    // States 6 and 7 protect the player under every rule, but what becomes of the enemy depends on
    // the case below.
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
    // The points come whether or not the player was protected.
    case Touch::E:
        if (!charging) Set(player, "is_alive", false);
        Set(self, "score", GetReal(self, "score") + 100);
        break;
    // instance_destroy runs the Destroy event at once, so the enemy's death effects come before
    // the player's is_alive falls.
    case Touch::F:
        Call(self, "instance_destroy");
        if (!charging) Set(player, "is_alive", false);
        Set(self, "score", GetReal(self, "score") + points);
        break;
    }
}

// One step's advance before the animation would wrap, for a sprite speed in frames per second and
// an image_speed of 1: 8 images at 15 a second in a room of 60 steps give 8 - 0.25 = 7.75. It
// depends on the current sprite, so it must be worked out again after a sprite change.
double LastFrame(CInstance* self) {
    return GetReal(self, "image_number") -
           CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) / GetReal(self, "room_speed");
}

// Callers must test for null, as there may be no player in the room.
CInstance* ThePlayer(CInstance* self) { return FirstOf(self, kObjPlayer); }

void WaveRelease(CInstance* self, double pause, const std::function<bool(double count)>& release) {
    const double count = GetReal(self, "spawn_count");
    // The order of the tests matters: release is called only when the wave has room and the pause
    // is over. When it refuses, the count and the pause stay as they are and it is asked again
    // next step. It receives the number already let out, so the first call gets 0.
    if (Less(count, GetReal(self, "spawn_max")) && LessEq(GetReal(self, "spawn_new"), 0) && release(count)) {
        Set(self, "spawn_count", count + 1);
        Set(self, "spawn_new", pause);
    }
    // The fall comes in the same step as the release, so a pause of 30 leaves 29 and the next
    // release is due exactly 30 steps after this one.
    Set(self, "spawn_new", GetReal(self, "spawn_new") - 1);
    // All three must hold: everything is out, the wave has lasted its time, and the pause after
    // the last release has run down. The count rises by one at a time, so it meets spawn_max
    // exactly.
    if (Equal(GetReal(self, "spawn_count"), GetReal(self, "spawn_max")) &&
        GreaterEq(GetReal(self, "spawn_time_max"), GetReal(self, "time_max")) &&
        LessEq(GetReal(self, "spawn_new"), 0)) {
        // spawn_new is not cleared here. It is 0 or below at this point, so the next wave may
        // release on its first step.
        Set(self, "spawn_count", 0);
        Set(self, "spawn_time_max", 0);
        Set(self, "wave_turn", GetReal(self, "wave_turn") - 1);
    }
}

}  // namespace game::enemies

namespace game {
using enemies::Touch;

// ---- variable definitions ----

#define ENEMY_DEFINES_OUT(event)                          \
    GAME_EVENT(event) {                                   \
        Call(self, "event_inherited");                    \
        Set(self, "is_out", false);                       \
    }
// The parent's definitions run first in each of these macros, so the values set here win over
// inherited ones.
#define ENEMY_DEFINES_SHOOTING(event)                     \
    GAME_EVENT(event) {                                   \
        Call(self, "event_inherited");                    \
        Set(self, "is_shooting", false);                  \
    }
// HitLimit reads both variables, so a kind that calls it needs them before its first Step. Without
// is_alive set to true it would not count as living there.
#define ENEMY_DEFINES_TOUGH(event)                        \
    GAME_EVENT(event) {                                   \
        Call(self, "event_inherited");                    \
        Set(self, "is_alive", true);                      \
        Set(self, "hit_count", 0);                        \
    }

// PreCreate runs before Create, so a Create event may rely on these values or replace them. Each
// kind stands in one list only; those that need a mix have their own body below.
ENEMY_DEFINES_OUT(cvx_Object_obj_eye_2_PreCreate_0)
ENEMY_DEFINES_OUT(cvx_Object_obj_spider_PreCreate_0)
ENEMY_DEFINES_OUT(cvx_Object_obj_drone_PreCreate_0)
ENEMY_DEFINES_OUT(cvx_Object_obj_robot_1_PreCreate_0)
ENEMY_DEFINES_OUT(cvx_Object_obj_tardigrade_PreCreate_0)
ENEMY_DEFINES_OUT(cvx_Object_obj_router_PreCreate_0)
ENEMY_DEFINES_OUT(cvx_Object_obj_wasp_PreCreate_0)
ENEMY_DEFINES_OUT(cvx_Object_obj_killer_ball_PreCreate_0)
ENEMY_DEFINES_OUT(cvx_Object_obj_eye_1_PreCreate_0)
ENEMY_DEFINES_OUT(cvx_Object_obj_killer_ball_2_PreCreate_0)
ENEMY_DEFINES_SHOOTING(cvx_Object_obj_enemy_2_PreCreate_0)
ENEMY_DEFINES_SHOOTING(cvx_Object_obj_droid_3_PreCreate_0)
ENEMY_DEFINES_SHOOTING(cvx_Object_obj_eye_3_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_hive_wasp_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_enemy_1_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_robot_3_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_antenna_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_cannon_laser_2_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_cannon_laser_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_hive_1_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_astronaut_2_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_hive_2_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_arm_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_rock_big_PreCreate_0)
ENEMY_DEFINES_TOUGH(cvx_Object_obj_robot_2_PreCreate_0)

GAME_EVENT(cvx_Object_obj_squid_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_bombing", false);
    Set(self, "is_out", false);
}

// The marcher needs both sets: the hit limit's variables, and is_out, which its Step raises when
// it leaves.
GAME_EVENT(cvx_Object_obj_astronaut_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "hit_count", 0);
    Set(self, "is_out", false);
}

// ---- the player-touch kill ----

#define ENEMY_TOUCH(event, rule, points) \
    GAME_EVENT(event) { enemies::TouchKill(self, other, Touch::rule, points); }

// In these events `other` is the player. The last column matters to rule F alone: E has its fixed
// 100, and A to D score nothing, so a number given to them would have no effect.
ENEMY_TOUCH(cvx_Object_obj_robot_3_Collision_obj_player, A, 0)
ENEMY_TOUCH(cvx_Object_obj_robot_1_Collision_obj_player, B, 0)
ENEMY_TOUCH(cvx_Object_obj_robot_2_Collision_obj_player, B, 0)
ENEMY_TOUCH(cvx_Object_obj_robot_4_Collision_obj_player, B, 0)
ENEMY_TOUCH(cvx_Object_obj_enemy_2_Collision_obj_player, C, 0)
ENEMY_TOUCH(cvx_Object_obj_enemy_mom_Collision_obj_player, C, 0)
ENEMY_TOUCH(cvx_Object_obj_droid_3_Collision_obj_player, C, 0)
ENEMY_TOUCH(cvx_Object_obj_eye_3_Collision_obj_player, C, 0)
ENEMY_TOUCH(cvx_Object_obj_tardigrade_Collision_obj_player, D, 0)
ENEMY_TOUCH(cvx_Object_obj_eye_1_Collision_obj_player, D, 0)
ENEMY_TOUCH(cvx_Object_obj_astronaut_Collision_obj_player, D, 0)
ENEMY_TOUCH(cvx_Object_obj_worm_1_Collision_obj_player, E, 0)
ENEMY_TOUCH(cvx_Object_obj_worm_2_Collision_obj_player, E, 0)
ENEMY_TOUCH(cvx_Object_obj_router_Collision_obj_player, E, 0)
ENEMY_TOUCH(cvx_Object_obj_eye_2_Collision_obj_player, F, 100)
ENEMY_TOUCH(cvx_Object_obj_drone_Collision_obj_player, F, 100)
ENEMY_TOUCH(cvx_Object_obj_droid_Collision_obj_player, F, 100)
ENEMY_TOUCH(cvx_Object_obj_droid_2_Collision_obj_player, F, 100)
ENEMY_TOUCH(cvx_Object_obj_droid_4_Collision_obj_player, F, 100)
ENEMY_TOUCH(cvx_Object_obj_bat_Collision_obj_player, F, 100)
ENEMY_TOUCH(cvx_Object_obj_wasp_Collision_obj_player, F, 150)
ENEMY_TOUCH(cvx_Object_obj_killer_ball_Collision_obj_player, F, 150)
ENEMY_TOUCH(cvx_Object_obj_killer_ball_2_Collision_obj_player, F, 150)

// ---- the hit-flash draw of the tough kinds ----

#define ENEMY_FLASH_DRAW(event) \
    GAME_EVENT(event) { DrawSelfWithFlash(self); }

ENEMY_FLASH_DRAW(cvx_Object_obj_hive_wasp_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_enemy_1_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_robot_3_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_antenna_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_cannon_laser_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_cannon_laser_2_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_hive_1_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_hive_2_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_astronaut_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_astronaut_2_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_arm_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_rock_big_Draw_0)
ENEMY_FLASH_DRAW(cvx_Object_obj_robot_2_Draw_0)

}  // namespace game
