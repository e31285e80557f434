#include "runner/profiler_services.h"

bool Profiler_Active() {
    // Profiler work: the measuring flag, set by the profiler when it starts.
    return false;
}

void Profiler_PushMarker(int32_t, int32_t) {
    // Profiler work: open a timing marker.
}

void Profiler_PopMarker() {
    // Profiler work: close the innermost timing marker.
}

void DebugBar_BeginFrame() {
    // Overlay work: open the root "Total" segment of this frame.
}

