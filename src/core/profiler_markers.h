// The profiler's markers as the code runner, method calls and the graphics frame open and close
// them. The profiler lives in the runner, which installs its entry points at start-up; without them
// profiling is never on and the markers do nothing.
#pragma once

#include <cstdint>

struct ProfilerMarkerHooks {
    bool (*active)() = nullptr;                             // profiling is measuring
    void (*push)(int32_t category, int32_t index) = nullptr;  // opens a marker
    void (*pop)() = nullptr;                                // closes the innermost marker
};
void ProfilerMarkers_Install(const ProfilerMarkerHooks& hooks);

bool ProfilerMarker_Active();
void ProfilerMarker_Push(int32_t category, int32_t index);
void ProfilerMarker_Pop();

// Runner stage markers (kind 6) the graphics frame pushes around its begin and its end.
constexpr int32_t kProfilerKindStage = 6;
constexpr int32_t kProfilerStageStartFrame = 25;
constexpr int32_t kProfilerStageEndFrame = 26;
