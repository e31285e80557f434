/*
 * Checks frame pacing against a fake clock, so seconds of frames run without real waiting and the
 * timing comes out the same on each run. A test sets the frame inputs, advances the clock by hand
 * or through a scripted vertical blank, calls Display_WaitForFrame, and then reads the pacing
 * state, the sleeps the clock counted and the captured console text. The pacing module and the
 * platform clock are shared by the whole process, so the fixture puts both back afterwards.
 */
#include "gfx/frame_pacing.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/console.h"
#include "platform/os/os_clock.h"

namespace {

std::string* g_log = nullptr;

class FramePacingTest : public testing::Test {
protected:
    void SetUp() override {
        // The fake clock goes in before the timer and the pacing state are initialised, so both
        // start with it in place.
        m_previous = Platform_SetClockSource(&clock);
        Platform_TimerInit();
        Display_ResetPacing();
        // Must be set before the capture is installed: the callback captures nothing and reaches
        // the log through this pointer. TearDown removes the capture before clearing it for the
        // same reason.
        g_log = &log;
        Console_EnableDebugConsole(true);
        Console_SetCapture([](const char* text) { *g_log += text; });
    }
    void TearDown() override {
        Console_SetCapture(nullptr);
        Console_EnableDebugConsole(false);
        // A test's output is a local of its body and is gone by now, so the module must not keep
        // the pointer for the next test.
        Display_SetVBlankOutput(nullptr);
        Display_SetIdleWork(nullptr);
        Display_ResetPacing();
        // The fake clock is a member of the fixture and dies with it, so the earlier source has to
        // return first.
        Platform_SetClockSource(m_previous);
        g_log = nullptr;
    }
    int Count(const std::string& text) const {
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    FakeClock clock{5'000'000};
    std::string log;

private:
    ClockSource* m_previous = nullptr;
};

constexpr const char* kNoOutput =
    "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n";
constexpr const char* kOutOfBounds = "Vsync wait times out of bounds - reverting to sleep based timing\n";

TEST_F(FramePacingTest, HeadlessPacingHoldsSixtyFramesPerSecondBySleeping) {
    Display_SetFrameInputs(60.0, 1, 0);
    int64_t previous = -1;
    int64_t first = 0;
    for (int frame = 0; frame <= 600; ++frame) {
        clock.Advance(5000);  // the frame's own work
        EXPECT_FALSE(Display_WaitForFrame());
        const int64_t now = Platform_TimeMicros();
        if (frame == 0) first = now;
        // The first frames are left out while the pacing settles; from then on each interval must
        // be one period, about 11,667 us of sleep after 5,000 us of work.
        if (previous >= 0 && frame > 2) {
            EXPECT_NEAR(static_cast<double>(now - previous), 16666.7, 2.0) << frame;
        }
        previous = now;
    }
    // 600 frame periods after the first: ten seconds, within a couple of milliseconds.
    EXPECT_NEAR(static_cast<double>(previous - first), 10'000'000.0, 2000.0);
    EXPECT_TRUE(Display_Pacing().sleepFallback);
    EXPECT_EQ(Count(kNoOutput), 1);  // logged once
}

TEST_F(FramePacingTest, LateFramesAndUnpacedFramesDoNotWait) {
    Display_SetFrameInputs(60.0, 1, 0);
    Display_WaitForFrame();
    const int sleeps = clock.SleepCount();
    // 20,000 us is past the 16,666 us period, so there is no time left to sleep.
    clock.Advance(20000);
    EXPECT_TRUE(Display_WaitForFrame());
    EXPECT_EQ(clock.SleepCount(), sleeps);

    Display_SetFrameInputs(60.0, 0, 0);  // the frame loop sleeps itself
    EXPECT_TRUE(Display_WaitForFrame());
    Display_SetFrameInputs(60.0, 1, 1);  // a display mode change is applied this frame
    EXPECT_FALSE(Display_WaitForFrame());
    EXPECT_EQ(Display_PaceForPresent(true), -1);
    EXPECT_EQ(clock.SleepCount(), sleeps);
}

TEST_F(FramePacingTest, CarriedErrorIsClampedToOneRefreshPeriod) {
    Display_SetFrameInputs(60.0, 0, 0);
    Display_WaitForFrame();
    clock.Advance(100);  // a frame far shorter than the period would carry 16.5 ms
    Display_WaitForFrame();
    // 16,666 - 100 = 16,566 us is carried as time still owed. The next frame takes a full second,
    // and its lateness is held to one period, -16,666, so a single stall cannot make many later
    // frames run short.
    EXPECT_EQ(Display_Pacing().slop, 16566);
    clock.Advance(1'000'000);
    Display_WaitForFrame();
    EXPECT_EQ(Display_Pacing().slop, -16666);
}

// A vertical blank whose length the test chooses: waiting moves the fake clock by nextWait, which
// is what the pacing then measures. It keeps a reference, so the clock must outlive it.
class ScriptedOutput : public VBlankOutput {
public:
    explicit ScriptedOutput(FakeClock& clock) : m_clock(clock) {}
    bool Acquire() override { return true; }
    void WaitForVBlank() override { m_clock.Advance(nextWait); }
    void Release() override {}
    int64_t nextWait = 1000;

private:
    FakeClock& m_clock;
};

TEST_F(FramePacingTest, TenSlowVerticalBlanksInTheRingSwitchToSleeping) {
    ScriptedOutput output(clock);
    Display_SetVBlankOutput(&output);
    Display_SetFrameInputs(60.0, 1, 0);
    auto frames = [&](int n, int64_t wait) {
        output.nextWait = wait;
        for (int i = 0; i < n; ++i) Display_WaitForFrame();
    };
    // The bound is about 18,333 us (1.1 x 16,666), so 20,000 counts as slow and 1,000 does not.
    frames(9, 20000);  // over 1.1 refresh periods
    EXPECT_EQ(Display_Pacing().outOfBounds, 9);
    frames(59, 1000);  // they leave the ring again
    EXPECT_EQ(Display_Pacing().outOfBounds, 0);
    // Slow waits now total 18 with no switch, which shows that only those still in the ring count;
    // the next one is the tenth there. Switching also clears the count.
    frames(9, 20000);
    EXPECT_FALSE(Display_Pacing().sleepFallback);
    frames(1, 20000);
    EXPECT_TRUE(Display_Pacing().sleepFallback);
    EXPECT_EQ(Count(kOutOfBounds), 1);
    EXPECT_EQ(Display_Pacing().outOfBounds, 0);
    EXPECT_EQ(Display_PaceForPresent(true), 1);
    EXPECT_EQ(Display_PaceForPresent(false), 0);

    Display_OnMonitorChanged();
    EXPECT_FALSE(Display_Pacing().sleepFallback);
}

int64_t g_idleBudget = 0;

TEST_F(FramePacingTest, IdleTimeGoesToDeferredWorkBeforeSleeping) {
    Display_SetIdleWork([](int64_t budget) {
        // The callback captures nothing, so the budget leaves through a global. It does not
        // advance the clock either: the 4,000 us are taken off the sleep purely because it returns
        // them.
        g_idleBudget = budget;
        return int64_t{4000};
    });
    Display_SetFrameInputs(60.0, 1, 0);
    Display_WaitForFrame();
    const int64_t slept = clock.SleptMicros();
    Display_WaitForFrame();
    EXPECT_EQ(g_idleBudget, 16666 - 1500);
    // 16,666 - 1,500 = 15,166 us is offered to the work, and 11,166 us is left to sleep.
    EXPECT_EQ(clock.SleptMicros() - slept, 16666 - 1500 - 4000);
}

TEST_F(FramePacingTest, SyncIntervalFollowsTimingMethodAndHint) {
    Display_SetFrameInputs(60.0, 0, 0);
    EXPECT_EQ(Display_PaceForPresent(true), 0);  // on time, no hint: interval 0
    Display_SetFrameInputs(60.0, 2, 0);
    EXPECT_EQ(Display_PaceForPresent(false), 1);
    Display_SetSleepTimingMethod(true);
    const int sleeps = clock.SleepCount();
    // Under sleep timing the argument decides the interval, although the second input is still 2,
    // which gave 1 for the same false just above.
    EXPECT_EQ(Display_PaceForPresent(false), 0);
    EXPECT_EQ(Display_PaceForPresent(true), 1);
    EXPECT_EQ(clock.SleepCount(), sleeps);
}

TEST_F(FramePacingTest, RefreshRateTakesTheSmallerOfModeAndComposition) {
    struct Case {
        bool known;
        double composition;
        int mode;
        double expect;
    };
    // The order of the rows matters, because the module keeps its rate between them: the last row
    // expects the 75 left by the row before it. For 60.4 against 60 the gap is about 0.7 %, so the
    // larger value stays.
    const Case cases[] = {
        {true, 60.0, 144, 60.0},  // the mode differs by more than 1 %, but the smaller wins
        {true, 144.0, 60, 60.0}, {true, 60.0, 50, 50.0},
        {true, 60.4, 60, 60.4},  // within 1 %: the composition rate stays
        {true, 75.0, 0, 75.0},   // mode unknown
        {false, 0.0, 0, 75.0},   // composition unknown: the last rate stays
    };
    for (const Case& c : cases) {
        Display_UpdateRefreshRate(c.known, c.composition, c.mode);
        EXPECT_DOUBLE_EQ(Display_Pacing().refreshRate, c.expect) << c.composition << " " << c.mode;
    }
}

}  // namespace
