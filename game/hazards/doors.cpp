// The enemy doors. The two killer-ball doors run series of waves while in view, animate while a
// series runs, let a ball out only when their animation nears its end and snap shut between series.
// The drone door throws batches of ten drones once the window's right edge has passed it by 100
// pixels, refills them on a timer set by the difficulty, and can be shot to pieces.
#include "game/common/game_colours.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/level/level_furniture.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;

const GameText kEnemies("enemies");
const GameText kBattlefield("battlefield");

struct BallDoor {
    int32_t released;
    double periodSeconds;  // Alarm 0
    double extraBalls;     // balls a wave: skill + this
    double waves;          // waves a series
};
constexpr BallDoor kBallDoor{obj::obj_killer_ball, 10, 3, 3};
constexpr BallDoor kBallDoor2{obj::obj_killer_ball_2, 20, 1, 2};

void BallDoorCreate(CInstance* self) {
    Set(self, "spawn_time_max", 0);
    Set(self, "wave_turn", 0);
    Set(self, "image_index", 0);
    Set(self, "image_speed", 0);
    SetElement(self, "alarm", 0, 1);
    Set(self, "is_in_camera", false);
}

// Runs also in a pause: starts a series when none runs, a player exists and the door was in view at
// its last step.
void BallDoorAlarm(CInstance* self, const BallDoor& d) {
    if (enemies::ThePlayer(self) != nullptr && LessEq(GetReal(self, "wave_turn"), 0) &&
        GetBool(self, "is_in_camera")) {
        Set(self, "spawn_max", GlobalReal("player_skill") + d.extraBalls);
        Set(self, "spawn_time_max", 0);
        Set(self, "wave_turn", d.waves);
        Set(self, "spawn_count", 0);
        Set(self, "spawn_new", 100);
        Set(self, "time_max", 200);
    }
    SetElement(self, "alarm", 0, GetReal(self, "room_speed") * d.periodSeconds);
}

void BallDoorStep(CInstance* self, const BallDoor& d) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return;
    }
    const bool inside = enemies::InCameraWindow(self, 0, 0, 0, 0, 0);
    Set(self, "is_in_camera", inside);
    if (!inside) return;
    const bool squids = CallBool(self, "instance_exists", {obj::obj_squid});
    Set(self, "squids", squids ? 1 : 0);
    if (squids || GlobalBool("is_special") || GlobalBool("game_over") || GlobalBool("show_level") ||
        GlobalBool("respawn") || GlobalBool("continue_game") || GlobalBool("boss_is_destroyed"))
        return;
    Set(self, "spawn_time_max", GetReal(self, "spawn_time_max") + 1);
    if (LessEq(GetReal(self, "wave_turn"), 0)) {
        // No series: the door stands shut.
        Set(self, "image_index", 0);
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", 1);
    enemies::WaveRelease(self, 100, [self, &d](double) {
        Set(self, "last_frame", enemies::LastFrame(self));
        // The ball waits for the animation's last images.
        if (Less(GetReal(self, "image_index"), GetReal(self, "last_frame") - 5)) return false;
        Set(self, "enemy",
            Call(self, "instance_create_depth", {Get(self, "x"), Get(self, "y"), -1000, d.released}));
        return true;
    });
}

// The window's right edge is more than 100 px past the drone door (it stays so once the camera has
// moved on).
bool Passed(CInstance* self) { return Less(GetReal(self, "x"), GlobalReal("x_camera_end") - 100); }

}  // namespace

GAME_EVENT(cvx_Object_obj_killer_ball_door_Create_0) { BallDoorCreate(self); }
GAME_EVENT(cvx_Object_obj_killer_ball_door_Alarm_0) { BallDoorAlarm(self, kBallDoor); }
GAME_EVENT(cvx_Object_obj_killer_ball_door_Step_0) { BallDoorStep(self, kBallDoor); }

GAME_EVENT(cvx_Object_obj_killer_ball_door_2_Create_0) { BallDoorCreate(self); }
GAME_EVENT(cvx_Object_obj_killer_ball_door_2_Alarm_0) { BallDoorAlarm(self, kBallDoor2); }
GAME_EVENT(cvx_Object_obj_killer_ball_door_2_Step_0) { BallDoorStep(self, kBallDoor2); }

// ---- obj_drone_door ----

GAME_EVENT(cvx_Object_obj_drone_door_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "hit_count", 0);
}

GAME_EVENT(cvx_Object_obj_drone_door_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "is_trhowing", false);
    Set(self, "total_drones", 10);
    SetElement(self, "alarm", 1, 1);
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", kColourWhite);
}

// Only the pause holds the door: banners, respawns and boss fights do not.
GAME_EVENT(cvx_Object_obj_drone_door_Step_0) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        Set(self, "speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    if (Passed(self) && !GetBool(self, "is_trhowing")) {
        SetElement(self, "alarm", 0, 1);  // the batch starts on the next step
        Set(self, "is_trhowing", true);
    }
    enemies::HitLimitAndFlash(self, 10);
}

// One drone of the batch, then the next 30 steps later. The alarm runs on through a pause, but the
// door holds for it: a drone due in a pause comes on the first step after it.
GAME_EVENT(cvx_Object_obj_drone_door_Alarm_0) {
    if (GamePaused()) {
        SetElement(self, "alarm", 0, 1);
        return;
    }
    if (!Greater(GetReal(self, "total_drones"), 0)) return;
    Call(self, "instance_create_layer", {Get(self, "x"), GetReal(self, "y") - 10, kEnemies, obj::obj_drone});
    Set(self, "total_drones", GetReal(self, "total_drones") - 1);
    SetElement(self, "alarm", 0, 30);
}

// The refill: every 30 s on easy, 15 on normal, 10 on hard.
GAME_EVENT(cvx_Object_obj_drone_door_Alarm_1) {
    if (Passed(self) && LessEq(GetReal(self, "total_drones"), 0)) {
        Set(self, "total_drones", 10);
        Set(self, "is_trhowing", false);
    }
    SetElement(self, "alarm", 1, GetReal(self, "room_speed") * (30 / GlobalReal("player_skill")));
}

// The door's end adds nothing to the score itself.
GAME_EVENT(cvx_Object_obj_drone_door_Destroy_0) {
    const double x = GetReal(self, "x"), y = GetReal(self, "y");
    Call(self, "audio_play_sound", {assets::sound::snd_explosion_big, 10, false});
    Call(self, "instance_create_layer", {x, y, kBattlefield, obj::obj_explosion_1});
    const Value points = Call(self, "instance_create_layer", {x, y - 10, kBattlefield, obj::obj_points_hundred});
    Set(self, "points", points);
    SetOn(points, "image_index", 2);
}

GAME_EVENT(cvx_Object_obj_drone_door_Draw_0) { DrawSelfWithFlash(self); }

}  // namespace game
