#include "collections/collections_entry.h"

#include "core/language_builtins.h"

// The language built-ins (literals, new, typeof, try and throw) lead the group; the maths, array
// and string built-ins are not built yet.
void Math_RegisterFunctions() { LanguageBuiltins_Register(); }
void DataStructures_SetReleaseMode(bool release) { DsGrid_SelectAccessors(!release); }
