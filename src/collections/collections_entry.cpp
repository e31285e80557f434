#include "collections/collections_entry.h"

// Math_RegisterFunctions lives with its list in maths_builtins.cpp, Math_ResetState in maths.cpp.
void DataStructures_SetReleaseMode(bool release) { DsGrid_SelectAccessors(!release); }

// The map and list builders of other threads and extensions are in ds_map_builders.cpp.
