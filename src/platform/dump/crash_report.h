// Crash reports on fatal signals. Installing takes SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT onto
// a handler that runs on an alternate stack and uses only async-signal-safe calls: it prints what
// the engine knows about the running script, writes a report file and ends the process with exit
// status 1. A second fault while the handler runs takes the signal's default action.
//
// The report is "<directory>/<uuid>.dmp" (one separator, whether or not the directory ends in one),
// the UUID made at installation. It holds the signal and its code, the faulting address, the
// registers, a backtrace and the process's memory map; a full report adds the faulting thread's
// stack from the stack pointer up. The file is made with O_NOFOLLOW and mode 0600, its directory
// (one level) with mode 0700.
#pragma once

#include <cstdint>
#include <string>

struct CrashReportSettings {
    std::string directory;  // where the report goes
    bool full = false;      // add the faulting stack
    // Writes what the engine knows about the running script to the descriptor; called inside the
    // handler, so it may only use async-signal-safe calls (CrashReport_Write*).
    void (*writeScriptState)(int fd) = nullptr;
};

// Makes the UUID and the report's path and installs the handlers; false (with nothing installed)
// when the alternate stack or a handler could not be set.
bool CrashReport_Install(const CrashReportSettings& settings);
// Puts the signals' previous handlers back.
void CrashReport_Uninstall();
bool CrashReport_Installed();
// The report's path and its UUID text, made at installation (empty before).
const char* CrashReport_Path();
const char* CrashReport_Uuid();

// The report's file name for a directory: "%s%s.dmp" when it ends in '/' (or '\'), else "%s/%s.dmp".
std::string CrashReport_FileName(const std::string& directory, const std::string& uuid);
// A new random UUID (version 4) in its 36-character text form.
std::string CrashReport_NewUuid();

// Async-signal-safe output: a text, a decimal number, a hexadecimal number of at least `digits`
// digits (no prefix).
void CrashReport_WriteText(int fd, const char* text);
void CrashReport_WriteDecimal(int fd, int64_t value);
void CrashReport_WriteHex(int fd, uint64_t value, int digits);
