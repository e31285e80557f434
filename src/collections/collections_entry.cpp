#include "collections/collections_entry.h"

// Math_RegisterFunctions lives with its list in maths_builtins.cpp, Math_ResetState in maths.cpp.
void DataStructures_SetReleaseMode(bool release) { DsGrid_SelectAccessors(!release); }

// Map and list work: the builders below fill in once maps and lists exist.
int32_t DsMap_CreateWith(int32_t, ...) { return -1; }
bool DsMap_AddReal(int32_t, const char*, double) { return false; }
bool DsMap_AddString(int32_t, const char*, const char*) { return false; }
bool DsMap_AddInt64(int32_t, const char*, int64_t) { return false; }
bool DsMap_AddBoolIfValid(int32_t, const char*, bool) { return false; }
bool DsMap_AddValueIfValid(int32_t, const char*, const RValue&) { return false; }
void DsMap_Destroy(int32_t) {}
int32_t ExtDsList_Create() { return -1; }
void ExtDsList_AddInt64(int32_t, int64_t) {}
void ExtDsList_AddMap(int32_t, int32_t) {}
void ExtDsList_Clear(int32_t) {}
void ExtDsMap_AddList(int32_t, const char*, int32_t) {}
void ExtDsMap_Clear(int32_t) {}
