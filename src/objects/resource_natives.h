// The resource built-ins over the tables of this layer and the rooms below it: object definitions,
// paths, rooms and timelines made, queried and edited by script. The "Resource.." list (in the
// system folder, below this one) binds these by name through the hook the runner installs.
#pragma once

#include "core/runtime/script_ref.h"  // BuiltinFn

// The native for a resource built-in name, or null when this layer has none for it (the effect
// built-ins of the rooms folder included).
BuiltinFn ResourceNatives_Find(const char* name);
