// A small pool of "Job Worker Thread" threads for work that must not block the frame (the texture
// page loader reads and decodes images here). Every worker owns a ring of jobs and runs them in
// submission order; a submitter hands each job to the least busy of up to eight sampled workers.
// Idle workers poll their queue every 250 microseconds through the engine's sleep.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os_thread.h"

using JobRoutine = void (*)(void* data);

// One queued job; 32 bytes from the C++ allocator (the engine's memory manager in every program that
// links the engine), released once the job has run.
struct Job {
    int64_t id;
    JobRoutine routine;
    int64_t value;  // carried for the submitter; the workers do not use it
    void* data;
};

enum JobWorkerStatus : int32_t { kJobWorkerBusy = 1, kJobWorkerIdle = 2 };

struct JobWorker {
    Thread thread;  // its lock is the "TermMutex" guarding the stop flag
    Job** ring = nullptr;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    std::atomic<int32_t> queued{0};
    int32_t capacity = 0;
    int32_t index = 0;
    std::atomic<int32_t> status{kJobWorkerBusy};
    std::atomic<int64_t> currentJob{-1};
    Mutex queueLock{"JobWorker"};

    // Takes the job at the read index and runs it on the calling thread; false when the queue was
    // empty. The worker loop calls this; tests call it to drive a worker without its thread.
    bool RunNext();
};

class JobWorkerPool {
public:
    JobWorkerPool() = default;
    ~JobWorkerPool();  // Shutdown
    JobWorkerPool(const JobWorkerPool&) = delete;
    JobWorkerPool& operator=(const JobWorkerPool&) = delete;

    // No workers (a pool that has some is shut down first).
    void Clear();
    // max(processors - 2, 1) workers, each with an empty ring of 8, status busy, no current job.
    // A pool that already has workers is shut down first.
    void Create();
    void Create(int processorCount);
    // Starts every worker's thread ("Job Worker Thread", normal priority). A worker whose thread
    // cannot be made stays without one; its queue is then never run.
    void StartThreads();
    // Queues a job and returns its id (0, 1, 2, ... across the process), or -1 when the pool has no
    // workers or the routine is null.
    int64_t Submit(JobRoutine routine, int64_t value, void* data);
    // The main loop passes its planned frame wait through here: the result is that wait, at least 0.
    int64_t AdjustSleep(int64_t plannedMicros) const;
    // Asks every worker to stop, waits for each one, and releases the workers and any jobs still
    // queued (those never run). Safe to call more than once; the pool is then empty.
    void Shutdown();

    int WorkerCount() const { return m_count; }
    JobWorker* Worker(int index) const { return index >= 0 && index < m_count ? m_workers[index] : nullptr; }

    // Restarts the job ids at 0; for tests that check the first id.
    static void ResetJobIdsForTesting();

private:
    JobWorker** m_workers = nullptr;
    int32_t m_count = 0;
    std::atomic<uint32_t> m_sampleCounter{0x2545F491u};
};

// The process's pool, made and started during start-up and shut down with the engine.
JobWorkerPool& JobWorkerPool_Instance();
