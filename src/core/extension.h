// Native extensions as the rest of the runtime reaches them.
//
// The extension packages (reading them from the game data file, their options and functions, and
// calls into their libraries) are not built yet. The routine below is their entry point, placed
// where that code will go; until it arrives no package is loaded and no extension function exists.
#pragma once

#include <cstdint>

// The id of the first function with exactly that name over the packages in table order, or -1.
// Extension work: no package table yet, so no name is known.
int32_t Extension_FindFunction(const char* name);

// Extension work: runs every package's initialiser; false when one fails. With no packages there
// is nothing to fail: true.
bool Extension_RunInitialisers();
// Extension work: runs the packages' finalisers once; true when they ran (by this call or before).
bool Extension_RunFinalisers();
