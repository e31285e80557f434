#include "runner/runner_services.h"

#include "runner/profiler.h"

void ErrorForm_Create() {}
void CrashDump_InstallHandlers() {}

// The end-of-run dump (-profiledump) and the profiler's release.
void Profiler_EndRun() { Profiler::Finish(); }
void Profiler_Free() { Profiler::Free(); }
void Debugger_ResetInstructionCounter() {}
