#include "runner/profiler_services.h"

#include "audio/software_mixer.h"
#include "runner/command_line.h"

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

void Overlay_Init() {
    // Overlay work: bar scale, segment stack and font for the frame-time bar.
}

void DebugBar_BeginFrame() {
    // Overlay work: open the root "Total" segment of this frame.
}

void DebugOverlay_Draw() {
    // Overlay work: the timing bar and the FPS line, when the overlay is shown.
    if ((Runner_Settings().debugOverlayFlags & 0x10) != 0) Mixer_DrawDebug();
}
