// A list of built-ins a subsystem hands to the registration that owns their group, which registers
// them where its order puts them.
#pragma once

#include <cstdint>

#include "core/runtime/script_ref.h"  // BuiltinFn

struct BuiltinListEntry {
    const char* name;
    BuiltinFn function;
    int32_t argumentCount;  // -1: any number
};
