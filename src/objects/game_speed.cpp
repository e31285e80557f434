#include "objects/game_speed.h"

#include <cmath>

#include "platform/os/os_clock.h"

namespace {

GameSpeed g_speed;

bool HasSpeed() {
    return g_speed.fps > 0.0;
}  // false for NaN too

// One frame's worth of microseconds. Speeds so small that the step would not fit are held to
// a step of about 31 years, which keeps the sums below far from overflowing.
int64_t FrameStep() {
    constexpr double kMaxStep = 1e15;
    const double step = std::floor(1000000.0 / g_speed.fps);
    if (!(step < kMaxStep)) return static_cast<int64_t>(kMaxStep);
    return static_cast<int64_t>(step);
}

}  // namespace

GameSpeed& GameSpeed_Get() {
    return g_speed;
}

double GameSpeed_GetFPS() {
    if (HasSpeed()) return g_speed.fps;
    if (g_speed.delta > 0) return 1000000.0 / static_cast<double>(g_speed.delta);
    return 30.0;
}

void GameSpeed_SetFPS(double fps) {
    g_speed.fps = fps;
    GameSpeed_Reset();
}

void GameSpeed_Reset() {
    g_speed.elapsed = 0;
    g_speed.last = HasSpeed() ? Platform_TimeMicros() : 0;
    g_speed.delta = 0;
    g_speed.paused = false;
}

void GameSpeed_Tick() {
    const int64_t next = HasSpeed() ? g_speed.last + FrameStep() : Platform_TimeMicros();
    g_speed.delta = next - g_speed.last;
    g_speed.last = next;
    if (!g_speed.paused) g_speed.elapsed += g_speed.delta;
}
