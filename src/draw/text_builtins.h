// The text and font-query built-ins of the "Graphic.." group (draw_text family, string measures,
// font and alignment state, glyph cache, texture and distance-field queries); the graphics group's
// registration binds its names to them.
#pragma once

#include "core/runtime/builtin_list.h"

const BuiltinListEntry* Text_Builtins(int* count);
