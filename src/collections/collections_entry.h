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

// ---- map and list builders for other threads and native extensions ----
// Any thread may build maps through these (request threads build their async_load maps here); they
// take "DsMutex" as their work requires. Keys are texts, stored as strings; a key already present
// keeps its first value. Ids are checked: a bad one adds nothing.

// A new map from count triples (key text, real, value text or null; the text wins when given). The
// map is filled privately and only its id is reserved under the lock.
int32_t DsMap_CreateWith(int32_t count, ...);
// Add a key to an existing map under the lock; true when added (false for a missing key text or a
// map id that names no map).
bool DsMap_AddReal(int32_t map, const char* key, double value);
bool DsMap_AddString(int32_t map, const char* key, const char* value);
bool DsMap_AddInt64(int32_t map, const char* key, int64_t value);
// The same; the slot is read under the lock.
bool DsMap_AddRealIfValid(int32_t map, const char* key, double value);
bool DsMap_AddBoolIfValid(int32_t map, const char* key, bool value);
bool DsMap_AddValueIfValid(int32_t map, const char* key, const RValue& value);
// Destroys the map as ds_map_destroy does (an id outside the pool raises its error).
void DsMap_Destroy(int32_t map);
// The identity of the map at `map` (0 when there is none). A runner that hands a map of its own to
// the game's handlers keeps the identity and destroys the map afterwards only when the id still
// names that map: a handler may have destroyed it, and a map it made since may have taken the id.
uint64_t DsMap_Identity(int32_t map);
void DsMap_DestroyIfIdentity(int32_t map, uint64_t identity);
// The extension entries: a new list; an int64 appended; a map appended and marked as a map; a list
// cleared; a list added to a map under a key, marked as a list; a map cleared. A bad id raises
// "Data structure with index does not exist." (a bad nested list id "Invalid list index for value").
int32_t ExtDsList_Create();
void ExtDsList_AddInt64(int32_t list, int64_t value);
void ExtDsList_AddMap(int32_t list, int32_t map);
void ExtDsList_Clear(int32_t list);
void ExtDsMap_AddList(int32_t map, const char* key, int32_t list);
void ExtDsMap_Clear(int32_t map);
