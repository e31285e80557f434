// Calls a registered built-in by name as compiled code does: the result starts undefined and the
// built-in's name is the current one for its messages while it runs.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/argument_coercion.h"
#include "core/builtin_registry.h"

inline RValue CallBuiltinByName(const char* name, std::vector<RValue>& args) {
    int32_t index = -1;
    EXPECT_TRUE(Builtin_FindId(name, &index)) << name;
    BuiltinFn fn = nullptr;
    Builtin_GetInfo(index, nullptr, &fn, nullptr);
    RValue result;
    RValue_InitUndefined(result);
    if (fn == nullptr) return result;
    const char* previous = Builtin_SetCurrentName(name);
    fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    Builtin_SetCurrentName(previous);
    return result;
}
