// What the built-in game variables need from the runner: the loaded game's header values, its
// directories and the frame timing. Before a game is loaded each answers "no game loaded": empty
// texts, zero ids and counts.
#pragma once

#include <cstdint>

// Bit 0 of the header's debug-disabled flag is read by debug_mode.
uint8_t Runner_HeaderDebugDisabled();
uint32_t Runner_GameId();
const char* Runner_GameDisplayName();
const char* Runner_GameProjectName();
// The directory of the game data file (up to and including its last separator), the temporary
// directory and the executable's directory. "" when not known.
const char* Runner_WorkingDirectory();
const char* Runner_TempDirectory();
const char* Runner_ProgramDirectory();
// Frames counted over the last whole second; 1,000,000 / microseconds of the last frame's work;
// microseconds between the starts of the previous and the current frame.
int32_t Runner_FPS();
double Runner_FPSReal();
int64_t Runner_DeltaTime();
