// The collector's account of its last driver call, for benchmarks that look into their longest
// calls and for tests of what a call did.
#pragma once

#include <cstdint>

#include "core/runtime/gc.h"

// What the last driver call did, for benchmarks that look into their longest calls: the pass it
// worked on, the steps it ran, the units of work and the main thread's CPU microseconds of each step.
// Profiling is off by default (then nothing is timed and the record stays empty).
enum GCCallStep {
    GC_STEP_FLUSH,     // what the free thread produced, flushed, and swept objects handed over
    GC_STEP_BEGIN,     // a new pass: remembered sets shrunk, remembered holders and roots queued
    GC_STEP_MARK,      // marking from the gray list
    GC_STEP_END_MARK,  // the end of marking: waiting for the free thread, its flush, weak references
    GC_STEP_DISPOSE,   // dispose calls
    GC_STEP_SWEEP,     // the sweep
    GC_STEP_HAND_OFF,  // the sweep's objects and dead arrays handed to the free thread
    GC_STEP_PROMOTE,   // remembered sets moved up, compaction and promotion
    GC_STEP_RELEASE,   // the call's slice of the values queued for release
    GC_STEP_COUNT
};
struct GCCallProfile {
    int32_t generation = -1;  // of the pass the call worked on
    GCPhase phaseAtStart = GCPhase::Idle;
    GCPhase phaseAtEnd = GCPhase::Idle;
    bool newPass = false;
    bool runToEnd = false;  // forced, or behind the allocation
    int64_t made = 0;       // objects made since the previous call
    int64_t quota = 0;      // units the call had to do
    int64_t units[GC_STEP_COUNT] = {};
    double cpuMicros[GC_STEP_COUNT] = {};
    int32_t valuesReleased = 0;  // values this call released
    int32_t window = 0;          // slots in the pass's window
    int32_t slotCapacity = 0;
};
void GC_SetCallProfiling(bool on);
const GCCallProfile& GC_LastCallProfile();
