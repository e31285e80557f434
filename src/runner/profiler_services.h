// What the runtime needs from the profiler: its measuring flag and its markers (installed into
// core/profiler_markers.h at start-up).
//
// The profiler is not built yet; these are its entry points, placed where its code will go. Until
// it arrives profiling is never on.
#pragma once

#include <cstdint>

// Profiler work: whether profiling is measuring (profilingActive).
bool Profiler_Active();
// Profiler work: opens a marker (category, index) and closes the innermost one.
void Profiler_PushMarker(int32_t category, int32_t index);
void Profiler_PopMarker();

// The debug overlay's frame-time bar (runner/debug_overlay.h draws the rest). Not built yet: nothing
// is measured.
// Overlay work: opens the frame's timing bar when the graphics frame begins.
void DebugBar_BeginFrame();
