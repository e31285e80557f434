/*
 * Runs whole frames and main loop iterations against a small room and checks which events ran, in
 * what order, and what the frame left behind. Events are added to object 0 with a code number
 * each, Build makes them effective, and the fixture records each run handler in s_runs. Through
 * s_onRun a test acts from inside an event, as game code would. The main loop tests add a fake
 * clock, so pacing shows up as time slept and not as real delay.
 */
#include "objects/run_frame.h"

#include <gtest/gtest.h>

#include "gfx/frame_pacing.h"
#include "objects_test_support.h"
#include "platform/os/os_clock.h"

namespace {

class RunFrameTest : public ObjectListsFixture {};

TEST_F(RunFrameTest, UpdatePerformsTheStepEventsInOrder) {
    Define(1);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_BEGIN, 1);
    Def(0)->AddEvent(EVENT_ALARM, 0, 2);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_NORMAL, 3);
    Def(0)->AddEvent(EVENT_OTHER, EVENT_OTHER_OUTSIDE, 4);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_END, 5);
    Build();
    CInstance* a = Make(0, 10, 10);
    // An alarm at 1 runs out within this frame, so code 2 appears between Begin Step and Step.
    a->alarms[0] = 1;
    a->hspeed = -20;  // leaves the room in the motion stage, before the Other pass
    Run_Frame();
    EXPECT_EQ(Codes(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_FLOAT_EQ(a->xprevious, 10.0f);
    // 10 plus the speed of -20 gives -10, while xprevious keeps the place before the motion.
    EXPECT_FLOAT_EQ(a->x, -10.0f);
}

TEST_F(RunFrameTest, RoomChangeInBeginStepStopsTheRestOfTheFrame) {
    Define(1);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_BEGIN, 1);
    Def(0)->AddEvent(EVENT_ALARM, 0, 2);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_NORMAL, 3);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_END, 5);
    Build();
    CInstance* a = Make(0);
    a->alarms[0] = 1;
    CInstance* gone = Make(0);
    s_onRun = [](CEvent* event, CInstance*, CInstance*) {
        if (event->codeIndex == 1) Run_RoomRequest() = 4;
    };
    // Marked dead by hand, with the dead count raised to match, so that a Draw stage would have
    // something to purge. Two active instances at the end show that it was not reached.
    gone->flags |= INSTANCE_FLAG_DESTROYED;
    ++Room_DeadCount();
    const int64_t draws = Run_DrawCount();
    Run_Frame();
    EXPECT_EQ(Codes(), (std::vector<int32_t>{1}));
    // The alarm stage was skipped too: the countdown still stands at 1.
    EXPECT_EQ(a->alarms[0], 1);
    EXPECT_EQ(Run_DrawCount(), draws);  // no Draw stage
    EXPECT_EQ(room->active.count, 2);   // nor its purge
    Room_DeadCount() = 0;
}

TEST_F(RunFrameTest, DestroyedAndDeactivatedInStepWaitForTheirFlush) {
    Define(1);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_NORMAL, 3);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_END, 5);
    Build();
    static CInstance* victim;
    static CInstance* sleeper;
    victim = Make(0);
    sleeper = Make(0);
    CInstance* keeper = Make(0);
    s_onRun = [](CEvent* event, CInstance* self, CInstance*) {
        // Step runs for the other instances as well. Acting only on the victim's run raises the
        // dead count once and queues the sleeper once.
        if (event->codeIndex != 3 || self != victim) return;
        victim->flags |= INSTANCE_FLAG_DESTROYED;
        ++Room_DeadCount();
        sleeper->flags |= INSTANCE_FLAG_DEACTIVATED;
        ActivationChangeList().push_back(sleeper);
    };
    Run_Frame();
    // Neither gets End Step; the sleeper moved at the next check, the victim left in the Draw stage.
    int endSteps = 0;
    for (const HandlerRun& run : s_runs) {
        if (run.code == 5) {
            ++endSteps;
            EXPECT_EQ(run.self, keeper);
        }
    }
    EXPECT_EQ(endSteps, 1);
    EXPECT_EQ(room->active.count, 1);
    EXPECT_EQ(room->deactivated.count, 1);
    EXPECT_EQ(Instance_FindById(victim->id), nullptr);
}

TEST_F(RunFrameTest, FrameOverrideReplacesTheFrame) {
    Define(1);
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_NORMAL, 3);
    Build();
    Make(0);
    static int calls;
    calls = 0;
    int context = 0;
    Run_SetFrameOverride([](void* c) { ++calls, ++*static_cast<int*>(c); }, &context);
    EXPECT_EQ(Run_GetFrameHookContext(), &context);
    Run_Frame();
    // The hook must go before the second Run_Frame, which checks that normal frames resume, and
    // before the local context goes out of scope.
    Run_SetFrameOverride(nullptr, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(context, 1);
    EXPECT_TRUE(s_runs.empty());
    Run_Frame();
    EXPECT_EQ(s_runs.size(), 1u);
}

TEST(RunDeleteDeferred, DeletesEveryQueuedObject) {
    static int deleted;
    deleted = 0;
    struct Counted : DeferredObject {
        ~Counted() override { ++deleted; }
    };
    // The modulo spreads the 20 objects over the lists. With the one put in list 3 that makes 21,
    // and the null adds nothing to the total.
    for (int i = 0; i < 20; ++i) Run_DeferDelete(i % kDeferredListCount, new Counted);
    Run_DeferDelete(3, new Counted);
    Run_DeferDelete(99, nullptr);
    const int64_t left = Run_DeleteDeferred(1000000000);
    EXPECT_EQ(deleted, 21);
    EXPECT_GT(left, 0);
    // A spent budget stops after the first 8 deletions of a list.
    for (int i = 0; i < 20; ++i) Run_DeferDelete(0, new Counted);
    // 21 earlier deletions plus 8 make 29. The 12 objects left stay queued until the next call,
    // which brings the total to 41.
    EXPECT_EQ(Run_DeleteDeferred(-1), 0);
    EXPECT_EQ(deleted, 29);
    Run_DeleteDeferred(1000000000);
    EXPECT_EQ(deleted, 41);
}

}  // namespace

// ---- the main loop ----

namespace {

class MainLoopTest : public RunFrameTest {
protected:
    // Everything set here is global, so TearDown puts it back. The clock is replaced after the
    // base setup and restored before the base teardown.
    void SetUp() override {
        RunFrameTest::SetUp();
        m_previousClock = Platform_SetClockSource(&m_clock);
        Display_ResetPacing();
        Run_GameRunning() = true;
        Room_SetGameFormat2(false);
        Define(1);
        Build();
    }
    void TearDown() override {
        Run_GameRunning() = false;
        Room_SetGameFormat2(true);
        Display_ResetPacing();
        Platform_SetClockSource(m_previousClock);
        RunFrameTest::TearDown();
    }
    FakeClock m_clock{5000000};
    ClockSource* m_previousClock = nullptr;
};

TEST_F(MainLoopTest, RoomSpeedZeroIsCorrectedToOne) {
    room->speed = 0;
    // The result is the corrected speed, not the 0 the room was given.
    EXPECT_EQ(Run_MainLoop(), 1);
    EXPECT_EQ(room->speed, 1);
    EXPECT_DOUBLE_EQ(Run_TargetRate(), 1.0);
}

TEST_F(MainLoopTest, PresentPacesWhenTheRefreshIsAMultipleOfTheRate) {
    room->speed = 30;
    Display_Pacing().refreshRate = 60.0;
    Run_MainLoop();  // the first iteration starts the frame timing
    const int64_t before = m_clock.NowMicros();
    Run_MainLoop();
    // 60 refreshes over 30 frames is exactly 2 refreshes a frame, so the swap interval can hold
    // the rate by itself.
    EXPECT_EQ(Run_SwapInterval(), 2);
    EXPECT_EQ(m_clock.NowMicros(), before);  // no sleep: the present paces

    room->speed = 60;
    Display_Pacing().refreshRate = 144.0;  // 2.4 refreshes a frame: sleep instead
    Run_MainLoop();
    EXPECT_EQ(Run_SwapInterval(), 0);
    EXPECT_GT(m_clock.NowMicros(), before);
}

TEST_F(MainLoopTest, RunsTheFrameUnderTheLockOnlyWhileTheGameRuns) {
    Def(0)->AddEvent(EVENT_STEP, EVENT_STEP_NORMAL, 3);
    // SetUp already built the object without events, so it is built again after the Step event is
    // added.
    Build();
    Make(0);
    // The counter is compared with its value at the start, so frames run by earlier tests don't
    // matter.
    const int64_t frames = Run_FrameCounter();
    Run_GameRunning() = false;
    // With the game stopped the loop still returns the rate of 60, but no event runs.
    EXPECT_EQ(Run_MainLoop(), 60);
    EXPECT_TRUE(s_runs.empty());
    Run_GameRunning() = true;
    Run_MainLoop();
    EXPECT_EQ(s_runs.size(), 1u);
    EXPECT_EQ(Run_FrameCounter(), frames + 1);
    // Waiting for the debugger holds the frame back even though the game is running, so the count
    // of runs stays at 1.
    Run_WaitingForDebugger() = true;
    Run_MainLoop();
    Run_WaitingForDebugger() = false;
    EXPECT_EQ(s_runs.size(), 1u);
}

}  // namespace
