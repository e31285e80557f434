// The whole game's input script, shared by the runs that play it: the test entry's whole-game run
// (level_runs_game_test.cpp, where the script and the room start frames are written down) and the
// playback of the same inputs through the game executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/test_entry.h"

struct WholeGameStep {
    int32_t room;      // the room's index in the game
    std::string name;  // as the data file names it
    int start;         // the frame of the run in which it is first the current room (0: the boot room)
};

// The rooms the whole-game script plays through from the boot room, each with the frame it begins
// in, as far as the script is known (up to the last room whose start frame has been found), and the
// script's key steps up to the last room's start (the frames counted as the test entry counts them:
// 1 is the first pass of the frame loop).
struct WholeGameInput {
    std::vector<WholeGameStep> rooms;
    std::vector<RunnerTestInput> keys;
};
WholeGameInput WholeGame_Input();

// The whole-game script's segments for `rooms` (a run through some of the game's rooms, each with the
// frame it begins in), joined as the whole game joins them: each shifted by its room's start and cut
// at the next room's, the keys it leaves down let go there; the script ends at the last room's start.
std::vector<RunnerTestInput> WholeGame_Script(const std::vector<WholeGameStep>& rooms);
