// Code objects made from entries of the data file's code table, as rooms, instances and events hold
// them: whether the game has code at all, a code object for an entry, and the global code array.
#pragma once

#include <cstdint>

struct CCode;

// True when the data file's code chunk was read or the runtime runs compiled code.
bool Code_GameHasCode();
// The code-chunk loader marks that the data file's code was read.
void Code_SetChunkLoaded(bool loaded);
// A new code object (of run kind) for the code entry of that index; null for -1.
CCode* Code_NewForIndex(int32_t codeIndex);
void Code_Free(CCode* code);

// Appends a code object for a code entry to the global code array (Code_Add) and returns its
// position; -1 for a code index of -1.
int32_t Code_AddForIndex(int32_t codeIndex);
// The code object at a position of the global code array, null past the end or for -1.
CCode* Code_GetAt(int32_t position);
