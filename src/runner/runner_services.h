// Entry points of the runner's own parts that start-up and shutdown call: the error form and crash
// handlers, the debugger's instruction counter (not built yet: it does nothing until it arrives),
// and the profiler's end of run and release (runner/profiler.h).
#pragma once

// Crash reports: the error form record (first start-up step) and, with minidumps on, the handlers
// of fatal signals (platform/dump/crash_report.h), reporting into -minidumpdir or else the save
// area.
void ErrorForm_Create();
void CrashDump_InstallHandlers();
// Profiler: the end-of-run step (Runner_Finish) and its release (Runner_FreeAll).
void Profiler_EndRun();
void Profiler_Free();
// Debugger: the instruction counter set to 0.
void Debugger_ResetInstructionCounter();
