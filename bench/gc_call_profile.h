// The collector's own account of a benchmark's longest driver calls: each call's profile
// (GC_LastCallProfile, with GC_SetCallProfiling on) is kept when it is among the longest by CPU
// time, and printed after the run, so a figure's worst frames can be read step by step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/gc.h"
#include "core/gc_profile.h"

class GCLongestCalls {
public:
    explicit GCLongestCalls(size_t kept = 5) : m_kept(kept) {}

    void Clear() {
        m_calls.clear();
        m_mostUnits = 0;
        m_mostValues = 0;
        m_mostValuesCall = Entry{};
        m_widestWindow = 0;
        m_mostSlots = 0;
    }

    // The most work any call did (units of all its steps) and the most values a call's flushes
    // released: counts that do not depend on the machine's load, unlike the times.
    int64_t MostUnits() const { return m_mostUnits; }
    int32_t MostValuesReleased() const { return m_mostValues; }
    // The widest window a call worked in and the largest slot table a call saw: how far the young
    // region spread and the table grew, also independent of the load.
    int32_t WidestWindow() const { return m_widestWindow; }
    int32_t MostSlots() const { return m_mostSlots; }

    // The last driver call took `cpu` microseconds; `call` numbers it in the run.
    void Keep(double cpu, int call) {
        Entry entry{cpu, call, GC_LastCallProfile()};
        int64_t units = 0;
        for (int64_t u : entry.profile.units) units += u;
        m_mostUnits = std::max(m_mostUnits, units);
        if (entry.profile.valuesReleased > m_mostValues) {
            m_mostValues = entry.profile.valuesReleased;
            m_mostValuesCall = entry;
        }
        m_widestWindow = std::max(m_widestWindow, entry.profile.window);
        m_mostSlots = std::max(m_mostSlots, entry.profile.slotCapacity);
        if (m_calls.size() < m_kept) {
            m_calls.push_back(entry);
            return;
        }
        auto shortest = std::min_element(m_calls.begin(), m_calls.end(),
                                         [](const Entry& a, const Entry& b) { return a.cpu < b.cpu; });
        if (shortest->cpu < cpu) *shortest = entry;
    }

    void Print(const char* title = nullptr) {
        static const char* const kPhases[] = {"idle", "marking", "disposing", "sweeping", "promoting"};
        static const char* const kSteps[] = {"flush", "begin", "mark", "end-mark", "dispose", "sweep", "hand-off", "promote", "release"};
        static_assert(sizeof kSteps / sizeof kSteps[0] == GC_STEP_COUNT);
        std::sort(m_calls.begin(), m_calls.end(), [](const Entry& a, const Entry& b) { return a.cpu > b.cpu; });
        if (title != nullptr) std::fprintf(stderr, "%s: the longest collector calls\n", title);
        auto print = [](const Entry& entry) {
            const GCCallProfile& p = entry.profile;
            std::fprintf(stderr,
                         "call %d: %.0f us CPU, generation %d, %s -> %s%s%s, made %lld, quota %lld, values released %d, "
                         "window %d of %d slots\n",
                         entry.call, entry.cpu, p.generation, kPhases[static_cast<int>(p.phaseAtStart)],
                         kPhases[static_cast<int>(p.phaseAtEnd)], p.newPass ? ", new pass" : "",
                         p.runToEnd ? ", run to its end" : "", static_cast<long long>(p.made),
                         static_cast<long long>(p.quota), p.valuesReleased, p.window, p.slotCapacity);
            for (int s = 0; s < GC_STEP_COUNT; ++s)
                if (p.cpuMicros[s] >= 1.0 || p.units[s] != 0)
                    std::fprintf(stderr, "    %-9s %8.0f us %9lld units\n", kSteps[s], p.cpuMicros[s],
                                 static_cast<long long>(p.units[s]));
        };
        for (const Entry& entry : m_calls) print(entry);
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
    };
    size_t m_kept;
    std::vector<Entry> m_calls;
    int64_t m_mostUnits = 0;
    int32_t m_mostValues = 0;
    Entry m_mostValuesCall{};
    int32_t m_widestWindow = 0;
    int32_t m_mostSlots = 0;
};
