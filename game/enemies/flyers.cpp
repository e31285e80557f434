// The small flyers: droids and bats on a wave across the window, bobbing droids, the jittering droid
// that stops to show its shooting pose, the drone that loops and zig-zags off to the left; and the
// homing flyers (wasp, flying eye) that hover, dive at the player below them and chase after a while.
#include <algorithm>
#include <cmath>

#include "game/common/game_objects.h"
#include "game/enemies/enemies.h"
#include "game_assets.h"

namespace game {

namespace {
namespace spr = assets::sprite;
using enemies::Freeze;
using enemies::Frozen;
using enemies::InCameraWindow;

// The pause of the kinds that stop their motion too; answers true while it holds.
bool PausedWithMotion(CInstance* self) {
    if (!GamePaused()) return false;
    Set(self, "speed", 0);
    Set(self, "image_speed", 0);
    return true;
}

// The pause of the bobbing droids: they always animate at 1 afterwards.
bool PausedAnimatingAtOne(CInstance* self) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return true;
    }
    Set(self, "image_speed", 1);
    return false;
}

// The horizontal wave across the window, strictly inside it: one pixel along the heading, the height
// following the x just reached, and a turn 50 pixels short of either edge.
void Wave(CInstance* self) {
    const double begin = GlobalReal("x_camera_begin");
    const double end = GlobalReal("x_camera_end");
    double x = GetReal(self, "x");
    if (!(Greater(x, begin) && Less(x, end))) return;
    const double heading = GetReal(self, "csize");
    x += heading > 0 ? 1 : (heading < 0 ? -1 : 0);
    Set(self, "x", x);
    Set(self, "y", GetReal(self, "y") - std::sin(x * 0.06));
    if (Less(x, begin + 50)) {
        Set(self, "csize", 1);
    } else if (Greater(x, end - 50)) {
        Set(self, "csize", -1);
    }
}

// The bob of the second and fourth droids.
void Bob(CInstance* self) {
    const double count = GetReal(self, "sin_count");
    Set(self, "y", GetReal(self, "y") - std::sin(0.06 * count));
    Set(self, "sin_count", count + 3);
}

void BobCreate(CInstance* self) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "sin_count", 0);
}

// The homing flyers follow the player: face it, dive when it passes in the band below, and chase it
// once their life time passes a threshold drawn anew each step.
void TrackPlayer(CInstance* self, bool mayDive) {
    CInstance* player = enemies::ThePlayer(self);
    if (player == nullptr) return;
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    const double px = GetReal(player, "x");
    const double scale = GetReal(self, "image_xscale");
    if (Greater(x, px) && Equal(scale, -1)) {
        Set(self, "image_xscale", 1);
    } else if (Less(x, px) && Equal(scale, 1)) {
        Set(self, "image_xscale", -1);
    }
    const bool held = GlobalBool("respawn") || GlobalBool("invincible");
    const Value aimY = GetReal(player, "y") - 20;
    const double speed = 1.5 * GlobalReal("player_skill");
    const bool below = !Equal(
        Call(self, "collision_rectangle", {x - 20, y - 100, x + 20, y + 180, IdOf(player), false, true}).Real(),
        kNoone);
    if (below && mayDive && !held) Call(self, "move_towards_point", {px, aimY, speed});
    const double lifeTime = GetReal(self, "life_time");
    if (Greater(lifeTime, CallReal(self, "irandom_range", {10, 100}) + 300) && !held) {
        Call(self, "move_towards_point", {px, aimY, speed});
    } else {
        Set(self, "life_time", lifeTime + 1);
    }
}

void DroidCreate(CInstance* self) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "csize", -1);
}
void DroidStep(CInstance* self) {
    if (Frozen(self, Freeze::Pause)) return;
    if (enemies::CameraGate(self, 0, 32, 32, 32, 32)) Wave(self);
}

}  // namespace

// ---- obj_droid and obj_bat: the wave across the window ----

GAME_EVENT(cvx_Object_obj_droid_Create_0) { DroidCreate(self); }
GAME_EVENT(cvx_Object_obj_droid_Step_0) { DroidStep(self); }
GAME_EVENT(cvx_Object_obj_bat_Create_0) { DroidCreate(self); }
GAME_EVENT(cvx_Object_obj_bat_Step_0) { DroidStep(self); }

// ---- obj_droid_2: bobs in place; obj_droid_4: climbs to the middle band, then bobs ----

GAME_EVENT(cvx_Object_obj_droid_2_Create_0) { BobCreate(self); }
GAME_EVENT(cvx_Object_obj_droid_2_Step_0) {
    if (PausedAnimatingAtOne(self)) return;
    if (enemies::CameraGate(self, 0, 32, 32, 32, 32)) Bob(self);
}

GAME_EVENT(cvx_Object_obj_droid_4_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "move_first", true);
    Set(self, "sin_count", 0);
}
GAME_EVENT(cvx_Object_obj_droid_4_Step_0) {
    if (PausedAnimatingAtOne(self)) return;
    // Its window starts 128 pixels inside the left edge.
    if (!enemies::CameraGate(self, 0, -128, 0, 32, 32)) return;
    if (LessEq(GetReal(self, "y"), GlobalReal("y_camera_center") + 70)) Set(self, "move_first", false);
    if (GetBool(self, "move_first")) {
        Set(self, "y", GetReal(self, "y") - 2);
    } else {
        Bob(self);
    }
}

// ---- obj_droid_3: a small fast circle around a sinking centre, and a shooting pose every 5 s ----

GAME_EVENT(cvx_Object_obj_droid_3_Create_0) {
    Set(self, "cur_img_speed", 1);
    Set(self, "cur_speed", Get(self, "speed"));
    Set(self, "offset_x", 0);
    Set(self, "offset_y", 0);
    Set(self, "time_offset", Call(self, "random", {10000}));
    SetElement(self, "alarm", 0, 1);
}

GAME_EVENT(cvx_Object_obj_droid_3_Alarm_0) {
    if (!GetBool(self, "is_shooting")) Set(self, "is_shooting", true);
    SetElement(self, "alarm", 0, GetReal(self, "room_speed") * 5);
}

GAME_EVENT(cvx_Object_obj_droid_3_Step_0) {
    if (PausedWithMotion(self)) return;
    if (!InCameraWindow(self, 0, 32, 0, 0, 0)) return;
    Set(self, "speed", Get(self, "cur_speed"));
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (!GetBool(self, "is_shooting")) enemies::Jitter(self);
    const bool shootPose = Equal(GetReal(self, "sprite_index"), spr::spr_droid_3_shoot);
    if (GetBool(self, "is_shooting") && !shootPose) Set(self, "sprite_index", spr::spr_droid_3_shoot);
    if (Equal(GetReal(self, "sprite_index"), spr::spr_droid_3_shoot)) {
        Set(self, "last_frame", enemies::LastFrame(self));
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame"))) {
            Set(self, "sprite_index", spr::spr_droid_3);
            Set(self, "is_shooting", false);
        }
    }
}

// ---- obj_drone: rises out of its door, loops above y 250, then zig-zags off to the left ----

GAME_EVENT(cvx_Object_obj_drone_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "move_first", true);
    Set(self, "sec_move_count", 0);
    Set(self, "is_going_up", false);
    Set(self, "sin_count", 0);
}

GAME_EVENT(cvx_Object_obj_drone_Step_0) {
    if (PausedWithMotion(self)) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (GetBool(self, "move_first")) {
        Set(self, "y", GetReal(self, "y") - 1);
    } else if (Less(GetReal(self, "sec_move_count"), 80)) {
        const double count = GetReal(self, "sin_count") + 1.5;
        Set(self, "sin_count", count);
        Set(self, "x", GetReal(self, "x") - std::cos(count * 0.05) * 3);
        Set(self, "y", GetReal(self, "y") - std::sin(count * 0.05) * 3);
    } else {
        const double y = GetReal(self, "y");
        if (Greater(y, 310) && !GetBool(self, "is_going_up")) Set(self, "is_going_up", true);
        if (Less(y, 250) && GetBool(self, "is_going_up")) Set(self, "is_going_up", false);
        if (GetBool(self, "is_going_up")) {
            Set(self, "direction", Call(self, "random_range", {120, 170}));
        } else {
            Set(self, "direction", Call(self, "random_range", {180, 230}));
        }
        Set(self, "speed", GlobalReal("player_skill"));
    }
    if (LessEq(GetReal(self, "y"), 250)) {
        Set(self, "move_first", false);
        Set(self, "sec_move_count", GetReal(self, "sec_move_count") + 1);
    }
    const double y = GetReal(self, "y");
    if (Greater(y, GetReal(self, "room_height")) || Less(y, -40) ||
        Less(GetReal(self, "x"), GlobalReal("x_camera_begin"))) {
        Set(self, "is_out", true);
        Call(self, "instance_destroy");
    }
}

// ---- obj_wasp: hatches small, climbs to its hover line and circles there ----

GAME_EVENT(cvx_Object_obj_wasp_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "image_xscale", 0.2);
    Set(self, "image_yscale", 0.2);
    Set(self, "move_first", false);
    Set(self, "sin_count", 0);
    Set(self, "life_time", 0);
}

GAME_EVENT(cvx_Object_obj_wasp_Step_0) {
    // The pause takes the speed, and nothing gives it back: the wasp hangs until its next aim.
    if (PausedWithMotion(self)) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    double scale = GetReal(self, "image_xscale");
    if (Less(scale, 1) && !Equal(scale, -1)) {
        scale = std::min(scale + 0.02, 1.0);
        Set(self, "image_xscale", scale);
        Set(self, "image_yscale", scale);
    }
    if (!GetBool(self, "move_first") && (Equal(scale, 1) || Equal(scale, -1))) Set(self, "move_first", true);
    if (LessEq(GetReal(self, "y"), GlobalReal("y_camera_center") + 70)) Set(self, "move_first", false);
    if (GetBool(self, "move_first")) {
        Set(self, "y", GetReal(self, "y") - 2);
    } else {
        const double count = GetReal(self, "sin_count") + 1.5;
        Set(self, "sin_count", count);
        Set(self, "x", GetReal(self, "x") - std::cos(count * 0.05) * 0.5);
        Set(self, "y", GetReal(self, "y") - std::sin(count * 0.05) * 0.5);
    }
    if (!enemies::CameraGate(self, 0, 0, 0, 0, 0)) {
        Set(self, "is_out", true);
        Call(self, "instance_destroy");
        return;
    }
    TrackPlayer(self, !GetBool(self, "move_first"));
}

// ---- obj_eye_2: climbs from below, then flies the droids' wave ----

GAME_EVENT(cvx_Object_obj_eye_2_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "move_first", true);
    Set(self, "csize", -1);
    Set(self, "life_time", 0);
}

GAME_EVENT(cvx_Object_obj_eye_2_Step_0) {
    if (PausedWithMotion(self)) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (LessEq(GetReal(self, "y"), GlobalReal("y_camera_center") + 70)) Set(self, "move_first", false);
    if (GetBool(self, "move_first")) {
        Set(self, "y", GetReal(self, "y") - 2);
        return;
    }
    if (!enemies::CameraGate(self, 0, 32, 32, 32, 32)) {
        Set(self, "is_out", true);
        Call(self, "instance_destroy");
        return;
    }
    Wave(self);
    TrackPlayer(self, true);
}

}  // namespace game
