// Calls, returns and with statements of the interpreter, and the frames they push and leave.
#include <cstddef>
#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/extension_hooks.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/language_builtins.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/profiler_markers.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/scripts.h"
#include "core/vm/bytecode_listing.h"
#include "core/vm/vm_code.h"
#include "core/vm/vm_handlers.h"
#include "core/runtime/variable_names.h"
#include "core/vm/vm_services.h"
#include "core/runtime/with_statement.h"

namespace {

inline uint8_t* StackTop(const VMExecState* state) { return state->stackBase + state->stackSize; }

inline VMSlotRef Slot(uint8_t* sp) { return VMSlotRef(sp); }

// The values a frame saves lie in the same order in the state and the frame: two blocks, the
// pointers from self to locals (the code's identity among them) and the numbers from argCount to
// localsShared, each moved whole. The callee's buffer's code and tables lie in a call site in the
// state's order.
#define VM_SAME_OFFSETS(A, B, first, last)                                                                      \
    static_assert(offsetof(A, last) - offsetof(A, first) == offsetof(B, last) - offsetof(B, first),          \
                  #A " and " #B " keep " #first " to " #last " in one order")
VM_SAME_OFFSETS(VMExecState, VMCallFrame, self, other);
VM_SAME_OFFSETS(VMExecState, VMCallFrame, self, identity);
VM_SAME_OFFSETS(VMExecState, VMCallFrame, self, locals);
VM_SAME_OFFSETS(VMExecState, VMCallFrame, argCount, localsShared);
VM_SAME_OFFSETS(VMExecState, VMCallSite, bytes, handlers);
VM_SAME_OFFSETS(VMExecState, VMCallSite, bytes, instrIndex);
VM_SAME_OFFSETS(VMExecState, VMCallSite, bytes, codeSize);
#undef VM_SAME_OFFSETS
constexpr size_t kFramePointersSize = offsetof(VMCallFrame, locals) + sizeof(void*) - offsetof(VMCallFrame, self);
constexpr size_t kFrameNumbersSize = offsetof(VMCallFrame, localsShared) + 4 - offsetof(VMCallFrame, argCount);
constexpr size_t kSiteBufferSize = offsetof(VMCallSite, codeSize) + 4 - offsetof(VMCallSite, bytes);

// The caller's values into a frame, and back.
inline void SaveFrameValues(VMCallFrame* frame, const VMExecState* state) {
    std::memcpy(&frame->self, &state->self, kFramePointersSize);
    std::memcpy(&frame->argCount, &state->argCount, kFrameNumbersSize);
}
inline void RestoreFrameValues(VMExecState* state, const VMCallFrame* frame) {
    std::memcpy(&state->self, &frame->self, kFramePointersSize);
    std::memcpy(&state->argCount, &frame->argCount, kFrameNumbersSize);
}

VMCallFrame* TopFrame(VMExecState* state) {
    auto* frame = reinterpret_cast<VMCallFrame*>(state->topFrame);
    if (frame == nullptr || !VM_IsFrameTag(frame->tag)) VM_FatalTrap("interpreter call frame damaged");
    return frame;
}

// The buffer's code and tables into the state (the buffer is the running identity's).
inline void SwitchToBuffer(VMExecState* state, VMBuffer* buffer) {
    if (buffer == nullptr) {
        state->bytes = nullptr;
        state->codeSize = 0;
        state->handlers = nullptr;
        state->instrIndex = nullptr;
        return;
    }
    if (buffer->handlers == nullptr) buffer->PrepareInstructions();
    state->bytes = buffer->code;
    state->handlers = buffer->handlers;
    state->instrIndex = buffer->instrIndex;
    state->codeSize = buffer->size;
}

// Writes the caller's state into a new frame below the arguments at sp; the caller resumes at
// returnPc. The short call (kShortCall) writes less: its callee is no constructor, so the self's
// prototype link (a return reads it only from a constructor's frame) and the reserved word nothing
// reads are left unwritten, and it runs only inside a frame (its stack test fails without one).
template <bool kShortCall>
inline VMCallFrame* PushFrame(VMExecState* state, uint8_t* sp, int32_t returnPc) {
    // The frame goes below the arguments at its own alignment (the arguments may end on any 4-byte
    // boundary); returns find the arguments through the state, not through the frame.
    auto* frame = reinterpret_cast<VMCallFrame*>(
        (reinterpret_cast<uintptr_t>(sp) - sizeof(VMCallFrame)) & ~uintptr_t(alignof(VMCallFrame) - 1));
    // The caller's values go as the two blocks of SaveFrameValues.
    frame->tag = kShortCall ? VM_FRAME_TAG_SHORT : VM_FRAME_TAG;
    frame->pc = returnPc;
    SaveFrameValues(frame, state);
    auto* const at = reinterpret_cast<uint8_t*>(frame);
    if constexpr (kShortCall)
        frame->topFrameDistance = static_cast<int32_t>(state->topFrame - at);
    else
        frame->topFrameDistance = state->topFrame != nullptr ? static_cast<int32_t>(state->topFrame - at) : -1;
    frame->argsDistance = static_cast<int32_t>(reinterpret_cast<uint8_t*>(state->args) - at);
    frame->tryRecords = nullptr;
    frame->localSlots = state->localSlots;
    if constexpr (!kShortCall) {
        frame->prototype = state->self != nullptr ? state->self->prototype : nullptr;
    }
    return frame;
}

// Releases what the running frame's locals on the operand stack hold (they are left unset).
[[gnu::noinline]] void ReleaseStackLocals(VMExecState* state) {
    RValue* const block = state->localSlots;
    const int32_t count = state->identity->buffer->localCount;
    for (int32_t i = 0; i < count; ++i) {
        if (VM_PlainKind(block[i].kind) || block[i].kind == VALUE_UNSET) continue;
        RValue_Release(block[i]);
        block[i] = RValue{};
        block[i].kind = VALUE_UNSET;
    }
}

// Leaves the frame of a script (frame->identity set): the callee's arguments, try records and locals
// (when it owns them) go first, while the state is still wholly the callee's; then the caller's
// values come back as the two blocks of the short return, and its buffer is made current. The
// caller's stack resumes at the address returned (above the callee's arguments).
inline uint8_t* LeaveScriptFrame(VMExecState* state, VMCallFrame* frame) {
    if ((state->identity->codeFlags & VM_CODE_FLAG_CONSTRUCTOR) != 0 && state->self != nullptr)
        state->self->prototype = frame->prototype;
    RValue* const calleeArgs = state->args;
    const int32_t calleeArgCount = state->argCount;
    for (int32_t i = 0; i < calleeArgCount; ++i) {
        auto* at = reinterpret_cast<uint8_t*>(calleeArgs + i);
        // A plain value leaves nothing to release (the area is below the caller's stack now).
        if (VM_PlainAt(at)) continue;
        VMSlotRef arg(at);
        RValue_Release(*arg);
        RValue_InitUndefined(*arg);
    }
    if (frame->tryRecords != nullptr) VM_FreeTryRecords(frame);
    if (state->localsShared == 0 && state->locals != nullptr) VM_FreeLocals(state->locals);
    if (state->localsShared == VM_LOCALS_ON_STACK) ReleaseStackLocals(state);
    auto* const at = reinterpret_cast<uint8_t*>(frame);
    RestoreFrameValues(state, frame);
    state->pc = frame->pc;
    state->topFrame = frame->topFrameDistance < 0 ? nullptr : at + frame->topFrameDistance;
    state->args = reinterpret_cast<RValue*>(at + frame->argsDistance);
    VMBuffer* const buffer = state->identity->buffer;
    SwitchToBuffer(state, buffer);
    // A caller whose locals lie on the operand stack gets the slots its frame kept.
    state->localSlots = state->localsShared == VM_LOCALS_ON_STACK ? frame->localSlots
                                                                   : VM_LocalSlots(state->locals, buffer);
    Arguments_SetCurrent(state->args, state->argCount);
    ArrayOwner_Set(state->self);
    return reinterpret_cast<uint8_t*>(calleeArgs) + calleeArgCount * 16;
}

// Where an error raised from here on finds the stack of the call instruction being run: `at` is
// its top now, which lies skipTop bytes below the top the instruction began with (operands the call
// took off); a negative skipTop: that many bytes of values were added above that top (arguments the
// call placed). Kept until the call has no more to raise, or the handler search reads it.
void KeepCallStack(VMExecState* state, const uint8_t* at, int32_t skipTop) {
    state->nativeArgsDistance = static_cast<int32_t>(StackTop(state) - at);
    state->nativeCallPc = state->curInstr;
    state->nativeFrameDistance = static_cast<int32_t>(StackTop(state) - state->topFrame);
    state->nativeSkipTop = skipTop;
}

void ForgetCallStack(VMExecState* state) {
    state->nativeArgsDistance = -1;
    state->nativeSkipTop = 0;
}

}  // namespace

// ---------------------------------------------------------------- frames

uint8_t* VM_EnterScript(CScript* script, int32_t argCount, uint8_t* sp, VMExecState* state, QPObjectBase* locals) {
    if (script == nullptr) {
        VM_Error(state, "call to non-existent script\n");
        return sp;
    }
    const int32_t codeIndex = script->CodeTableIndex();
    VMCodeRecord* record = VM_CodeRecord(codeIndex);
    CCode* code = record != nullptr && record->code != nullptr && record->bytes != nullptr
                      ? record->code
                      : VM_CodeRecordCode(codeIndex);
    if (code == nullptr || code->bytecode == nullptr || record == nullptr) {
        // No code to run: the call's arguments go and an undefined value takes their place.
        if (argCount < 0 || !VM_CheckStack(state, sp, argCount * 16)) return sp;
        for (int32_t i = 0; i < argCount; ++i) RValue_Release(*Slot(sp + i * 16));
        uint8_t* out = argCount > 0 ? sp + (argCount - 1) * 16 : sp - 16;
        RValue_InitUndefined(*Slot(out));
        return out;
    }
    const char* prepareError = nullptr;
    if (code->bytecode->handlers == nullptr && !code->bytecode->PrepareInstructions(&prepareError)) {
        VM_Error(state, "%s: %s", script->name, prepareError != nullptr ? prepareError : "bytecode refused");
        return sp;
    }
    if (Interpreter_TraceFlag()) ErrorConsole().Output("script call = %s\n", script->name);
    VM_ListBeforeRun(code->bytecode->code, script->name, code->bytecode->code, code->bytecode->size);
    if (!VM_CheckStack(state, sp, argCount * 16)) return sp;
    const int32_t d = record->argCount;
    // Room for the moved arguments and the frame.
    const int32_t extra =
        (d > argCount ? d - argCount : 0) * 16 + static_cast<int32_t>(sizeof(VMCallFrame)) + 8 + 64 * 16;
    if (__builtin_expect(sp - state->stackBase < extra + 64 * 16, 0)) {
        sp = VM_EnsureRoom(sp, state, extra);
        if (state->aborted) return sp;
    }
    if (argCount < d) {
        uint8_t* moved = sp - (d - argCount) * 16;
        std::memmove(moved, sp, static_cast<size_t>(argCount) * 16);
        for (int32_t i = argCount; i < d; ++i) RValue_InitUndefined(*Slot(moved + i * 16));
        sp = moved;
        argCount = d;
    }
    VMCallFrame* frame = PushFrame<false>(state, sp, state->pc);
    state->args = reinterpret_cast<RValue*>(sp);  // read and written through VMSlotRef
    state->argCount = argCount;
    Arguments_SetCurrent(state->args, argCount);
    const VMHostHooks& hooks = VM_HostHooks();
    state->identity = VM_CodeIdentityFor(code->bytecode, code, script->name,
                                         hooks.debugDataForCode != nullptr ? hooks.debugDataForCode(codeIndex) : nullptr,
                                         record->flags);
    state->topFrame = reinterpret_cast<uint8_t*>(frame);
    if ((record->flags & VM_CODE_FLAG_CONSTRUCTOR) != 0 && state->self != nullptr) {
        QPObjectBase* statics = VM_CodeRecordStaticStruct(record);
        state->self->prototype = statics;
        if (statics != nullptr) GC_WriteBarrier(state->self, statics);
    }
    state->pc = code->bytecode->entryOffset;
    SwitchToBuffer(state, code->bytecode);
    ArrayOwner_Set(state->self);
    if ((record->flags & VM_CODE_FLAG_NO_LOCALS) != 0) {
        state->locals = nullptr;
        state->localsShared = 1;
    } else if (locals != nullptr) {
        state->locals = locals;
        state->localsShared = 1;
    } else if (!code->bytecode->usesLocals) {
        // Nothing in the code can reach a locals object: none is made.
        state->locals = nullptr;
        state->localsShared = 1;
    } else {
        state->locals = VM_CreateLocalsObject(record->localCount, nullptr);
        state->localsShared = 0;
    }
    state->localSlots = VM_LocalSlots(state->locals, code->bytecode);
    ++state->callDepth;
    if (ProfilerMarker_Active()) ProfilerMarker_Push(1, codeIndex);
    return reinterpret_cast<uint8_t*>(frame);
}

uint8_t* VM_PopCallFrame(uint8_t*, VMExecState* state) {
    VMCallFrame* frame = TopFrame(state);
    if (frame->identity != nullptr && ProfilerMarker_Active()) ProfilerMarker_Pop();
    --state->callDepth;
    auto* address = reinterpret_cast<uint8_t*>(frame);
    if (frame->identity == nullptr) return address + sizeof(VMCallFrame);
    return LeaveScriptFrame(state, frame);
}

// ---------------------------------------------------------------- built-ins

uint8_t* VM_CallBuiltin(int32_t index, int32_t argc, uint8_t* sp, VMExecState* state, bool fast) {
    if (index < 0 || index >= Builtin_Count()) {
        VM_Error(state, "%s: call of unknown built-in %d at offset %d", state->identity->name, index, state->curInstr);
        return sp;
    }
    if (argc < 0 || !VM_CheckStack(state, sp, argc * 16)) {
        if (argc < 0) VM_Error(state, "%s: argument count %d at offset %d", state->identity->name, argc, state->curInstr);
        return sp;
    }
    BuiltinFunctionEntry& entry = Builtin_EntryAt(index);
    const bool profiling = ProfilerMarker_Active();
    if (profiling) ProfilerMarker_Push(0, index);
    const char* savedName = Builtin_SetCurrentName(entry.name);
    CodeTraceFrame trace;
    CodeTraceFrame::Push(&trace, entry.name, -1);
    RValue result;
    RValue_InitUndefined(result);
    state->callStackTop = sp + argc * 16;
    struct Restore {
        CodeTraceFrame* trace;
        const char* name;
        bool profiling;
        ~Restore() {
            CodeTraceFrame::Pop(trace);
            Builtin_SetCurrentName(name);
            if (profiling) ProfilerMarker_Pop();
        }
    } restore{&trace, savedName, profiling};
    KeepCallStack(state, sp, 0);
    VM_WithAlignedArgs(sp, argc, [&](RValue* args) {
        entry.function(result, reinterpret_cast<CInstance*>(state->self), reinterpret_cast<CInstance*>(state->other),
                       argc, args);
    });
    ArrayOwner_Set(state->self);
    if (Exception_Unwinding()) {
        // The arguments stay where they are: the handler search releases them.
        RValue_Release(result);
        return sp;
    }
    ForgetCallStack(state);
    for (int32_t i = 0; i < argc; ++i) {
        VMSlotRef arg(sp + i * 16);
        if (!fast || (RValue_Kind(*arg) >= 1 && RValue_Kind(*arg) <= 4)) RValue_Release(*arg);
    }
    uint8_t* out = argc > 0 ? sp + (argc - 1) * 16 : sp - 16;
    std::memcpy(out, &result, sizeof(RValue));
    return out;
}

// ---------------------------------------------------------------- call

namespace {

uint8_t* CallScriptId(int32_t id, int32_t argc, uint8_t* sp, VMExecState* state) {
    return VM_EnterScript(Script_ByIndex(id - SCRIPT_ID_BASE), argc, sp, state, nullptr);
}

uint8_t* CallExtension(int32_t id, int32_t argc, uint8_t* sp, VMExecState* state) {
    if (!VM_CheckStack(state, sp, argc * 16)) return sp;
    RValue result;
    RValue_InitUndefined(result);
    VM_WithAlignedArgs(sp, argc, [&](RValue* args) {
        ExtensionHooks_CallByIndex(reinterpret_cast<CInstance*>(state->self), reinterpret_cast<CInstance*>(state->other),
                              id - EXTENSION_FUNCTION_ID_BASE, argc, args, result);
    });
    for (int32_t i = 0; i < argc; ++i) {
        RValue_Release(*Slot(sp + i * 16));
        RValue_InitUndefined(*Slot(sp + i * 16));
    }
    uint8_t* out = argc > 0 ? sp + (argc - 1) * 16 : sp - 16;
    std::memcpy(out, &result, sizeof(RValue));
    return out;
}

uint8_t* CallById(int32_t id, int32_t argc, uint8_t* sp, VMExecState* state) {
    if (id == 499999) {
        if (argc < 1) {
            VM_Error(state, "%s: script call without its script at offset %d", state->identity->name, state->curInstr);
            return sp;
        }
        if (!VM_CheckStack(state, sp, 16)) return sp;
        RValue top = VM_Load<RValue>(sp);
        const int32_t target = Arg_GetInt32(&top, 0);
        RValue_Release(top);
        sp += 16;
        return CallScriptId(target >= SCRIPT_ID_BASE ? target : target + SCRIPT_ID_BASE, argc - 1, sp, state);
    }
    if (id >= SCRIPT_ID_BASE && id <= EXTENSION_FUNCTION_ID_BASE) return CallScriptId(id, argc, sp, state);
    if (id > EXTENSION_FUNCTION_ID_BASE) return CallExtension(id, argc, sp, state);
    return VM_CallBuiltin(id, argc, sp, state, false);
}

bool IsNumber(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// callv: function and self on top, the arguments below.
uint8_t* CallValue(int32_t argc, uint8_t* sp, VMExecState* state) {
    if (!VM_CheckStack(state, sp, 32 + argc * 16)) return sp;
    // The function and self values are the call's own from here on: their slots are emptied, and
    // an error the call raises itself finds the rest of the stack as the instruction began.
    RValue function = *Slot(sp);
    RValue selfValue = *Slot(sp + 16);
    RValue_InitUndefined(*Slot(sp));
    RValue_InitUndefined(*Slot(sp + 16));
    KeepCallStack(state, sp, 0);
    sp += 32;
    struct ReleaseTwo {
        RValue& a;
        RValue& b;
        ~ReleaseTwo() {
            RValue_Release(a);
            RValue_Release(b);
        }
    } release{function, selfValue};
    const uint32_t kind = RValue_Kind(function);
    if (IsNumber(kind)) {
        const int32_t index = RValue_GetInt32(function);
        if (!Method_IsValidFunctionIndex(index)) {
            Error_Raise("attempting to call invalid function with script index %d", index);
            ForgetCallStack(state);
            return sp;
        }
        RValue method;
        RValue_InitUndefined(method);
        Method_ForFunctionIndex(method, state->self, state->other, index);
        RValue_Release(function);
        function = method;
    }
    if (RValue_Kind(function) != VALUE_OBJECT || function.object == nullptr ||
        function.object->objectKind != OBJECT_KIND_METHOD) {
        // The arguments go (their slots emptied); an undefined value takes the call's place.
        for (int32_t i = 0; i < argc; ++i) {
            VMSlotRef arg(sp + i * 16);
            RValue_Release(*arg);
            RValue_InitUndefined(*arg);
        }
        uint8_t* out = argc > 0 ? sp + (argc - 1) * 16 : sp - 16;
        RValue_InitUndefined(*Slot(out));
        if (RValue_Kind(function) == VALUE_UNSET) JS_ThrowReferenceError("Invalid callv target");
        else if (!VM_BadRefsIgnored()) Error_Raise("Invalid callv target #2");
        ForgetCallStack(state);
        return out;
    }
    auto* method = static_cast<CScriptRef*>(function.object);
    QPObjectBase* self = state->self;
    // An id that names no instance: a script body runs on the current self, a native body is refused.
    bool missingInstance = false;
    int32_t missingId = 0;
    if (RValue_Kind(method->boundSelf) == VALUE_OBJECT && method->boundSelf.object != nullptr) {
        self = method->boundSelf.object;
    } else if (RValue_Kind(selfValue) == VALUE_OBJECT && selfValue.object != nullptr) {
        self = selfValue.object;
    } else if (RValue_Kind(selfValue) != VALUE_UNDEFINED && RValue_Kind(selfValue) != VALUE_UNSET) {
        missingId = RValue_GetInt32(selfValue);
        QPObjectBase* found = Instance_FirstOfTarget(missingId, state->self, state->other);
        if (found != nullptr) self = found;
        else missingInstance = true;
    }
    // Bound arguments go before the call's own.
    RValue* boundArgs = QPObjectBase::FindSlotByName(method, "[[BoundArgs]]");
    int32_t boundCount = 0;
    if (boundArgs != nullptr && RValue_Kind(*boundArgs) == VALUE_ARRAY && boundArgs->array != nullptr) {
        const int32_t n = boundArgs->array->Length();
        boundCount = n;
        sp = VM_EnsureRoom(sp, state, n * 16);
        if (state->aborted) return sp;
        // Argument 0 is on top: the bound ones take the slots above the call's own, which stay put.
        sp -= n * 16;
        for (int32_t i = 0; i < n; ++i) RValue_CopyRefCountedVM(*Slot(sp + i * 16), *boundArgs->array->ElementAt(i));
        argc += n;
    }
    // The stack holds the arguments now, bound ones among them, where the function and self were.
    KeepCallStack(state, sp, 32 - boundCount * 16);
    if (method->script != nullptr) {
        const int32_t codeIndex = method->script->CodeTableIndex();
        const VMCodeRecord* record = VM_CodeRecord(codeIndex);
        // The declared parameter count ("length") pads the arguments with undefined values.
        static int32_t lengthId = -1;
        if (lengthId < 0) lengthId = Variable_SlotIdForName("length");
        const RValue* length = lengthId >= 0 ? QPObjectBase::FindSlotById(method, lengthId) : nullptr;
        const int32_t declared = length != nullptr && RValue_Kind(*length) != VALUE_UNSET ? RValue_GetInt32(*length) : 0;
        if (declared > argc && declared < 0x10000) {
            const int32_t pad = declared - argc;
            sp = VM_EnsureRoom(sp, state, pad * 16);
            if (state->aborted) return sp;
            std::memmove(sp - pad * 16, sp, static_cast<size_t>(argc) * 16);
            sp -= pad * 16;
            for (int32_t i = argc; i < declared; ++i) RValue_InitUndefined(*Slot(sp + i * 16));
            argc = declared;
            KeepCallStack(state, sp, 32 - (boundCount + pad) * 16);
        }
        QPObjectBase* locals = nullptr;
        const bool ownLocals = record != nullptr && (record->flags & VM_CODE_FLAG_NO_LOCALS) == 0;
        if (ownLocals) {
            QPObjectBase* scope = RValue_Kind(method->scope) == VALUE_OBJECT ? method->scope.object : nullptr;
            locals = VM_CreateLocalsObject(record->localCount, scope);
        }
        QPObjectBase* savedSelf = state->self;
        state->self = self;
        uint8_t* frame = VM_EnterScript(method->script, argc, sp, state, locals);
        ForgetCallStack(state);  // the callee's code raises for itself
        if (frame == sp || state->aborted) {
            state->self = savedSelf;
            if (locals != nullptr) VM_FreeLocals(locals);
            return frame;
        }
        // The frame keeps the caller's self; the callee runs with the chosen one.
        reinterpret_cast<VMCallFrame*>(frame)->self = savedSelf;
        if (ownLocals && (record->flags & VM_CODE_FLAG_KEEP_LOCALS) == 0) state->localsShared = 0;
        return frame;
    }
    // As for a built-in's call, an error leaving a native or compiled body finds the arguments
    // where the call placed them (KeepCallStack above).
    if (method->nativeFn != nullptr && missingInstance) {
        Error_Raise("Unable to get object for index %d\n", missingId);
        ForgetCallStack(state);
        for (int32_t i = 0; i < argc; ++i) RValue_Release(*Slot(sp + i * 16));
        uint8_t* out = argc > 0 ? sp + (argc - 1) * 16 : sp - 16;
        RValue_InitUndefined(*Slot(out));
        return out;
    }
    if (method->nativeFn != nullptr) {
        RValue result;
        RValue_InitUndefined(result);
        {
            // Popped however the native leaves, a raised error included.
            CurrentOwnerScope owner(self);
            VM_WithAlignedArgs(sp, argc, [&](RValue* args) {
                method->nativeFn(result, reinterpret_cast<CInstance*>(self),
                                 reinterpret_cast<CInstance*>(state->other), argc, args);
            });
        }
        if (Exception_Unwinding()) {
            RValue_Release(result);
            return sp;
        }
        ForgetCallStack(state);
        for (int32_t i = 0; i < argc; ++i) RValue_Release(*Slot(sp + i * 16));
        uint8_t* out = argc > 0 ? sp + (argc - 1) * 16 : sp - 16;
        std::memcpy(out, &result, sizeof(RValue));
        return out;
    }
    if (method->compiledFn != nullptr) {
        // A compiled body (a game with both kinds of code): called with argument pointers.
        RValue result;
        RValue_InitUndefined(result);
        const int32_t n = argc < 64 ? argc : 64;
        {
            CurrentOwnerScope owner(self);
            VM_WithAlignedArgs(sp, n, [&](RValue* args) {
                RValue* pointers[64];
                for (int32_t i = 0; i < n; ++i) pointers[i] = args + i;
                method->compiledFn(self, state->other, result, n, pointers);
            });
        }
        if (Exception_Unwinding()) {
            RValue_Release(result);
            return sp;
        }
        ForgetCallStack(state);
        for (int32_t i = 0; i < argc; ++i) RValue_Release(*Slot(sp + i * 16));
        uint8_t* out = argc > 0 ? sp + (argc - 1) * 16 : sp - 16;
        std::memcpy(out, &result, sizeof(RValue));
        return out;
    }
    Error_Raise("Invalid callv target #1");
    ForgetCallStack(state);
    for (int32_t i = 0; i < argc; ++i) RValue_Release(*Slot(sp + i * 16));
    uint8_t* out = argc > 0 ? sp + (argc - 1) * 16 : sp - 16;
    RValue_InitUndefined(*Slot(out));
    return out;
}

}  // namespace

VM_HANDLER(VM_DoCall) {
    const int32_t type = VMWord_Type1(word);
    const int32_t argc = static_cast<uint16_t>(VMWord_Short(word));
    if (type == VM_T_INT) return CallById(VM_Load<int32_t>(operand), argc, sp, state);
    if (type == VM_T_VAR) return CallValue(argc, sp, state);
    VM_Error(state, "DoCall :: Execution Engine type error");
    return sp;
}

VM_HANDLER(VM_DoCallBuiltinFast) {
    return VM_CallBuiltin(VM_Load<int32_t>(operand), static_cast<uint16_t>(VMWord_Short(word)), sp, state, true);
}

VM_HANDLER(VM_DoCallScriptFast) {
    return CallScriptId(VM_Load<int32_t>(operand), static_cast<uint16_t>(VMWord_Short(word)), sp, state);
}

// ---------------------------------------------------------------- script calls and returns in the loop's form
//
// The common script call runs without the general path's look-ups and checks: each call site keeps
// the script, code record and code object it resolved to (VMBuffer::callSites), valid until scripts
// or code records change. A call takes the short way when the callee's code is prepared, gets at
// least its declared arguments, is no constructor, and no trace, listing, profiler marker or
// debugger hook is on; then it writes the frame, makes the callee's locals object if it needs one,
// and goes straight on to the callee's first handler. Anything else takes the general path, which
// does the same with every check. A `ret` of a value from such a frame goes back to the caller the
// same way.

namespace {

// The call site of the script call at pc, resolved again when scripts or code records changed;
// null when the call cannot be resolved (the general path then reports it).
VMCallSite* ResolveCallSite(VMExecState* state, const uint8_t* operand, intptr_t pc) {
    VMBuffer* buffer = state->identity->buffer;
    if (buffer == nullptr || state->instrIndex == nullptr || buffer->instructionCount <= 0) return nullptr;
    const int32_t number = state->instrIndex[pc >> 2];
    if (number < 0 || number >= buffer->instructionCount) return nullptr;
    if (buffer->callSites == nullptr)
        buffer->callSites = static_cast<VMCallSite*>(
            QP_ALLOC(sizeof(VMCallSite) * static_cast<size_t>(buffer->instructionCount), true));
    CScript* script = Script_ByIndex(VM_Load<int32_t>(operand) - SCRIPT_ID_BASE);
    if (script == nullptr) return nullptr;
    const int32_t codeIndex = script->CodeTableIndex();
    VMCodeRecord* record = VM_CodeRecord(codeIndex);
    if (record == nullptr) return nullptr;
    CCode* code = record->code != nullptr && record->bytes != nullptr ? record->code : VM_CodeRecordCode(codeIndex);
    if (code == nullptr || code->bytecode == nullptr) return nullptr;
    VMCallSite& site = buffer->callSites[number];
    site.script = script;
    site.record = record;
    VMBuffer* callee = code->bytecode;
    site.identity = VM_CodeIdentityFor(callee, code, script->name, nullptr, record->flags);
    site.bytes = callee->code;
    site.handlers = callee->handlers;
    site.instrIndex = callee->instrIndex;
    site.codeSize = callee->size;
    site.entry = callee->entryOffset;
    const bool shortCall = callee->handlers != nullptr && callee->entryOffset < callee->size &&
                           (record->flags & VM_CODE_FLAG_CONSTRUCTOR) == 0;
    site.shortMinArgs = shortCall ? record->argCount : 0x10000;
    // As VM_EnterScript decides for a call without locals given.
    site.makesLocals = (record->flags & VM_CODE_FLAG_NO_LOCALS) == 0 && callee->usesLocals;
    // Locals that only the fast forms name (every id below the declared count), few enough for the
    // short call's room test, lie on the operand stack instead of in an object.
    const int32_t localCount = callee->localCount;
    const bool onStack = site.makesLocals && localCount > 0 && localCount <= VM_MAX_STACK_LOCALS &&
                         callee->localLimit <= localCount;
    site.stackLocals = onStack ? localCount : 0;
    site.stackLocalBytes = onStack ? localCount * 16 + 16 : 0;
    // A callee not prepared yet is prepared by the general path: the site resolves again on the
    // next call, which may then take the short path. (Freeing a buffer's tables moves the
    // generation too, so the tables the site keeps live while it is valid.)
    site.generation = callee->handlers != nullptr ? VM_CallTargetGeneration() : 0;
    return &site;
}

// The general path of a script call instruction, out of the short path's way (it keeps the short
// path free of register saves).
[[gnu::noinline]] VM_STEP_HANDLER(CallScriptGeneral) {
    const uint32_t word = VM_StepWord(operand);
    VM_SetPositions(state, word, pc);
    uint8_t* out = VM_DoCallScriptFast(word, sp, operand, state);
    return {out, state->pc};
}

// A call whose site is not resolved (or no longer valid): the site resolves for the calls to
// come, and this one takes the general path.
[[gnu::noinline]] VM_STEP_HANDLER(CallScriptResolving) {
    ResolveCallSite(state, operand, pc);
    VM_TAIL_CALL return CallScriptGeneral(sp, operand, state, pc, table);
}

// The end of a short call whose callee runs with a locals object of its own: the object is made
// (as VM_EnterScript makes it: the callee's buffer carries its record's local count) and the callee's
// first instruction runs. Apart from the short call, whose path then makes no call of its own.
template <bool kThread>
[[gnu::noinline]] VM_STEP_HANDLER(EnterWithLocals) {
    VMBuffer* const buffer = state->identity->buffer;
    QPObjectBase* const locals = VM_CreateLocalsObject(buffer->localCount, nullptr);
    state->locals = locals;
    state->localsShared = 0;
    state->localSlots = VM_LocalSlots(locals, buffer);
    // The call made its room test for the frame before it was pushed.
    VM_NEXT_KEPT(sp, pc);
}

static_assert(VM_MAX_STACK_LOCALS * 16 + 16 <= 128 * 16 - 0x400,
              "the short call's room test leaves room for the locals on the operand stack");

}  // namespace

template <bool kThread>
VM_STEP_HANDLER(VM_StepCallScript) {
    const int32_t argc = static_cast<uint16_t>(VMWord_Short(VM_StepWord(operand)));
    // The running code has a buffer (only hand-made states of tests run without one, and they make
    // no script call).
    VMCallSite* const sites = state->identity->buffer->callSites;
    VMCallSite* site = sites != nullptr ? &sites[state->instrIndex[pc >> 2]] : nullptr;
    if (__builtin_expect(site == nullptr || site->generation != VM_CallTargetGeneration(), 0))
        VM_TAIL_CALL return CallScriptResolving(sp, operand, state, pc, table);
    // The debug data hook is set only while a debugger is connected (its runs take the general
    // path, which asks the hook for the callee's source): the short path sets none. The call
    // switches' word tells whether it is set.
    // The arguments lie above the running frame: the check of the code proves it (a call pops them).
    VM_AssumeInFrame(state, sp, argc * 16);
    if (__builtin_expect(argc < site->shortMinArgs ||
                             sp < state->stackFloor + (sizeof(VMCallFrame) + 8 + 128 * 16 - 0x400) ||
                             VM_CallSwitchesOn() || ProfilerMarker_Active(),
                         0))
        VM_TAIL_CALL return CallScriptGeneral(sp, operand, state, pc, table);
    // The call's word has its operand (the script id): the caller resumes 8 bytes on. The frame goes
    // below the room for the callee's locals on the operand stack, when it has them there.
    VMCallFrame* frame = PushFrame<true>(state, sp - site->stackLocalBytes, static_cast<int32_t>(pc + 8));
    // The callee's identity, and its buffer's code and tables (in the site in the state's order).
    const int32_t entry = site->entry;
    const uint8_t* const bytes = site->bytes;
    VMStepHandler* const handlers = site->handlers;
    state->identity = site->identity;
    std::memcpy(&state->bytes, &site->bytes, kSiteBufferSize);
    state->locals = nullptr;
    state->pc = entry;
    state->argCount = argc;
    state->args = reinterpret_cast<RValue*>(sp);
    state->topFrame = reinterpret_cast<uint8_t*>(frame);
    Arguments_SetCurrent(reinterpret_cast<RValue*>(sp), argc);
    ArrayOwner_Set(state->self);
    ++state->callDepth;
    auto* const out = reinterpret_cast<uint8_t*>(frame);
    // Each of the locals' fields is written once (a store through the block may alias the state, so
    // the compiler keeps every earlier store of them).
    if (const int32_t count = site->stackLocals; count > 0) {
        // The callee's locals on the operand stack, in the room left for them between the arguments
        // and the frame: unset, 16-byte aligned below the arguments.
        // Filled from the last slot down, one count: no trip count to work out first.
        auto* const block = reinterpret_cast<uint8_t*>(
            (reinterpret_cast<uintptr_t>(sp) - uintptr_t(count) * 16) & ~uintptr_t(15));
        state->localsShared = VM_LOCALS_ON_STACK;
        state->localSlots = reinterpret_cast<RValue*>(block);
        uintptr_t at = uintptr_t(count) * 16;
        do {
            at -= 16;
            VM_Store<uint64_t>(block + at, 0);
            VM_Store<uint64_t>(block + at + 8, uint64_t(VALUE_UNSET) << 32);
            __asm__("" : "+r"(at));  // kept a plain loop: a vectorised one sets up more than it saves
        } while (at != 0);
    } else {
        state->localsShared = 1;
        state->localSlots = g_vmNoLocalSlots;
        if (site->makesLocals) VM_TAIL_CALL return EnterWithLocals<kThread>(out, bytes + entry + 4, state, entry, handlers);
    }
    // VM_NEXT, from the callee's code as read above rather than from the state just written (the
    // room test was made for the frame before it was pushed).
    if constexpr (kThread && kVMThreaded)
        VM_TAIL_CALL return VM_HandlerAt(handlers, entry)(out, bytes + entry + 4, state, entry, handlers);
    return VMStep{out, entry};
}
template VMStep VM_StepCallScript<true>(uint8_t*, const uint8_t*, VMExecState*, intptr_t, const void*);

namespace {

// The general `ret`, out of the short path's way.
[[gnu::noinline]] VM_STEP_HANDLER(RetGeneral) {
    const uint32_t word = VM_StepWord(operand);
    VM_SetPositions(state, word, pc);
    uint8_t* out = VM_DoRet(word, sp, operand, state);
    return {out, state->pc};
}

// The end of the short way back to a caller whose locals object moved its slots while the callee
// ran: the caller's state is back, its slots are worked out again and its next instruction runs.
template <bool kThread>
[[gnu::noinline]] VM_STEP_HANDLER(RetSlotsMoved) {
    state->localSlots = VM_LocalSlots(state->locals, state->identity->buffer);
    // The return leaves the caller's stack higher than the callee's was (no room test).
    VM_NEXT_KEPT(sp, pc);
}

// The short way back, once VM_StepRet found it open: the caller's state comes back from the frame
// and the run goes on at the caller's next instruction, dispatched from the values in registers.
template <bool kThread>
[[gnu::noinline]] VM_STEP_HANDLER(RetShort) {
    (void)operand;
    (void)pc;
    auto* const frame = reinterpret_cast<const VMCallFrame*>(state->topFrame);
    VMBuffer* const buffer = frame->identity->buffer;
    auto* const calleeArgs = reinterpret_cast<uint8_t*>(state->args);
    const int32_t calleeArgCount = state->argCount;
    // The caller's stack resumes above the callee's arguments, the returned value in place of the
    // last. It is moved first, as two halves (see VM_MoveValue): with no arguments it lands on the
    // top 16 bytes of the frame, which hold the try records and the prototype link, neither read
    // here. The arguments lie above the frame, so the caller's stack is higher than sp was: the
    // room the loop keeps below it holds (no room test on the dispatch below).
    uint8_t* const out = calleeArgs + calleeArgCount * 16 - 16;
    VM_MoveValue(out, sp);
    const auto* const at = reinterpret_cast<const uint8_t*>(frame);
    const int32_t returnPc = frame->pc;
    --state->callDepth;
    // The caller's values, in the state's order (the frame keeps them in the same order); the
    // identity is among them, its buffer's code and tables follow.
    RestoreFrameValues(state, frame);
    state->pc = returnPc;
    auto* const args = reinterpret_cast<RValue*>(const_cast<uint8_t*>(at) + frame->argsDistance);
    state->args = args;
    // A short call runs only inside a frame: the caller's frame lies above this one.
    state->topFrame = const_cast<uint8_t*>(at) + frame->topFrameDistance;
    const uint8_t* const bytes = buffer->code;
    const int32_t codeSize = buffer->size;
    VMStepHandler* const handlers = buffer->handlers;
    state->bytes = bytes;
    state->handlers = handlers;
    state->instrIndex = buffer->instrIndex;
    state->codeSize = codeSize;
    Arguments_SetCurrent(args, state->argCount);
    ArrayOwner_Set(state->self);
    // The caller's slots as the call found them, while its locals keep that block: a live locals
    // object changes its block only by moving it (its slot count and capacity never shrink), and
    // the slots a block held for the caller's buffer still hold them. A caller without a locals
    // object gets its slots back as they were: the stand-ins, or its locals on the operand stack.
    // A block that moved is worked out again apart (RetSlotsMoved), which keeps this path free of
    // register saves.
    RValue* const slots = frame->localSlots;
    const QPObjectBase* const locals = frame->locals;
    if (__builtin_expect(locals != nullptr && locals->denseSlots != slots, 0))
        VM_TAIL_CALL return RetSlotsMoved<kThread>(out, bytes + returnPc + 4, state, returnPc, handlers);
    state->localSlots = slots;
    // VM_NEXT, from the caller's code as read above rather than from the state just written.
    if constexpr (kThread && kVMThreaded)
        VM_TAIL_CALL return VM_HandlerAt(handlers, returnPc)(out, bytes + returnPc + 4, state, returnPc, handlers);
    return VMStep{out, returnPc};
}

// The short way back from a callee that owns its locals object: the object goes first, while the
// state is still wholly the callee's (as the general leave frees it), then RetShort.
template <bool kThread>
[[gnu::noinline]] VM_STEP_HANDLER(RetFreeingLocals) {
    VM_FreeLocals(state->locals);
    state->locals = nullptr;
    state->localsShared = 1;
    VM_TAIL_CALL return RetShort<kThread>(sp, operand, state, pc, table);
}

// Whether the running callee owns its locals object (the return frees it). Locals on the operand
// stack need nothing at the return: they only ever hold plain values (a fast form stores nothing
// else; any other store, like every general form, makes the locals an object first), so the frame
// goes with them (the sanitized build checks it).
inline bool OwnsLocals(const VMExecState* state) { return state->localsShared == 0 && state->locals != nullptr; }

#ifndef NDEBUG
void CheckStackLocalsPlain(const VMExecState* state) {
    if (state->localsShared != VM_LOCALS_ON_STACK) return;
    for (int32_t i = 0; i < state->identity->buffer->localCount; ++i) {
        const uint32_t kind = state->localSlots[i].kind;
        if (!VM_PlainKind(kind) && kind != VALUE_UNSET) VM_FatalTrap("a local on the operand stack holds a counted value");
    }
}
#endif

// A `ret` whose callee has an argument other than a real: the short way back when every argument is
// a plain value, else the general `ret` (which releases them).
template <bool kThread>
[[gnu::noinline]] VM_STEP_HANDLER(RetMixedArguments) {
    if (VM_PlainValues(reinterpret_cast<const uint8_t*>(state->args), state->argCount)) {
        if (OwnsLocals(state)) VM_TAIL_CALL return RetFreeingLocals<kThread>(sp, operand, state, pc, table);
        VM_TAIL_CALL return RetShort<kThread>(sp, operand, state, pc, table);
    }
    VM_TAIL_CALL return RetGeneral(sp, operand, state, pc, table);
}

}  // namespace

// The short way back: a value returned from a script frame that leaves nothing to undo but the
// frame itself and the callee's own locals object (the callee keeps no try record, is no
// constructor, and its arguments are plain values with nothing to release), to a caller whose code
// is prepared, goes on in RetShort (through RetFreeingLocals when the callee owns its locals). The
// short call opens no profiler marker (it is not taken while profiling), so its return closes none,
// also when profiling was switched on while the callee ran. Anything else is the general `ret`. The arguments are
// tested as one: when their kinds together are the real's (the common case), all are reals;
// otherwise RetMixedArguments looks at each. The tests apart from the return itself keep both
// parts free of register saves.
template <bool kThread>
VM_STEP_HANDLER(VM_StepRet) {
    // Chosen for `ret` of a value only (VMWord_Type1 is VM_T_VAR: see ChooseHandler).
    auto* const frame = reinterpret_cast<VMCallFrame*>(state->topFrame);
    // The value returned lies above the frame: the check of the code proves it.
    VM_AssumeInFrame(state, sp, 16);
    // Only a frame the short call made comes back the short way: its caller runs prepared code (the
    // outermost frame of a run, whose `ret` ends the run, has none) and its callee is no
    // constructor. Any other tag (the general call's, or a damaged frame's) goes the general way.
    if (__builtin_expect(frame->tag != VM_FRAME_TAG_SHORT || frame->tryRecords != nullptr, 0))
        VM_TAIL_CALL return RetGeneral(sp, operand, state, pc, table);
    // The kind words of the arguments, one OR each: a call has few, and the loop kept scalar (the
    // empty asm) needs no register saved, where a vectorised one saved one and took twice as many
    // instructions for two arguments.
    const auto* at = reinterpret_cast<const uint8_t*>(state->args) + 12;
    const uint8_t* const end = at + state->argCount * 16;
    uint32_t kinds = 0;
    for (; at < end; at += 16) {
        kinds |= VM_Load<uint32_t>(at);
        __asm__("" : "+r"(kinds));
    }
    static_assert(VALUE_REAL == 0, "kinds gathered by OR are all reals when they come to the real's");
    if (__builtin_expect((kinds & VALUE_KIND_MASK) != VALUE_REAL, 0))
        VM_TAIL_CALL return RetMixedArguments<kThread>(sp, operand, state, pc, table);
#ifndef NDEBUG
    CheckStackLocalsPlain(state);
#endif
    if (OwnsLocals(state)) VM_TAIL_CALL return RetFreeingLocals<kThread>(sp, operand, state, pc, table);
    VM_TAIL_CALL return RetShort<kThread>(sp, operand, state, pc, table);
}
template VMStep VM_StepRet<true>(uint8_t*, const uint8_t*, VMExecState*, intptr_t, const void*);

// ---------------------------------------------------------------- ret, exit

VM_HANDLER(VM_DoRet) {
    (void)operand;
    const int32_t type = VMWord_Type1(word);
    if (state->callDepth == 0) {
        // The run ends; the value on top (made a full value) is its result.
        if (type != VM_T_VAR && type != VM_T_SHORT && VM_SlotSize(type) > 0 && VM_CheckStack(state, sp, VM_SlotSize(type))) {
            RValue value;
            const int32_t bytes = VM_SlotToValue(type, sp, value);
            sp = sp + bytes - 16;
            std::memcpy(sp, &value, sizeof value);
        } else if (type == VM_T_SHORT) {
            sp -= 16;
            RValue_InitUndefined(*Slot(sp));
        }
        state->returned = type != VM_T_NONE && type != VM_T_DELETE;
        state->pc = state->codeSize;
        return sp;
    }
    // A call always leaves a full value for its caller: a typed return is converted (a number
    // slot's bytes left as they are would be read as a value), no return value is undefined.
    RValue returned;
    RValue_InitUndefined(returned);
    if (type == VM_T_VAR) {
        if (!VM_CheckStack(state, sp, 16)) return sp;
        std::memcpy(&returned, sp, sizeof returned);
    } else if (const int32_t bytes = type == VM_T_SHORT ? 0 : VM_SlotSize(type); bytes > 0) {
        if (!VM_CheckStack(state, sp, bytes)) return sp;
        VM_SlotToValue(type, sp, returned);
    }
    // The caller's stack resumes above the arguments of the call.
    uint8_t* top = VM_PopCallFrame(sp, state);
    uint8_t* out = top - 16;
    std::memcpy(out, &returned, sizeof returned);
    return out;
}

VM_HANDLER(VM_DoExit) {
    (void)word;
    (void)operand;
    if (state->callDepth <= 0) {
        state->pc = state->codeSize;
        return sp;
    }
    sp = VM_PopCallFrame(sp, state);
    sp -= 16;
    RValue_InitUndefined(*Slot(sp));
    return sp;
}

// ---------------------------------------------------------------- with

namespace {

// A with record is VM_WITH_RECORD_BYTES on the stack whatever its targets, so that the code's check
// knows the size of every stack that holds one: from its lowest byte, a tag (int64), two words and
// the saved pair {other, self} (self at the highest address). The tag tells what the words hold:
//   kWithDone:    no target is left after the one running (the words are unused);
//   kWithPending: one more target, the first word, runs after this one;
//   kListMarker:  the first word is the cursor into the target list in the second word (the list is
//                 the record's own allocation, freed when the loop ends or the record is unwound).
constexpr int64_t kWithDone = 0;
constexpr int64_t kWithPending = 1;
constexpr int64_t kListMarker = -1;
static_assert(VM_WITH_RECORD_BYTES == 40, "tag, two words and the saved pair");

// Writes the record's tag and words below the saved pair at pair (its lowest byte): the record.
uint8_t* PushWithRecord(uint8_t* pair, int64_t tag, const void* first, const void* second) {
    uint8_t* sp = pair - 24;
    VM_Store<int64_t>(sp, tag);
    VM_Store<const void*>(sp + 8, first);
    VM_Store<const void*>(sp + 16, second);
    return sp;
}

// Pushes the saved pair {other, self}: self at the higher address.
uint8_t* PushPair(uint8_t* sp, QPObjectBase* self, QPObjectBase* other) {
    sp -= 16;
    VM_Store<QPObjectBase*>(sp + 8, self);
    VM_Store<QPObjectBase*>(sp, other);
    return sp;
}

}  // namespace

void VM_ReleaseWithRecord(uint8_t* record) {
    if (VM_Load<int64_t>(record) != kListMarker) return;
    QP_FREE(VM_Load<QPObjectBase**>(record + 16));
    VM_Store<int64_t>(record, kWithDone);
    VM_Store<QPObjectBase**>(record + 16, nullptr);
}

VM_HANDLER(VM_DoPushEnv) {
    (void)operand;
    sp = VM_EnsureRoom(sp, state, 0);
    if (state->aborted) return sp;
    const int32_t popenv = state->curInstr + VMWord_BranchOffset(word) * 4;
    QPObjectBase* savedSelf = state->self;
    QPObjectBase* savedOther = state->other;
    if ((word & 0x00800000u) != 0) {
        if (!VM_CheckStack(state, sp, 16)) return sp;
        const RValue top = VM_Load<RValue>(sp);
        if (RValue_Kind(top) != VALUE_OBJECT || top.object == nullptr) {
            VM_Error(state, "FOo");
            return sp;
        }
        QPObjectBase* target = top.object;
        // The value's slot becomes the saved pair.
        VM_Store<QPObjectBase*>(sp + 8, savedSelf);
        VM_Store<QPObjectBase*>(sp, savedOther);
        sp = PushWithRecord(sp, kWithDone, nullptr, nullptr);
        state->other = savedSelf;
        state->self = target;
        return sp;
    }
    if (!VM_CheckStack(state, sp, 4)) return sp;
    int32_t id = VM_Load<int32_t>(sp);
    RValue target;
    if (id == -9 && (VM_CurrentWordFlags(state) & VM_WORD_STACK_TARGET) == 0) {
        // The code's check did not see a value to take below this target number.
        VM_Error(state, "%s: with target -9 taken from the stack at offset %d", state->identity->name, state->curInstr);
        return sp;
    }
    if (id == -9) {
        if (!VM_CheckStack(state, sp + 4, 16)) return sp;
        target = *Slot(sp + 4);
    } else if (id == -5) {
        VM_Error(state, "Cannot use global in with statement");
        return sp;
    } else if (id == -7) {
        VM_Error(state, "Cannot use local in with statement");
        return sp;
    } else if (id == -6) {
        RValue_FromReal(target, -1);
    } else {
        RValue_FromReal(target, id);
    }
    // The operands stay on the stack until the targets are known: an error raised while they are
    // looked up unwinds the stack the instruction started with.
    WithState with;
    WithStatementGuard guard(with);
    QPObjectBase* self = state->self;
    QPObjectBase* other = state->other;
    int32_t count = With_Begin(&with, &self, &other, target);
    if (state->aborted || Error_State().quietErrorFlag) {
        WithIterator_FreeList(&with);
        if (state->aborted) return sp;
        // A with reference that was refused under quiet errors ends the run.
        VM_Error(state, "invalid with reference");
        return sp;
    }
    sp += 4;
    if (id == -9) {
        RValue_Release(*Slot(sp));
        sp += 16;
    }
    sp = PushPair(sp, savedSelf, savedOther);
    if (count <= 0) {
        WithIterator_FreeList(&with);
        sp = PushWithRecord(sp, kWithDone, nullptr, nullptr);
        VM_JumpTo(state, popenv);
        return sp;
    }
    state->self = self;
    state->other = other;
    if (count == 1) {
        WithIterator_FreeList(&with);
        sp = PushWithRecord(sp, kWithDone, nullptr, nullptr);
    } else if (count == 2) {
        // Two targets run in list order: the first now, the second next.
        QPObjectBase* first = with.list[1];
        QPObjectBase* second = self;
        WithIterator_FreeList(&with);
        state->self = first;
        sp = PushWithRecord(sp, kWithPending, second, nullptr);
    } else {
        sp = PushWithRecord(sp, kListMarker, with.cursor, with.list);
        with.list = nullptr;  // the record owns it now
    }
    return sp;
}

VM_HANDLER(VM_DoPopEnv) {
    (void)operand;
    const bool breakOut = ((word >> 16) & 0xFF) == 0xF0;
    if (!VM_CheckStack(state, sp, VM_WITH_RECORD_BYTES)) return sp;
    auto restore = [&](uint8_t* record) {
        uint8_t* pair = record + 24;
        state->self = VM_Load<QPObjectBase*>(pair + 8);
        state->other = VM_Load<QPObjectBase*>(pair);
        return pair + 16;
    };
    const int64_t tag = VM_Load<int64_t>(sp);
    if (breakOut) {
        VM_ReleaseWithRecord(sp);
        return restore(sp);
    }
    if (tag == kListMarker) {
        auto** list = VM_Load<QPObjectBase**>(sp + 16);
        auto** cursor = VM_Load<QPObjectBase**>(sp + 8);
        QPObjectBase* next = nullptr;
        if (list != nullptr && cursor > list) {
            --cursor;
            next = *cursor;
        }
        if (next != nullptr) {
            VM_Store<QPObjectBase**>(sp + 8, cursor);
            state->self = next;
            VM_JumpTo(state, state->curInstr + VMWord_BranchOffset(word) * 4);
            return sp;
        }
        VM_ReleaseWithRecord(sp);
        return restore(sp);
    }
    if (tag == kWithPending) {
        // The pending target runs the body once more; the record then says that none is left.
        state->self = VM_Load<QPObjectBase*>(sp + 8);
        VM_Store<int64_t>(sp, kWithDone);
        VM_JumpTo(state, state->curInstr + VMWord_BranchOffset(word) * 4);
        return sp;
    }
    return restore(sp);
}
