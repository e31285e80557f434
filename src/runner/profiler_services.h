// What the runtime needs from the profiler: its measuring flag and its markers.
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

// Runner stage markers (kind 6) the graphics frame pushes around its begin and its end.
constexpr int32_t kProfilerKindStage = 6;
constexpr int32_t kProfilerStageStartFrame = 25;
constexpr int32_t kProfilerStageEndFrame = 26;

// The debug overlay's entry points the display device calls. The overlay is not built yet; until it
// arrives nothing is measured or drawn.
// Overlay work: resets the frame-time bar (scale, stack) at graphics start.
void Overlay_Init();
// Overlay work: opens the frame's timing bar when the graphics frame begins.
void DebugBar_BeginFrame();
// Overlay work: draws the overlay at the graphics frame end, before the batch is flushed.
void DebugOverlay_Draw();
