// The stage's waves: obj_secret_spawner plays the fixed schedule of fifteen waves keyed by
// global.wave (waves 1 to 12 through the launcher script, 13 and 14 scattered inside the view, 15
// the boss), registering the group waves of enemy 1 that the controller rewards; obj_laucher_secret_6
// lays lines of enemy 6 while it is in view in waves 1-2 and 8-12.
#include "game/common/game_text.h"
#include "game/escape/stage_enemy.h"
#include "game/hazards/launcher_scripts.h"
#include "game_assets.h"

namespace game::escape {

namespace {

namespace obj = assets::object;

const GameText kEnemies("enemies");

// One row of the schedule of waves 1 to 12: the enemy, the turn size over the skill, the turns, the
// launch point (x past the view's right edge), a second point when launches alternate, the steps
// between launches and the least length of a turn.
struct Wave {
    // Field order matters, since the rows of kWaves are filled by position; row 0 is wave 1.
    int32_t enemy;
    // Added to player_skill to give spawn_max, so 5 at skill 2 makes a turn of 7.
    double extra;
    double turns;
    // dx is added to x_camera_end, so -40 lies 40 inside the right edge; y is passed on as it
    // stands, with no camera offset.
    double dx, y;
    bool twice;
    double dx2, y2;
    double interval, timeMax;
};

// Launch indexes this with the wave number less one, and the loop in the spawner's Step runs over
// exactly these twelve rows, so a row added or removed means changing that loop and the tests for
// waves 13 to 15.
const Wave kWaves[12] = {
    {obj::obj_secret_enemy_1, 5, 3, 40, 160, false, 0, 0, 20, 150},
    {obj::obj_secret_enemy_2, 5, 4, 40, 100, true, 40, 260, 20, 200},
    {obj::obj_secret_enemy_1, 5, 3, 40, 260, false, 0, 0, 20, 210},
    {obj::obj_secret_asteroid, 2, 2, 40, 160, true, 140, 260, 20, 600},
    {obj::obj_secret_enemy_4, 2, 2, 40, 100, true, 40, 260, 20, 200},
    {obj::obj_secret_enemy_2, 5, 4, 40, 100, true, 40, 260, 20, 200},
    {obj::obj_secret_enemy_4, 2, 2, 40, 100, true, 40, 260, 20, 200},
    {obj::obj_secret_enemy_8, 5, 2, -40, -40, true, -40, 410, 70, 200},
    {obj::obj_secret_asteroid, 2, 2, 40, 160, true, 140, 260, 20, 600},
    {obj::obj_secret_enemy_1, 5, 3, 40, 160, false, 0, 0, 20, 150},
    {obj::obj_secret_enemy_1, 5, 3, 40, 260, false, 0, 0, 20, 210},
    {obj::obj_secret_enemy_8, 5, 2, -40, -40, true, -40, 410, 70, 200},
};

// A skill other than 1, 2 or 3 gives 0 turns.
double TurnsForSkill() {
    const double skill = GlobalReal("player_skill");
    if (Equal(skill, 1)) return 2;
    if (Equal(skill, 2)) return 3;
    if (Equal(skill, 3)) return 4;
    return 0;
}

// Launch and Scatter run on each active step of a wave, so get_wave_turn acts as a latch: the
// first call stores the count and clears the flag, and later calls leave wave_turn alone. Without
// it the count would be refilled at every step and could not run down.
void SetTurns(CInstance* self, double turns) {
    if (!GetBool(self, "get_wave_turn")) return;
    Set(self, "wave_turn", turns);
    Set(self, "get_wave_turn", false);
}

// The turn under way when no group of enemy 1 is being counted becomes the counted group.
void RegisterGroup(CInstance* self) {
    // Slot 1 still active means an earlier group is being counted and must not be overwritten;
    // with no enemy 1 alive there is nothing to count yet, and the next step tries again.
    if (Call(self, "array_get", {GetGlobal("group_wave_active"), 1}).Bool() ||
        !CallBool(self, "instance_exists", {obj::obj_secret_enemy_1}))
        return;
    Call(self, "array_set", {GetGlobal("group_wave_active"), 1, true});
    SetGlobal("group_wave_enemy", 1);
    // The turn number is stored first and read back, because it is the index under which the total
    // and the valid mark are kept. With wave_turn 3 and spawn_max 6, entry (1, 3) gets total 6 and
    // becomes valid.
    Call(self, "array_set", {GetGlobal("group_wave_turn"), 1, Get(self, "wave_turn")});
    const Value turn = Call(self, "array_get", {GetGlobal("group_wave_turn"), 1});
    GroupWave_Set(self, "group_wave_total", 1, turn, Get(self, "spawn_max"));
    GroupWave_Set(self, "group_wave_valid", 1, turn, true);
}

// Runs once per active step, so the launch points are worked out afresh and follow the camera. In
// wave 4 at skill 1, spawn_max is 3 and the points are edge + 40 at y 160 and edge + 140 at y 260.
void Launch(CInstance* self, int index) {
    const Wave& w = kWaves[index];
    Set(self, "spawn_max", GlobalReal("player_skill") + w.extra);
    SetTurns(self, w.turns);
    const double edge = GlobalReal("x_camera_end");
    scp_enemy_launcher(self, {w.enemy, edge + w.dx, w.y, w.interval, w.timeMax, Get(self, "spawn_max"), w.twice,
                              w.twice ? edge + w.dx2 : 0, w.twice ? w.y2 : 0});
    // Indexes 0 and 9 are waves 1 and 10. Waves 3 and 11 also launch enemy 1 but register no
    // group. The call follows the launcher so that an enemy it has just made can be found.
    if (index == 0 || index == 9) RegisterGroup(self);
}

// Waves 13 and 14: one turn of enemies 9 placed inside the view, at least 600 steps long.
void Scatter(CInstance* self) {
    Set(self, "spawn_max", GlobalReal("player_skill") + 8);
    SetTurns(self, 3);
    // At skill 2 ten enemies are placed, and the count then blocks further ones while the wave
    // waits out its time.
    if (Less(GetReal(self, "spawn_count"), GetReal(self, "spawn_max")) && LessEq(GetReal(self, "spawn_new"), 0)) {
        const double x = GlobalReal("x_camera_begin") + CallReal(self, "random_range", {200, 600});
        const double y = CallReal(self, "random_range", {100, 260});
        Call(self, "instance_create_layer", {x, y, kEnemies, obj::obj_secret_enemy_9});
        Set(self, "spawn_count", GetReal(self, "spawn_count") + 1);
        Set(self, "spawn_new", 20);
    }
    // Counts down in the placing step too: 20 becomes 19 at once and reaches 0 for the check
    // twenty steps later, so placements are 20 steps apart.
    Set(self, "spawn_new", GetReal(self, "spawn_new") - 1);
    // Both conditions are needed: a full count alone would end the wave early, and the time alone
    // could cut it short.
    if (Equal(GetReal(self, "spawn_count"), GetReal(self, "spawn_max")) && GreaterEq(GetReal(self, "spawn_time_max"), 600)) {
        SetGlobal("wave", GlobalReal("wave") + 1);
        // tmp_turn still holds the skill's turn count from Create, unlike wave_turn, which
        // SetTurns may have replaced.
        Set(self, "wave_turn", Get(self, "tmp_turn"));
        Set(self, "spawn_new", 0);
        // Wave 14 uses the same counters, so a full count left here would keep it from placing
        // anything.
        Set(self, "spawn_count", 0);
        Set(self, "spawn_time_max", 0);
    }
}

}  // namespace

GAME_EVENT(cvx_Object_obj_secret_spawner_Create_0) {
    Set(self, "wave_secondary", 1);
    for (const char* name : {"spawn_count", "spawn_max", "spawn_new", "spawn_time_max", "spawn_count_secondary",
                             "spawn_max_secondary", "spawn_new_secondary", "spawn_time_max_secondary"})
        Set(self, name, 0);
    // Armed here so that the first wave's SetTurns replaces the skill-based wave_turn set below.
    Set(self, "get_wave_turn", true);
    Set(self, "get_wave_turn_secondary", true);
    const double turns = TurnsForSkill();
    for (const char* name : {"wave_turn", "tmp_turn", "wave_turn_secondary", "tmp_secondary_turn"}) Set(self, name, turns);
    Set(self, "enemy", kNoone);
    Set(self, "enemy_secondary", kNoone);
    Set(self, "enemy_toggle", false);
    Set(self, "enemy_toggle_secondary", false);
}

GAME_EVENT(cvx_Object_obj_secret_spawner_Step_0) {
    // Returning before the timers freezes the schedule, so time spent paused or respawning does
    // not count towards a wave's length.
    if (GlobalBool("is_special") || GlobalBool("game_over") || GamePaused() || GlobalBool("respawn") ||
        GlobalBool("continue_game"))
        return;
    Set(self, "spawn_time_max", GetReal(self, "spawn_time_max") + 1);
    Set(self, "spawn_time_max_secondary", GetReal(self, "spawn_time_max_secondary") + 1);
    // Read once, so a wave number changed by Launch or Scatter takes effect at the next step.
    const double wave = GlobalReal("wave");
    for (int i = 0; i < 12; ++i) {
        if (Equal(wave, i + 1)) {
            Launch(self, i);
            return;
        }
    }
    if (Equal(wave, 13) || Equal(wave, 14)) {
        Scatter(self);
    } else if (Equal(wave, 15)) {
        Call(self, "instance_create_layer", {GlobalReal("x_camera_end") + 96, 176, kEnemies, obj::obj_secret_boss});
        SetGlobal("boss_time", true);
        // Moves the number to 16, which matches no branch; otherwise another boss would be made at
        // every step.
        SetGlobal("wave", wave + 1);
    }
}

// ---- the launcher of enemy 6 ----

GAME_EVENT(cvx_Object_obj_laucher_secret_6_Create_0) {
    Set(self, "spawn_time_max", 0);
    Set(self, "wave_turn", 0);
    Set(self, "is_in_camera", false);
    Call(self, "alarm_set", {0, 1});
}

// Looks for a chance to start a turn about once a second, as it rearms itself with room_speed
// steps. A new turn needs the previous one finished, the launcher in view and no obj_wasp left.
GAME_EVENT(cvx_Object_obj_laucher_secret_6_Alarm_0) {
    Set(self, "wasps", Call(self, "instance_exists", {obj::obj_wasp}));
    if (LessEq(GetReal(self, "wave_turn"), 0) && GetBool(self, "is_in_camera") && Equal(GetReal(self, "wasps"), 0)) {
        Set(self, "spawn_max", GlobalReal("player_skill") + 5);
        Set(self, "spawn_time_max", 0);
        Set(self, "wave_turn", 1);
        Set(self, "spawn_count", 0);
        // Delays the first enemy of the turn by 20 counted steps.
        Set(self, "spawn_new", 20);
        Set(self, "time_max", 500);
    }
    Call(self, "alarm_set", {0, Get(self, "room_speed")});
}

GAME_EVENT(cvx_Object_obj_laucher_secret_6_Step_0) {
    Set(self, "is_in_camera", Call(self, "point_in_rectangle",
                                   {Get(self, "x"), Get(self, "y"), GetGlobal("x_camera_begin"),
                                    GlobalReal("y_camera_begin") - 64, GetGlobal("x_camera_end"), GetGlobal("y_camera_end")}));
    const double wave = GlobalReal("wave");
    // Waves 3 to 7 and 13 onwards stop here, as does a launcher out of view, leaving its position
    // and timers untouched.
    if (!GetBool(self, "is_in_camera") || !(Less(wave, 3) || (Less(7, wave) && Less(wave, 13)))) return;
    if (TheShip(self) == nullptr) {
        Set(self, "can_launch", false);
    } else if (!GlobalBool("game_over") && !GlobalBool("show_level") && !GamePaused() && !GlobalBool("respawn") &&
               !GlobalBool("continue_game")) {
        Set(self, "x", GetReal(self, "x") + 0.5);
        Set(self, "can_launch", GlobalBool("boss_time") ? GetGlobal("boss_is_alive") : Value(true));
    } else {
        Set(self, "can_launch", false);
    }
    if (!GetBool(self, "can_launch")) return;
    Set(self, "spawn_time_max", GetReal(self, "spawn_time_max") + 1);
    // Must come before the reads below, because spawn_count, spawn_max, spawn_new and time_max get
    // their first values in the alarm that raises wave_turn.
    if (!Greater(GetReal(self, "wave_turn"), 0)) return;
    if (Less(GetReal(self, "spawn_count"), GetReal(self, "spawn_max")) && LessEq(GetReal(self, "spawn_new"), 0)) {
        // The launcher itself moves 0.5 a step, or 10 in the 20 steps between launches, so with
        // the 26 per enemy successive starting points lie 36 apart.
        Set(self, "enemy", Call(self, "instance_create_layer", {GetReal(self, "x") + GetReal(self, "spawn_count") * 26,
                                                                Get(self, "y"), kEnemies, obj::obj_secret_enemy_6}));
        Set(self, "spawn_count", GetReal(self, "spawn_count") + 1);
        Set(self, "spawn_new", 20);
    }
    Set(self, "spawn_new", GetReal(self, "spawn_new") - 1);
    // At skill 3 the eight enemies are out well before 500 steps, so the turn usually ends on
    // time_max; wave_turn then drops to 0 and the alarm may start another.
    if (Equal(GetReal(self, "spawn_count"), GetReal(self, "spawn_max")) &&
        GreaterEq(GetReal(self, "spawn_time_max"), GetReal(self, "time_max")) && LessEq(GetReal(self, "spawn_new"), 0)) {
        Set(self, "spawn_count", 0);
        Set(self, "spawn_time_max", 0);
        Set(self, "wave_turn", GetReal(self, "wave_turn") - 1);
    }
}

}  // namespace game::escape
