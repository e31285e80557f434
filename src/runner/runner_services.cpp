#include "runner/runner_services.h"

void ErrorForm_Create() {}
void CrashDump_InstallHandlers() {}
void Profiler_EndRun() {}
void Profiler_Free() {}
void Debugger_ResetInstructionCounter() {}
