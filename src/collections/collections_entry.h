// What the runner calls of the maths and data-structure subsystem. The data-structure pools and
// grids are built (ds_pools.h); the maths built-ins are not yet, and their registration does
// nothing until they arrive.
#pragma once

#include "collections/ds_pools.h"

// Built-in group "Math..".
void Math_RegisterFunctions();
// The release-mode flag (cvx_release_mode): off turns the grid accessors' bounds checks on.
void DataStructures_SetReleaseMode(bool release);
