// Facts about the running process.
#pragma once

#include <cstdint>

// The process's private memory in bytes (its anonymous resident pages), or -1 when the system does
// not tell.
int64_t Platform_ProcessPrivateBytes();

// Whether a debugger traces the process (a non-zero "TracerPid" in /proc/self/status).
bool Platform_DebuggerAttached();
