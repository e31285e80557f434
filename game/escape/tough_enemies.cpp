// The escape stage's enemies 6 to 10:
//   6 the diving flyer: grows in, drops to a random depth, circles, dives at the ship;
//   7 the homing flyer: turns towards the ship until it has passed it, three hits, a clock jitter;
//   8 eases down into view and fans three shots every 60 steps while it eases to the left edge;
//   9 fades in, drifts, fires an aimed shot every two seconds, fades out after 700 steps; it can
//     be hit only while fully shown;
//  10 walks in, fires five rings of eight spinning bombs, walks off to the right.
#include <cmath>

#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/escape/stage_enemy.h"
#include "game/level/easing_scripts.h"
#include "game/level/level_furniture.h"
#include "game_assets.h"

namespace game::escape {

namespace {

namespace obj = assets::object;
namespace snd = assets::sound;
using enemies::FadeFlash;
using enemies::FlashCreate;

const GameText kBattlefield("battlefield");
const GameText kEnemies("enemies");

constexpr double kPi = 3.14159265358979323846;

// The same test StageEnemy_Ram starts with, so the timed dive of enemy 6 is not begun while its
// ram would have no effect.
bool Spared(bool testSpecial) {
    return (testSpecial && GlobalBool("is_special")) || GlobalBool("respawn") || GlobalBool("invincible");
}

void DiveAt(CInstance* self, CInstance* ship) {
    // move_towards_point sets both direction and speed, here 4, and the enemy then flies on by
    // itself. The aim is 20 pixels above the ship's position at this moment.
    Call(self, "move_towards_point", {Get(ship, "x"), GetReal(ship, "y") - 20, 4});
}

}  // namespace

// ---- enemy 6 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_6_PreCreate_0) { StageEnemy_PreCreate(self, false); }

GAME_EVENT(cvx_Object_obj_secret_enemy_6_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "image_xscale", 0.2);
    Set(self, "image_yscale", 0.2);
    // While this is false the enemy circles, so it already sways a little while it grows.
    Set(self, "move_first", false);
    Set(self, "sin_count", 0);
    Set(self, "life_time", 0);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_6_Step_0) {
    // Only DiveAt gives this kind a speed. A pause takes it away, and the dive goes on once DiveAt
    // is called again.
    if (StageFrozen(self, true)) return;
    const double scale = GetReal(self, "image_xscale");
    // From 0.2 the growth takes 40 steps. A scale of -1 is the full-grown mirror image, and
    // without the exception it would be grown back towards 1.
    if (Less(scale, 1) && !Equal(scale, -1)) {
        // The cap makes the scale land on 1, which the tests for a full-grown enemy below rely on.
        Set(self, "image_xscale", std::min(scale + 0.02, 1.0));
        Set(self, "image_yscale", Get(self, "image_xscale"));
    }
    const double grown = GetReal(self, "image_xscale");
    // Once grown the drop is switched on at each step, and the next test may switch it straight
    // off again.
    if (!GetBool(self, "move_first") && (Equal(grown, 1) || Equal(grown, -1))) Set(self, "move_first", true);
    // The depth is drawn anew each step. At 35 below the centre, 36 of the 71 possible draws stop
    // the drop for that step; from 70 below, it always stops.
    if (GreaterEq(GetReal(self, "y"), GlobalReal("y_camera_center") + CallReal(self, "irandom_range", {0, 70})))
        Set(self, "move_first", false);
    if (GetBool(self, "move_first")) {
        Set(self, "y", GetReal(self, "y") + 2);
    } else {
        // The angle grows by 1.5 * 0.05 = 0.075 radians a step, so a circle takes about 84 steps,
        // with a radius of about 7 pixels.
        const double phase = GetReal(self, "sin_count") + 1.5;
        Set(self, "sin_count", phase);
        Set(self, "x", GetReal(self, "x") - std::cos(phase * 0.05) * 0.5);
        Set(self, "y", GetReal(self, "y") - std::sin(phase * 0.05) * 0.5);
    }
    Set(self, "is_in_camera",
        Call(self, "point_in_rectangle", {Get(self, "x"), Get(self, "y"), GetGlobal("x_camera_begin"),
                                          GlobalReal("y_camera_begin") - 96, GetGlobal("x_camera_end"),
                                          GetGlobal("y_camera_end")}));
    if (!GetBool(self, "is_in_camera")) StageEnemy_Leave(self);

    CInstance* ship = TheShip(self);
    if (ship == nullptr) return;
    const double x = GetReal(self, "x"), y = GetReal(self, "y"), shipX = GetReal(ship, "x");
    // It turns to face the ship only at a scale of exactly 1 or -1, so the growth is never
    // disturbed. Level with the ship, it keeps its side.
    if (Greater(x, shipX) && Equal(GetReal(self, "image_xscale"), -1)) Set(self, "image_xscale", 1);
    else if (Less(x, shipX) && Equal(GetReal(self, "image_xscale"), 1)) Set(self, "image_xscale", -1);
    // The sight box is 40 pixels wide and reaches 100 up and 180 down. While the ship stays in it
    // the dive is aimed afresh each step.
    const Value seen = Call(self, "collision_rectangle", {x - 20, y - 100, x + 20, y + 180, IdOf(ship), false, true});
    if (!Equal(seen.Real(), kNoone) && !GetBool(self, "move_first") && !GlobalBool("respawn") &&
        !GlobalBool("invincible"))
        DiveAt(self, ship);
    // The limit is drawn each step between 310 and 400. Past 400 the test for time always passes,
    // so the enemy homes on the ship. life_time grows only on steps without this dive.
    if (Greater(GetReal(self, "life_time"), CallReal(self, "irandom_range", {10, 100}) + 300) && !Spared(true))
        DiveAt(self, ship);
    else
        Set(self, "life_time", GetReal(self, "life_time") + 1);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_6_Step_2) { StageEnemy_EndStep(self, snd::snd_explosion_small); }
GAME_EVENT(cvx_Object_obj_secret_enemy_6_Destroy_0) { StageEnemy_Destroy(self, 1); }
GAME_EVENT(cvx_Object_obj_secret_enemy_6_Collision_obj_player_vosk) { StageEnemy_Ram(self, other, 150); }

// ---- enemy 7 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_7_PreCreate_0) {
    StageEnemy_PreCreate(self, false);
    // Set in PreCreate, so the count exists before the Create event and before anything can hit
    // the enemy.
    Set(self, "hit_count", 0);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_7_Create_0) {
    Set(self, "direction", 270);
    Set(self, "speed", 2);
    // The speed to return to: the Step copies it back after StageFrozen has zeroed speed in a
    // pause.
    Set(self, "cur_speed", Get(self, "speed"));
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "last_image_angle", 270);
    Set(self, "offset_x", 0);
    Set(self, "offset_y", 0);
    FlashCreate(self);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_7_Step_0) {
    if (StageFrozen(self, true)) return;
    Set(self, "speed", Get(self, "cur_speed"));
    // Only the flag is cleared here; the sound, the explosion and the points follow from End Step
    // and Destroy.
    if (GreaterEq(GetReal(self, "hit_count"), 3)) Set(self, "is_alive", false);
    if (CInstance* ship = TheShip(self)) {
        // While the ship comes back or the blast burns, the enemy is not aimed and flies on along
        // its last heading.
        if (!GlobalBool("respawn") && !GlobalBool("is_special")) {
            Set(self, "image_angle", Call(self, "point_direction", {Get(self, "x"), Get(self, "y"), Get(ship, "x"), Get(ship, "y")}));
            Set(self, "direction", Get(self, "image_angle"));
        }
        // Once it is 32 pixels left of the ship, the aim just made is replaced by the last one
        // from before, so it flies on straight instead of turning back. With the ship at 300, this
        // holds from x = 268 down.
        if (LessEq(GetReal(self, "x"), GetReal(ship, "x") - 32)) {
            Set(self, "image_angle", Get(self, "last_image_angle"));
            Set(self, "direction", Get(self, "last_image_angle"));
        } else {
            Set(self, "last_image_angle", Get(self, "image_angle"));
        }
        // One pixel round a circle that turns once every 360 ms of clock time.
        Set(self, "x", GetReal(self, "x") - GetReal(self, "offset_x"));
        // The old offset is taken off before the new one is added. Otherwise the offsets would
        // pile up and push the enemy off its path.
        Set(self, "y", GetReal(self, "y") - GetReal(self, "offset_y"));
        const double angle = std::fmod(GetReal(self, "current_time"), 360.0) * kPi / 180;
        Set(self, "offset_x", std::cos(angle));
        Set(self, "offset_y", std::sin(angle));
        Set(self, "x", GetReal(self, "x") + GetReal(self, "offset_x"));
        Set(self, "y", GetReal(self, "y") + GetReal(self, "offset_y"));
        FadeFlash(self);
    }
    const double y = GetReal(self, "y");
    // The right edge is not tested, so an enemy may wait or enter from beyond it.
    if (Less(GetReal(self, "x"), GlobalReal("x_camera_begin") - 32) || Less(y, GlobalReal("y_camera_begin") - 32) ||
        Greater(y, GlobalReal("y_camera_end") + 32))
        StageEnemy_Leave(self);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_7_Step_2) { StageEnemy_EndStep(self, snd::snd_explosion_big); }
GAME_EVENT(cvx_Object_obj_secret_enemy_7_Destroy_0) { StageEnemy_Destroy(self, 3, 250); }
GAME_EVENT(cvx_Object_obj_secret_enemy_7_Draw_0) { DrawSelfWithFlash(self); }
GAME_EVENT(cvx_Object_obj_secret_enemy_7_Collision_obj_player_vosk) { StageEnemy_Ram(self, other, 150); }
GAME_EVENT(cvx_Object_obj_secret_enemy_7_Collision_obj_secret_enemy_7) { StageEnemy_Push(self, other); }

// ---- enemy 8 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_8_PreCreate_0) { StageEnemy_PreCreate(self, true); }

GAME_EVENT(cvx_Object_obj_secret_enemy_8_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "is_out", false);
    Set(self, "fire_timer", 0);
    Set(self, "start", Get(self, "y"));
    // The starting height chooses the row: exactly -40 comes to rest at y = 150, any other start
    // at 180.
    Set(self, "dest", Equal(GetReal(self, "start"), -40) ? 150 : 180);
    Set(self, "duration", 150);
    Set(self, "time", 0);
    Set(self, "start_h", Get(self, "x"));
    Set(self, "dest_h", GetGlobal("x_camera_begin"));
    Set(self, "time_h", 0);
    Set(self, "duration_h", 1000);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_8_Step_0) {
    const double edge = GlobalReal("x_camera_begin");
    if (StageFrozen(self, false)) return;
    // The start of the sideways ease moves left during the descent too. After 150 steps of descent
    // x has moved by 111.75 and, on the next step, start_h by 120.8, so the ease takes over close
    // to where the descent ended.
    Set(self, "start_h", GetReal(self, "start_h") - 0.8);
    const double time = GetReal(self, "time");
    if (Less(time, GetReal(self, "duration"))) {
        const double start = GetReal(self, "start");
        // The third argument is the distance, not the goal: from -40 to 150 it is 190.
        Set(self, "y", scp_easy(time, start, GetReal(self, "dest") - start, Get(self, "duration"), 2));
        // The sideways drift speeds up from 0 to about 1.5 pixels a step by the end of the
        // descent.
        Set(self, "x", GetReal(self, "x") - time / 100);
        Set(self, "time", time + 1);
    } else {
        // The timer keeps falling while firing is held back, so a fan comes at once when the ship
        // may be attacked again.
        if (LessEq(GetReal(self, "fire_timer"), 0) && !GlobalBool("respawn") && !GlobalBool("is_special")) {
            Set(self, "fire_timer", 60);
            // Three headings, 160, 180 and 200: straight left and 20 degrees to either side.
            for (int i = 160; i < 201; i += 20) {
                Set(self, "i", i);
                const Value shot = Call(self, "instance_create_layer", {GetReal(self, "x") - 25, GetReal(self, "y") + 10,
                                                                       kBattlefield, obj::obj_secret_bomb_3});
                SetOn(shot, "direction", i);
            }
        }
        Set(self, "fire_timer", GetReal(self, "fire_timer") - 1);
        const double timeH = GetReal(self, "time_h");
        if (Less(timeH, GetReal(self, "duration_h"))) {
            const double start = GetReal(self, "start_h");
            // start_h shifts each step, so the distance is worked out afresh. dest_h is the camera
            // edge as it was at creation, while the test for leaving uses the current one.
            Set(self, "x", scp_easy(timeH, start, GetReal(self, "dest_h") - start, Get(self, "duration_h"), 2));
            Set(self, "time_h", timeH + 1);
        }
    }
    if (Less(GetReal(self, "x"), edge)) StageEnemy_Leave(self);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_8_Step_2) { StageEnemy_EndStep(self, snd::snd_explosion_small); }
GAME_EVENT(cvx_Object_obj_secret_enemy_8_Destroy_0) { StageEnemy_Destroy(self, 1); }
GAME_EVENT(cvx_Object_obj_secret_enemy_8_Collision_obj_player_vosk) { StageEnemy_Ram(self, other, 150); }

// ---- enemy 9 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_9_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "hit_count", 0);
    // This takes the place of is_out for this kind: it is set when the time is up, and then
    // neither a ram nor the Destroy has its usual effect.
    Set(self, "life_time_ends", false);
    // A counter of steps lived, despite the name; the limit is the 700 in the Step.
    Set(self, "life_time_max", 0);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_9_Create_0) {
    Call(self, "randomize");
    Set(self, "image_alpha", 0.1);
    Set(self, "direction", Call(self, "random_range", {0, 300}));
    Set(self, "speed", 0.3);
    Set(self, "cur_speed", Get(self, "speed"));
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    // Alarms count steps, so twice room_speed is two seconds.
    Call(self, "alarm_set", {0, GetReal(self, "room_speed") * 2});
    FlashCreate(self);
}

// The firing clock: a ship gone when it strikes ends this enemy's firing for good.
GAME_EVENT(cvx_Object_obj_secret_enemy_9_Alarm_0) {
    // A strike during a pause or while the ship comes back drops that shot, and the alarm is
    // simply set again for the next.
    if (!GamePaused() && !GetBool(self, "life_time_ends") && !GlobalBool("respawn") &&
        !GlobalBool("is_special")) {
        Set(self, "player", Call(self, "instance_find", {obj::obj_player_vosk, 0}));
        CInstance* ship = InstanceOf(Get(self, "player"));
        if (ship == nullptr) return;
        Call(self, "audio_play_sound", {snd::snd_volley, 10, false});
        const Value shot = Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kEnemies, obj::obj_secret_bomb_1});
        SetOn(shot, "direction", Call(self, "point_direction", {Get(self, "x"), Get(self, "y"), Get(ship, "x"), Get(ship, "y")}));
        SetOn(shot, "speed", 3);
        SetOn(shot, "cur_speed", GetOn(shot, "speed"));
    }
    Call(self, "alarm_set", {0, GetReal(self, "room_speed") * 2});
}

GAME_EVENT(cvx_Object_obj_secret_enemy_9_Step_0) {
    const double edge = GlobalReal("x_camera_begin");
    if (StageFrozen(self, true)) return;
    Set(self, "speed", Get(self, "cur_speed"));
    Set(self, "image_blend", -1);
    const double alpha = GetReal(self, "image_alpha");
    // Fading in from 0.1 takes about 180 steps and fading out from 1 about 200. The clamps keep
    // alpha between 0 and 1.
    Set(self, "image_alpha", GetBool(self, "life_time_ends") ? std::max(alpha - 0.005, 0.0) : std::min(alpha + 0.005, 1.0));
    if (Less(GetReal(self, "x"), edge + 24)) scp_bounce_enemies(self, IdOf(self), 1, Get(self, "speed"));
    if (Greater(GetReal(self, "x"), edge + 506)) scp_bounce_enemies(self, IdOf(self), -1, Get(self, "speed"));
    // Near the top the heading is turned down and towards the middle: 315 is down-right for the
    // left part, 225 down-left for the right. Exactly at edge + 320 it stays as it is.
    if (Less(GetReal(self, "y"), 24)) {
        if (Less(GetReal(self, "x"), edge + 320)) Set(self, "direction", 315);
        else if (Greater(GetReal(self, "x"), edge + 320)) Set(self, "direction", 225);
    }
    if (GreaterEq(GetReal(self, "hit_count"), 10)) Set(self, "is_alive", false);
    if (Less(GetReal(self, "life_time_max"), 700)) Set(self, "life_time_max", GetReal(self, "life_time_max") + 1);
    else Set(self, "life_time_ends", true);
    FadeFlash(self);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_9_Step_2) {
    if (!GetBool(self, "is_alive")) {
        Call(self, "audio_play_sound", {snd::snd_explosion_big, 10, false});
        Call(self, "instance_destroy");
        // Returning here keeps an enemy that is both dead and faded out from being destroyed
        // twice.
        return;
    }
    if (GetBool(self, "life_time_ends") && LessEq(GetReal(self, "image_alpha"), 0.01)) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_secret_enemy_9_Destroy_0) {
    // An enemy brought down while it fades out leaves no remains and gives no points either.
    if (!GetBool(self, "life_time_ends")) StageEnemy_Remains(self, 3, 250);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_9_Draw_0) { DrawSelfWithFlash(self); }
GAME_EVENT(cvx_Object_obj_secret_enemy_9_Collision_obj_secret_enemy_9) { StageEnemy_Push(self, other); }
GAME_EVENT(cvx_Object_obj_secret_enemy_9_Collision_obj_player_vosk) {
    // With `false` the burning blast does not spare the ship from this kind. The ram itself adds
    // 0, but the Destroy it causes still gives 250.
    if (!GetBool(self, "life_time_ends")) StageEnemy_Ram(self, other, 0, false);
}

// ---- enemy 10 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_10_PreCreate_0) {
    StageEnemy_PreCreate(self, false);
    Set(self, "hit_count", 0);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_10_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "going_left", true);
    // True from the turn until the enemy is back right of the turning line, so the line turns it
    // once and not on each step it spends left of it.
    Set(self, "is_turning", false);
    Set(self, "shooting_count", 0);
    Set(self, "is_shooting", false);
    Set(self, "shooting_max", 5);
    Set(self, "shooting_new", 0);
    FlashCreate(self);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_10_Step_0) {
    const double centre = GlobalReal("x_camera_center");
    const double right = GlobalReal("x_camera_end");
    if (StageFrozen(self, false)) return;
    // It stands still while it fires, and the ring count alone decides when it walks again.
    if (!GetBool(self, "is_shooting")) {
        const bool left = GetBool(self, "going_left");
        Set(self, "image_xscale", left ? 1 : -1);
        Set(self, "x", GetReal(self, "x") + (left ? -1.4 : 1.4));
    }
    // The turn and the burst start together: the heading flips to the right at once, but is walked
    // only after the last ring.
    if (!GetBool(self, "is_turning") && Less(GetReal(self, "x"), centre + 100)) {
        Set(self, "is_turning", true);
        Set(self, "going_left", !GetBool(self, "going_left"));
        Set(self, "is_shooting", true);
    }
    if (GreaterEq(GetReal(self, "x"), centre + 100)) Set(self, "is_turning", false);
    if (Greater(GetReal(self, "x"), right + 140)) StageEnemy_Leave(self);
    if (GetBool(self, "is_shooting") && Less(GetReal(self, "shooting_count"), GetReal(self, "shooting_max")) &&
        LessEq(GetReal(self, "shooting_new"), 0)) {
        // The wait of 40 is lowered by 1 in this same step, so the rings come 40 steps apart and
        // the five take 160 steps from first to last.
        StageEnemy_Ring(self, obj::obj_secret_bomb_4, 1, 45, 360, 40);
    }
    Set(self, "shooting_new", GetReal(self, "shooting_new") - 1);
    if (Equal(GetReal(self, "shooting_count"), GetReal(self, "shooting_max"))) {
        Set(self, "is_shooting", false);
        Set(self, "shooting_count", 0);
        // StageEnemy_Ring stopped the animation with a cur_img_speed of 0; the walk needs it
        // running again.
        Set(self, "cur_img_speed", 1);
    }
    if (GreaterEq(GetReal(self, "hit_count"), 15)) Set(self, "is_alive", false);
    FadeFlash(self);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_10_Step_2) { StageEnemy_EndStep(self, snd::snd_explosion_small); }
GAME_EVENT(cvx_Object_obj_secret_enemy_10_Destroy_0) { StageEnemy_Destroy(self, 3, 250); }
GAME_EVENT(cvx_Object_obj_secret_enemy_10_Draw_0) { DrawSelfWithFlash(self); }
GAME_EVENT(cvx_Object_obj_secret_enemy_10_Collision_obj_player_vosk) { StageEnemy_Ram(self, other, 100); }

}  // namespace game::escape
