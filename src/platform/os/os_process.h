// Facts about the running process.
#pragma once

#include <cstdint>

// The process's private memory in bytes (its anonymous resident pages), or -1 when the system does
// not tell.
int64_t Platform_ProcessPrivateBytes();

// Whether a debugger traces the process (a non-zero "TracerPid" in /proc/self/status).
bool Platform_DebuggerAttached();

// Termination requests (SIGTERM, SIGINT) while a game runs. The catch replaces whatever handled
// them before (the window library turns them into a quit request that a game may answer by staying
// open): the handler only notes the signal, and the runner ends the game cleanly at its next frame.
// A second signal of the same kind, caught or not, ends the process at once.
void Platform_CatchTerminationSignals();
// A modal wait (a message box that runs its own event loop until a button is pressed) never returns
// to the runner's frame, which is where a caught signal ends the game: between Begin and End a
// termination signal ends the process at once, and one caught before Begin ends it there.
void Platform_BeginModalWait();
void Platform_EndModalWait();
// The termination signal caught since the catch began, or 0.
int Platform_TerminationSignal();
// Puts back the handlers the catch replaced; the signal caught stays readable.
void Platform_ReleaseTerminationSignals();
// Ends the process as the signal's default action does (its status tells the signal to the parent).
[[noreturn]] void Platform_EndByTerminationSignal(int signal);
