// What the runner calls of the maths and data-structure subsystem. The data-structure pools and
// grids are built (ds_pools.h); the maths built-ins are not yet, and their registration does
// nothing until they arrive.
#pragma once

#include "collections/ds_pools.h"

// Built-in group "Math..".
void Math_RegisterFunctions();
// The release-mode flag (cvx_release_mode): off turns the grid accessors' bounds checks on.
void DataStructures_SetReleaseMode(bool release);

// ---- map builders for the async event maps ----
// Maps are not built yet: a map is never made (-1) and nothing is added or destroyed until they
// arrive. The builders take "DsMutex" as their work requires.

// A new map from count triples (key text, real, value text or null; the text wins when given).
int32_t DsMap_CreateWith(int32_t count, ...);
// Add a key to an existing map; true when added.
bool DsMap_AddReal(int32_t map, const char* key, double value);
bool DsMap_AddString(int32_t map, const char* key, const char* value);
// Destroys the map as ds_map_destroy does.
void DsMap_Destroy(int32_t map);
