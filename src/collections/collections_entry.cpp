#include "collections/collections_entry.h"

void Math_RegisterFunctions() {}
void DataStructures_SetReleaseMode(bool release) { DsGrid_SelectAccessors(!release); }
