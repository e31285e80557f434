// What the runtime and the frame loop need from the profiler (runner/profiler.h): its measuring
// flag and its markers (installed into core/runtime/profiler_markers.h at start-up), the run's start and the
// overhead the main loop subtracts.
#pragma once

#include <cstdint>

// Whether profiling is measuring (profilingActive).
bool Profiler_Active();
// Opens a marker (category, index) and closes the innermost one.
void Profiler_PushMarker(int32_t category, int32_t index);
void Profiler_PopMarker();
// Run_Start: sets the profiler up with the -profiledump file and interval, unless the game header
// switches debugging off.
void Profiler_StartRun();
// The previous measured frame's bookkeeping time while profiling measures, else 0.
int64_t Profiler_FrameOverhead();
