/*
 * Gives start-up and shutdown their calls into crash reporting, the profiler and the debugger. The
 * crash set-up turns the runner settings into a report configuration and passes along a callback,
 * which a later fault runs to add the script call stack to the report. The settings must therefore
 * be read before the handlers are installed.
 */
#include "runner/runner_services.h"

#include "core/vm/vm.h"

#include <unistd.h>

#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/vm/vm_services.h"
#include "files/load_save.h"
#include "platform/dump/crash_report.h"
#include "runner/command_line.h"
#include "runner/error_dialog.h"
#include "runner/profiler.h"

namespace {

// Inside the fault handler: the script frames as debug_get_callstack lists them ("name:line"), then
// the interpreter's running function. Reads only; writes with write().
void WriteScriptState(int fd) {
    for (const CodeTraceFrame* frame = CodeTrace_Head(); frame != nullptr; frame = frame->previous) {
        CrashReport_WriteText(fd, frame->name != nullptr ? frame->name : "");
        if (frame->line >= 0) {
            CrashReport_WriteText(fd, ":");
            // Stored lines count from 0 and are written from 1, so a stored 11 becomes ":12"; a
            // negative line leaves the suffix out.
            CrashReport_WriteDecimal(fd, static_cast<int64_t>(frame->line) + 1);
        }
        CrashReport_WriteText(fd, "\n");
    }
    const char* failing = VM_CurrentCodeName();
    if (failing != nullptr && failing[0] != '\0') {
        CrashReport_WriteText(fd, "Failing function is\n");
        CrashReport_WriteText(fd, failing);
        CrashReport_WriteText(fd, "\n");
    }
}

}  // namespace

void ErrorForm_Create() {
    ErrorForm_Reset();
}

void CrashDump_InstallHandlers() {
    const RunnerSettings& settings = Runner_Settings();
    CrashReportSettings crash;
    crash.directory = !settings.minidumpDir.empty() ? settings.minidumpDir : Win32_GetSaveDirectory();
    crash.full = settings.fullMinidump;
    crash.writeScriptState = &WriteScriptState;
    // With neither a -minidumpdir nor a save directory, reports fall back to the current
    // directory.
    if (crash.directory.empty()) crash.directory = ".";
    // A failed install is only logged; the caller gets no result and carries on.
    if (!CrashReport_Install(crash)) {
        ErrorConsole().Output("Crash reports: the fault handlers could not be installed\n");
        return;
    }
    DebugConsole().Output("Crash reports go to %s\n", CrashReport_Path());
}

// The end-of-run dump (-profiledump) and the profiler's release.
void Profiler_EndRun() { Profiler::Finish(); }
void Profiler_Free() { Profiler::Free(); }
void Debugger_ResetInstructionCounter() { VMDebug_StepState().instructionCount = 0; }
