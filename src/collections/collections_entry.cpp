#include "collections/collections_entry.h"

#include "core/language_builtins.h"

// The language built-ins (literals, new, typeof, try and throw) lead the group; the maths, array
// and string built-ins are not built yet.
void Math_RegisterFunctions() { LanguageBuiltins_Register(); }
void DataStructures_SetReleaseMode(bool release) { DsGrid_SelectAccessors(!release); }

// Map work: the builders below fill in once maps exist.
int32_t DsMap_CreateWith(int32_t, ...) { return -1; }
bool DsMap_AddReal(int32_t, const char*, double) { return false; }
bool DsMap_AddString(int32_t, const char*, const char*) { return false; }
void DsMap_Destroy(int32_t) {}
