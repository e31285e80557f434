// The camera that eases the view towards the player, keeps the camera-window globals, switches the
// per-level zones and raises the boss alert; and the screen shake that takes the view over.
#include "game/level/camera.h"

#include <algorithm>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {

// Fraction of the remaining distance the view covers in a step, so it slows as it closes in: 100
// px away becomes 90, then 81.
constexpr double kEase = 0.1;
const GameText kHud("hud");

// Lower bound first, upper bound last, as the clamp built-in.
double Clamp(double v, double low, double high) { return std::min(std::max(v, low), high); }

// Must run after the step has written the window globals, because the alert object is placed at
// their centre. Setting alert_time also makes AlertOrBoss true, so the following steps raise no
// second alert while it stays set.
void RaiseAlert(CInstance* self, double respawnX, double respawnY) {
    SetGlobal("alert_time", true);
    Call(self, "instance_create_layer",
         {GetGlobal("x_camera_center"), GetGlobal("y_camera_center"), kHud, kObjAlertTime});
    SetGlobal("respawn_point_x", respawnX);
    SetGlobal("respawn_point_y", respawnY);
}

bool AlertOrBoss() { return GlobalBool("alert_time") || GlobalBool("boss_time"); }

}  // namespace

// obj_camera: follows `follow` (the player) with the view of camera 0.
GAME_EVENT(cvx_Object_obj_camera_Create_0) {
    // The view size is stored once here and used to compute the target; the step asks the camera
    // again for the size it writes to the globals.
    Set(self, "camera", GetElement(self, "view_camera", 0));
    Set(self, "follow", kObjPlayer);
    Set(self, "view_width", Call(self, "camera_get_view_width", {Get(self, "camera")}));
    Set(self, "view_height", Call(self, "camera_get_view_height", {Get(self, "camera")}));
    Set(self, "dont_move_horizontal", false);
    Set(self, "dont_move_vertical", false);
}

GAME_EVENT(cvx_Object_obj_camera_Step_0) {
    const Value follow = Get(self, "follow");
    // Leaving here also leaves the window globals untouched. The screen shake depends on that: it
    // offsets the view from x_camera_begin and y_camera_begin, which must keep the undisturbed
    // position while it runs.
    if (GlobalBool("stop_camera") || !CallBool(self, "instance_exists", {follow})) return;
    const double fx = GetOn(follow, "x").Real();
    const double fy = GetOn(follow, "y").Real();
    const double level = GlobalReal("level");
    const Value camera = Get(self, "camera");

    Set(self, "width_border", 0);
    // A negative border lifts the view, so the player appears below its middle: in a view 360
    // high, -140 puts the player 320 px from the top and -80 puts it 260 px from the top, as long
    // as the clamp does not act.
    double heightBorder = -140;
    if (Equal(level, 2)) {
        heightBorder = (Greater(fy, 350) && Less(fy, 1250)) ? -80 : -140;
    } else if (Equal(level, 4)) {
        heightBorder = Greater(fy, 320) ? -80 : -140;
    }
    Set(self, "height_border", heightBorder);

    const double viewWidth = GetReal(self, "view_width");
    const double viewHeight = GetReal(self, "view_height");
    // Centres the player, then keeps the view inside the room. With a view 640 wide, a player at x
    // 200 asks for -120 and gets 0.
    const double targetX = Clamp(fx - viewWidth / 2 + GetReal(self, "width_border"), 0,
                                 GetReal(self, "room_width") - viewWidth);
    const double targetY = Clamp(fy - viewHeight / 2 + heightBorder, 0, GetReal(self, "room_height") - viewHeight);
    // Read before the view is moved, so the globals written below describe the position before
    // this step's easing.
    const double cx = CallReal(self, "camera_get_view_x", {camera});
    const double cy = CallReal(self, "camera_get_view_y", {camera});

    // The view stands still during an alert or a boss fight, but the window globals are still
    // refreshed below.
    if (!GlobalBool("boss_time") && !GlobalBool("alert_time")) {
        if (GetBool(self, "dont_move_horizontal")) {
            // Level 4 past its turning point: x settles on 640 while y goes on following the
            // player.
            if (Equal(level, 4)) Call(self, "camera_set_view_pos", {camera, Lerp(cx, 640, kEase), Lerp(cy, targetY, kEase)});
        } else if (GetBool(self, "dont_move_vertical")) {
            // Level 2's last stretch: y settles on 992 while x goes on following the player.
            if (Equal(level, 2)) Call(self, "camera_set_view_pos", {camera, Lerp(cx, targetX, kEase), Lerp(cy, 992, kEase)});
        } else {
            Call(self, "camera_set_view_pos", {camera, Lerp(cx, targetX, kEase), Lerp(cy, targetY, kEase)});
        }
    }

    const double width = CallReal(self, "camera_get_view_width", {camera});
    const double height = CallReal(self, "camera_get_view_height", {camera});
    SetGlobal("x_camera_begin", cx);
    SetGlobal("x_camera_end", cx + width);
    SetGlobal("x_camera_center", cx + width / 2);
    SetGlobal("y_camera_begin", cy);
    SetGlobal("y_camera_end", cy + height);
    SetGlobal("y_camera_center", cy + height / 2);

    // The player's x at the previous step: a fast player can step over the narrow alert window of
    // level 2 without a step inside it, which would leave the level without its boss and its exit.
    const Value previous = Get(self, "previous_follow_x");
    // Replaced only after the old value was read into `previous`, so the crossing test compares
    // two successive steps. On the first step `previous` is undefined and only the `inside` test
    // can succeed.
    Set(self, "previous_follow_x", fx);

    if (Equal(level, 1) || Equal(level, 3) || Equal(level, 5) || Equal(level, 6) || Equal(level, 7)) {
        if (!AlertOrBoss() && GreaterEq(GlobalReal("x_camera_end"), 7999)) RaiseAlert(self, 7484, 255);
    } else if (Equal(level, 2)) {
        // Worked out afresh each step, so walking back to 3615 or less frees the vertical movement
        // again.
        Set(self, "dont_move_vertical", Greater(fx, 3615));
        const bool inside = Greater(fx, 4578) && Less(fx, 4581);
        bool crossed = false;
        if (!previous.IsUndefined()) {
            const double px = previous.Real();
            // Catches a jump over the window in either direction, with the edges counted as
            // outside: going from 4575 to 4583 is never inside, yet passes 4578 and 4581 together.
            crossed = (LessEq(px, 4578) && GreaterEq(fx, 4581)) || (GreaterEq(px, 4581) && LessEq(fx, 4578));
        }
        if (!AlertOrBoss() && (inside || crossed)) RaiseAlert(self, 4383, 1311);
    } else if (Equal(level, 4)) {
        // Between 640 and 960 the flag keeps its value, so a player moving about near one limit
        // does not switch the horizontal hold on and off.
        if (Greater(fx, 960)) {
            Set(self, "dont_move_horizontal", true);
        } else if (Less(fx, 640)) {
            Set(self, "dont_move_horizontal", false);
        }
        if (Less(fy, 320) && Greater(fx, 960) && !AlertOrBoss()) RaiseAlert(self, 1130, 319);
    }
}

GAME_EVENT(cvx_Object_obj_camera_Other_4) {
    const double room = GetReal(self, "room");
    if (Equal(room, assets::room::rm_level_1) || Equal(room, assets::room::rm_level_3) ||
        Equal(room, assets::room::rm_level_4) || Equal(room, assets::room::rm_level_2) ||
        Equal(room, assets::room::rm_level_5)) {
        // Rooms named in neither branch keep the stop_camera value they were entered with.
        SetGlobal("stop_camera", false);
    } else if (Equal(room, assets::room::rm_level_1_out)) {
        SetGlobal("stop_camera", true);
        // The camera step returns early while stop_camera is set, so code that reads the window
        // gets these fixed bounds instead.
        SetGlobal("x_camera_begin", 0);
        SetGlobal("x_camera_end", 640);
        SetGlobal("y_camera_begin", 0);
        SetGlobal("y_camera_end", 360);
    }
}

GAME_EVENT(cvx_Object_obj_camera_Draw_64) {}

// ---- the screen shake ----

GAME_EVENT(cvx_Object_obj_screen_shake_Create_0) {
    Set(self, "shake", false);
    Set(self, "shake_time", 0);
    Set(self, "shake_magnitude", 0);
    Set(self, "shake_fade", 0.25);
}

GAME_EVENT(cvx_Object_obj_screen_shake_Step_0) {
    if (!GetBool(self, "shake")) return;
    // Set again on each shaking step so that the camera step neither moves the view nor stores a
    // shaken position as the new base, which would make the shake drift.
    SetGlobal("stop_camera", true);
    Set(self, "shake_time", GetReal(self, "shake_time") - 1);
    const Value magnitude = Get(self, "shake_magnitude");
    const Value negative = Value(-magnitude.Real());
    // Each axis takes plus or minus the full magnitude, so the view jumps between four diagonal
    // offsets: with magnitude 4, x and y are each shifted by -4 or 4.
    const double dx = CallReal(self, "choose", {negative, magnitude});
    const double dy = CallReal(self, "choose", {negative, magnitude});
    const Value camera = GetElement(self, "view_camera", 0);
    Call(self, "camera_set_view_pos",
         {camera, GlobalReal("x_camera_begin") + dx, GlobalReal("y_camera_begin") + dy});
    // Once the time has run out it stays at or below zero, so the magnitude drops on every later
    // step. With time 10, magnitude 2 and fade 0.25, the first drop comes on step 10 and the shake
    // ends on step 17. The fade must be positive for a shake with a positive magnitude to end.
    if (LessEq(GetReal(self, "shake_time"), 0)) {
        Set(self, "shake_magnitude", GetReal(self, "shake_magnitude") - GetReal(self, "shake_fade"));
        if (LessEq(GetReal(self, "shake_magnitude"), 0)) {
            // Puts the view back on its base before the camera is released, so that easing resumes
            // without a leftover offset.
            Call(self, "camera_set_view_pos", {camera, GetGlobal("x_camera_begin"), GetGlobal("y_camera_begin")});
            Set(self, "shake", false);
            SetGlobal("stop_camera", false);
        }
    }
}

void scp_screen_shake(const Value& time, const Value& magnitude, const Value& fade) {
    With(kObjScreenShake, [&](CInstance* shaker) {
        Set(shaker, "shake", true);
        Set(shaker, "shake_time", time);
        Set(shaker, "shake_magnitude", magnitude);
        Set(shaker, "shake_fade", fade);
    });
}

namespace {
// Self is not needed: the shake is handed to the obj_screen_shake instances, whichever instance
// calls the script.
Value ScreenShake(CInstance*, int argc, RValue** args) {
    scp_screen_shake(Argument(argc, args, 0), Argument(argc, args, 1), Argument(argc, args, 2));
    return Value();
}
}  // namespace
GAME_SCRIPT(cvx_Script_scp_screen_shake, cvx_GlobalScript_scp_screen_shake, ScreenShake);

}  // namespace game
