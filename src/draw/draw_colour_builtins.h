// The colour and alpha built-ins of the "Graphic.." group, in their table order with both spellings.
// The graphics group's registration (the room draw pass's list) registers them from here.
#pragma once

#include <cstdint>

#include "core/script_ref.h"  // BuiltinFn

struct DrawBuiltinEntry {
    const char* name;
    BuiltinFn function;
    int32_t argumentCount;
};

// The colour built-ins; count receives their number.
const DrawBuiltinEntry* DrawColour_Builtins(int* count);
