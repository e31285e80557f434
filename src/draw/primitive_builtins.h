// The primitive-shape built-ins of the "Graphic.." group (both spellings of each name); the graphics
// group's registration binds its names to them.
#pragma once

#include "core/runtime/builtin_list.h"

const BuiltinListEntry* Primitive_Builtins(int* count);
