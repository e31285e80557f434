// What event handlers need from the compiled-code interface: whether the game has code, the code
// object of a code-table entry, and running it.
//
// The code table is not built yet. These are its entry points, placed where the binding will go;
// until it arrives the game has no code, events keep their code index only, and nothing runs.
#pragma once

#include <cstdint>

class CEvent;
class CInstance;
struct CCode;

// Code work: true when the data file's code chunk was read or the runtime runs compiled code.
bool Code_GameHasCode();
// Code work: a new code object for the code entry of that index (null for -1).
CCode* Code_NewForIndex(int32_t codeIndex);
// Code work: frees a code object made by Code_NewForIndex.
void Code_Free(CCode* code);
// Code work: saves argument_relative, sets it false, runs the code with Code_ExecuteOrReport and
// restores it; returns what the run returned.
bool Code_RunEvent(CInstance* self, CInstance* other, CCode* code);

// Test seam: when set, CEvent::Execute calls this instead of running the code, so tests can watch
// which handler ran with which self and other. Returns the previous hook.
using EventRunHook = bool (*)(CEvent* event, CInstance* self, CInstance* other);
EventRunHook Event_SetRunHook(EventRunHook hook);
EventRunHook Event_RunHook();

// Code work: appends a code object for a code entry to the global code array (Code_Add) and returns
// its position; -1 for a code index of -1 or while no code table exists.
int32_t Code_AddForIndex(int32_t codeIndex);
// Code work: the code object at a position of the global code array, null past the end.
CCode* Code_GetAt(int32_t position);
