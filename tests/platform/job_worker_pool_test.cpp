#include "platform/os/job_worker_pool.h"
#include "platform/os/os_clock.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Records the order in which jobs ran. Each job's data points at its slot number.
struct RunLog {
    std::atomic<int> count{0};
    int order[64] = {};
};
RunLog* g_log = nullptr;

void RecordJob(void* data) {
    const int slot = g_log->count.fetch_add(1);
    g_log->order[slot] = *static_cast<int*>(data);
}

// Waits (in real time) until `count` jobs have run; a guard against hanging, not a timing check.
bool WaitForJobs(const RunLog& log, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log.count.load() < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class JobPoolTest : public testing::Test {
protected:
    void SetUp() override {
        g_log = &log;
        for (int i = 0; i < 64; ++i) slots[i] = i;
        JobWorkerPool::ResetJobIdsForTesting();
    }
    void TearDown() override { g_log = nullptr; }
    RunLog log;
    int slots[64];
};

TEST(JobPool, WorkerCountLeavesTwoProcessorsButKeepsOne) {
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}, {0, 1}};
    for (const auto& [processors, workers] : cases) {
        JobWorkerPool pool;
        pool.Create(processors);
        EXPECT_EQ(pool.WorkerCount(), workers) << processors << " processors";
        JobWorker* first = pool.Worker(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->capacity, 8);
        EXPECT_EQ(first->status.load(), kJobWorkerBusy);
        EXPECT_EQ(first->currentJob.load(), -1);
        EXPECT_EQ(pool.Worker(workers - 1)->index, workers - 1);
    }
    JobWorkerPool pool;
    pool.Create();
    EXPECT_EQ(pool.WorkerCount(), std::max(Platform_ProcessorCount() - 2, 1));
}

TEST_F(JobPoolTest, RingGrowsAtTheEighthAndSixteenthJobAndRunsInOrder) {
    JobWorkerPool pool;
    pool.Create(1);
    JobWorker* worker = pool.Worker(0);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(pool.Submit(&RecordJob, 0, &slots[i]), i);  // ids 0, 1, 2, ... from the first job on
        capacities.push_back(worker->capacity);
    }
    for (int i = 0; i < 20; ++i) {
        const int32_t expected = i < 7 ? 8 : i < 15 ? 16 : 32;
        EXPECT_EQ(capacities[static_cast<size_t>(i)], expected) << "after job " << i + 1;
    }
    EXPECT_EQ(worker->queued.load(), 20);
    pool.StartThreads();
    ASSERT_TRUE(WaitForJobs(log, 20));
    pool.Shutdown();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(log.order[i], i);
}

// Growth while the ring has wrapped (read index past write index) keeps every job and the order.
TEST_F(JobPoolTest, GrowingAWrappedRingKeepsOrder) {
    JobWorkerPool pool;
    pool.Create(1);
    JobWorker* worker = pool.Worker(0);
    int submitted = 0;
    for (; submitted < 6; ++submitted) pool.Submit(&RecordJob, 0, &slots[submitted]);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(worker->RunNext());
    for (; submitted < 12; ++submitted) pool.Submit(&RecordJob, 0, &slots[submitted]);
    ASSERT_EQ(worker->capacity, 8);
    ASSERT_LT(worker->writeIndex, worker->readIndex);  // wrapped: 7 queued from index 5 round to 3
    for (; submitted < 14; ++submitted) pool.Submit(&RecordJob, 0, &slots[submitted]);
    EXPECT_EQ(worker->capacity, 16);
    EXPECT_EQ(worker->queued.load(), 9);
    while (worker->RunNext()) {
    }
    ASSERT_EQ(log.count.load(), 14);
    for (int i = 0; i < 14; ++i) EXPECT_EQ(log.order[i], i);
}

TEST_F(JobPoolTest, NullRoutineOrEmptyPoolQueuesNothing) {
    JobWorkerPool empty;
    EXPECT_EQ(empty.Submit(&RecordJob, 0, &slots[0]), -1);
    JobWorkerPool pool;
    pool.Create(1);
    EXPECT_EQ(pool.Submit(nullptr, 0, nullptr), -1);
    EXPECT_EQ(pool.Worker(0)->queued.load(), 0);
    EXPECT_EQ(pool.Submit(&RecordJob, 0, &slots[0]), 0);  // the refused submission took no id
    EXPECT_EQ(pool.AdjustSleep(-5), 0);
    EXPECT_EQ(pool.AdjustSleep(16'000), 16'000);
}

TEST_F(JobPoolTest, SubmitPrefersAnEmptyQueueThenTheShortestEarliest) {
    JobWorkerPool pool;
    pool.Create(6);  // four workers, all sampled in order
    ASSERT_EQ(pool.WorkerCount(), 4);
    for (int i = 0; i < 4; ++i) pool.Submit(&RecordJob, 0, &slots[i]);  // one each: every queue was empty
    for (int w = 0; w < 4; ++w) EXPECT_EQ(pool.Worker(w)->queued.load(), 1);
    ASSERT_TRUE(pool.Worker(0)->RunNext());
    ASSERT_TRUE(pool.Worker(2)->RunNext());
    pool.Submit(&RecordJob, 0, &slots[4]);  // worker 0 is empty again
    pool.Submit(&RecordJob, 0, &slots[5]);  // worker 2 is the only empty one left
    pool.Submit(&RecordJob, 0, &slots[6]);  // all hold one: the earliest, worker 0
    EXPECT_EQ(pool.Worker(0)->queued.load(), 2);
    EXPECT_EQ(pool.Worker(1)->queued.load(), 1);
    EXPECT_EQ(pool.Worker(2)->queued.load(), 1);
    EXPECT_EQ(pool.Worker(3)->queued.load(), 1);

    // Beyond eight workers the sample is random; every job still lands on some worker.
    JobWorkerPool wide;
    wide.Create(20);
    for (int i = 0; i < 40; ++i) ASSERT_GE(wide.Submit(&RecordJob, 0, &slots[i % 64]), 0);
    int queued = 0;
    for (int w = 0; w < wide.WorkerCount(); ++w) queued += wide.Worker(w)->queued.load();
    EXPECT_EQ(queued, 40);
}

// While a job runs, its worker reports busy and the job's id; afterwards no job.
struct Observation {
    JobWorker* worker = nullptr;
    std::atomic<int64_t> seenJob{-2};
    std::atomic<int32_t> seenStatus{0};
};

void ObserveWorker(void* data) {
    auto* seen = static_cast<Observation*>(data);
    seen->seenStatus = seen->worker->status.load();
    seen->seenJob = seen->worker->currentJob.load();
}

TEST_F(JobPoolTest, WorkersReportTheJobTheyRunAndGoIdleWhenEmpty) {
    JobWorkerPool pool;
    pool.Create(1);
    Observation seen;
    seen.worker = pool.Worker(0);
    pool.Submit(&RecordJob, 0, &slots[0]);
    const int64_t id = pool.Submit(&ObserveWorker, 0, &seen);
    pool.StartThreads();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((seen.seenJob.load() == -2 || seen.worker->status.load() != kJobWorkerIdle) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(seen.seenJob.load(), id);
    EXPECT_EQ(seen.seenStatus.load(), kJobWorkerBusy);
    EXPECT_EQ(seen.worker->status.load(), kJobWorkerIdle);
    EXPECT_EQ(seen.worker->currentJob.load(), -1);
}

// Idle workers sleep through the engine's clock: under a fake clock their polls advance fake time
// instead of waiting.
TEST_F(JobPoolTest, IdleWorkersSleepThroughTheEngineClock) {
    FakeClock clock;
    ClockSource* previous = Platform_SetClockSource(&clock);
    {
        JobWorkerPool pool;
        pool.Create(1);
        pool.StartThreads();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (clock.SleepCount() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        pool.Shutdown();
    }
    Platform_SetClockSource(previous);
    EXPECT_GE(clock.SleepCount(), 3);
    EXPECT_EQ(clock.SleptMicros() % 250, 0);
}

// The idle poll may end up to a millisecond late, so the kernel can wake idle workers together: the
// worker threads carry that slack (the thread that made the pool keeps its own).
void ReadTimerSlack(void* data) {
    *static_cast<std::atomic<long>*>(data) = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
}

TEST_F(JobPoolTest, WorkerThreadsWaitWithAMillisecondOfSlack) {
    const long own = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    std::atomic<long> seen{-2};
    JobWorkerPool pool;
    pool.Create(1);
    pool.StartThreads();
    pool.Submit(&ReadTimerSlack, 0, &seen);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.load() == -2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    pool.Shutdown();
    EXPECT_EQ(seen.load(), 1'000'000);
    EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), own);
}

// Many workers running many jobs; shutdown stops and joins them all and drops what is still queued.
TEST_F(JobPoolTest, ShutdownJoinsRunningWorkersAndReleasesQueuedJobs) {
    JobWorkerPool pool;
    pool.Create(6);
    pool.StartThreads();
    for (int i = 0; i < 40; ++i) ASSERT_GE(pool.Submit(&RecordJob, 0, &slots[i]), 0);
    ASSERT_TRUE(WaitForJobs(log, 40));
    pool.Shutdown();
    EXPECT_EQ(pool.WorkerCount(), 0);
    EXPECT_EQ(pool.Submit(&RecordJob, 0, &slots[0]), -1);
    pool.Shutdown();  // a second call does nothing

    // Jobs queued on a pool whose threads never ran are released, not leaked, and a pool left with
    // running threads stops them in its destructor.
    JobWorkerPool idle;
    idle.Create(3);
    for (int i = 0; i < 10; ++i) idle.Submit(&RecordJob, 0, &slots[i]);
    idle.Shutdown();
    auto* running = new JobWorkerPool;
    running->Create(4);
    running->StartThreads();
    delete running;
    EXPECT_EQ(log.count.load(), 40);
}

}  // namespace
