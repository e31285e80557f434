#include "collections/collections_entry.h"

void Math_RegisterFunctions() {}
void DataStructures_RegisterFunctions() {}
void DataStructures_FreeAll() {}
void DataStructures_SetReleaseMode(bool) {}
