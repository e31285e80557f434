/*
 * Paces frames by sleeping through most of the frame period and then waiting for a vertical blank,
 * with all times in microseconds. The error of each frame is carried into the next wait as slop.
 * Blank waits are measured in a ring, and too many long ones, or an output that can't be acquired,
 * switch on a fallback under which presenting skips the timed wait. The fallback lasts until the
 * monitor changes or the pacing state is reset.
 */
#include "gfx/frame_pacing.h"

#include <algorithm>
#include <cmath>

#include "core/base/console.h"
#include "platform/os/os_clock.h"

namespace {

// The sleep ends this much early, leaving 1.5 ms in which to start waiting for the blank.
constexpr int64_t kMargin = 1500;
constexpr int64_t kMaxWait = 1'000'000;
constexpr int kOutOfBoundsLimit = 10;

FramePacingState g_pacing;
VBlankOutput* g_output = nullptr;
IdleWorkFn g_idleWork = nullptr;

// Equal indices mean an empty ring, so the old wait times can stay in the array.
void ResetRing() {
    g_pacing.readIndex = 0;
    g_pacing.writeIndex = 0;
    g_pacing.outOfBounds = 0;
}

void EnterSleepFallback(const char* message) {
    // Logged once: later frames keep the fallback without repeating it.
    if (!g_pacing.sleepFallback) DebugConsole().Output("%s", message);
    g_pacing.sleepFallback = true;
    ResetRing();
}

double FramePeriod() {
    return g_pacing.targetRate > 0.0 ? 1'000'000.0 / g_pacing.targetRate : 1'000'000.0 / 60.0;
}

double RefreshPeriod() {
    return g_pacing.refreshRate > 0.0 ? 1'000'000.0 / g_pacing.refreshRate : 1'000'000.0 / 60.0;
}

void TimeVBlank(double T) {
    VBlankOutput* output = g_output;
    if (output == nullptr || !output->Acquire()) {
        EnterSleepFallback(
            "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
        return;
    }
    const int64_t start = Platform_TimeMicros();
    output->WaitForVBlank();
    const int64_t d = Platform_TimeMicros() - start;
    // A wait may exceed the refresh period by a tenth: at 60 Hz the threshold is about 18333.
    const double threshold = 1.1 * T;
    const int next = (g_pacing.writeIndex + 1) % kVBlankRing;
    // One slot stays unused so that a full ring differs from an empty one. When full, the oldest
    // wait is dropped before the new one is written.
    if (next == g_pacing.readIndex) {
        if (static_cast<double>(g_pacing.vblankWaits[g_pacing.readIndex]) > threshold) --g_pacing.outOfBounds;
        g_pacing.readIndex = (g_pacing.readIndex + 1) % kVBlankRing;
    }
    g_pacing.vblankWaits[g_pacing.writeIndex] = d;
    if (static_cast<double>(d) > threshold) ++g_pacing.outOfBounds;
    g_pacing.writeIndex = next;
    if (g_pacing.outOfBounds >= kOutOfBoundsLimit) {
        EnterSleepFallback("Vsync wait times out of bounds - reverting to sleep based timing\n");
    }
    output->Release();
}

}  // namespace

FramePacingState& Display_Pacing() {
    return g_pacing;
}
void Display_ResetPacing() {
    // The output and idle-work callbacks live outside this record and stay set.
    g_pacing = FramePacingState{};
}
void Display_SetVBlankOutput(VBlankOutput* output) {
    g_output = output;
}
void Display_SetIdleWork(IdleWorkFn work) {
    g_idleWork = work;
}

void Display_SetFrameInputs(double targetRate, int swapIntervalHint, int displayCountdown) {
    g_pacing.targetRate = targetRate;
    g_pacing.swapIntervalHint = swapIntervalHint;
    g_pacing.displayCountdown = displayCountdown;
}

void Display_SetSleepTimingMethod(bool sleep) {
    g_pacing.sleepTimingMethod = sleep;
}

// Returns true when the frame should be presented at once, false when it waited or the countdown
// is 1.
bool Display_WaitForFrame() {
    const double P = FramePeriod();
    const double T = RefreshPeriod();
    const int64_t previous = g_pacing.lastTimestamp;
    int64_t now = Platform_TimeMicros();
    // On the first call this makes the elapsed time 0; previous stays -1, which skips the slop
    // update below.
    if (g_pacing.lastTimestamp == -1) g_pacing.lastTimestamp = now;

    bool result;
    if (g_pacing.displayCountdown == 1) {
        result = false;
    } else if (g_pacing.swapIntervalHint < 1) {
        result = true;
    } else {
        const int64_t elapsed = now - g_pacing.lastTimestamp;
        if (static_cast<double>(elapsed - g_pacing.slop) >= P) {
            result = true;  // already late: present at once
        } else {
            // At 60 Hz with 4000 elapsed and no slop, this is 16666.7 - 1500 - 4000, a sleep of
            // 11166.
            const double rawWait = P - static_cast<double>(kMargin) - static_cast<double>(elapsed) +
                                   static_cast<double>(g_pacing.slop);
            int64_t wait =
                std::clamp<int64_t>(static_cast<int64_t>(std::clamp(rawWait, -1.0, 2e6)), 0, kMaxWait);
            // Idle work reports the time it used. Clamping that to 0..wait keeps the remaining
            // sleep from growing or going negative.
            if (wait > 0 && g_idleWork != nullptr) wait -= std::clamp<int64_t>(g_idleWork(wait), 0, wait);
            if (wait > 0) Platform_SleepMicros(wait, true);
            TimeVBlank(T);
            result = false;
        }
    }

    now = Platform_TimeMicros();
    g_pacing.previousTimestamp = previous;
    g_pacing.lastTimestamp = now;
    if (previous != -1) {
        const int64_t limit = static_cast<int64_t>(T);
        // Positive when the frame ended early, negative when late. At 60 Hz with no earlier slop,
        // a frame of 17000 leaves -333, so the next wait is 333 shorter. The limit of one refresh
        // period keeps a long stall from being made up over many frames.
        const double slop = static_cast<double>(previous + g_pacing.slop - now) + P;
        g_pacing.slop = std::clamp<int64_t>(static_cast<int64_t>(std::clamp(slop, -2e9, 2e9)), -limit, limit);
    }
    return result;
}

int Display_PaceForPresent(bool vsync) {
    // Cleared first so that the paths that return without waiting report 0.
    g_pacing.waitTime = 0;
    if (g_pacing.displayCountdown == 1) return -1;
    if (g_pacing.sleepTimingMethod || g_pacing.sleepFallback) return vsync ? 1 : 0;
    const int64_t start = Platform_TimeMicros();
    const bool atOnce = Display_WaitForFrame();
    g_pacing.waitTime = Platform_TimeMicros() - start;
    if (!atOnce) return 1;
    return g_pacing.swapIntervalHint != 0 ? 1 : 0;
}

void Display_UpdateRefreshRate(bool compositionKnown, double compositionRate, int modeFrequency) {
    if (compositionKnown && compositionRate > 0.0) {
        g_pacing.compositionRate = compositionRate;
        g_pacing.refreshRate = compositionRate;
    }
    double R = g_pacing.refreshRate;
    if (modeFrequency > 0) {
        const double f = modeFrequency;
        // Differences within 1% are ignored: 59.94 against 60 keeps the current rate, while 144
        // against 60 takes 144.
        if (std::max(f, R) / std::min(f, R) > 1.01) R = f;
    }
    // The composition rate acts as a ceiling: with composition at 60 and a mode of 144, the result
    // is 60.
    if (g_pacing.compositionRate <= R) R = g_pacing.compositionRate;
    g_pacing.refreshRate = R;
}

void Display_OnMonitorChanged() {
    // Gives blank timing another try on the new monitor; a sleep method chosen through
    // Display_SetSleepTimingMethod stays in force.
    g_pacing.sleepFallback = false;
    ResetRing();
}
