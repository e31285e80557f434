// The state every run of compiled code reads and writes, for the callers that run the game's handlers
// many times a frame (event dispatch): what Code_ExecutionEnabled, Error_State and Error_Context do,
// without the call.
#pragma once

#include "core/runtime/compiled_code.h"
#include "core/runtime/script_error.h"

namespace code_detail {
extern bool* g_executionSwitch;
}  // namespace code_detail

namespace error_detail {
extern ErrorContext g_context;
extern ErrorState g_state;
}  // namespace error_detail

inline bool Code_ExecutionOn() { return *code_detail::g_executionSwitch; }
inline ErrorState& Error_StateRef() { return error_detail::g_state; }
inline ErrorContext& Error_ContextRef() { return error_detail::g_context; }
