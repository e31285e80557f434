#include "platform/os/job_worker_pool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/prctl.h>

#include "platform/os/os_clock.h"

namespace {

constexpr int32_t kInitialRingCapacity = 8;
constexpr int kMaxSampledWorkers = 8;
constexpr int64_t kIdlePollMicros = 250;
// How late a worker's timed waits may end. The idle poll is an imprecise sleep: ending anywhere
// within a millisecond of its time lets the kernel wake the idle workers together, and less often,
// instead of waking each one on its own four thousand times a second. Every wake-up that lands on a
// busy processor takes it from the thread running there (on a busy machine, often the main thread
// in the middle of a frame), and a frame pays some 30 microseconds of its own CPU time for each
// such interruption, most of it refilling its caches. A queued job waits at most a millisecond
// longer before it starts.
constexpr unsigned long kIdleTimerSlackNanos = 1'000'000;

std::atomic<int64_t> g_nextJobId{0};

static_assert(sizeof(Job) == 32, "a job record is 32 bytes");

// A cheap pseudo-random draw for worker sampling (a step of a counter through an integer mixer).
uint32_t NextSample(std::atomic<uint32_t>& counter) {
    uint32_t x = counter.fetch_add(0x9E3779B9u, std::memory_order_relaxed);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void ReleaseJob(Job* job) { delete job; }

int64_t WorkerLoop(Thread* self) {
    auto* worker = static_cast<JobWorker*>(self->data);
    prctl(PR_SET_TIMERSLACK, kIdleTimerSlackNanos, 0, 0, 0);
    for (;;) {
        if (self->StopRequested()) return 0;
        if (worker->queued.load() == 0) {
            worker->status.exchange(kJobWorkerIdle);
            Platform_SleepMicros(kIdlePollMicros, false);
            continue;
        }
        worker->status.exchange(kJobWorkerBusy);
        worker->RunNext();
    }
}

// Doubles the ring (2 when it had none). When the ring has wrapped (write index below read index),
// the entries before the write index move to just past the old end, so the queue stays contiguous
// from the read index in the grown ring.
bool GrowRing(JobWorker& worker) {
    const int32_t oldCapacity = worker.capacity;
    const int32_t newCapacity = oldCapacity == 0 ? 2 : oldCapacity * 2;
    auto* ring = new (std::nothrow) Job*[static_cast<size_t>(newCapacity)]();
    if (ring == nullptr) return false;
    if (worker.ring != nullptr) std::memcpy(ring, worker.ring, sizeof(Job*) * static_cast<size_t>(oldCapacity));
    delete[] worker.ring;
    worker.ring = ring;
    worker.capacity = newCapacity;
    if (worker.writeIndex < worker.readIndex) {
        std::memcpy(ring + oldCapacity, ring, sizeof(Job*) * static_cast<size_t>(worker.writeIndex));
        worker.writeIndex += oldCapacity;
    }
    return true;
}

}  // namespace

bool JobWorker::RunNext() {
    if (queued.load() == 0) return false;
    Job* job = nullptr;
    {
        MutexLock guard(queueLock);
        if (queued.load() == 0) return false;
        job = ring[readIndex];
        readIndex = (readIndex + 1) % capacity;
        queued.fetch_sub(1);
    }
    currentJob.exchange(job->id);
    job->routine(job->data);
    currentJob.exchange(-1);
    ReleaseJob(job);
    return true;
}

JobWorkerPool::~JobWorkerPool() { Shutdown(); }

void JobWorkerPool::Clear() { Shutdown(); }

void JobWorkerPool::Create() { Create(Platform_ProcessorCount()); }

void JobWorkerPool::Create(int processorCount) {
    Shutdown();
    // Two processors stay with the main thread and the rest of the engine.
    const int32_t count = std::max(processorCount - 2, 1);
    m_workers = new JobWorker*[static_cast<size_t>(count)];
    for (int32_t i = 0; i < count; ++i) {
        auto* worker = new JobWorker;
        worker->index = i;
        worker->capacity = kInitialRingCapacity;
        worker->ring = new (std::nothrow) Job*[kInitialRingCapacity]();
        if (worker->ring == nullptr) worker->capacity = 0;  // grows on the first submission
        m_workers[i] = worker;
    }
    m_count = count;
}

void JobWorkerPool::StartThreads() {
    for (int32_t i = 0; i < m_count; ++i) {
        JobWorker* worker = m_workers[i];
        if (worker->thread.running) continue;
        worker->thread.Start(&WorkerLoop, worker, "Job Worker Thread", 1);
    }
}

int64_t JobWorkerPool::Submit(JobRoutine routine, int64_t value, void* data) {
    if (m_count == 0) return -1;

    // Sample up to eight workers: all of them in order when there are at most eight, otherwise
    // eight random picks (repeats possible). An empty queue wins at once, else the shortest.
    JobWorker* chosen = nullptr;
    int32_t fewest = 0;
    const int samples = std::min<int>(m_count, kMaxSampledWorkers);
    for (int s = 0; s < samples; ++s) {
        int32_t index = s;
        if (m_count > kMaxSampledWorkers) {
            index = static_cast<int32_t>(NextSample(m_sampleCounter) % static_cast<uint32_t>(m_count));
        }
        JobWorker* worker = m_workers[index];
        const int32_t queued = worker->queued.load();
        if (queued == 0) {
            chosen = worker;
            break;
        }
        if (chosen == nullptr || queued < fewest) {
            chosen = worker;
            fewest = queued;
        }
    }

    if (routine == nullptr) return -1;
    auto* job = new (std::nothrow) Job;
    if (job == nullptr) return -1;
    job->id = g_nextJobId.fetch_add(1);
    job->routine = routine;
    job->value = value;
    job->data = data;

    MutexLock guard(chosen->queueLock);
    if (chosen->queued.load() >= chosen->capacity - 1 && !GrowRing(*chosen)) {
        ReleaseJob(job);
        return -1;
    }
    chosen->ring[chosen->writeIndex] = job;
    chosen->writeIndex = (chosen->writeIndex + 1) % chosen->capacity;
    chosen->queued.fetch_add(1);
    return job->id;
}

int64_t JobWorkerPool::AdjustSleep(int64_t plannedMicros) const { return std::max<int64_t>(plannedMicros, 0); }

void JobWorkerPool::Shutdown() {
    if (m_workers == nullptr) return;
    // Ask all workers first so they wind down together, then wait for each.
    for (int32_t i = 0; i < m_count; ++i) m_workers[i]->thread.RequestStop();
    for (int32_t i = 0; i < m_count; ++i) m_workers[i]->thread.Join();
    for (int32_t i = 0; i < m_count; ++i) {
        JobWorker* worker = m_workers[i];
        while (worker->queued.load() > 0) {
            ReleaseJob(worker->ring[worker->readIndex]);
            worker->readIndex = (worker->readIndex + 1) % worker->capacity;
            worker->queued.fetch_sub(1);
        }
        delete[] worker->ring;
        delete worker;
    }
    delete[] m_workers;
    m_workers = nullptr;
    m_count = 0;
}

void JobWorkerPool::ResetJobIdsForTesting() { g_nextJobId = 0; }

JobWorkerPool& JobWorkerPool_Instance() {
    static JobWorkerPool pool;
    return pool;
}
