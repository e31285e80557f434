#include "core/base/memory_manager.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Installs a fake clock for the lifetime of a test.
class FakeClockScope {
public:
    FakeClockScope() : m_previous(Platform_SetClockSource(&clock)) { Platform_TimerInit(); }
    ~FakeClockScope() { Platform_SetClockSource(m_previous); }
    FakeClock clock{1'000'000};

private:
    ClockSource* m_previous;
};

int g_pumpCalls = 0;
void CountingPump() { ++g_pumpCalls; }

TEST(Clock, TimeCountsFromTimerInit) {
    FakeClockScope scope;
    EXPECT_EQ(Platform_TimeMicros(), 0);
    scope.clock.Advance(1234);
    EXPECT_EQ(Platform_TimeMicros(), 1234);
}

TEST(Clock, SleepOfZeroOrLessReturnsAtOnce) {
    FakeClockScope scope;
    Platform_SleepMicros(0, false);
    Platform_SleepMicros(-5, true);
    EXPECT_EQ(scope.clock.SleepCount(), 0);
    EXPECT_EQ(Platform_TimeMicros(), 0);
}

TEST(Clock, LongSleepIsCutToThreeSeconds) {
    FakeClockScope scope;
    Platform_SleepMicros(5'000'000, false);
    EXPECT_EQ(scope.clock.SleptMicros(), 3'000'000);
}

TEST(Clock, PreciseSleepUsesTimerUpToTheMarginThenSpins) {
    FakeClockScope scope;
    Platform_SetSleepMargin(10);
    g_pumpCalls = 0;
    Platform_SetMessagePump(&CountingPump);
    Platform_SleepMicros(25'000, true);
    Platform_SetMessagePump(nullptr);
    // 15 ms on the timer, the remaining 10 ms spun out while the message pump runs.
    EXPECT_EQ(Platform_TimeMicros(), 25'000);
    EXPECT_GE(g_pumpCalls, 1);
}

TEST(Clock, PreciseSleepShorterThanMarginOnlySpins) {
    FakeClockScope scope;
    Platform_SetSleepMargin(10);
    Platform_SleepMicros(4'000, true);
    EXPECT_EQ(Platform_TimeMicros(), 4'000);
    // The only "sleep" was the spin's remainder, never a timer wait of whole milliseconds first.
    EXPECT_EQ(scope.clock.SleepCount(), 1);
}

TEST(Clock, SystemClockIsMonotonic) {
    ClockSource& clock = SystemClock();
    const int64_t a = clock.NowMicros();
    clock.SleepMicros(1000);
    EXPECT_GE(clock.NowMicros() - a, 1000);
}

TEST(Threads, StartRunsRoutineAndJoinWaits) {
    Thread thread;
    int value = 0;
    ASSERT_TRUE(thread.Start(
        [](Thread* self) -> int64_t {
            *static_cast<int*>(self->data) = 42;
            return 7;
        },
        &value, "Test Thread", 3));
    thread.Join();
    EXPECT_EQ(value, 42);
    EXPECT_EQ(thread.Result(), 7);
    EXPECT_FALSE(thread.running);
}

TEST(Threads, StopFlagEndsAPollingRoutine) {
    Thread thread;
    ASSERT_TRUE(thread.Start(
        [](Thread* self) -> int64_t {
            int64_t loops = 0;
            while (!self->StopRequested()) {
                ++loops;
                SystemClock().SleepMicros(100);
            }
            return loops;
        },
        nullptr, "Poller", 1));
    SystemClock().SleepMicros(2000);
    thread.RequestStop();
    thread.Join();
    EXPECT_FALSE(thread.running);
}

int64_t ReportSchedulingPolicy(Thread*) {
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

// Priority 0 is "below normal" (the batch class); 1, 2 and unknown values run at the default.
TEST(Threads, PriorityChoosesTheSchedulingClass) {
    const std::pair<int, int64_t> cases[] = {{0, SCHED_BATCH}, {1, SCHED_OTHER}, {2, SCHED_OTHER}, {3, SCHED_OTHER}};
    for (const auto& [priority, policy] : cases) {
        Thread thread;
        ASSERT_TRUE(thread.Start(&ReportSchedulingPolicy, nullptr, "Priority", priority));
        thread.Join();
        EXPECT_EQ(thread.Result(), policy) << "priority " << priority;
    }
}

int64_t PollUntilStopped(Thread* self) {
    while (!self->StopRequested()) SystemClock().SleepMicros(100);
    return 1;
}

TEST(Threads, StartIsRefusedWhileRunningAndWithoutRoutine) {
    Thread thread;
    EXPECT_FALSE(thread.Start(nullptr, nullptr, "Nothing", 1));
    EXPECT_FALSE(thread.running);
    EXPECT_EQ(thread.lastError, EINVAL);

    ASSERT_TRUE(thread.Start(&PollUntilStopped, nullptr, "Busy", 1));
    EXPECT_FALSE(thread.Start(&PollUntilStopped, nullptr, "Busy", 1));
    EXPECT_EQ(thread.lastError, EBUSY);
    thread.RequestStop();
    thread.Join();
    // A finished record can run again once its owner clears the stop flag.
    thread.stop = false;
    ASSERT_TRUE(thread.Start(&ReportSchedulingPolicy, nullptr, "Again", 1));
    thread.Join();
    EXPECT_EQ(thread.Result(), SCHED_OTHER);
}

TEST(Threads, DestroyingARecordStopsAndJoinsItsThread) {
    // Without the stop and join in the destructor the joinable thread would end the process.
    auto* thread = new Thread;
    ASSERT_TRUE(thread->Start(&PollUntilStopped, nullptr, "Poller", 1));
    delete thread;
}

// Whether another thread can take the lock right now (it waits for it, so the caller only asks
// while it holds the lock itself and looks after a pause).
struct OtherThreadTaker {
    explicit OtherThreadTaker(Mutex& mutex) : thread([this, &mutex] {
        mutex.Unlock();  // not the holder: ignored
        mutex.Lock();
        taken = true;
        mutex.Unlock();
    }) {}
    ~OtherThreadTaker() { thread.join(); }
    std::atomic<bool> taken{false};
    std::thread thread;
};

TEST(Threads, MutexIsRecursiveAndFreeOnlyAfterTheLastUnlock) {
    Mutex mutex("Test");
    EXPECT_TRUE(mutex.Lock());
    EXPECT_TRUE(mutex.Lock());
    {
        OtherThreadTaker other(mutex);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(other.taken);
        mutex.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(other.taken) << "free after one of two unlocks";
        mutex.Unlock();
    }
    // Free again for this thread, and not held by it any more.
    EXPECT_TRUE(mutex.Lock());
    mutex.Unlock();
    mutex.Unlock();  // not held: ignored
    OtherThreadTaker after(mutex);
}

// Threads taking the lock (each also re-entering it) in turn lose no update, and a thread that
// finds the lock held for long sleeps and is woken by the holder's last unlock.
TEST(Threads, MutexContendedByFourThreadsLosesNoUpdate) {
    Mutex mutex("Test");
    int64_t counter = 0;
    constexpr int kThreads = 4;
    constexpr int kRounds = 50000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                MutexLock outer(mutex);
                MutexLock inner(mutex);
                counter = counter + 1;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, int64_t{kThreads} * kRounds);

    mutex.Lock();
    MutexContention seen{};
    std::thread sleeper([&] {
        const MutexContention before = Mutex_ThreadContention();
        mutex.Lock();
        ++counter;
        mutex.Unlock();
        seen.slept = Mutex_ThreadContention().slept - before.slept;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ++counter;
    mutex.Unlock();
    sleeper.join();
    EXPECT_EQ(counter, int64_t{kThreads} * kRounds + 2);
    EXPECT_EQ(seen.slept, 1);
}

TEST(Environment, UnsetIsNullAndUtf8RoundTrips) {
    unsetenv("VOSK_TEST_UNSET");
    EXPECT_EQ(Platform_GetEnv("VOSK_TEST_UNSET"), nullptr);
    setenv("VOSK_TEST_TEXT", "Mond \xC3\xBC\xE2\x82\xAC", 1);
    char* value = Platform_GetEnv("VOSK_TEST_TEXT");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "Mond \xC3\xBC\xE2\x82\xAC");
    MemoryManager_Deallocate(value);
}

}  // namespace
