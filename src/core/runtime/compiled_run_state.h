// The state every run of compiled code reads and writes, for the callers that run the game's handlers
// many times a frame (event dispatch, the game's frame scope): what CodeTraceFrame::Push and Pop,
// Code_ExecutionEnabled, Error_State and Error_Context do, without the call.
#pragma once

#include "core/runtime/compiled_code.h"
#include "core/runtime/script_error.h"

namespace code_detail {
extern CodeTraceFrame* g_traceHead;
extern bool* g_executionSwitch;
}  // namespace code_detail

namespace error_detail {
extern ErrorContext g_context;
extern ErrorState g_state;
}  // namespace error_detail

// CodeTraceFrame::Push and Pop.
inline void CodeTrace_PushFrame(CodeTraceFrame* frame, const char* name) {
    frame->previous = code_detail::g_traceHead;
    frame->name = name;
    frame->line = 0;
    code_detail::g_traceHead = frame;
}
inline void CodeTrace_PopFrame(const CodeTraceFrame* frame) { code_detail::g_traceHead = frame->previous; }

inline bool Code_ExecutionOn() { return *code_detail::g_executionSwitch; }
inline ErrorState& Error_StateRef() { return error_detail::g_state; }
inline ErrorContext& Error_ContextRef() { return error_detail::g_context; }

// The bracket of a compiled function as CompiledFrameScope makes it, with the frame's push and pop
// inline.
class CompiledFrameScopeInline {
public:
    CompiledFrameScopeInline(const char* name, QPObjectBase* self) : m_savedOwner(ArrayOwner_Save()) {
        CodeTrace_PushFrame(&m_frame, name);
        ArrayOwner_Set(self);
    }
    ~CompiledFrameScopeInline() {
        CodeTrace_PopFrame(&m_frame);
        ArrayOwner_Restore(m_savedOwner);
    }
    CompiledFrameScopeInline(const CompiledFrameScopeInline&) = delete;
    CompiledFrameScopeInline& operator=(const CompiledFrameScopeInline&) = delete;

    void Line(int32_t line) { m_frame.line = line; }
    CodeTraceFrame& Frame() { return m_frame; }

private:
    QPObjectBase* m_savedOwner;
    CodeTraceFrame m_frame;
};
