// The colour and alpha built-ins of the "Graphic.." group, in their table order with both spellings.
// The graphics group's registration (the room draw pass's list) registers them from here.
#pragma once

#include <cstdint>

#include "core/runtime/builtin_list.h"

// The colour built-ins; count receives their number.
const BuiltinListEntry* DrawColour_Builtins(int* count);
