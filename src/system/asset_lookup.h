// Looking assets up by name, behind asset_get_index.
#pragma once

#include <cstdint>

#include "core/rvalue.h"

// The index of the asset with that name, searched over every asset kind, and its kind through
// kind; below 0 when no asset has the name. Asset work: the kinds' tables join the search when the
// asset built-ins arrive; until then no name is found.
int32_t Asset_FindIndexByName(const char* name, int32_t* kind);
// The answer of asset_get_index: the result is real -1, or the real index when the name is found
// (then true).
bool Asset_GetIndexResult(const char* name, RValue& result);
