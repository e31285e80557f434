// The boss spawner placed in the level rooms: when the level's boss part begins (global.boss_time,
// set as the "ALERT!" warning ends) and no boss is alive or destroyed yet, it brings in the room's
// boss on "enemies" at its fixed point, stops the level song and starts the boss music. It also
// carries a wave director's variables for the launcher scripts, set by the difficulty.
#include "game/common/game_runtime.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;

const GameText kEnemies("enemies");

// The room's boss: its objects in creation order at one point; x < 0 takes the camera window's
// horizontal centre at the moment of creation.
struct BossRow {
    int32_t room;
    int32_t objects[2];  // the second -1 when the boss is one object
    double x, y;
};
constexpr BossRow kBosses[] = {
    {assets::room::rm_level_1, {obj::obj_boss_1_in, obj::obj_boss_1_out}, 7900, 128},
    {assets::room::rm_level_2, {obj::obj_boss_2, -1}, 4700, 1140},
    {assets::room::rm_level_3, {obj::obj_boss_3, -1}, 7872, 256},
    {assets::room::rm_level_4, {obj::obj_boss_4, -1}, 736, 446},
    {assets::room::rm_level_5, {obj::obj_boss_5, -1}, 8050, 320},
    {assets::room::rm_level_6, {obj::obj_boss_6, -1}, 8050, 80},
    {assets::room::rm_level_7, {obj::obj_boss_7, -1}, -1, 148},
};

}  // namespace

GAME_EVENT(cvx_Object_obj_enemy_spawner_PreCreate_0) {
    Call(self, "event_inherited");
    for (const char* zero : {"spawn_count", "spawn_max", "spawn_new", "spawn_time_max", "spawn_count_secondary"})
        Set(self, zero, 0);
    Set(self, "wave_secondary", 1);
    for (const char* zero : {"spawn_max_secondary", "spawn_new_secondary", "spawn_time_max_secondary"})
        Set(self, zero, 0);
}

GAME_EVENT(cvx_Object_obj_enemy_spawner_Create_0) {
    Set(self, "get_wave_turn", true);
    Set(self, "get_wave_turn_secondary", true);
    // Waves a cycle by difficulty: 2 on easy, 3 on normal, 4 on hard; none set for another skill.
    const double skill = GlobalReal("player_skill");
    for (double s = 1; s <= 3; ++s) {
        if (!Equal(skill, s)) continue;
        for (const char* turn : {"wave_turn", "tmp_turn", "wave_turn_secondary", "tmp_secondary_turn"})
            Set(self, turn, s + 1);
    }
    Set(self, "enemy", kNoone);
    Set(self, "enemy_secondary", kNoone);
    Set(self, "enemy_toggle", false);
    Set(self, "enemy_toggle_secondary", false);
}

GAME_EVENT(cvx_Object_obj_enemy_spawner_Step_0) {
    if (GlobalBool("is_special") || GlobalBool("game_over") || GlobalBool("show_level") || GamePaused() ||
        GlobalBool("respawn") || GlobalBool("continue_game"))
        return;
    const double room = GetReal(self, "room");
    for (const BossRow& row : kBosses) {
        // The boss's own Create raises global.boss_is_alive, which keeps the spawner from acting again.
        if (!Equal(room, row.room) || !GlobalBool("boss_time") || GlobalBool("boss_is_alive") ||
            GlobalBool("boss_is_destroyed"))
            continue;
        const Value x = row.x < 0 ? GetGlobal("x_camera_center") : Value(row.x);
        for (int32_t object : row.objects) {
            if (object >= 0) Call(self, "instance_create_layer", {x, row.y, kEnemies, object});
        }
        Call(self, "audio_stop_sound", {GetGlobal("current_song")});
        if (!CallBool(self, "audio_is_playing", {assets::sound::snd_song_boss})) {
            Call(self, "audio_play_sound", {assets::sound::snd_song_boss, 10, true});
            SetGlobal("current_song", assets::sound::snd_song_boss);
        }
    }
}

}  // namespace game
