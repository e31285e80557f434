// The escape stage's small enemies 1 to 5: their Creates and Steps, and the shared events of the
// stage enemy framework (stage_enemy.h) bound with each kind's values.
//   1 the group-wave flyer: a gentle wave to the left, counted in its group when it goes;
//   2 the three-phase crosser: in fast towards the centre line, slow through the middle, away aslant;
//   3 the rising gunner: up from below the view, volleys of three aimed shots, away on a zigzag;
//   4 the wave flyer that fires one fast shot left once the ship is in the corridor ahead of it;
//   5 the slow twin-gun flyer: one burst of paired shots after a random delay.
#include <cmath>

#include "game/common/game_text.h"
#include "game/escape/stage_enemy.h"
#include "game_assets.h"

namespace game::escape {

namespace {

namespace obj = assets::object;
namespace snd = assets::sound;

const GameText kEnemies("enemies");

double Wave(double x, double amplitude) { return amplitude * std::sin(0.04 * x); }

// A left-flying kind's move: x by dx, then y against the wave of x.
void FlyWave(CInstance* self, double dx, double amplitude) {
    // The phase comes from the x just reached, not from a counter, so two flyers of a kind rise
    // and fall at the same places. The move is written straight into x and y, so it stops as soon
    // as a Step returns before this call.
    const double x = GetReal(self, "x") + dx;
    Set(self, "x", x);
    Set(self, "y", GetReal(self, "y") - Wave(x, amplitude));
}

// The margin lets the sprite slide fully out first. With the camera's left edge at 1000 and a
// margin of 40, x = 960 still counts as inside and 959 is past.
bool PastLeftEdge(CInstance* self, double margin) {
    return Less(GetReal(self, "x"), GlobalReal("x_camera_begin") - margin);
}

// A shot of bomb 1 or 2 at (x, y) with its heading and speed (kept in cur_speed).
void Fire(CInstance* self, int32_t object, double x, double y, const Value& direction, double speed,
          const Value& depth = Value()) {
    const Value shot = Call(self, "instance_create_layer", {x, y, kEnemies, object});
    // An undefined depth, the default, keeps whatever depth the new shot already has; only a
    // caller that passes one overrides it.
    if (!depth.IsUndefined()) SetOn(shot, "depth", depth);
    SetOn(shot, "direction", direction);
    SetOn(shot, "speed", speed);
    SetOn(shot, "cur_speed", GetOn(shot, "speed"));
}

// `invincible` is left out on purpose of this test's scope: enemies keep firing at an invincible
// ship, while StageEnemy_Ram does spare it.
bool AttackAllowed() { return !GlobalBool("is_special") && !GlobalBool("respawn"); }

}  // namespace

// ---- the framework's bodies, each kind's values ----

GAME_EVENT(cvx_Object_obj_secret_enemy_1_PreCreate_0) { StageEnemy_PreCreate(self, true); }
GAME_EVENT(cvx_Object_obj_secret_enemy_2_PreCreate_0) { StageEnemy_PreCreate(self, true); }
GAME_EVENT(cvx_Object_obj_secret_enemy_3_PreCreate_0) { StageEnemy_PreCreate(self, true); }
GAME_EVENT(cvx_Object_obj_secret_enemy_4_PreCreate_0) { StageEnemy_PreCreate(self, true); }
GAME_EVENT(cvx_Object_obj_secret_enemy_5_PreCreate_0) { StageEnemy_PreCreate(self, true); }

// End Step comes after Step and the collisions in GameMaker's order, so an enemy whose is_alive is
// cleared in either is finished in the same frame.
GAME_EVENT(cvx_Object_obj_secret_enemy_1_Step_2) { StageEnemy_EndStep(self, snd::snd_explosion_small); }
GAME_EVENT(cvx_Object_obj_secret_enemy_2_Step_2) { StageEnemy_EndStep(self, snd::snd_explosion_small); }
GAME_EVENT(cvx_Object_obj_secret_enemy_3_Step_2) { StageEnemy_EndStep(self, snd::snd_explosion_small); }
GAME_EVENT(cvx_Object_obj_secret_enemy_4_Step_2) { StageEnemy_EndStep(self, snd::snd_explosion_small); }
GAME_EVENT(cvx_Object_obj_secret_enemy_5_Step_2) { StageEnemy_EndStep(self, snd::snd_explosion_small); }

// The number picks the image of the points popup. No score is passed, so these Destroys show a
// popup without adding to `score` themselves.
GAME_EVENT(cvx_Object_obj_secret_enemy_2_Destroy_0) { StageEnemy_Destroy(self, 0); }
GAME_EVENT(cvx_Object_obj_secret_enemy_3_Destroy_0) { StageEnemy_Destroy(self, 1); }
GAME_EVENT(cvx_Object_obj_secret_enemy_4_Destroy_0) { StageEnemy_Destroy(self, 2); }
GAME_EVENT(cvx_Object_obj_secret_enemy_5_Destroy_0) { StageEnemy_Destroy(self, 2); }

// These points go to `score` only when the ram takes effect. The ram destroys the enemy through
// instance_destroy, so the kind's Destroy still leaves its explosion and popup.
GAME_EVENT(cvx_Object_obj_secret_enemy_1_Collision_obj_player_vosk) { StageEnemy_Ram(self, other, 100); }
GAME_EVENT(cvx_Object_obj_secret_enemy_2_Collision_obj_player_vosk) { StageEnemy_Ram(self, other, 150); }
GAME_EVENT(cvx_Object_obj_secret_enemy_3_Collision_obj_player_vosk) { StageEnemy_Ram(self, other, 150); }
GAME_EVENT(cvx_Object_obj_secret_enemy_4_Collision_obj_player_vosk) { StageEnemy_Ram(self, other, 200); }
GAME_EVENT(cvx_Object_obj_secret_enemy_5_Collision_obj_player_vosk) { StageEnemy_Ram(self, other, 200); }

GAME_EVENT(cvx_Object_obj_secret_enemy_1_Collision_obj_secret_enemy_1) { StageEnemy_Push(self, other); }
GAME_EVENT(cvx_Object_obj_secret_enemy_5_Collision_obj_secret_enemy_5) { StageEnemy_Push(self, other); }

// ---- enemy 1 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_1_Create_0) { Set(self, "cur_img_speed", Get(self, "image_speed")); }

GAME_EVENT(cvx_Object_obj_secret_enemy_1_Step_0) {
    if (StageFrozen(self, false)) return;
    FlyWave(self, -1.4, 0.8);
    // Leaving also runs the Destroy below, so a flyer that gets away is counted in its group just
    // as a shot one is, but leaves no explosion.
    if (PastLeftEdge(self, 40)) StageEnemy_Leave(self);
}

// Every member that goes, shot or flown out, leaves its place for the pickup and counts its turn
// down while a group of this kind is being counted.
GAME_EVENT(cvx_Object_obj_secret_enemy_1_Destroy_0) {
    StageEnemy_Destroy(self, 0);
    // Each member overwrites the place of the one before, so the two globals hold the spot of the
    // latest to go.
    SetGlobal("group_wave_enemy_x", Get(self, "x"));
    SetGlobal("group_wave_enemy_y", Get(self, "y"));
    // The 1 here is the kind number, used both as the index into group_wave_active and as the
    // value of group_wave_enemy. Another kind's turn must not be counted down by this one.
    if (Call(self, "array_get", {GetGlobal("group_wave_active"), 1}).Bool() &&
        Equal(GlobalReal("group_wave_enemy"), 1)) {
        // The turn is the enemy's own group_wave, which PreCreate starts at 0. A total of 5 for
        // that turn becomes 4 here.
        const Value turn = Get(self, "group_wave");
        GroupWave_Set(self, "group_wave_total", 1, turn,
                      GroupWave_Get(self, "group_wave_total", 1, turn).Real() - 1);
    }
}

// ---- enemy 2 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_2_Create_0) {
    // StageFrozen copies cur_img_speed into image_speed on every unpaused Step, so it must be set
    // before the first Step runs.
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    // The two flags name three phases: true/false is the fast entry, false/false the slow middle,
    // false/true the way out.
    Set(self, "first_move", true);
    Set(self, "second_move", false);
    // Fixed at creation and used only on the way out. y grows downward, so an enemy created below
    // the centre line gets true and leaves upward, carrying on across the line.
    Set(self, "is_going_up", Greater(GetReal(self, "y"), GlobalReal("y_camera_center")));
}

GAME_EVENT(cvx_Object_obj_secret_enemy_2_Step_0) {
    if (StageFrozen(self, true)) return;
    // This works out to a constant -2.4 pixels a step; there is no easing over time, since the
    // arguments never change.
    const double fast = Lerp(0, -80, 0.03);
    if (GetBool(self, "first_move")) {
        Set(self, "x", GetReal(self, "x") + fast);
        // One pixel a step towards the centre line. An enemy exactly on the line is sent down by 1
        // and comes back on the next step, so it hovers there.
        Set(self, "y", GetReal(self, "y") + (Greater(GetReal(self, "y"), GlobalReal("y_camera_center")) ? -1 : 1));
    } else {
        // This branch also runs on the way out, where it adds to `fast`: the enemy then moves 2.4
        // + 1 = 3.4 pixels left a step.
        Set(self, "x", GetReal(self, "x") - 1);
    }
    if (GetBool(self, "second_move")) {
        Set(self, "x", GetReal(self, "x") + fast);
        Set(self, "y", GetReal(self, "y") + (GetBool(self, "is_going_up") ? -1 : 1));
    }
    const double centre = GlobalReal("x_camera_center");
    // The flags change after the move, so a new phase takes effect on the next step. With the
    // centre at 500 the fast entry lasts until x is below 650, and the slow crossing until it is
    // below 400, about 250 steps later.
    if (Less(GetReal(self, "x"), centre + 150) && GetBool(self, "first_move")) Set(self, "first_move", false);
    if (Less(GetReal(self, "x"), centre - 100) && !GetBool(self, "second_move")) {
        Set(self, "first_move", false);
        Set(self, "second_move", true);
    }
    if (PastLeftEdge(self, 40)) StageEnemy_Leave(self);
}

// ---- enemy 3 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_3_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "move_first", true);
    Set(self, "second_move", false);
    // Steps since the rise ended. Below 150 it allows the burst to start, below 250 the enemy
    // drifts, and from 250 on it zigzags away.
    Set(self, "sec_move_count", 0);
    Set(self, "is_going_up", false);
    Set(self, "is_shooting", false);
    Set(self, "shooting_count", 0);
    // The number of volleys: a player_skill of 1 gives 4. It must come out whole, because the
    // burst ends on an exact match with shooting_count.
    Set(self, "shooting_max", 3 + GlobalReal("player_skill"));
    Set(self, "shooting_new", 0);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_3_Step_0) {
    if (StageFrozen(self, true)) return;
    // Both values are read once at the top, so the whole step works from one phase even though
    // move_first may be cleared further down.
    const bool rising = GetBool(self, "move_first");
    const double count = GetReal(self, "sec_move_count");
    if (rising) {
        Set(self, "x", GetReal(self, "x") - 1);
        Set(self, "y", GetReal(self, "y") - 1.6);
    } else if (Less(count, 250)) {
        const double x = GetReal(self, "x") + 0.7;
        Set(self, "x", x);
        Set(self, "y", GetReal(self, "y") + Wave(x, 0.2));
    }
    if (!rising) {
        if (GreaterEq(count, 250)) {
            const double y = GetReal(self, "y");
            // Two limits keep the zigzag from flickering: it turns up below y = 200 and down above
            // y = 160, and between them it holds its course.
            if (Greater(y, 200) && !GetBool(self, "is_going_up")) Set(self, "is_going_up", true);
            if (Less(y, 160) && GetBool(self, "is_going_up")) Set(self, "is_going_up", false);
            // Headings run anticlockwise from 0 at the right, so 120 to 170 is up and left, 180 to
            // 230 down and left. A new one is drawn each step, which makes the path tremble.
            Set(self, "direction", GetBool(self, "is_going_up") ? Call(self, "random_range", {120, 170})
                                                                  : Call(self, "random_range", {180, 230}));
            // Set again on each step of this phase, which also gives the speed back after a pause,
            // since StageFrozen zeroes it and does not restore it.
            Set(self, "speed", 3);
        } else if (Less(count, 150)) {
            // For this kind second_move means that a burst may start, not a way of moving.
            Set(self, "second_move", true);
        }
    }
    if (LessEq(GetReal(self, "y"), 150) && rising) Set(self, "move_first", false);
    else if (!rising) Set(self, "sec_move_count", count + 1);

    // AttackAllowed is asked only here, at the start. A burst under way goes on even if the ship
    // is lost and comes back meanwhile.
    if (GetBool(self, "second_move") && AttackAllowed() && !GetBool(self, "is_shooting")) Set(self, "is_shooting", true);
    if (GetBool(self, "is_shooting")) {
        Set(self, "player", Call(self, "instance_find", {obj::obj_player_vosk, 0}));
        // A negative speed plays the animation backwards. It reaches image_speed through
        // StageFrozen on the next step, and 1 replaces it when the burst ends.
        Set(self, "cur_img_speed", -3);
        CInstance* ship = InstanceOf(Get(self, "player"));
        if (ship != nullptr && Less(GetReal(self, "shooting_count"), GetReal(self, "shooting_max")) &&
            LessEq(GetReal(self, "shooting_new"), 0)) {
            // The count falls by 1 at the end of this same step, so volleys come 40 steps apart.
            Set(self, "shooting_new", 40);
            Set(self, "shooting_count", GetReal(self, "shooting_count") + 1);
            Call(self, "audio_play_sound", {snd::snd_volley, 10, false});
            const double px = GetReal(ship, "x"), py = GetReal(ship, "y");
            const double x = GetReal(self, "x"), y = GetReal(self, "y");
            for (int i = 0; i < 3; ++i) {
                Set(self, "i", i);
                // The three aims lie on a slant across the ship: (px, py - 15), (px + 15, py) and
                // (px + 30, py + 15).
                const Value direction = Call(self, "point_direction", {x, y, px + 15 * i, py - 15 + 15 * i});
                Fire(self, obj::obj_secret_bomb_1, x, y, direction, 2 + GlobalReal("player_skill"), -100);
            }
        }
        Set(self, "shooting_new", GetReal(self, "shooting_new") - 1);
        // shooting_count is not put back to 0, so a burst that has reached its maximum is the last
        // one of this enemy's life.
        if (Equal(GetReal(self, "shooting_count"), GetReal(self, "shooting_max"))) {
            Set(self, "is_shooting", false);
            Set(self, "second_move", false);
            Set(self, "cur_img_speed", 1);
        }
    }
    if (PastLeftEdge(self, 0)) StageEnemy_Leave(self);
}

// ---- enemy 4 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_4_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "is_shooting", false);
    Set(self, "shooted", false);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_4_Step_0) {
    if (StageFrozen(self, false)) return;
    FlyWave(self, -1.4, 3);
    if (PastLeftEdge(self, 40)) StageEnemy_Leave(self);
    CInstance* ship = TheShip(self);
    if (ship != nullptr && !GetBool(self, "is_shooting") && AttackAllowed()) {
        const double x = GetReal(self, "x"), y = GetReal(self, "y");
        // The corridor reaches 250 pixels to the left and 32 above and below. From (400, 100) it
        // spans x 150 to 400 and y 68 to 132.
        const Value seen = Call(self, "collision_rectangle", {x - 250, y - 32, x, y + 32, IdOf(ship), false, true});
        // A single sighting is enough: the flag stays set, so the shot follows even if the ship
        // has left the corridor by then.
        if (!Equal(seen.Real(), kNoone)) Set(self, "is_shooting", true);
    }
    if (!GetBool(self, "is_shooting") || GetBool(self, "shooted")) return;
    const int32_t pose = assets::sprite::spr_secret_enemy_4_fire;
    if (!Equal(GetReal(self, "sprite_index"), pose)) Set(self, "sprite_index", pose);
    // The shot waits for the end of the firing pose. AtLastFrame can stay true for several steps,
    // so `shooted` is what keeps it to one shot.
    if (Equal(GetReal(self, "sprite_index"), pose) && AtLastFrame(self)) {
        Fire(self, obj::obj_secret_bomb_2, GetReal(self, "x"), GetReal(self, "y"), 180, 8);
        Call(self, "audio_play_sound", {snd::snd_enemy_attack, 10, false});
        Set(self, "sprite_index", assets::sprite::spr_secret_enemy_4_after);
        Set(self, "shooted", true);
    }
}

// ---- enemy 5 ----

GAME_EVENT(cvx_Object_obj_secret_enemy_5_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    // Counted down only while a ship exists, so the delay stretches while there is none.
    Set(self, "shooting_timer", Call(self, "irandom_range", {50, 100}));
    Set(self, "is_shooting", false);
    Set(self, "shooting_count", 0);
    Set(self, "shooting_max", 3 + GlobalReal("player_skill"));
    Set(self, "shooting_new", 0);
}

GAME_EVENT(cvx_Object_obj_secret_enemy_5_Step_0) {
    if (StageFrozen(self, false)) return;
    FlyWave(self, -0.5, 0.2);
    if (PastLeftEdge(self, 40)) StageEnemy_Leave(self);
    if (TheShip(self) != nullptr) {
        if (!GetBool(self, "is_shooting") && LessEq(GetReal(self, "shooting_timer"), 0)) {
            Set(self, "is_shooting", true);
            Set(self, "shooting_timer", 50);
        } else {
            Set(self, "shooting_timer", GetReal(self, "shooting_timer") - 1);
        }
    }
    const bool inView = CallBool(self, "point_in_rectangle",
                                 {Get(self, "x"), Get(self, "y"), GetGlobal("x_camera_begin"), GetGlobal("y_camera_begin"),
                                  GetGlobal("x_camera_end"), GetGlobal("y_camera_end")});
    // Unlike enemy 3, the burst is held in the middle as well: while this returns, shooting_new
    // stands still and the remaining volleys are kept.
    if (!GetBool(self, "is_shooting") || !AttackAllowed() || !inView) return;
    // The first volley waits for image 0 of the animation. Setting cur_img_speed to 0 then holds
    // the animation for the burst, and volleys follow 15 steps apart.
    if (Equal(CallReal(self, "floor", {Get(self, "image_index")}), 0) &&
        Less(GetReal(self, "shooting_count"), GetReal(self, "shooting_max")) && LessEq(GetReal(self, "shooting_new"), 0)) {
        Set(self, "cur_img_speed", 0);
        Set(self, "shooting_new", 15);
        Set(self, "shooting_count", GetReal(self, "shooting_count") + 1);
        Call(self, "audio_play_sound", {snd::snd_volley, 10, false});
        // The pair leaves 13 pixels ahead of the enemy, 10 above and 10 below its centre, flying
        // straight left without aiming.
        const double x = GetReal(self, "x") - 13, y = GetReal(self, "y");
        Fire(self, obj::obj_secret_bomb_1, x, y - 10, 180, 4);
        Fire(self, obj::obj_secret_bomb_1, x, y + 10, 180, 4);
    }
    Set(self, "shooting_new", GetReal(self, "shooting_new") - 1);
    if (Equal(GetReal(self, "shooting_count"), GetReal(self, "shooting_max"))) {
        Set(self, "is_shooting", false);
        Set(self, "cur_img_speed", 1);
    }
}

}  // namespace game::escape
