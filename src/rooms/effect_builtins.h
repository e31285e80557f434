// The effect built-ins of the "Resource.." group: effect values made by name, their parameters read
// and written, and effects put on, read from, cleared from and switched on the layers of the room
// the layer built-ins work on. The list lives in the system folder below this one and binds these by
// name through the runner's hook (SystemHooks::resourceNative); effect_layers.h does the work.
#pragma once

#include "core/runtime/script_ref.h"  // BuiltinFn

// The native for an effect built-in name, or null when it is none of them.
BuiltinFn EffectNatives_Find(const char* name);
