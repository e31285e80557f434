// Direct reads of the built-in tables and the running built-in's name, for callers that call
// built-ins and reach built-in variables many times a frame (the game's own calls by name). They do
// what Builtin_GetInfo, Builtin_SetCurrentName, BuiltinVar_Get and BuiltinVar_Set do, without the
// call.
#pragma once

#include <cstdint>

#include "core/runtime/builtin_registry.h"

namespace builtin_detail {
extern BuiltinFunctionEntry* g_functions;
extern int32_t g_functionCount;
extern const char* g_currentName;
}  // namespace builtin_detail

// The native routine of the built-in at index, read from the table at each call (Function_Replace may
// swap it); null outside 0..count-1.
inline BuiltinFn Builtin_FunctionAt(int32_t index) {
    return index >= 0 && index < builtin_detail::g_functionCount ? builtin_detail::g_functions[index].function
                                                                   : nullptr;
}

// Builtin_SetCurrentName.
inline const char* Builtin_SwapCurrentName(const char* name) {
    const char* previous = builtin_detail::g_currentName;
    builtin_detail::g_currentName = name;
    return previous;
}

// BuiltinVar_Get and BuiltinVar_Set for an entry the caller already holds (BuiltinVar_Entry's: the
// table is fixed, so a kept entry stays the variable's while its game is loaded). The getter and
// setter are read from the entry at each use.
inline bool BuiltinVar_GetWith(const BuiltinVariableEntry& entry, CInstance* self, int32_t arrayIndex, RValue* out) {
    RValue_InitUnset(*out);
    const BuiltinVarGetter getter = entry.getter;
    return getter != nullptr && getter(self, arrayIndex, out);
}
inline bool BuiltinVar_SetWith(const BuiltinVariableEntry& entry, CInstance* self, int32_t arrayIndex,
                               RValue* value) {
    const BuiltinVarSetter setter = entry.setter;
    return setter != nullptr && setter(self, arrayIndex, value);
}
