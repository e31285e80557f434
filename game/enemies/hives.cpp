// The fixed targets that take many hits: the wasp hive that releases waves of wasps while it is in
// view and the level plays on, the two animated hives, the antenna (which the pause does not stop)
// and the big rock that opens once when it first comes into view.
#include "game/common/game_objects.h"
#include "game/enemies/enemies.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
namespace spr = assets::sprite;

constexpr double kToughLimit = 10;

// Whether a hive may go on with its wave this step: a player exists, nothing holds the level (banner,
// pause, respawn, continue prompt, game over) and, in the boss part of the level, the boss lives.
bool CanLaunch(CInstance* self) {
    if (enemies::ThePlayer(self) == nullptr) return false;
    if (GlobalBool("game_over") || GlobalBool("show_level") || GamePaused() || GlobalBool("respawn") ||
        GlobalBool("continue_game"))
        return false;
    if (GlobalBool("boss_time")) return GlobalBool("boss_is_alive");
    return true;
}

// One launching step of a running wave: a wasp every 40 steps, side by side, until the wave is out;
// the wave ends once it is out, has lasted time_max and the last wasp is 40 steps gone.
void WaveStep(CInstance* self) {
    Set(self, "spawn_time_max", GetReal(self, "spawn_time_max") + 1);
    if (!Greater(GetReal(self, "wave_turn"), 0)) return;
    enemies::WaveRelease(self, 40, [self](double count) {
        Set(self, "enemy", Call(self, "instance_create_depth",
                                {GetReal(self, "x") - 10 + count * 10, Get(self, "y"), -1, obj::obj_wasp}));
        return true;
    });
}

}  // namespace

// ---- obj_hive_wasp ----

GAME_EVENT(cvx_Object_obj_hive_wasp_Create_0) {
    Set(self, "spawn_time_max", 0);
    Set(self, "wave_turn", 0);
    Set(self, "is_in_camera", false);
    enemies::FlashCreate(self);
    SetElement(self, "alarm", 0, 1);
}

// Every second, also in a pause: arms a wave when none runs, the hive is in view and no wasp at all
// is in the room.
GAME_EVENT(cvx_Object_obj_hive_wasp_Alarm_0) {
    const bool wasps = CallBool(self, "instance_exists", {obj::obj_wasp});
    Set(self, "wasps", wasps ? 1 : 0);
    if (LessEq(GetReal(self, "wave_turn"), 0) && GetBool(self, "is_in_camera") && !wasps) {
        Set(self, "spawn_max", GlobalReal("player_skill") + 3);
        Set(self, "spawn_time_max", 0);
        Set(self, "wave_turn", 1);
        Set(self, "spawn_count", 0);
        Set(self, "spawn_new", 20);
        Set(self, "time_max", 200);
    }
    SetElement(self, "alarm", 0, Get(self, "room_speed"));
}

GAME_EVENT(cvx_Object_obj_hive_wasp_Step_0) {
    if (GamePaused()) return;
    // Its window reaches 64 pixels below the camera's bottom edge.
    if (enemies::CameraGate(self, 0, 0, 0, 0, 64)) {
        const bool launch = CanLaunch(self);
        Set(self, "can_launch", launch);
        if (launch) WaveStep(self);
    }
    if (enemies::HitLimit(self, kToughLimit)) return;
    // Seen only while it flashes from a hit.
    if (Greater(GetReal(self, "flash_alpha"), 0)) {
        Set(self, "visible", true);
        enemies::FadeFlash(self);
    } else {
        Set(self, "visible", false);
    }
}

// ---- obj_hive_1, obj_hive_2 and obj_antenna: they only take hits ----

namespace {
void HiveStep(CInstance* self) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", 1);
    enemies::HitLimitAndFlash(self, kToughLimit);
}
}  // namespace

GAME_EVENT(cvx_Object_obj_hive_1_Create_0) { enemies::FlashCreate(self); }
GAME_EVENT(cvx_Object_obj_hive_1_Step_0) { HiveStep(self); }
GAME_EVENT(cvx_Object_obj_hive_2_Create_0) { enemies::FlashCreate(self); }
GAME_EVENT(cvx_Object_obj_hive_2_Step_0) { HiveStep(self); }

GAME_EVENT(cvx_Object_obj_antenna_Create_0) { enemies::FlashCreate(self); }
// No pause test: the antenna fades its flash and dies also while the game is paused.
GAME_EVENT(cvx_Object_obj_antenna_Step_0) { enemies::HitLimitAndFlash(self, kToughLimit); }

// ---- obj_rock_big: opens once inside the window's span, then stays on its last image ----

GAME_EVENT(cvx_Object_obj_rock_big_Create_0) {
    enemies::FlashCreate(self);
    Set(self, "image_speed", 0);
}

GAME_EVENT(cvx_Object_obj_rock_big_Step_0) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return;
    }
    if (Equal(GetReal(self, "sprite_index"), spr::spr_rock_big_open)) {
        const double x = GetReal(self, "x");
        if (Greater(x, GlobalReal("x_camera_begin")) && Less(x, GlobalReal("x_camera_end"))) Set(self, "image_speed", 1);
        Set(self, "last_frame", enemies::LastFrame(self));
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame"))) {
            Set(self, "sprite_index", spr::spr_rock_big);
            Set(self, "image_speed", 0);
        }
    }
    enemies::HitLimitAndFlash(self, kToughLimit);
}

}  // namespace game
