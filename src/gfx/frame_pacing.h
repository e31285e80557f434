// Frame pacing: waiting out the rest of a frame before it is presented, by timing the display's
// vertical blank where that works, and by sleeping where it does not (no output found, or vertical
// blank waits that stop matching the refresh period). Also the refresh-rate bookkeeping and the
// choice of the present's sync interval. Main thread only.
//
// The frame loop gives the target rate, its swap interval hint and the display countdown each frame;
// the display device calls Display_PaceForPresent before it presents and Display_UpdateRefreshRate
// after. On OpenGL there is no call that waits for one output's vertical blank, so unless a device
// installs a VBlankOutput, pacing takes the sleep fallback (as headless runs always do).
#pragma once

#include <cstdint>

// The output the swap chain is on, for timing vertical blanks.
class VBlankOutput {
public:
    virtual ~VBlankOutput() = default;
    // Finds the output; false when it cannot be found in this configuration.
    virtual bool Acquire() = 0;
    // Blocks until the output's next vertical blank.
    virtual void WaitForVBlank() = 0;
    virtual void Release() = 0;
};

constexpr int kVBlankRing = 60;

struct FramePacingState {
    bool sleepTimingMethod = false;  // display_set_timing_method chose sleeping
    bool sleepFallback = false;      // vertical-blank timing proved impossible or unreliable
    double refreshRate = 60.0;
    double compositionRate = 60.0;
    int64_t lastTimestamp = -1;
    int64_t previousTimestamp = -1;
    int64_t slop = 0;  // carried timing error, microseconds
    int64_t vblankWaits[kVBlankRing] = {};
    int readIndex = 0;
    int writeIndex = 0;
    int outOfBounds = 0;
    int64_t waitTime = 0;     // time the last frame spent in Display_WaitForFrame
    int64_t presentTime = 0;  // time the last present took without that wait
    // Inputs from the frame loop.
    double targetRate = 60.0;
    int swapIntervalHint = 1;
    int displayCountdown = 0;
};

FramePacingState& Display_Pacing();
// Back to the start-up state (rates 60, no timestamps, empty ring, no fallback).
void Display_ResetPacing();

void Display_SetVBlankOutput(VBlankOutput* output);
// Spends up to `budget` microseconds of idle time on deferred deletions; returns the time used.
using IdleWorkFn = int64_t (*)(int64_t budgetMicros);
void Display_SetIdleWork(IdleWorkFn work);

void Display_SetFrameInputs(double targetRate, int swapIntervalHint, int displayCountdown);
void Display_SetSleepTimingMethod(bool sleep);

// Paces one frame; true when the frame may be presented at once (interval 0 is enough).
bool Display_WaitForFrame();
// The sync interval for this frame's present, after pacing it: -1 when nothing may be presented (a
// display mode change is applied this frame). Records the time spent waiting.
int Display_PaceForPresent(bool vsync);
// Refresh-rate bookkeeping after a present: the composition rate when it could be read, the
// display mode's frequency when it could be read (0: unknown); the smaller rate wins.
void Display_UpdateRefreshRate(bool compositionKnown, double compositionRate, int modeFrequency);
// The window moved to another monitor: vertical-blank timing gets another chance.
void Display_OnMonitorChanged();
