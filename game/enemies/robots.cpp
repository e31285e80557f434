// The ground robots: the marching bomber (robot 1) that drops a bolt at each multiple of 100 pixels;
// the patrolling gunner (robot 2) that stops and fires its laser at a player in its box; the tough
// robot 3 that fires a fan of bolts; the thrower (robot 4) that lobs bursts of bombs.
#include <cmath>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/level/collision_scripts.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
namespace spr = assets::sprite;
using enemies::Freeze;
using enemies::Frozen;

const GameText kEnemies("enemies");
const GameText kCollision("collision");

// The tilemap lookup reads the layer id just stored, so the order of the two matters.
void CollisionLayerCreate(CInstance* self) {
    Set(self, "layer_id", Call(self, "layer_get_id", {kCollision}));
    Set(self, "tiles_collision", Call(self, "layer_tilemap_get_id", {Get(self, "layer_id")}));
}

// An enemy bolt flying `direction` at `speed`, its pause store set too.
Value Bolt(CInstance* self, int32_t object, double x, double y, double direction, double speed) {
    // The shot is returned so that a caller can adjust it further, as robot 3 does with its image
    // angle.
    const Value shot = Call(self, "instance_create_layer", {x, y, kEnemies, object});
    SetOn(shot, "direction", direction);
    SetOn(shot, "speed", speed);
    SetOn(shot, "cur_speed", GetOn(shot, "speed"));
    return shot;
}

// floor(x) lands on a multiple of 100.
bool OnHundred(CInstance* self) { return Equal(std::fmod(std::floor(GetReal(self, "x")), 100), 0); }

// Gone without a score: below the room or 32 pixels behind the window's left edge.
bool LeftBehind(CInstance* self) {
    // With the window's left edge at 1000, a robot at x 968 stays and one at 967 goes.
    if (!Greater(GetReal(self, "y"), RoomHeight()) &&
        !Less(GetReal(self, "x"), GlobalReal("x_camera_begin") - 32))
        return false;
    // The flag is set before DestroySelf so that it is already in place when the instance goes.
    Set(self, "is_out", true);
    DestroySelf(self);
    return true;
}

// The fall is a steady 3 pixels a step with no build-up of speed, and it ends once the ground test
// succeeds.
void FallUnlessOnGround(CInstance* self) {
    if (!scp_enemy_on_ground(self)) Set(self, "y", GetReal(self, "y") + 3);
}

}  // namespace

// ---- obj_robot_1: marches left inside the window and drops a bolt at each multiple of 100 ----

GAME_EVENT(cvx_Object_obj_robot_1_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "is_bombing", false);
}

GAME_EVENT(cvx_Object_obj_robot_1_Step_0) {
    if (Frozen(self, Freeze::Pause)) return;
    if (enemies::InCameraWindow(self, 0, 0, 0, 0, 0)) {
        const double skill = GlobalReal("player_skill");
        // The move comes before the OnHundred test, so the new position decides: 300.7 counts as
        // 300, while 299.9 does not.
        Set(self, "x", GetReal(self, "x") - (skill + 0.5));
        if (OnHundred(self)) Set(self, "is_bombing", !GetBool(self, "is_bombing"));
        // During a respawn the flag is kept rather than cleared, so a pending bolt waits; landing
        // on another hundred meanwhile toggles it off again.
        if (GetBool(self, "is_bombing") && !GlobalBool("respawn")) {
            Bolt(self, obj::obj_mini_laser, GetReal(self, "x"), GetReal(self, "y") - 16, 180, 2 + skill);
            Set(self, "is_bombing", false);
        }
        FallUnlessOnGround(self);
    }
    // Stands outside the window test, since a robot that has left the window must still be
    // removed.
    LeftBehind(self);
}

// ---- obj_robot_2: patrols, and stands and fires its laser while the player is in its box ----

GAME_EVENT(cvx_Object_obj_robot_2_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "hsp", 0);
    Set(self, "is_limit_closer", false);
    Set(self, "is_closer", false);
    Set(self, "is_turning", false);
    Set(self, "is_attacking", false);
    Set(self, "attack_timer", 0);
    Set(self, "going_left", true);
    enemies::FlashCreate(self);
}

GAME_EVENT(cvx_Object_obj_robot_2_Step_0) {
    if (Frozen(self, Freeze::Pause)) return;
    // Sentry is given the name of the flag that the firing code reads next, so it has to run
    // first.
    enemies::Sentry(self, 80, 32, "is_attacking");
    if (GetBool(self, "is_attacking")) {
        // The timer starts at 0, so the first shot comes without a wait. After a shot it counts 80
        // down to 0 and fires on the step after that, 81 steps later. It counts only while
        // is_attacking holds, so an interrupted wait resumes where it stopped.
        if (LessEq(GetReal(self, "attack_timer"), 0)) {
            Set(self, "sprite_index", spr::spr_robot_2_fire);
            const double scale = GetReal(self, "image_xscale");
            const double sign = CallReal(self, "sign", {scale});
            // A positive scale faces left, so subtracting its sign puts the laser 5 pixels ahead:
            // x - 5 facing left, x + 5 facing right. The laser takes the same scale to point the
            // same way.
            const Value laser = Call(self, "instance_create_layer", {GetReal(self, "x") - sign * 5,
                                                                      GetReal(self, "y") - 18, kEnemies,
                                                                      obj::obj_laser_gun_horizontal});
            Set(self, "attack_laser", laser);
            SetOn(laser, "image_xscale", scale);
            Set(self, "attack_timer", 80);
        } else {
            Set(self, "attack_timer", GetReal(self, "attack_timer") - 1);
        }
    }
    // Tested apart from is_attacking, so a firing animation plays out even after the attack has
    // ended.
    if (Equal(GetReal(self, "sprite_index"), spr::spr_robot_2_fire)) {
        Set(self, "last_frame", enemies::LastFrame(self));
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1))
            Set(self, "sprite_index", spr::spr_robot_2_walk);
    }
    enemies::HitLimitAndFlash(self, 6);
}

// ---- obj_robot_3: chases the player, creeps near markers and fires a fan at each multiple of 100 ----

GAME_EVENT(cvx_Object_obj_robot_3_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "hsp", 0);
    Set(self, "going_left", false);
    Set(self, "is_bombing", false);
    Set(self, "is_turning", false);
    Set(self, "is_limit_closer", false);
    enemies::FlashCreate(self);
    CollisionLayerCreate(self);
}

GAME_EVENT(cvx_Object_obj_robot_3_Step_0) {
    if (Frozen(self, Freeze::Pause)) return;
    if (enemies::InCameraWindow(self, 0, 0, 0, 0, 0)) {
        if (CInstance* player = enemies::ThePlayer(self)) {
            const double x = GetReal(self, "x");
            const double y = GetReal(self, "y");
            const Value marker =
                Call(self, "collision_rectangle", {x - 40, y, x + 40, y - 10, obj::obj_turn_marker, false, true});
            Set(self, "is_limit_closer", marker);
            // The lookup gives an instance id or kNoone, which is negative and therefore reads as
            // false. Near a marker the heading is left alone, so the chase does not undo a turn
            // made below.
            if (!marker.Bool()) {
                Set(self, "hsp", GlobalReal("player_skill") - 0.3);
                const bool left = Greater(x, GetReal(player, "x"));
                Set(self, "image_xscale", left ? 1 : -1);
                Set(self, "going_left", left);
            } else {
                Set(self, "hsp", 0);
            }
        }
        // With a player_skill of 1 the chase covers 0.7 + 0.5 = 1.2 pixels a step, and the creep
        // near a marker 0.5. Without a player, hsp keeps its last value.
        const double move = GetReal(self, "hsp") + 0.5;
        const bool left = GetBool(self, "going_left");
        // Set again from going_left because the chase above skips the facing near a marker or
        // without a player.
        Set(self, "image_xscale", left ? 1 : -1);
        Set(self, "x", GetReal(self, "x") + (left ? -move : move));
        const bool onMarker = CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), obj::obj_turn_marker});
        // is_turning allows one turn per contact; without it the heading would flip on every step
        // the robot overlaps the marker. It is released once the robot is clear.
        if (!GetBool(self, "is_turning") && onMarker) {
            Set(self, "is_turning", true);
            Set(self, "going_left", !GetBool(self, "going_left"));
            Set(self, "is_closer", false);
        }
        if (!onMarker) Set(self, "is_turning", false);
        if (OnHundred(self)) Set(self, "is_bombing", !GetBool(self, "is_bombing"));
        if (GetBool(self, "is_bombing") && !GlobalBool("respawn")) {
            // Read afresh, because the marker turn may have reversed the heading in this same
            // step.
            const bool facingLeft = GetBool(self, "going_left");
            Set(self, "j", facingLeft ? 170 : 350);
            Set(self, "k", facingLeft ? 200 : 380);
            const double speed = 3 + GlobalReal("player_skill");
            // The end is exclusive, so three bolts leave 10 degrees apart: 170, 180 and 190 facing
            // left, or 350, 360 and 370 facing right. The middle one flies level.
            for (Set(self, "i", Get(self, "j")); Less(GetReal(self, "i"), GetReal(self, "k"));
                 Set(self, "i", GetReal(self, "i") + 10)) {
                const double angle = GetReal(self, "i");
                const Value shot =
                    Bolt(self, obj::obj_mini_laser, GetReal(self, "x") - 10, GetReal(self, "y") - 35, angle, speed);
                SetOn(shot, "image_angle", angle);
            }
            Set(self, "is_bombing", false);
        }
    }
    // Outside the window test, so it also runs while the robot is out of view.
    enemies::HitLimitAndFlash(self, 20);
}

// ---- obj_robot_4: walks towards the player and throws bursts of eight bombs ----

GAME_EVENT(cvx_Object_obj_robot_4_Create_0) {
    // Seeds the random generator, so the throwing angles differ from one run to the next.
    Call(self, "randomize");
    Set(self, "bomb_timer", 150);
    Set(self, "bomb_count", 0);
    Set(self, "bomb_delay", 0);
    Set(self, "is_bombing", false);
    Set(self, "going_left", true);
    CollisionLayerCreate(self);
    Set(self, "cur_img_speed", Get(self, "image_speed"));
}

namespace {

// Without a player the robot keeps walking in its last direction. The burst does not call this, so
// the heading stays fixed while bombs are thrown.
void Robot4Walk(CInstance* self) {
    if (CInstance* player = enemies::ThePlayer(self)) {
        const bool left = Less(GetReal(player, "x"), GetReal(self, "x"));
        Set(self, "image_xscale", left ? 1 : -1);
        Set(self, "going_left", left);
    }
    Set(self, "x", GetReal(self, "x") + (GetBool(self, "going_left") ? -0.7 : 0.7));
}

void Robot4Throw(CInstance* self) {
    const bool left = GetBool(self, "going_left");
    const double x = GetReal(self, "x") + (left ? -8 : 8);
    // The two ranges mirror each other about the vertical: 180 - 110 = 70 and 180 - 170 = 10. Both
    // point upwards, so a bomb climbs before it falls.
    const Value direction = Call(self, "irandom_range", {left ? 110 : 70, left ? 170 : 10});
    const Value bomb = Call(self, "instance_create_layer", {x, GetReal(self, "y") - 38, kEnemies, obj::obj_bomb_5});
    SetOn(bomb, "direction", direction);
    SetOn(bomb, "speed", 1 + GlobalReal("player_skill"));
    // Gravity pulls straight down (270). At a player_skill of 1 the speed is 2; thrown at 150
    // degrees, the bomb rises 1 pixel a step at first and peaks after about 10 steps.
    SetOn(bomb, "gravity", 0.1);
    SetOn(bomb, "gravity_direction", 270);
    Call(self, "audio_play_sound", {assets::sound::snd_enemy_attack, 10, false});
}

// One step of a burst: switch to the throwing sprite, run it to its end, throw eight bombs 11 steps
// apart on the frozen last image, play it backwards and walk on when it is back at its start.
void Robot4Burst(CInstance* self) {
    // Returning here leaves the frame tests to the next step, when they read the throwing sprite.
    if (Equal(GetReal(self, "sprite_index"), spr::spr_robot_4_walk)) {
        Set(self, "sprite_index", spr::spr_robot_4_throw);
        return;
    }
    Set(self, "last_frame", enemies::LastFrame(self));
    const double image = GetReal(self, "image_index");
    if (GreaterEq(image, GetReal(self, "last_frame"))) {
        if (Less(GetReal(self, "bomb_count"), 8)) {
            if (LessEq(GetReal(self, "bomb_delay"), 0)) {
                // Both speeds go to 0 so that the image stays on the last frame, which the test
                // above needs for the remaining bombs.
                Set(self, "cur_img_speed", 0);
                Set(self, "image_speed", Get(self, "cur_img_speed"));
                Robot4Throw(self);
                Set(self, "bomb_delay", 10);
                Set(self, "bomb_count", GetReal(self, "bomb_count") + 1);
            } else {
                Set(self, "bomb_delay", GetReal(self, "bomb_delay") - 1);
            }
        } else {
            Set(self, "cur_img_speed", -1);
        }
    } else if (Less(GetReal(self, "cur_img_speed"), 0) && LessEq(image, 1)) {
        Set(self, "sprite_index", spr::spr_robot_4_walk);
        Set(self, "cur_img_speed", 1);
        Set(self, "is_bombing", false);
        // Later bursts wait 60 steps instead of the 150 set in Create. This overwrites a timer
        // that has been running below zero throughout the burst.
        Set(self, "bomb_timer", 60);
        Set(self, "x", GetReal(self, "x") + (GetBool(self, "going_left") ? -0.7 : 0.7));
    }
}

}  // namespace

GAME_EVENT(cvx_Object_obj_robot_4_Step_0) {
    if (Frozen(self, Freeze::Pause)) return;
    if (!enemies::InCameraWindow(self, 0, 0, 0, 0, 0)) return;
    // The is_bombing test keeps a burst in progress from being restarted and its bomb count from
    // being reset, since the timer is already at or below 0.
    if (LessEq(GetReal(self, "bomb_timer"), 0) && !GetBool(self, "is_bombing")) {
        Set(self, "is_bombing", true);
        Set(self, "bomb_count", 0);
        Set(self, "bomb_delay", 0);
    } else {
        Set(self, "bomb_timer", GetReal(self, "bomb_timer") - 1);
    }
    // A respawn suspends a burst without cancelling it: the robot walks, and bomb_count and
    // bomb_delay keep their values until it can go on.
    if (GetBool(self, "is_bombing") && !GlobalBool("respawn")) {
        Robot4Burst(self);
    } else {
        Robot4Walk(self);
    }
}

}  // namespace game
