// What the runner calls of the maths and data-structure subsystem: the registration of the Math
// group (maths_builtins.h), the data-structure pools and grids (ds_pools.h), and the maths state a
// new game starts from.
#pragma once

#include "collections/ds_pools.h"

// Built-in group "Math..": the language built-ins, then the group's 176 names.
void Math_RegisterFunctions();
// The generator back at seed 0 (not read-only) and the maths epsilon at 1e-05: a game run after
// another in the same process starts as a fresh process would.
void Math_ResetState();
// The release-mode flag (cvx_release_mode): off turns the grid accessors' bounds checks on.
void DataStructures_SetReleaseMode(bool release);
