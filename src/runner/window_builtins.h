// The display and window built-ins of the "Graphic.." group that do work: display size, refresh rate,
// cursor, reset, frame timing and sleep margin, and the window's mode, caption, cursor, colour,
// place, size, limits and monitors. Each reads or changes what the window code (window.h), the display
// device and frame pacing keep. The names that answer 0 or do nothing here are bound by the group
// itself (graphic_builtins.cpp).
#pragma once

#include "core/runtime/builtin_list.h"

// The built-ins; count receives their number.
const BuiltinListEntry* Window_Builtins(int* count);
