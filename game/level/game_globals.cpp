/*
 * Fills the game's globals with fixed starting values in three groups: start-up, new game and
 * settings. Each routine overwrites its globals without looking at what they held, so a call in
 * mid-run discards progress or settings. The groups overlap only in `current_song`, which both the
 * start-up and the new-game routine set to no song. A registered test script runs all three and
 * then makes sure the font holder exists.
 */
#include "game/level/game_globals.h"

#include "game/common/game_text.h"
#include "game/frontend/boot.h"
#include "game/level/settings_scripts.h"

namespace game {

namespace {
const GameText kFileName("vosk.ini");
const GameText kA("A");
const GameText kB("B");
const GameText kX("X");
const GameText kStart("START");
}  // namespace

void Globals_StartUp(CInstance*) {
    SetGlobal("current_song", kNoone);
    SetGlobal("player_skill", 2);
    SetGlobal("steam_api", false);
}

void Globals_NewGame(CInstance* self) {
    Set(self, "score", 0);
    Set(self, "lives", 3);
    SetGlobal("starting_game", true);
    SetGlobal("starting_level", true);
    SetGlobal("level", 1);
    SetGlobal("pause", false);
    SetGlobal("is_special", false);
    SetGlobal("respawn", false);
    // Only a first value: the level controller sets the respawn point again at each room start,
    // and a checkpoint totem moves it after that.
    SetGlobal("respawn_point_x", 96);
    SetGlobal("respawn_point_y", 296);
    SetGlobal("respawn_dialog", false);
    SetGlobal("game_over", false);
    SetGlobal("x_camera_begin", 0);
    SetGlobal("x_camera_end", 640);
    SetGlobal("x_camera_center", 320);
    SetGlobal("y_camera_begin", 0);
    SetGlobal("y_camera_end", 360);
    SetGlobal("y_camera_center", 170);
    SetGlobal("stop_camera", false);
    SetGlobal("invincible", false);
    SetGlobal("player_damage", false);
    SetGlobal("double_bullets", 0);
    SetGlobal("grenade", 5);
    SetGlobal("oxygen", 99);
    SetGlobal("jetpack", 20);
    SetGlobal("hypoxia", false);
    SetGlobal("teleport_from", kNoone);
    SetGlobal("teleport_to", kNoone);
    SetGlobal("begin_quit", false);
    SetGlobal("continue_game", false);
    // The level controller offers a continue while this is above 0 and declares game over only
    // when it equals 0.
    SetGlobal("continue_times", 5);
    SetGlobal("new_level", false);
    SetGlobal("show_level", false);
    SetGlobal("wave", 1);
    SetGlobal("alert_time", false);
    SetGlobal("boss_time", false);
    SetGlobal("boss_is_alive", false);
    SetGlobal("boss_is_dying", false);
    SetGlobal("boss_is_destroyed", false);
    SetGlobal("current_song", kNoone);
    SetGlobal("transition_room", kNoone);
    SetGlobal("lost_lifes", false);
    SetGlobal("leaderboard", false);
}

void Globals_DefaultSettings(CInstance* self) {
    SetGlobal("fname", kFileName);
    SetGlobal("highscore", 0);
    SetGlobal("music_volume", 0.7);
    SetGlobal("sfx_volume", 0.7);
    SetGlobal("scanlines", false);
    SetGlobal("fullscreen", true);
    SetGlobal("joypad_button_1", kA);
    SetGlobal("joypad_button_2", kB);
    SetGlobal("joypad_button_3", kX);
    SetGlobal("joypad_button_start", kStart);
    // The codes are looked up from the same constants as the `joypad_button_*` names above, so
    // change a default button in both places or name and code will disagree.
    SetGlobal("joy_fire_button", scr_get_button_function(self, kA));
    SetGlobal("joy_second_button", scr_get_button_function(self, kB));
    SetGlobal("joy_third_button", scr_get_button_function(self, kX));
    SetGlobal("joy_start_button", scr_get_button_function(self, kStart));
}

Value scp_test_start(CInstance* self) {
    Globals_DefaultSettings(self);
    Globals_StartUp(self);
    Globals_NewGame(self);
    Boot_EnsureFontHolder(self);
    return Value();
}

namespace {
Value TestStartAdapter(CInstance* self, int, RValue**) { return scp_test_start(self); }
}  // namespace
GAME_SCRIPT(cvx_Script_scp_test_start, cvx_GlobalScript_scp_test_start, TestStartAdapter);

}  // namespace game
