// The game's shared state: the globals every object reads and writes, and the engine's built-in
// `score` and `lives`. These routines give them the values a run starts with; the objects that own
// each later write call them (the intro at start-up, the main menu for a new game).
#pragma once

#include "game/common/game_runtime.h"

namespace game {

// Start-up values: no song, normal difficulty, no Steam client yet.
void Globals_StartUp(CInstance* self);
// A new game: score, lives and every per-game global at their new-game values.
void Globals_NewGame(CInstance* self);
// The settings globals at the values a newly created settings file holds ("vosk.ini": high score 0,
// volumes 0.7, no scanlines, full screen, pad buttons A, B, X and START with their codes).
void Globals_DefaultSettings(CInstance* self);

// The state a test starts a room in: default settings, start-up and new-game values, and the holder
// of the sprite fonts (created when none exists).
Value scp_test_start(CInstance* self);

}  // namespace game
