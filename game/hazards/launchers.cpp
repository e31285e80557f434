// The enemy launchers placed in the level rooms. Four run a wave loop of their own while they are in
// the camera window and the level plays on: the eye and wasp launchers release one row of flyers and
// wait until every flyer of their kind is gone; the ship and squid launchers run series of waves,
// a new series of two possible every 40 seconds. The roll launcher drops a roll every 2 seconds in
// view, whatever holds the level.
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;

const GameText kEnemies("enemies");

enum class Kind : uint8_t { Eye, Wasp, Ship, Squid };

struct Launcher {
    Kind kind;
    int32_t launched;
    double periodSeconds;  // Alarm 0
    double releasePause;   // spawn_new after a release
};
constexpr Launcher kEye{Kind::Eye, obj::obj_eye_2, 1, 20};
constexpr Launcher kWasp{Kind::Wasp, obj::obj_wasp, 2, 20};
constexpr Launcher kShip{Kind::Ship, obj::obj_enemy_ship_1, 40, 100};
constexpr Launcher kSquid{Kind::Squid, obj::obj_squid, 40, 100};

bool Flyers(const Launcher& l) { return l.kind == Kind::Eye || l.kind == Kind::Wasp; }
double Skill() { return GlobalReal("player_skill"); }

// The wave values a series (or the flyers' single wave) starts with.
void StartWaves(CInstance* self, double spawnMax, double waves, double spawnNew) {
    Set(self, "spawn_max", spawnMax);
    Set(self, "spawn_time_max", 0);
    Set(self, "wave_turn", waves);
    Set(self, "spawn_count", 0);
    Set(self, "spawn_new", spawnNew);
    Set(self, "time_max", 200);
}

void LauncherCreate(CInstance* self, const Launcher& l) {
    if (Flyers(l)) {
        Set(self, "spawn_time_max", 0);
        Set(self, "wave_turn", 0);
        Set(self, "is_in_camera", false);
    } else {
        // The first series: three waves of skill + 1 ships or skill + 3 squids.
        StartWaves(self, Skill() + (l.kind == Kind::Ship ? 1 : 3), 3, 100);
        Set(self, "is_in_camera", false);
        if (l.kind == Kind::Squid) Set(self, "can_launch", false);
    }
    SetElement(self, "alarm", 0, 1);
}

// Runs also in a pause: arms the next waves when none runs and the launcher was in view at its last
// step (the flyers' launchers also only when no flyer of their kind is left anywhere).
void LauncherAlarm(CInstance* self, const Launcher& l) {
    bool none = true;
    if (Flyers(l)) {
        none = !CallBool(self, "instance_exists", {l.launched});
        Set(self, "wasps", none ? 0 : 1);
    }
    if (LessEq(GetReal(self, "wave_turn"), 0) && GetBool(self, "is_in_camera") && none) {
        if (Flyers(l)) {
            StartWaves(self, Skill() + 5, 1, 20);
        } else {
            StartWaves(self, Skill() + 3, 2, 100);
        }
    }
    SetElement(self, "alarm", 0, GetReal(self, "room_speed") * l.periodSeconds);
}

bool InView(CInstance* self, const Launcher& l) {
    switch (l.kind) {
    case Kind::Eye:
    case Kind::Wasp:
        return enemies::InCameraWindow(self, 0, 0, 0, 0, 64);  // 64 px below the window too
    case Kind::Ship:
        return enemies::InCameraWindow(self, 50, 0, 50, 0, 0);  // (x, y + 50) from 50 px above
    case Kind::Squid:
        break;
    }
    return enemies::InCameraWindow(self, 0, 0, 0, 0, 0);
}

// Whether the launcher goes on this step: a player exists, nothing holds the level, and the boss
// part allows it by the launcher's own rule.
bool MayLaunch(CInstance* self, const Launcher& l) {
    const bool held = enemies::ThePlayer(self) == nullptr || GlobalBool("is_special") || GlobalBool("game_over") ||
                      GlobalBool("show_level") || GamePaused() || GlobalBool("respawn") ||
                      GlobalBool("continue_game");
    if (l.kind == Kind::Ship) return !held && !GlobalBool("boss_is_destroyed");
    bool can = false;
    if (held) {
        can = false;
    } else if (l.kind == Kind::Squid && GlobalBool("alert_time")) {
        can = false;
    } else if (GlobalBool("boss_time")) {
        can = GlobalBool("boss_is_alive");
    } else {
        can = true;
    }
    Set(self, "can_launch", can);
    return can;
}

void Release(CInstance* self, const Launcher& l, double count) {
    Value x = Get(self, "x"), y = Get(self, "y");
    switch (l.kind) {
    case Kind::Eye:
    case Kind::Wasp:
        x = GetReal(self, "x") + count * 26;  // a row to the right, 26 px apart
        break;
    case Kind::Ship:
        break;
    case Kind::Squid: {
        // Near the window's top right corner, wherever the launcher stands.
        const double top = GlobalReal("y_camera_begin");
        x = GlobalReal("x_camera_end") - CallReal(self, "irandom_range", {40, 100});
        y = CallReal(self, "irandom_range", {top + 80, top + 150});
        break;
    }
    }
    Set(self, "enemy", Call(self, "instance_create_layer", {x, y, kEnemies, l.launched}));
}

void LauncherStep(CInstance* self, const Launcher& l) {
    const bool inside = InView(self, l);
    Set(self, "is_in_camera", inside);
    if (!inside || !MayLaunch(self, l)) return;
    Set(self, "spawn_time_max", GetReal(self, "spawn_time_max") + 1);
    if (!Greater(GetReal(self, "wave_turn"), 0)) return;
    enemies::WaveRelease(self, l.releasePause, [self, &l](double count) {
        Release(self, l, count);
        return true;
    });
}

}  // namespace

GAME_EVENT(cvx_Object_obj_laucher_eye_2_Create_0) { LauncherCreate(self, kEye); }
GAME_EVENT(cvx_Object_obj_laucher_eye_2_Alarm_0) { LauncherAlarm(self, kEye); }
GAME_EVENT(cvx_Object_obj_laucher_eye_2_Step_0) { LauncherStep(self, kEye); }

GAME_EVENT(cvx_Object_obj_laucher_wasp_Create_0) { LauncherCreate(self, kWasp); }
GAME_EVENT(cvx_Object_obj_laucher_wasp_Alarm_0) { LauncherAlarm(self, kWasp); }
GAME_EVENT(cvx_Object_obj_laucher_wasp_Step_0) { LauncherStep(self, kWasp); }

GAME_EVENT(cvx_Object_obj_launcher_ship_Create_0) { LauncherCreate(self, kShip); }
GAME_EVENT(cvx_Object_obj_launcher_ship_Alarm_0) { LauncherAlarm(self, kShip); }
GAME_EVENT(cvx_Object_obj_launcher_ship_Step_0) { LauncherStep(self, kShip); }

GAME_EVENT(cvx_Object_obj_launcher_squid_Create_0) { LauncherCreate(self, kSquid); }
GAME_EVENT(cvx_Object_obj_launcher_squid_Alarm_0) { LauncherAlarm(self, kSquid); }
GAME_EVENT(cvx_Object_obj_launcher_squid_Step_0) { LauncherStep(self, kSquid); }

// ---- obj_launcher_roll: no holds at all, a pause included ----

GAME_EVENT(cvx_Object_obj_launcher_roll_Create_0) { SetElement(self, "alarm", 0, 1); }

GAME_EVENT(cvx_Object_obj_launcher_roll_Alarm_0) {
    if (enemies::InCameraWindow(self, 0, 0, 0, 0, 0))
        Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kEnemies, obj::obj_roll});
    SetElement(self, "alarm", 0, GetReal(self, "room_speed") * 2);
}

}  // namespace game
