/*
 * Checks the game clock against a fake system clock, in microseconds. The tests set or clear a
 * speed, move the fake clock, tick, and read the one shared state that GameSpeed_Get returns by
 * reference. With a speed set a tick adds a fixed step; without one it adds the real time since
 * the last tick.
 */
#include "objects/game_speed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/os/os_clock.h"

namespace {

class GameSpeedTest : public testing::Test {
protected:
    void SetUp() override {
        // The source must be swapped before Platform_TimerInit, which takes its current reading,
        // 5000000, as zero: after Advance(1234) the time is 1234.
        m_previous = Platform_SetClockSource(&m_clock);
        Platform_TimerInit();
        GameSpeed_Get() = GameSpeed{};
    }
    void TearDown() override {
        Platform_SetClockSource(m_previous);
        Platform_TimerInit();
        GameSpeed_Get() = GameSpeed{};
    }
    FakeClock m_clock{5000000};
    ClockSource* m_previous = nullptr;
};

TEST_F(GameSpeedTest, NoSpeedBeforeAnyTickReadsThirty) {
    EXPECT_EQ(GameSpeed_GetFPS(), 30.0);
}

TEST_F(GameSpeedTest, SetSpeedStepsOneFrameWhateverTheRealTime) {
    m_clock.Advance(1234);
    GameSpeed_SetFPS(60.0);
    EXPECT_EQ(GameSpeed_Get().last, 1234);
    const int64_t frameTimes[] = {0, 100000, 3, 2000000};
    int64_t expected = 1234;
    for (int64_t frame : frameTimes) {
        m_clock.Advance(frame);
        GameSpeed_Tick();
        // 1000000 / 60 cut to whole microseconds, added whether the clock moved by 0 or by
        // 2000000.
        expected += 16666;
        EXPECT_EQ(GameSpeed_Get().last, expected);
        EXPECT_EQ(GameSpeed_Get().delta, 16666);
    }
    EXPECT_EQ(GameSpeed_Get().elapsed, 4 * 16666);
    EXPECT_EQ(GameSpeed_GetFPS(), 60.0);
}

TEST_F(GameSpeedTest, WithoutSpeedTheClockFollowsRealTime) {
    GameSpeed_Reset();
    m_clock.Advance(250000);
    GameSpeed_Tick();  // the first delta after a reset is the whole clock value (last was 0)
    EXPECT_EQ(GameSpeed_Get().delta, 250000);
    m_clock.Advance(20000);
    GameSpeed_Tick();
    EXPECT_EQ(GameSpeed_Get().delta, 20000);
    EXPECT_EQ(GameSpeed_Get().elapsed, 270000);
    EXPECT_EQ(GameSpeed_GetFPS(), 50.0);
}

TEST_F(GameSpeedTest, PausedTicksDoNotAccumulate) {
    GameSpeed_SetFPS(50.0);
    GameSpeed_Tick();
    GameSpeed_Get().paused = true;
    GameSpeed_Tick();
    GameSpeed_Tick();
    EXPECT_EQ(GameSpeed_Get().elapsed, 20000);
    // All three ticks moved last by 20000, but only the one before the pause counted in elapsed.
    EXPECT_EQ(GameSpeed_Get().last, 60000);
    GameSpeed_SetFPS(50.0);  // a new speed resets, unpausing
    EXPECT_FALSE(GameSpeed_Get().paused);
    EXPECT_EQ(GameSpeed_Get().elapsed, 0);
}

TEST_F(GameSpeedTest, ExtremeSpeedsNeitherOverflowNorCountAsSet) {
    GameSpeed_SetFPS(std::numeric_limits<double>::quiet_NaN());
    m_clock.Advance(1000);
    GameSpeed_Tick();
    EXPECT_EQ(GameSpeed_Get().delta, 1000);  // not a speed: follows the clock

    GameSpeed_SetFPS(1e-300);
    // A step of 1000000 / 1e-300 does not fit 64 bits; repeating it shows that neither the step
    // nor the sum turns negative.
    for (int i = 0; i < 100; ++i) GameSpeed_Tick();
    EXPECT_GT(GameSpeed_Get().delta, 0);
    EXPECT_GT(GameSpeed_Get().elapsed, 0);

    GameSpeed_SetFPS(std::numeric_limits<double>::infinity());
    GameSpeed_Tick();
    EXPECT_EQ(GameSpeed_Get().delta, 0);
}

}  // namespace
