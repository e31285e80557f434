// The rollback library's own diagnostics: its log, switched on by environment variables and written
// to standard output or to "log-<pid>.log" in the current directory, and the assertion stop of its
// internal checks.
//
// The switches are read once per process, on the first log call: "ggpo_log" turns the log on,
// "ggpo_log_file" sends it to the file. A switch is on when its text reads as a decimal number other
// than 0 or is "true" in any case. Every line starts with the time since the first line,
// "<seconds>.<milliseconds> : ".
#pragma once

#include <cstdarg>

#include "core/base/console.h"

// True when the environment variable exists and reads as a non-zero number or as "true".
bool Rollback_EnvFlag(const char* name);

void Rollback_Log(const char* format, ...) QP_PRINTF_FORMAT(1, 2);
void Rollback_LogV(const char* format, va_list args);

// Logs "Assertion: <condition> @ <file>:<line> (pid:<pid>)", shows it in a warning box (a log line
// when the game runs without a window) and ends the process with status 0.
[[noreturn]] void Rollback_AssertFail(const char* condition, const char* file, int line);
#define ROLLBACK_ASSERT(condition, file) \
    ((condition) ? (void)0 : Rollback_AssertFail(#condition, file, __LINE__))

// How the assertion's warning is shown: the runner installs its message box; without it the text
// goes to the error console.
using RollbackWarningBoxFn = void (*)(const char* title, const char* text);
void Rollback_SetWarningBoxHook(RollbackWarningBoxFn hook);

// Forgets the switches and closes the file, so the next log call reads the environment again (tests).
void Rollback_LogReset();
