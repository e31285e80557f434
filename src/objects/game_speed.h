// The game speed clock: the game's speed in frames per second and the per-frame time step. With a
// speed set every tick advances the clock by exactly one frame's worth of microseconds, however
// long the frame took; without one the clock follows Platform_TimeMicros.
#pragma once

#include <cstdint>

struct GameSpeed {
    int64_t elapsed = 0;  // microseconds accumulated while not paused
    int64_t last = 0;     // clock value at the last tick
    bool paused = false;  // ticks do not add to elapsed
    double fps = 0.0;     // the set speed; 0 or below (or not a number) means none
    int64_t delta = 0;    // the step of the last tick
};

GameSpeed& GameSpeed_Get();

// fps when set; else 1,000,000 / delta when delta > 0; else 30.
double GameSpeed_GetFPS();
// Stores the speed and resets the clock.
void GameSpeed_SetFPS(double fps);
// elapsed := 0, last := now (with a speed set) or 0, delta := 0, not paused.
void GameSpeed_Reset();
// Advances the clock by one frame.
void GameSpeed_Tick();
