// The binding of event handlers and room code to the compiled-code interface: whether the game has
// code, the code object of a code-table entry, and running a handler.
#pragma once

#include <cstdint>

class CEvent;
class CInstance;
struct CCode;

// True when the data file's code chunk was read or the runtime runs compiled code.
bool Code_GameHasCode();
// The code-chunk loader marks that the data file's code was read.
void Code_SetChunkLoaded(bool loaded);
// A new code object (of run kind) for the code entry of that index; null for -1.
CCode* Code_NewForIndex(int32_t codeIndex);
void Code_Free(CCode* code);
// Saves argument_relative, sets it false, runs the code with Code_ExecuteOrReport and restores it;
// returns what the run returned (false without code).
bool Code_RunEvent(CInstance* self, CInstance* other, CCode* code);
// The built-in variable argument_relative, as event execution leaves it.
bool& Event_ArgumentRelative();

// Appends a code object for a code entry to the global code array (Code_Add) and returns its
// position; -1 for a code index of -1.
int32_t Code_AddForIndex(int32_t codeIndex);
// The code object at a position of the global code array, null past the end or for -1.
CCode* Code_GetAt(int32_t position);

// Test seam: when set, CEvent::Execute calls this instead of running the code, so tests can watch
// which handler ran with which self and other. Returns the previous hook.
using EventRunHook = bool (*)(CEvent* event, CInstance* self, CInstance* other);
EventRunHook Event_SetRunHook(EventRunHook hook);
EventRunHook Event_RunHook();
