/*
 * Forwards the runtime's marker calls to the profiler and prepares it at the start of a run.
 */
#include "runner/profiler_services.h"

#include "runner/command_line.h"
#include "runner/profiler.h"
#include "runner/runner_variables.h"

bool Profiler_Active() {
    return profilingActive;
}

void Profiler_PushMarker(int32_t category, int32_t index) {
    Profiler::Push(category, index);
}

void Profiler_PopMarker() {
    Profiler::Pop();
}

void Profiler_StartRun() {
    // A game built with debugging switched off is never profiled.
    if (Runner_HeaderDebugDisabled() != 0) return;
    const RunnerSettings& settings = Runner_Settings();
    // An empty file name becomes null, which Init takes as no dump mode.
    Profiler::Init(settings.profileDumpFile.empty() ? nullptr : settings.profileDumpFile.c_str(),
                   settings.profileDumpCount);
}

int64_t Profiler_FrameOverhead() {
    // Returning 0 while idle keeps a stale overhead out of the main loop's timing.
    return profilingActive ? Profiler::PreviousOverhead() : 0;
}
