// The game's compiled logic as the runtime sees it: the module that hands over the code table (one
// compiled function per object event and per script, in the order the data file's code indices
// follow) and the variable and function records of the compiled code.
//
// Each game subsystem enters its functions in the table from its own sources (GAME_EVENT and
// GAME_SCRIPT in game/common/game_runtime.h); the table is sorted by name.
#pragma once

#include "core/runtime/compiled_code.h"

// Fills the descriptor with the game's tables; returns 0. The game's main installs it with
// CompiledCode_SetModule, and the data-file builder reads the code table's names from it.
int Game_FillCompiledCode(CompiledCodeDescriptor* descriptor);
