// The skeleton built-ins of the graphics group ("skeleton_..." and "draw_skeleton...") in their
// table order; the colour and color forms of a name share one native. The graphics group's
// registration registers them from here.
#pragma once

#include "core/runtime/builtin_list.h"

const BuiltinListEntry* Skeleton_Builtins(int* count);
