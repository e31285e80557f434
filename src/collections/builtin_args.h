// Small helpers shared by the natives of the Math group.
#pragma once

#include <string>

#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"

// Argument i, or undefined when the call passed fewer: natives never read past their argument list.
inline const RValue& Builtin_ArgOrUndefined(int argc, const RValue* args, int i) {
    static const RValue undefined{{0}, 0, VALUE_UNDEFINED};
    return i < argc ? args[i] : undefined;
}

// The result becomes a new string holding the text (the old content is released).
inline void Builtin_ReturnText(RValue& result, const std::string& text) { RValue_AssignText(result, text.c_str()); }

// A call's arguments widened to at least N: the missing ones read as undefined, so a native that
// reads N arguments never reads past the caller's list (a missing number raises the argument error).
template <int N>
struct PaddedArgs {
    PaddedArgs(int argc, RValue* given) : args(given) {
        if (argc >= N) return;
        for (int i = 0; i < N; ++i) values[i] = i < argc ? given[i] : RValue{{0}, 0, VALUE_UNDEFINED};
        args = values;
    }
    PaddedArgs(const PaddedArgs&) = delete;
    PaddedArgs& operator=(const PaddedArgs&) = delete;
    RValue values[N];
    RValue* args;
};
