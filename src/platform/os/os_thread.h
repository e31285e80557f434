// Engine threads and locks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// A named recursive lock. The holding thread may take it again; it is free once every Lock has
// its Unlock. A free lock is taken with one atomic compare-and-exchange and released with one
// atomic exchange, with no system call and no storage of its own, so a zeroed lock is a free one
// and a lock in static storage is ready before any constructor runs. A Lock that finds the lock
// held by another thread tries 1024 times (most engine locks are held only briefly) and then
// sleeps until an Unlock wakes it. The name documents the lock's purpose and is not kept.
class Mutex {
public:
    constexpr Mutex() = default;
    explicit constexpr Mutex(const char* /*name*/) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Nothing to create: kept for holders that name their lock after construction.
    void Init(const char* /*name*/) {}
    bool Lock();
    // Ignored from a thread that does not hold the lock.
    void Unlock();

private:
    void LockContended();

    // The holding thread's token (0 while free), read by every Lock to tell re-entry; only the
    // holder writes it, so a thread never reads its own token unless it holds the lock.
    std::atomic<uintptr_t> m_owner{0};
    // 0 free, 1 held, 2 held with a thread that may sleep for it (Unlock then wakes one).
    std::atomic<uint32_t> m_state{0};
    uint32_t m_depth = 0;  // the holder's Lock calls not yet unlocked; only the holder touches it
};

// Holds a Mutex for the lifetime of a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~MutexLock() { m_mutex.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_mutex;
};

// The calling thread's Lock calls that found their lock held since the thread started: those that
// got it while spinning, those that went to sleep for it, and the spins (pauses) all of them made.
// Benchmarks read it around a call to tell time spent waiting for a lock from time spent working.
struct MutexContention {
    int64_t spun = 0;
    int64_t slept = 0;
    int64_t spins = 0;
};
MutexContention Mutex_ThreadContention();

// An engine thread. The owner fills the record, starts it, and stops it by setting the stop flag
// under the record's "TermMutex"; the routine polls the flag between work items.
struct Thread {
    using Routine = int64_t (*)(Thread* self);

    uint32_t handle = 0;
    int32_t lastError = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> running{false};
    void* data = nullptr;
    Routine routine = nullptr;
    Mutex* lock = nullptr;

    Thread();
    // Sets the stop flag and joins a thread still attached to the record, so a record never leaves
    // a running thread behind (its routine must poll the flag).
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the routine on a new thread. Priority 0 is below normal, 1 normal, 2 time-critical;
    // other values keep the default. Returns false (with lastError set and running clear) when no
    // thread could be made, when the routine is null, or when this record's thread still runs.
    bool Start(Routine routine, void* data, const char* name, int priority);
    // Waits until the thread has ended; returns at once when it was never started or when called
    // from the thread itself.
    void Join();
    // Sets the stop flag under the lock.
    void RequestStop();
    // Reads the stop flag under the lock.
    bool StopRequested();
    // The routine's return value once the thread has ended.
    int64_t Result() const { return m_result; }

private:
    struct Impl;
    Impl* m_impl = nullptr;
    int64_t m_result = 0;
};

// The value of an environment variable as a new UTF-8 memory-manager text the caller frees with
// MemoryManager_Deallocate, or null when it is not set.
char* Platform_GetEnv(const char* name);

// The allocator of the texts the platform hands out. The memory manager, which stands on this layer,
// installs its own as the program starts; the C allocator serves until then.
using PlatformTextAllocator = void* (*)(size_t size, const char* file, int line);
void Platform_SetTextAllocator(PlatformTextAllocator allocate);

// The number of processors the process may run on (at least 1).
int Platform_ProcessorCount();
