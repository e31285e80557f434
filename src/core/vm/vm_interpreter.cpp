// The execution loops, the stack and its pool, frames of runs, branches, unwinding and errors.
//
// VM_Error: sets the error flag and the text a failed run leaves (Code_LastErrorText). Under quiet
// errors (a debugger evaluation) it ends the run at once. Otherwise the text is raised as a script
// error, which throws the script exception; when the raise returns (a test's error handler), the
// run ends as under quiet errors instead of ending the process.
#include <pthread.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/kept_objects.h"
#include "core/runtime/language_builtins.h"
#include "core/base/memory_manager.h"
#include "core/base/memory_pool.h"
#include "core/runtime/object_base.h"
#include "core/runtime/profiler_markers.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "core/vm/bytecode_listing.h"
#include "core/vm/vm_code.h"
#include "core/vm/vm_handlers.h"
#include "core/vm/vm_services.h"
#include "core/vm/vm_switches.h"

VMHostHooks vm_detail::g_hooks;

namespace {

using vm_detail::g_hooks;

// VMStackPool: blocks of 0x8000 bytes, 31 to a pool block of 1,081,360 bytes.
using VMStackPool = CBucket<VM_STACK_BLOCK_SIZE, 0x100000, 0>;

VMExecState* g_current = nullptr;
int32_t g_runDepth = 0;
int64_t g_runCount = 0;
bool g_badRefsIgnored = false;
bool g_errorOccurred = false;
VMStackPool* g_pool = nullptr;

// The unwinder's target: the state that resumes, its stack position and arguments.
struct UnwindTarget {
    VMExecState* state = nullptr;
    int32_t stackPosition = 0;  // from the top of the stack block
    int32_t argCount = 0;
    int32_t argsPosition = 0;  // from the top of the stack block
    // What the unwound frames of the state leave on its stack, released as it resumes.
    std::vector<VMUnwoundSlot> leftovers;
} g_unwind;

// What the unwound frames of the states an exception leaves (those inside the one that resumes)
// leave on their stacks, released as each run ends.
struct LeavingState {
    VMExecState* state;
    std::vector<VMUnwoundSlot> slots;
};
std::vector<LeavingState> g_leaving;

// A run that ends some other way leaves no entry behind (another run may take its place).
void ForgetLeaving(const VMExecState* state) {
    for (size_t i = 0; i < g_leaving.size(); ++i)
        if (g_leaving[i].state == state) g_leaving.erase(g_leaving.begin() + ptrdiff_t(i--));
}

VMStackPool& Pool() {
    if (g_pool == nullptr) {
        g_pool = new VMStackPool();
        MemoryManager_SetInterpreterStackPool(g_pool);
    }
    return *g_pool;
}

uint8_t* TakeBlock(int32_t size, bool* fromPool) {
    if (size <= VM_STACK_BLOCK_SIZE) {
        if (void* block = Pool().Alloc(false)) {
            *fromPool = true;
            return static_cast<uint8_t*>(block);
        }
    }
    *fromPool = false;
    return static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(size), false));
}

void GiveBlock(uint8_t* block, bool fromPool) {
    if (block == nullptr) return;
    if (fromPool) Pool().Free(block);
    else QP_FREE(block);
}

inline uint8_t* StackTop(const VMExecState* state) { return state->stackBase + state->stackSize; }

// Runs the state on a stack block of `size` bytes; handlers of the loop's form start with sp at
// least 0x400 bytes above its base (stackFloor, see VM_NEXT).
void UseStackBlock(VMExecState* state, uint8_t* block, int32_t size) {
    state->stackBase = block;
    state->stackFloor = block + 0x400;
    state->stackSize = size;
}

VMCallFrame* FrameAt(uint8_t* address) {
    auto* frame = reinterpret_cast<VMCallFrame*>(address);
    if (!VM_IsFrameTag(frame->tag)) VM_FatalTrap("interpreter call frame damaged");
    return frame;
}

// The caller's frame of a frame, or null at the outermost frame of the run.
VMCallFrame* CallerFrame(VMExecState* state, VMCallFrame* frame) {
    auto* const at = reinterpret_cast<uint8_t*>(frame);
    if (frame->identity == nullptr || frame->topFrameDistance < 0 || frame->topFrameDistance > StackTop(state) - at)
        return nullptr;
    return FrameAt(at + frame->topFrameDistance);
}

// Whether the run's native stack has room for another nested run.
bool NativeStackHasRoom() {
    static thread_local uintptr_t low = 0;
    if (low == 0) {
        pthread_attr_t attr;
        void* address = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &address, &size);
            pthread_attr_destroy(&attr);
        }
        low = reinterpret_cast<uintptr_t>(address);
        if (low == 0) low = 1;
    }
    char here;
    const uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    return low <= 1 || at - low > 256 * 1024;
}

// A run that would overflow the operand stack's cap or the native stack: the message goes to standard
// output, then the host's hook ends the game, or else the script error is raised.
void StackOverflow(const char* name) {
    std::printf("Stack Overflow detected!!! exiting...\n");
    std::fflush(stdout);
    if (vm_detail::g_hooks.stackOverflow != nullptr) vm_detail::g_hooks.stackOverflow(name);
    Error_Raise("Stack overflow detected - %s", name);
}

}  // namespace

// ---------------------------------------------------------------- switches and hooks

VMExecState* VM_CurrentState() { return g_current; }
bool& VM_BadRefsIgnored() { return g_badRefsIgnored; }
bool& VM_ErrorOccurred() { return g_errorOccurred; }
int64_t VM_BranchCount() { return g_vmBranches.count; }
void VM_SetHostHooks(const VMHostHooks& hooks) {
    g_hooks = hooks;
    g_vmBranches.processMessages = hooks.processMessages;
    vm_detail::g_callSwitches.debugDataHook = hooks.debugDataForCode != nullptr;
}

// ---------------------------------------------------------------- errors

void VM_FatalTrap(const char* what) {
    std::fprintf(stderr, "Fatal interpreter error: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void VM_Error(VMExecState* state, const char* format, ...) {
    g_errorOccurred = true;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Code_SetLastErrorText(text);
    if (!Error_State().quietMode) Error_RaiseText(text);
    if (state != nullptr) {
        state->pc = state->codeSize;
        state->aborted = true;
    }
}

bool VM_RunStopped(VMExecState* state) { return state->aborted; }

bool VM_StackUnderflow(VMExecState* state) {
    VM_Error(state, "%s: stack underflow at offset %d", state->identity->name, state->curInstr);
    return false;
}

// ---------------------------------------------------------------- locals

// A call's locals object is freed at its return, and only there: nothing else refers to it (a
// method's code that keeps its locals, or an evaluation given the running frame's, does not own the
// object, and its leave does not free it). So the free keeps the object whole, emptied, and the
// next call that needs as many slots takes it back (KeptObjects_Keep); an object that had
// an enclosing scope, named slots or anything else a new one lacks goes the usual way.
QPObjectBase* VM_CreateLocalsObject(int32_t slots, QPObjectBase* scope) {
    if (scope == nullptr)
        if (QPObjectBase* kept = KeptObjects_Take(slots)) return kept;
    QPObjectBase* locals = QPObjectBase::Allocate(slots > 0 ? slots : 0, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    locals->classText = "Locals";
    if (scope != nullptr) QPObjectBase::SetNamedObject(locals, "[[Enclosing]]", scope, 0);
    return locals;
}

QPObjectBase* VM_EnclosingLocals(QPObjectBase* locals) {
    if (locals == nullptr) return nullptr;
    RValue* link = QPObjectBase::FindSlotByName(locals, "[[Enclosing]]");
    return link != nullptr && RValue_Kind(*link) == VALUE_OBJECT ? link->object : nullptr;
}

void VM_FreeLocals(QPObjectBase* locals) {
    if (locals == nullptr) return;
    if (KeptObjects_Keep(locals)) return;
    GC_ForgetObject(locals);
    QPObjectBase::FreeNow(locals, false);
}

namespace {

// A locals object holding the values of `count` locals on the operand stack at `block`, which are
// left unset (the object owns what they held; an object value is stored as a general store would
// store it, through the write barrier).
QPObjectBase* LocalsFromStack(RValue* block, int32_t count) {
    QPObjectBase* locals = VM_CreateLocalsObject(count, nullptr);
    RValue* const slots = locals->denseSlots;
    for (int32_t i = 0; i < count; ++i) {
        if (block[i].kind == VALUE_UNSET) continue;
        slots[i] = block[i];
        if (RValue_Kind(slots[i]) == VALUE_OBJECT && slots[i].object != nullptr)
            GC_WriteBarrier(locals, slots[i].object);
        block[i] = RValue{};
        block[i].kind = VALUE_UNSET;
    }
    return locals;
}

}  // namespace

QPObjectBase* VM_MaterializeLocals(VMExecState* state) {
    if (state->localsShared != VM_LOCALS_ON_STACK) return state->locals;
    VMBuffer* const buffer = state->identity->buffer;
    QPObjectBase* locals = LocalsFromStack(state->localSlots, buffer->localCount);
    state->locals = locals;
    state->localsShared = 0;
    state->localSlots = VM_LocalSlots(locals, buffer);
    return locals;
}

QPObjectBase* VM_FrameLocalsObject(VMExecState* state, uint8_t* frameAt) {
    (void)state;
    auto* frame = reinterpret_cast<VMCallFrame*>(frameAt);
    if (frame->localsShared != VM_LOCALS_ON_STACK) return frame->locals;
    VMBuffer* const buffer = frame->identity->buffer;
    QPObjectBase* locals = LocalsFromStack(frame->localSlots, buffer->localCount);
    frame->locals = locals;
    frame->localsShared = 0;
    frame->localSlots = VM_LocalSlots(locals, buffer);
    return locals;
}

// ---------------------------------------------------------------- stack growth

uint8_t* VM_EnsureStack(uint8_t* sp, VMExecState* state) {
    if (sp - state->stackBase >= 64 * 16) return sp;
    return VM_GrowStack(sp, state);
}

uint8_t* VM_EnsureRoom(uint8_t* sp, VMExecState* state, int32_t bytes) {
    while (sp - state->stackBase < bytes + 64 * 16 && !state->aborted) sp = VM_GrowStack(sp, state);
    return sp;
}

uint8_t* VM_GrowStack(uint8_t* sp, VMExecState* state) {
    if (state->stackSize + VM_STACK_GROWTH > VM_STACK_LIMIT) {
        StackOverflow(state->identity->name != nullptr ? state->identity->name : "");
        state->pc = state->codeSize;
        state->aborted = true;
        return sp;
    }
    // The size doubles (a multiple of the 0x4000 step, up to the cap), so a deep recursion copies the
    // block a few times rather than once for every step.
    const int32_t newSize = std::min(VM_STACK_LIMIT, std::max(state->stackSize + VM_STACK_GROWTH, state->stackSize * 2));
    const int32_t growth = newSize - state->stackSize;
    auto* block = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(newSize), false));
    if (block == nullptr) {
        VM_Error(state, "%s: no memory to grow the stack to %d bytes", state->identity->name, newSize);
        return sp;
    }
    std::memcpy(block + growth, state->stackBase, static_cast<size_t>(state->stackSize));
    const ptrdiff_t delta = (block + growth) - state->stackBase;
    state->topFrame += delta;
    auto movePointer = [&](RValue*& p) {
        auto* bytes = reinterpret_cast<uint8_t*>(p);
        if (bytes >= state->stackBase && bytes <= StackTop(state)) p = reinterpret_cast<RValue*>(bytes + delta);
    };
    // Locals on the operand stack move with it: the running frame's slots and those its callers'
    // frames keep (the frames lie in the new block already).
    movePointer(state->localSlots);
    uint8_t* const newTop = block + newSize;
    if (state->topFrame != nullptr) {
        auto* frame = reinterpret_cast<VMCallFrame*>(state->topFrame);
        for (int32_t steps = 0; steps <= state->callDepth && VM_IsFrameTag(frame->tag); ++steps) {
            movePointer(frame->localSlots);
            auto* const at = reinterpret_cast<uint8_t*>(frame);
            if (frame->topFrameDistance < 0 || frame->topFrameDistance > newTop - at) break;
            frame = reinterpret_cast<VMCallFrame*>(at + frame->topFrameDistance);
        }
    }
    if (Arguments_Current() == state->args) {
        movePointer(state->args);
        Arguments_SetCurrent(state->args, Arguments_CurrentCount());
    } else {
        movePointer(state->args);
    }
    GiveBlock(state->stackBase, state->poolBlock);
    state->poolBlock = false;
    UseStackBlock(state, block, newSize);
    return sp + delta;
}

// ---------------------------------------------------------------- runs

namespace {

// Handles the unwinder's resume after a handler: true to go on in this state.
bool ResumeAfterUnwind(VMExecState* state, uint8_t** sp) {
    if (g_unwind.state != state) {
        for (size_t i = 0; i < g_leaving.size(); ++i) {
            if (g_leaving[i].state != state) continue;
            VM_ReleaseUnwoundSlots(state, g_leaving[i].slots);
            g_leaving.erase(g_leaving.begin() + ptrdiff_t(i));
            break;
        }
        return false;
    }
    // The runs inside this one have ended.
    g_leaving.clear();
    Exception_State().unwinding = false;
    VM_ReleaseUnwoundSlots(state, g_unwind.leftovers);
    uint8_t* at = StackTop(state) - g_unwind.stackPosition - 16;
    RValue_CopyRefCountedVM(*VMSlotRef(at), Exception_State().value);
    state->args = reinterpret_cast<RValue*>(StackTop(state) - g_unwind.argsPosition);
    state->argCount = g_unwind.argCount;
    Arguments_SetCurrent(state->args, state->argCount);
    g_unwind.state = nullptr;
    g_unwind.leftovers.clear();
    *sp = at;
    return true;
}

// The handler search's first question: would a state from the current one outward resume?
VMExecState* StateWithHandler() {
    for (VMExecState* state = g_current; state != nullptr; state = state->outer) {
        if (state->topFrame == nullptr) continue;
        int32_t steps = 0;
        for (VMCallFrame* frame = FrameAt(state->topFrame); frame != nullptr && steps <= state->callDepth;
             frame = CallerFrame(state, frame), ++steps) {
            VMTryRecord* record = frame->tryRecords;
            while (record != nullptr && record->catchPosition == -1 && record->finallyPosition == -1)
                record = record->older;
            if (record != nullptr) return state;
        }
    }
    return nullptr;
}

void EndRun(VMExecState* state, uint8_t* sp, RValue* result) {
    // Only a `ret` leaves a value for the run: whatever else is on the stack (an exit, the end of
    // the code, an exception passing outward) is no result.
    if (result != nullptr && state->returned && sp < state->topFrame && !state->aborted) {
        RValue_Release(*result);
        std::memcpy(static_cast<void*>(result), sp, sizeof(RValue));
    }
    if (state->localsShared == 0 && state->locals != nullptr) {
        VM_FreeLocals(state->locals);
        state->locals = nullptr;
        state->localsShared = 1;
    }
}

// Leaves every frame of a run that an error ended, releasing their arguments and locals.
void LeaveAllFrames(VMExecState* state, uint8_t* sp) {
    while (state->callDepth > 0 && state->topFrame != nullptr) sp = VM_PopCallFrame(sp, state);
}

// The execution loop; the debugger's form (kDebug) runs its hooks before each instruction and calls
// the first-form handlers one instruction at a time. Otherwise the loop calls the handler the
// buffer's preparation chose for the instruction's word; the handlers of the loop's form go on from
// one to the next themselves (VM_NEXT) and come back only where the loop has work to do (stack
// growth, a breakpoint, the end of the code, the ways out below), with the next position and stack
// in registers. The state's copies of the positions are written by the handlers that read them
// (VM_Stepped, the general paths).
//
// The loop without the checks gives its run up (true) when the debugger waits on a step or a break
// as it gets control back (after a breakpoint's pause, or a call whose nested run paused): the run
// goes on in the debugger's loop from state->pc with the stack at sp. The run's stack starts at sp;
// quietErrorBefore is whether the quiet error flag was set when the run began.
template <bool kDebug>
bool Loop(VMExecState* state, RValue* result, uint8_t*& sp, bool quietErrorBefore) {
    // Under quiet errors a raised error returns to the handler that raised it, which then goes on
    // past a stack it no longer keeps as the code's check expects: the run ends instead (as the
    // evaluation that runs quietly fails anyway).
    ErrorState& errors = Error_State();
    PendingException& pending = Exception_State();
    // The checked loop's last instruction when it ran in the outermost frame and left the run
    // there, else -1: what the run leaves on its stack is known after it.
    int32_t lastOuterInstr = -1;
    for (;;) {
        try {
            for (;;) {
                intptr_t pc = state->pc;
                while (pc < state->codeSize) {
                    if (__builtin_expect(sp < state->stackFloor, 0)) {
                        sp = VM_EnsureStack(sp, state);
                        if (state->aborted) break;
                    }
                    const uint8_t* at = state->bytes + pc;
                    const uint32_t word = VM_Load<uint32_t>(at);
                    if constexpr (kDebug) {
                        VM_SetPositions(state, word, pc);
                        g_current = state;
                        const bool outer = state->callDepth == 0;
                        if (!VM_DebugBeforeInstruction(&sp, state))
                            sp = VM_HandlerTable[VMWord_Opcode(word) & 31](word, sp, at + 4, state);
                        g_current = state;
                        lastOuterInstr = outer && state->callDepth == 0 ? static_cast<int32_t>(pc) : -1;
                        pc = state->pc;
                    } else {
                        VMStepHandler handler = state->handlers[pc >> 2];
                        // A breakpoint written over the code runs as the `break` it is.
                        if (__builtin_expect(VMWord_Opcode(word) == VM_OP_BREAK, 0)) handler = VM_StepTable[31];
                        const VMStep step = handler(sp, at + 4, state, pc, state->handlers);
                        sp = step.sp;
                        pc = step.pc;
                    }
                    // One test for the ways out of the ordinary run: an exception unwinding, a quiet
                    // error, an error that ended the run, a stop the debugger waits on.
                    if (__builtin_expect(pending.unwinding | errors.quietErrorFlag | state->aborted |
                                             (!kDebug && VM_DebugStopPending()),
                                         0)) {
                        if (pending.unwinding) {
                            if (!ResumeAfterUnwind(state, &sp)) {
                                EndRun(state, sp, result);
                                return false;
                            }
                            pc = state->pc;  // the handler's position
                        }
                        if (errors.quietErrorFlag && errors.quietMode && !quietErrorBefore && !state->aborted) {
                            g_errorOccurred = true;
                            state->pc = state->codeSize;
                            state->aborted = true;
                        }
                        if (state->aborted) break;
                        if constexpr (!kDebug) {
                            if (VM_DebugStopPending()) {
                                state->pc = static_cast<int32_t>(pc);
                                return true;
                            }
                        }
                    }
                }
                if (state->aborted) {
                    if constexpr (kDebug) VM_ReleaseLeftovers(state, sp, lastOuterInstr);
                    LeaveAllFrames(state, sp);
                    EndRun(state, sp, result);
                    return false;
                }
                if (state->callDepth > 0) {
                    // A script called with `call` ran off its end: it returns the real 0.
                    sp = VM_PopCallFrame(sp, state);
                    sp -= 16;
                    RValue_FromReal(*VMSlotRef(sp), 0.0);
                    lastOuterInstr = -1;
                    continue;
                }
                VM_ReleaseLeftovers(state, sp, kDebug && lastOuterInstr >= 0 ? lastOuterInstr : VM_ANY_END);
                EndRun(state, sp, result);
                return false;
            }
        } catch (QPCVXException& exception) {
            if (StateWithHandler() == nullptr) throw;
            g_current = state;
            RValue value;
            RValue_InitCopy(value, exception.Value());
            RValue_Release(Exception_State().value);
            Exception_State().value = value;
            Exception_State().pending = true;
            Exception_State().unwinding = true;
            void* handling = nullptr;
            if (!VM_ResumeAtHandler(&handling)) throw;
            Exception_State().handlingState = handling;
            if (!ResumeAfterUnwind(state, &sp)) {
                EndRun(state, sp, result);
                return false;
            }
        }
    }
}

}  // namespace

void VM_Run(VMExecState* state, RValue* result) {
    ++g_runCount;
    g_current = state;
    uint8_t* sp = state->topFrame;
    const bool quietErrorBefore = Error_State().quietErrorFlag;
    if (Loop<false>(state, result, sp, quietErrorBefore)) Loop<true>(state, result, sp, quietErrorBefore);
}

void VM_RunDebug(VMExecState* state, RValue* result, bool ownsLocals) {
    ++g_runCount;
    g_current = state;
    if (!ownsLocals && state->localsShared == 0) state->localsShared = 1;
    uint8_t* sp = state->topFrame;
    Loop<true>(state, result, sp, Error_State().quietErrorFlag);
    if (ownsLocals && state->locals != nullptr) {
        VM_FreeLocals(state->locals);
        state->locals = nullptr;
    }
}

bool VM_Execute(CCode* code, QPObjectBase* self, QPObjectBase* other, RValue* result, QPObjectBase* locals,
                int32_t argCount, RValue* args) {
    if (code == nullptr || code->bytecode == nullptr) return true;
    if (Interpreter_TraceFlag()) ErrorConsole().Output("script = %s\n", code->name != nullptr ? code->name : "");
    VMBuffer* buffer = code->bytecode;
    const char* name = code->name != nullptr ? code->name : "";
    if (g_runDepth >= VM_MAX_NESTED_RUNS || !NativeStackHasRoom()) {
        StackOverflow(name);
        return false;
    }
    const char* error = nullptr;
    if (!buffer->PrepareInstructions(&error)) {
        VM_Error(nullptr, "%s: %s", name, error != nullptr ? error : "bytecode refused");
        return false;
    }
    VM_ListBeforeRun(buffer->code, name, buffer->code, buffer->size);
    if (argCount < 0) argCount = 0;
    const int32_t n = argCount > code->argumentCount ? argCount : code->argumentCount;

    VMExecState state;
    int32_t size = VM_STACK_BLOCK_SIZE;
    const int64_t needed = 16 + int64_t(n) * 16 + int64_t(sizeof(VMCallFrame)) + 0x400 + 64 * 16;
    if (needed > size) size = static_cast<int32_t>((needed + VM_STACK_GROWTH - 1) / VM_STACK_GROWTH * VM_STACK_GROWTH);
    UseStackBlock(&state, TakeBlock(size, &state.poolBlock), size);
    auto* argArea = reinterpret_cast<RValue*>(StackTop(&state) - 16 - n * 16);
    if (argCount > 0) std::memcpy(static_cast<void*>(argArea), args, sizeof(RValue) * static_cast<size_t>(argCount));
    for (int32_t i = argCount; i < n; ++i) RValue_InitUndefined(argArea[i]);

    RValue* savedArgs = Arguments_Current();
    const int32_t savedArgCount = Arguments_CurrentCount();
    QPObjectBase* savedOwner = ArrayOwner_Save();
    Arguments_SetCurrent(argArea, n);
    ArrayOwner_Set(self);

    auto* frame = reinterpret_cast<VMCallFrame*>(reinterpret_cast<uint8_t*>(argArea) - sizeof(VMCallFrame));
    std::memset(static_cast<void*>(frame), 0, sizeof(VMCallFrame));
    frame->tag = VM_FRAME_TAG;
    frame->argCount = n;
    frame->topFrameDistance = -1;

    state.topFrame = reinterpret_cast<uint8_t*>(frame);
    state.self = self;
    state.other = other;
    state.args = argArea;
    state.argCount = n;
    state.pc = buffer->entryOffset;
    state.callDepth = 0;
    state.bytes = buffer->code;
    state.codeSize = buffer->size;
    state.identity = VM_CodeIdentityFor(
        buffer, code, name, g_hooks.debugDataForCode != nullptr ? g_hooks.debugDataForCode(code->index) : nullptr, 0);
    state.handlers = buffer->handlers;
    state.instrIndex = buffer->instrIndex;
    VMExecState* outer = g_current;
    if (outer != nullptr) outer->inner = &state;
    state.outer = outer;
    g_current = &state;
    if (locals != nullptr) {
        state.locals = locals;
        state.localsShared = 1;
    } else if (!buffer->usesLocals) {
        // Nothing in the code can reach a locals object: none is made.
        state.locals = nullptr;
        state.localsShared = 1;
    } else {
        state.locals = VM_CreateLocalsObject(buffer->localCount, nullptr);
        state.localsShared = 0;
    }
    state.localSlots = VM_LocalSlots(state.locals, buffer);
    ++g_runDepth;

    // Puts everything back also when a script exception leaves the run.
    struct RunEnd {
        VMExecState& state;
        VMExecState* outer;
        RValue* savedArgs;
        int32_t savedArgCount;
        QPObjectBase* savedOwner;
        RValue* callerArgs;
        int32_t argCount;
        int32_t n;
        ~RunEnd() {
            --g_runDepth;
            g_current = outer;
            if (outer != nullptr) outer->inner = nullptr;
            // The argument area lies at the top of the block, wherever growth moved the block.
            auto* argArea = reinterpret_cast<RValue*>(StackTop(&state) - 16 - n * 16);
            // Copy-out: the caller's values become the run's, also while unwinding, so that every
            // value has one owner (the area is then dropped raw).
            if (argCount > 0)
                std::memcpy(static_cast<void*>(callerArgs), argArea, sizeof(RValue) * static_cast<size_t>(argCount));
            for (int32_t i = argCount; i < n; ++i) RValue_Release(argArea[i]);
            ForgetLeaving(&state);
            Arguments_SetCurrent(savedArgs, savedArgCount);
            ArrayOwner_Restore(savedOwner);
            if (state.localsShared == 0 && state.locals != nullptr) VM_FreeLocals(state.locals);
            GiveBlock(state.stackBase, state.poolBlock);
        }
    } end{state, outer, savedArgs, savedArgCount, savedOwner, args, argCount, n};

    const bool debugger = g_hooks.debuggerConnected != nullptr && g_hooks.debuggerConnected();
    if (debugger) VM_RunDebug(&state, result, false);
    else VM_Run(&state, result);
    return !state.aborted;
}

bool VM_Evaluate(const uint8_t* bytes, int32_t length, QPObjectBase* self, QPObjectBase* other, QPObjectBase* locals,
                 RValue* result, int64_t budget) {
    if (bytes == nullptr || length <= 0 || (length & 3) != 0) return false;
    if (g_runDepth >= VM_MAX_NESTED_RUNS || !NativeStackHasRoom()) return false;
    // A private copy: the check and the handler tables are made for it alone.
    std::vector<uint8_t> code(bytes, bytes + length);
    VMBuffer buffer(code.data(), length, 0, 0);
    const char* error = nullptr;
    if (!buffer.PrepareInstructions(&error)) {
        VM_ErrorOccurred() = true;
        return false;
    }
    VMExecState state;
    UseStackBlock(&state, TakeBlock(VM_STACK_BLOCK_SIZE, &state.poolBlock), VM_STACK_BLOCK_SIZE);
    auto* frame = reinterpret_cast<VMCallFrame*>(StackTop(&state) - 16 - sizeof(VMCallFrame));
    std::memset(static_cast<void*>(frame), 0, sizeof(VMCallFrame));
    frame->tag = VM_FRAME_TAG;
    frame->topFrameDistance = -1;
    state.topFrame = reinterpret_cast<uint8_t*>(frame);
    state.self = self;
    state.other = other;
    state.args = reinterpret_cast<RValue*>(StackTop(&state) - 16);
    state.argCount = 0;
    state.bytes = buffer.code;
    state.codeSize = buffer.size;
    state.identity = VM_CodeIdentityFor(&buffer, nullptr, "watch", nullptr, 0);
    state.handlers = buffer.handlers;
    state.instrIndex = buffer.instrIndex;
    const bool ownsLocals = locals == nullptr;
    state.locals = ownsLocals ? VM_CreateLocalsObject(0, nullptr) : locals;
    state.localsShared = ownsLocals ? 0 : 1;
    state.localSlots = VM_LocalSlots(state.locals, &buffer);
    VMExecState* outer = g_current;
    if (outer != nullptr) outer->inner = &state;
    state.outer = outer;
    ++g_runDepth;
    VMStepState& step = VMDebug_StepState();
    const int64_t savedBudget = step.budget;
    step.budget = budget;
    struct RunEnd {
        VMExecState& state;
        VMExecState* outer;
        VMBuffer& buffer;
        int64_t savedBudget;
        ~RunEnd() {
            --g_runDepth;
            g_current = outer;
            if (outer != nullptr) outer->inner = nullptr;
            VMDebug_StepState().budget = savedBudget;
            ForgetLeaving(&state);
            if (state.localsShared == 0 && state.locals != nullptr) VM_FreeLocals(state.locals);
            GiveBlock(state.stackBase, state.poolBlock);
            buffer.FreeInstructions();
        }
    } end{state, outer, buffer, savedBudget};
    VM_RunDebug(&state, result, false);
    return !state.aborted;
}

// ---------------------------------------------------------------- branches

VMBranchCounter g_vmBranches;

VM_STEP_HANDLER(VM_StepEndOfCode) {
    (void)operand;
    (void)state;
    return {sp, pc};
}

VMStep VM_ProcessMessages(VMStep step) {
    if (g_vmBranches.processMessages != nullptr) g_vmBranches.processMessages();
    return step;
}

namespace {

inline void CountBranch() { VM_CountBranch(); }

inline void Branch(uint32_t word, VMExecState* state) {
    VM_JumpTo(state, state->curInstr + VMWord_BranchOffset(word) * 4);
}

}  // namespace

VM_HANDLER(VM_DoB) {
    (void)operand;
    CountBranch();
    Branch(word, state);
    return sp;
}

VM_HANDLER(VM_DoBt) {
    (void)operand;
    CountBranch();
    if (!VM_CheckStack(state, sp, 4)) return sp;
    const int32_t value = VM_Load<int32_t>(sp);
    sp += 4;
    if (value != 0) Branch(word, state);
    return sp;
}

VM_HANDLER(VM_DoBf) {
    (void)operand;
    CountBranch();
    if (!VM_CheckStack(state, sp, 4)) return sp;
    const int32_t value = VM_Load<int32_t>(sp);
    sp += 4;
    if (value == 0) Branch(word, state);
    return sp;
}

// ---------------------------------------------------------------- try records and the handler search

namespace {

VMCallFrame* CurrentFrame(VMExecState* state) {
    return state != nullptr && state->topFrame != nullptr ? FrameAt(state->topFrame) : nullptr;
}

bool IsInstructionStart(VMExecState* state, int32_t position) {
    if (position < 0 || position >= state->codeSize || (position & 3) != 0) return false;
    return state->instrIndex == nullptr || state->instrIndex[position / 4] >= 0;
}

}  // namespace

bool VM_PushTryRecord(int32_t catchPosition, int32_t finallyPosition) {
    VMExecState* state = g_current;
    VMCallFrame* frame = CurrentFrame(state);
    if (frame == nullptr) return false;
    // Only a call of the hook whose positions the code's check followed: the handlers there were
    // checked to start on the stack of the call plus the exception value.
    if ((VM_CurrentWordFlags(state) & VM_WORD_TRY_SITE) == 0 ||
        (catchPosition != -1 && !IsInstructionStart(state, catchPosition)) ||
        (finallyPosition != -1 && !IsInstructionStart(state, finallyPosition))) {
        VM_Error(state, "%s: try target %d / %d at offset %d is not an instruction", state->identity->name, catchPosition,
                 finallyPosition, state->curInstr);
        return false;
    }
    auto* record = static_cast<VMTryRecord*>(QP_ALLOC(sizeof(VMTryRecord), true));
    record->older = frame->tryRecords;
    record->self = state->self;
    record->other = state->other;
    record->stackPosition = static_cast<int32_t>(StackTop(state) - state->callStackTop);
    record->catchPosition = catchPosition;
    record->finallyPosition = finallyPosition;
    record->argCount = state->argCount;
    record->argsPosition = static_cast<int32_t>(StackTop(state) - reinterpret_cast<uint8_t*>(state->args));
    frame->tryRecords = record;
    return true;
}

void VM_PopTryRecord() {
    VMCallFrame* frame = CurrentFrame(g_current);
    if (frame == nullptr || frame->tryRecords == nullptr) return;
    VMTryRecord* record = frame->tryRecords;
    g_current->self = record->self;
    g_current->other = record->other;
    frame->tryRecords = record->older;
    QP_FREE(record);
}

void VM_FreeTryRecords(VMCallFrame* frame) {
    while (frame->tryRecords != nullptr) {
        VMTryRecord* record = frame->tryRecords;
        frame->tryRecords = record->older;
        QP_FREE(record);
    }
}

namespace {

// The stack of a frame the handler search stands at: the code's check found it before the
// instruction at pc, with skipTop bytes fewer on its top, from the frame's start to sp.
struct UnwoundStack {
    bool known = false;
    const uint8_t* sp = nullptr;
    int32_t pc = -1;
    int32_t skipTop = 0;
};

// The instruction word at pc as the code was built: a breakpoint written over it keeps the word.
uint32_t BuiltWordAt(VMExecState* state, int32_t pc) {
    uint32_t word = VM_Load<uint32_t>(state->bytes + pc);
    if (word != VM_BREAKPOINT_WORD) return word;
    const auto address = reinterpret_cast<uintptr_t>(state->bytes + pc);
    for (int32_t i = 0; i < VM_BREAKPOINT_COUNT; ++i) {
        const VMBreakpoint* entry = VMDebug_Breakpoint(i);
        if (entry != nullptr && entry->address == address) return entry->savedWord;
    }
    return word;
}

bool IsBuiltinCallAt(VMExecState* state, int32_t pc) {
    if (!IsInstructionStart(state, pc)) return false;
    const uint32_t word = BuiltWordAt(state, pc);
    return VMWord_Opcode(word) == VM_OP_CALL || VMWord_Opcode(word) == VM_OP_CALL_OPERAND;
}

// True for the instructions whose handlers raise only with the stack the instruction began with:
// every operand still in its slot, or emptied (released, or held by the handler, which releases it
// however it leaves; an emptied slot releases nothing). Calls record their stack themselves.
bool RaisesWithEntryStack(VMExecState* state, int32_t pc) {
    if (!IsInstructionStart(state, pc)) return false;
    switch (VMWord_Opcode(BuiltWordAt(state, pc))) {
        case VM_OP_CONV: case VM_OP_MUL: case VM_OP_DIV: case VM_OP_REM: case VM_OP_MOD: case VM_OP_ADD:
        case VM_OP_SUB: case VM_OP_AND: case VM_OP_OR: case VM_OP_XOR: case VM_OP_NEG: case VM_OP_NOT:
        case VM_OP_SHL: case VM_OP_SHR: case VM_OP_SET: case VM_OP_PUSHENV: case VM_OP_POPENV:
        case VM_OP_PUSH: case VM_OP_PUSHL: case VM_OP_PUSHG: case VM_OP_PUSHB: case VM_OP_PUSHI: case VM_OP_POP:
        case VM_OP_POPV: case VM_OP_DUP: case VM_OP_POPZ: case VM_OP_BREAK:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool VM_ResumeAtHandler(void** handlingState) {
    // Nothing changes when no state would resume (the caller then reports the exception).
    if (StateWithHandler() == nullptr) return false;
    g_leaving.clear();
    for (VMExecState* state = g_current; state != nullptr; state = state->outer) {
        // What the current frame's stack holds where the exception left it: known while a call can
        // still raise (a built-in's or a native method's arguments still on the stack: the call
        // recorded where), inside any instruction that raises with the stack it began with, and in
        // a frame whose callee's frame the search popped (the call's arguments went with the
        // callee; its result is not there yet). Elsewhere (`ret`, `exit`) it is left as it is.
        UnwoundStack stop;
        std::vector<VMUnwoundSlot> leftovers;
        if (state->nativeArgsDistance >= 0 && state->topFrame != nullptr &&
            StackTop(state) - state->topFrame == state->nativeFrameDistance && IsBuiltinCallAt(state, state->nativeCallPc)) {
            stop.known = true;
            stop.sp = StackTop(state) - state->nativeArgsDistance;
            stop.pc = state->nativeCallPc;
            stop.skipTop = state->nativeSkipTop;
        } else if (state->nativeArgsDistance < 0 && state->topFrame != nullptr &&
                   RaisesWithEntryStack(state, state->curInstr)) {
            // An error inside the instruction: the stack is the one it began with.
            stop.known = true;
            stop.sp = VM_EntryStackTop(state, state->curInstr);
            stop.pc = state->curInstr;
            stop.known = stop.sp != nullptr;
        }
        state->nativeArgsDistance = -1;
        state->nativeSkipTop = 0;
        for (;;) {
            VMCallFrame* frame = CurrentFrame(state);
            if (frame == nullptr) break;
            // A record whose positions were used up no longer handles anything.
            while (frame->tryRecords != nullptr && frame->tryRecords->catchPosition == -1 &&
                   frame->tryRecords->finallyPosition == -1) {
                VMTryRecord* spent = frame->tryRecords;
                frame->tryRecords = spent->older;
                QP_FREE(spent);
            }
            if (frame->tryRecords != nullptr) {
                VMTryRecord* record = frame->tryRecords;
                int32_t position;
                // Each position resumes once, so a throw from the catch block reaches the finally
                // block and a finally block that throws again goes outward.
                if (record->catchPosition != -1) {
                    position = record->catchPosition;
                    record->catchPosition = -1;
                } else {
                    position = record->finallyPosition;
                    record->finallyPosition = -1;
                }
                // The slots pushed since the try began go; those below it stay for the handler.
                if (stop.known)
                    VM_FindUnwoundSlots(state, stop.pc, stop.sp, stop.skipTop, StackTop(state) - record->stackPosition,
                                        &leftovers);
                VM_JumpTo(state, position);
                state->self = record->self;
                state->other = record->other;
                state->aborted = false;
                g_unwind.state = state;
                g_unwind.stackPosition = record->stackPosition;
                g_unwind.argCount = record->argCount;
                g_unwind.argsPosition = record->argsPosition;
                g_unwind.leftovers = std::move(leftovers);
                Exception_State().unwinding = true;
                *handlingState = state;
                return true;
            }
            // The frame goes (or, the outermost, its run ends): the slots of its stack go as the
            // handler resumes (as the run ends).
            if (stop.known) VM_FindUnwoundSlots(state, stop.pc, stop.sp, stop.skipTop, state->topFrame, &leftovers);
            if (state->callDepth <= 0) {
                if (!leftovers.empty()) g_leaving.push_back({state, std::move(leftovers)});
                break;
            }
            const bool scriptFrame = frame->identity != nullptr;
            stop.sp = VM_PopCallFrame(state->topFrame, state);
            stop.pc = state->pc;
            stop.skipTop = 16;
            stop.known = scriptFrame;
        }
    }
    return false;
}

// ---------------------------------------------------------------- state for the rest of the runtime

void VM_FreeGameState() {
    VMDebug_ClearBreakpoints();
    VM_FreeCodeRecords();
}
