// The gpu built-ins: scripts read and set the render and sampler states (render_state.h), save and
// restore them on the state stack, read or write the whole state as a ds_map, and flush drawing.
// The natives hold no state of their own.
#pragma once

#include "core/runtime/builtin_list.h"

// The 76 names in their registration order ("3D.." group, ahead of the matrix and light names); two
// names of one native share its function. Variadic entries have the count -1.
const BuiltinListEntry* GpuStateBuiltins_List(int* count);
