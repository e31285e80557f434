/*
 * Keeps copies of the installed hook tables and forwards marker and timing segment calls to them,
 * doing nothing where a hook is null.
 */
#include "core/runtime/profiler_markers.h"

namespace {

ProfilerMarkerHooks g_hooks;
const bool kNeverActive = false;

}  // namespace

const bool* profiler_detail::g_active = &kNeverActive;

void ProfilerMarkers_Install(const ProfilerMarkerHooks& hooks) {
    g_hooks = hooks;
    // The pointer is kept, not the flag's value, so later changes show without reinstalling; it is
    // never null, because ProfilerMarker_Active reads through it unchecked.
    profiler_detail::g_active = hooks.active != nullptr ? hooks.active : &kNeverActive;
}

void ProfilerMarker_Push(int32_t category, int32_t index) {
    if (g_hooks.push != nullptr) g_hooks.push(category, index);
}

void ProfilerMarker_Pop() {
    if (g_hooks.pop != nullptr) g_hooks.pop();
}

namespace {
TimingSegmentHooks g_segments;
}  // namespace

void TimingSegments_Install(const TimingSegmentHooks& hooks) {
    g_segments = hooks;
}

void TimingSegment_Begin(uint32_t colour, const char* name) {
    if (g_segments.begin != nullptr) g_segments.begin(colour, name);
}

void TimingSegment_End() {
    if (g_segments.end != nullptr) g_segments.end();
}
