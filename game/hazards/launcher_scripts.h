// The wave launcher scripts that directors call once per step: scp_enemy_launcher (the main
// channel, shared by the escape stage's wave director) and scp_enemy_launcher_second. Every counter
// lives in the director's own variables, which the director sets up before its first call:
// spawn_count, spawn_new, spawn_time_max and their _secondary twins 0, wave_secondary 1,
// get_wave_turn(_secondary) true, wave_turn, tmp_turn, wave_turn_secondary, tmp_secondary_turn its
// waves a cycle, enemy(_secondary) -4 and enemy_toggle(_secondary) false. The director adds 1 to
// spawn_time_max (spawn_time_max_secondary) in each of its steps.
#pragma once

#include "game/common/game_runtime.h"

namespace game {

// The wave arguments of the launcher scripts, in the scripts' order; one left undefined is stored
// and used as undefined (every comparison with it is false).
struct LauncherArgs {
    Value enemy;    // the object to create on "enemies"
    Value xpos, ypos;
    Value spacing;  // _new: calls between two releases
    Value timeMax;  // _time_max: the wave's least length in the director's spawn_time_max steps
    Value nowMax;   // _now_max: enemies in one wave
    Value isTwice;  // releases alternate between (xpos, ypos) and (xpos2, ypos2)
    Value xpos2, ypos2;
};

// One call of the main channel on the director `self`: copies the arguments into self's _enemy ...
// _ypos2, then while wave_turn > 0 runs a wave step (a release when spawn_new is due, the
// countdown, the wave's end), else restarts the cycle (global.wave + 1, get_wave_turn true,
// wave_turn = tmp_turn, spawn_count, spawn_time_max and spawn_time_max_secondary 0) releasing nothing.
void scp_enemy_launcher(CInstance* self, const LauncherArgs& args);
// One call of the second channel: acts only while self's wave_secondary equals waveSecond, on the
// *_secondary variables; its restart advances wave_secondary, not global.wave, and leaves the main
// channel alone.
void scp_enemy_launcher_second(CInstance* self, const Value& waveSecond, const LauncherArgs& args);

}  // namespace game
