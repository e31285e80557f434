// The bombing flyers: the small ship sinks into the window, sweeps across it on a wavy path and drops
// a bomb at the player every 152 steps until it ends itself of old age; the mother ship descends to
// y 150, hovers along with the player, fires a fan of three shots downwards and climbs back, firing
// again every 81 steps, and descends anew once it is back at its starting height.
#include <cmath>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/level/easing_scripts.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
// Runs two flying enemies as small state machines held in instance variables. The ship first
// descends under move_first, then sweeps with csize as its heading, while bomb_timer raises
// is_bombing and ShipBomb turns that flag into a bomb. The mother ship uses time against duration:
// below it she eases down and does nothing else, and afterwards she fires and climbs until time is
// set back to 0. Both Steps check the pause first and then give image_speed back from
// cur_img_speed.
const GameText kEnemies("enemies");
const GameText kBattlefield("battlefield");

bool PausedWithMotion(CInstance* self) {
    if (!GamePaused()) return false;
    Set(self, "speed", 0);
    Set(self, "image_speed", 0);
    return true;
}

// Answers false when no player exists: the Step then ends for this step.
bool ShipBomb(CInstance* self) {
    // During a respawn the bomb stays pending, because is_bombing is left set, and it drops on the
    // first step after.
    if (!GetBool(self, "is_bombing") || GlobalBool("respawn")) return true;
    CInstance* player = enemies::ThePlayer(self);
    Set(self, "player", player != nullptr ? IdOf(player) : Value(kNoone));
    if (player == nullptr) return false;
    const Value bomb = Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kEnemies, obj::obj_bomb_3});
    // The aim is taken once, from the bomb's own position to a point 15 pixels above the player's
    // origin.
    SetOn(bomb, "direction",
          Call(self, "point_direction", {GetOn(bomb, "x"), GetOn(bomb, "y"), GetReal(player, "x"),
                                         GetReal(player, "y") - 15}));
    SetOn(bomb, "speed", 3 + GlobalReal("player_skill"));
    SetOn(bomb, "cur_speed", GetOn(bomb, "speed"));
    Set(self, "is_bombing", false);
    return true;
}

}  // namespace

// ---- obj_enemy_ship_1 ----

GAME_EVENT(cvx_Object_obj_enemy_ship_1_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "csize", -1);
    Set(self, "sin_count", 0);
    Set(self, "move_first", true);
    Set(self, "bomb_timer", 0);
    Set(self, "is_bombing", false);
    Set(self, "life_time", 0);
}

GAME_EVENT(cvx_Object_obj_enemy_ship_1_Step_0) {
    if (PausedWithMotion(self)) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (GetBool(self, "move_first")) {
        Set(self, "y", GetReal(self, "y") + 1.5);
        // The stopping line is drawn anew each step, so the ship may level off from 70 pixels
        // below the window's top and does so by 110 at the latest.
        const double line = GlobalReal("y_camera_begin") + CallReal(self, "irandom_range", {70, 110});
        if (GreaterEq(GetReal(self, "y"), line)) Set(self, "move_first", false);
    } else {
        const double count = GetReal(self, "sin_count") + 0.5;
        Set(self, "sin_count", count);
        const double heading = CallReal(self, "sign", {Get(self, "csize")});
        Set(self, "x", GetReal(self, "x") + heading * 1.5);
        // The phase grows by 0.125 radians a step, so one wave takes about 50 steps. The sine is a
        // speed, not a position: the ship first climbs roughly 48 pixels, then sinks back.
        Set(self, "y", GetReal(self, "y") - std::sin(count * 0.25) * 3);
        // The heading is set, not flipped, so several steps spent beyond the line can't turn the
        // ship back and forth.
        if (Less(GetReal(self, "x"), GlobalReal("x_camera_begin") + 50)) {
            Set(self, "csize", 1);
        } else if (Greater(GetReal(self, "x"), GlobalReal("x_camera_end") - 50)) {
            Set(self, "csize", -1);
        }
    }
    // The timer passes 150 after 151 counting steps, and the 152nd raises the flag and starts the
    // count again.
    if (Greater(GetReal(self, "bomb_timer"), 150) && !GetBool(self, "is_bombing")) {
        Set(self, "is_bombing", true);
        Set(self, "bomb_timer", 0);
    } else {
        Set(self, "bomb_timer", GetReal(self, "bomb_timer") + 1);
    }
    if (!ShipBomb(self)) return;
    if (Greater(GetReal(self, "life_time"), 1000)) {
        Set(self, "image_speed", 0);
        DestroySelf(self);
    } else {
        Set(self, "life_time", GetReal(self, "life_time") + 1);
    }
}

// ---- obj_enemy_mom ----

GAME_EVENT(cvx_Object_obj_enemy_mom_Create_0) {
    Set(self, "start", Get(self, "y"));
    Set(self, "dest", 150);
    Set(self, "duration", 100);
    Set(self, "time", 0);
    Set(self, "bomb_timer", 0);
    Set(self, "cur_img_speed", Get(self, "image_speed"));
}

GAME_EVENT(cvx_Object_obj_enemy_mom_Step_0) {
    if (PausedWithMotion(self)) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (!enemies::InCameraWindow(self, 0, 0, 0, 0, 0)) return;
    const double start = GetReal(self, "start");
    if (Less(GetReal(self, "time"), GetReal(self, "duration"))) {
        // The third argument is the distance to cover, not the target: a start of -50 with dest
        // 150 passes 200. Time runs from 0 to 99 over the descent.
        Set(self, "y", scp_easy(Get(self, "time"), start, GetReal(self, "dest") - start, Get(self, "duration"), 1));
        const double sway = std::sin(GetReal(self, "y") * 0.08) * 4;
        const bool rightHalf = Greater(GetReal(self, "x"), GlobalReal("x_camera_center"));
        Set(self, "x", GetReal(self, "x") + (rightHalf ? -sway : sway));
        Set(self, "time", GetReal(self, "time") + 1);
        return;
    }
    CInstance* player = enemies::ThePlayer(self);
    if (player != nullptr && Less(GetReal(self, "x"), GlobalReal("x_camera_end") - 50))
        Set(self, "x", GetReal(self, "x") + GetReal(player, "hsp"));
    if (LessEq(GetReal(self, "bomb_timer"), 0) && !GlobalBool("respawn")) {
        const double speed = 1.5 + GlobalReal("player_skill");
        // The angles are 224, 269 and 314; the next, 359, ends the loop. In GameMaker 270 points
        // straight down, so the fan opens evenly to both sides.
        for (Set(self, "i", 224); Less(GetReal(self, "i"), 316); Set(self, "i", GetReal(self, "i") + 45)) {
            const Value shot =
                Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, obj::obj_bomb_2});
            SetOn(shot, "direction", Get(self, "i"));
            SetOn(shot, "image_angle", Get(self, "i"));
            SetOn(shot, "speed", speed);
            SetOn(shot, "cur_speed", speed);
        }
        Set(self, "bomb_timer", 80);
    } else {
        // Each step covers 1% of the height still left, so the climb slows down and never quite
        // lands on start. That is why the test below compares whole pixels: with start 40, a y of
        // 40.9 counts as arrived.
        Set(self, "y", Call(self, "lerp", {Get(self, "y"), start, 0.01}));
        Set(self, "bomb_timer", GetReal(self, "bomb_timer") - 1);
        if (LessEq(std::floor(GetReal(self, "y")), std::floor(start))) Set(self, "time", 0);
    }
}

GAME_EVENT(cvx_Object_obj_enemy_mom_Collision_obj_enemy_mom) {
    scp_bounce_enemies(self, IdOf(other), -1, Get(self, "speed"));
}

// Other_0 is GameMaker's Outside Room event.
GAME_EVENT(cvx_Object_obj_enemy_mom_Other_0) { DestroySelf(self); }

}  // namespace game
