// The collector's own account of a benchmark's longest driver calls: each call's profile
// (GC_LastCallProfile, with GC_SetCallProfiling on) is kept when it is among the longest by CPU
// time, and printed after the run, so a figure's worst frames can be read step by step.
#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/gc_profile.h"
#include "platform/os/os_thread.h"

// What the system did to the calling thread during a call, beside the call's own work: page faults,
// context switches, lock waits and the processor it ran on. A long call with none of these spent its
// time in its own instructions, or lost it to something the thread cannot see (an interrupt, or the
// machine's host running something else), which a control of fixed work shows.
struct ThreadEvents {
    bool valid = false;
    double startSeconds = 0.0;  // CLOCK_MONOTONIC at the start of the call
    double wallMicros = 0.0;
    long minorFaults = 0;
    long majorFaults = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
    int64_t lockSpun = 0;   // lock acquisitions that waited by spinning
    int64_t lockSlept = 0;  // and that slept
    int64_t lockSpins = 0;
    int cpuFirst = -1;
    int cpuLast = -1;
};

// Takes the counters before a call and gives their difference after it.
class ThreadEventsProbe {
public:
    void Start() {
        m_cpu = sched_getcpu();
        getrusage(RUSAGE_THREAD, &m_usage);
        m_locks = Mutex_ThreadContention();
        clock_gettime(CLOCK_MONOTONIC, &m_start);
    }
    ThreadEvents Stop() const {
        timespec end{};
        clock_gettime(CLOCK_MONOTONIC, &end);
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        const MutexContention locks = Mutex_ThreadContention();
        ThreadEvents e;
        e.valid = true;
        e.startSeconds = double(m_start.tv_sec) + double(m_start.tv_nsec) * 1e-9;
        e.wallMicros = double(end.tv_sec - m_start.tv_sec) * 1e6 + double(end.tv_nsec - m_start.tv_nsec) * 1e-3;
        e.minorFaults = usage.ru_minflt - m_usage.ru_minflt;
        e.majorFaults = usage.ru_majflt - m_usage.ru_majflt;
        e.voluntarySwitches = usage.ru_nvcsw - m_usage.ru_nvcsw;
        e.involuntarySwitches = usage.ru_nivcsw - m_usage.ru_nivcsw;
        e.lockSpun = locks.spun - m_locks.spun;
        e.lockSlept = locks.slept - m_locks.slept;
        e.lockSpins = locks.spins - m_locks.spins;
        e.cpuFirst = m_cpu;
        e.cpuLast = sched_getcpu();
        return e;
    }

private:
    int m_cpu = -1;
    rusage m_usage{};
    MutexContention m_locks{};
    timespec m_start{};
};

inline void PrintThreadEvents(const ThreadEvents& e) {
    if (!e.valid) return;
    std::fprintf(stderr,
                 "    at %.6f s, wall %.0f us, faults %ld minor %ld major, switches %ld voluntary %ld involuntary, "
                 "lock waits %lld spun %lld slept (%lld spins), cpu %d -> %d\n",
                 e.startSeconds, e.wallMicros, e.minorFaults, e.majorFaults, e.voluntarySwitches,
                 e.involuntarySwitches, static_cast<long long>(e.lockSpun), static_cast<long long>(e.lockSlept),
                 static_cast<long long>(e.lockSpins), e.cpuFirst, e.cpuLast);
}

class GCLongestCalls {
public:
    // `byWall`: the calls kept and printed are the longest by wall-clock time (which needs the
    // thread's events), not by CPU time: a call that waited shows there and not among the others.
    explicit GCLongestCalls(size_t kept = 5, bool byWall = false) : m_kept(kept), m_byWall(byWall) {}

    void Clear() {
        m_calls.clear();
        m_mostUnits = 0;
        m_mostValues = 0;
        m_mostValuesCall = Entry{};
        m_widestWindow = 0;
        m_mostSlots = 0;
        std::fill(std::begin(m_longSteps), std::end(m_longSteps), 0);
    }

    // The most work any call did (units of all its steps) and the most values a call's flushes
    // released: counts that do not depend on the machine's load, unlike the times.
    int64_t MostUnits() const { return m_mostUnits; }
    int32_t MostValuesReleased() const { return m_mostValues; }
    // The widest window a call worked in and the largest slot table a call saw: how far the young
    // region spread and the table grew, also independent of the load.
    int32_t WidestWindow() const { return m_widestWindow; }
    int32_t MostSlots() const { return m_mostSlots; }

    // The last driver call took `cpu` microseconds; `call` numbers it in the run; `events` are what
    // the system did to the thread meanwhile, when the benchmark took them.
    void Keep(double cpu, int call, const ThreadEvents& events = {}) {
        Entry entry{cpu, call, GC_LastCallProfile(), events};
        int64_t units = 0;
        for (int64_t u : entry.profile.units) units += u;
        m_mostUnits = std::max(m_mostUnits, units);
        if (entry.profile.valuesReleased > m_mostValues) {
            m_mostValues = entry.profile.valuesReleased;
            m_mostValuesCall = entry;
        }
        m_widestWindow = std::max(m_widestWindow, entry.profile.window);
        for (int s = 0; s < GC_STEP_COUNT; ++s)
            if (entry.profile.cpuMicros[s] >= kLongStepMicros) ++m_longSteps[s];
        m_mostSlots = std::max(m_mostSlots, entry.profile.slotCapacity);
        if (m_calls.size() < m_kept) {
            m_calls.push_back(entry);
            return;
        }
        auto shortest = std::min_element(m_calls.begin(), m_calls.end(),
                                         [this](const Entry& a, const Entry& b) { return Key(a) < Key(b); });
        if (Key(*shortest) < Key(entry)) *shortest = entry;
    }

    void Print(const char* title = nullptr) {
        static const char* const kPhases[] = {"idle", "marking", "disposing", "sweeping", "promoting"};
        static const char* const kSteps[] = {"flush", "begin", "mark", "end-mark", "dispose", "sweep", "hand-off", "promote", "release"};
        static_assert(sizeof kSteps / sizeof kSteps[0] == GC_STEP_COUNT);
        std::sort(m_calls.begin(), m_calls.end(), [this](const Entry& a, const Entry& b) { return Key(a) > Key(b); });
        if (title != nullptr)
            std::fprintf(stderr, "%s: the longest collector calls%s\n", title, m_byWall ? " by wall clock" : "");
        auto print = [](const Entry& entry) {
            const GCCallProfile& p = entry.profile;
            std::fprintf(stderr,
                         "call %d: %.0f us CPU, generation %d, %s -> %s%s%s, made %lld, quota %lld, values released %d, "
                         "window %d of %d slots\n",
                         entry.call, entry.cpu, p.generation, kPhases[static_cast<int>(p.phaseAtStart)],
                         kPhases[static_cast<int>(p.phaseAtEnd)], p.newPass ? ", new pass" : "",
                         p.runToEnd ? ", run to its end" : "", static_cast<long long>(p.made),
                         static_cast<long long>(p.quota), p.valuesReleased, p.window, p.slotCapacity);
            PrintThreadEvents(entry.events);
            for (int s = 0; s < GC_STEP_COUNT; ++s)
                if (p.cpuMicros[s] >= 1.0 || p.units[s] != 0)
                    std::fprintf(stderr, "    %-9s %8.0f us %9lld units\n", kSteps[s], p.cpuMicros[s],
                                 static_cast<long long>(p.units[s]));
        };
        for (const Entry& entry : m_calls) print(entry);
        // A step the machine stalled lands anywhere, the longer steps more often; one that stalls
        // by itself stands out here.
        std::fprintf(stderr, "steps of %.0f us or more, of all calls:", kLongStepMicros);
        for (int s = 0; s < GC_STEP_COUNT; ++s)
            if (m_longSteps[s] > 0) std::fprintf(stderr, " %s %d", kSteps[s], m_longSteps[s]);
        std::fprintf(stderr, "\n");
        if (m_mostValues > 0) {
            std::fprintf(stderr, "the call that released the most values:\n");
            print(m_mostValuesCall);
        }
    }

private:
    struct Entry {
        double cpu;
        int call;
        GCCallProfile profile;
        ThreadEvents events;
    };
    static constexpr double kLongStepMicros = 500.0;
    double Key(const Entry& e) const { return m_byWall ? e.events.wallMicros : e.cpu; }
    size_t m_kept;
    bool m_byWall;
    int m_longSteps[GC_STEP_COUNT] = {};
    std::vector<Entry> m_calls;
    int64_t m_mostUnits = 0;
    int32_t m_mostValues = 0;
    Entry m_mostValuesCall{};
    int32_t m_widestWindow = 0;
    int32_t m_mostSlots = 0;
};
