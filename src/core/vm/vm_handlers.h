// The instruction handlers and the helpers they share (inside the interpreter only).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/vm/vm.h"

struct ScriptString;

template <typename T>
inline T VM_Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
inline void VM_Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Copies a 16-byte value as two 8-byte halves. A value is often written as halves (a real, then its
// kind and flags); read back at once by one 16-byte load, it would wait until both stores are done
// rather than be forwarded from them. The empty asm keeps the compiler from merging the halves.
inline void VM_MoveValue(void* to, const void* from) {
    uint64_t low, high;
    std::memcpy(&low, from, 8);
    std::memcpy(&high, static_cast<const uint8_t*>(from) + 8, 8);
    __asm__("" : "+r"(low), "+r"(high));
    std::memcpy(to, &low, 8);
    std::memcpy(static_cast<uint8_t*>(to) + 8, &high, 8);
}

#define VM_HANDLER(name) uint8_t* name(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state)
#define VM_STEP_HANDLER(name) \
    VMStep name(uint8_t* sp, const uint8_t* operand, VMExecState* state, intptr_t pc, [[maybe_unused]] const void* table)
// The word of the instruction a handler of the loop's form runs (its operand follows the word).
inline uint32_t VM_StepWord(const uint8_t* operand) { return VM_Load<uint32_t>(operand - 4); }

// Handlers of the loop's form are threaded: on their fast path each ends by calling the handler of
// the next instruction in tail position (a jump, not a call), so a run of such handlers never goes
// back to the loop. A handler goes back (returns its step) where the loop has work to do first: the
// next position is the end of the code or a breakpoint (the handler table's entry there is
// VM_StepEndOfCode), the stack is short of room, or the handler took a general path (which may raise
// an error, unwind or end the run: the loop tests for those). Handlers of the first form always go
// back.
//
// The chain must not grow the native stack, so threading is on only where the jump is certain:
// clang's musttail, or GCC's sibling calls when optimising (all handlers share one signature and
// keep no local whose address outlives them).
#if defined(__clang__)
#define VM_TAIL_CALL [[clang::musttail]]
inline constexpr bool kVMThreaded = true;
#elif defined(__OPTIMIZE__)
#define VM_TAIL_CALL
inline constexpr bool kVMThreaded = true;
#else
#define VM_TAIL_CALL
inline constexpr bool kVMThreaded = false;
#endif

// Whether breakpoint words are written over the code (between VMDebug_PatchBreakpoints and
// VMDebug_UnpatchBreakpoints): a group handler looks for one over its later instructions only then.
extern bool g_vmBreakpointsPatched;

// Back to the loop: the handler of the position just past the last instruction (the loop ends the
// run or the frame there; the operand lies past the code and is never read), and of every
// instruction a breakpoint word is written over while it is (the loop runs the word as the `break`
// it is), so that the threaded dispatch tests neither.
VM_STEP_HANDLER(VM_StepEndOfCode);

// The handler of the instruction at pc (a multiple of 4) from a handler table: the entry of word
// pc / 4 lies pc * 2 bytes in, which an address computes without a shift.
inline VMStepHandler VM_HandlerAt(const void* handlers, intptr_t pc) {
    static_assert(sizeof(VMStepHandler) == 8, "a handler table entry is 8 bytes");
    return *reinterpret_cast<const VMStepHandler*>(static_cast<const uint8_t*>(handlers) + pc * 2);
}

// Goes on with the instruction at npc with the stack at nsp: in a handler of the loop's form with
// `kThread` (bool) and its parameters in scope, the next handler in tail position (from `table`, the
// running code's handler table the handler was given), else back to the loop.
// The dispatch reads neither the word nor the code size: the table has an entry for the end of the
// code (VM_StepEndOfCode), and the handlers read their word when they need it (VM_StepWord). Nor
// the code's address: a threaded handler runs with `operand` at its own instruction's word + 4 in
// the running code (the loop and every dispatch pass it so), so the next one's lies npc - pc on.
// kRoomTest (bool) is whether the stack may have gone below the room the loop keeps: every handler
// of the loop's form starts with sp at least 0x400 bytes above the stack base (state->stackFloor:
// the loop and the threaded dispatch test it before each handler, and the call tests more for its
// frame), so a handler that leaves the stack no lower than it found it need not test again.
#define VM_NEXT_IMPL(nsp, npc, kRoomTest)                                                             \
    do {                                                                                              \
        uint8_t* const vmNextSp = (nsp);                                                              \
        const intptr_t vmNextPc = (npc);                                                              \
        if constexpr (kThread && kVMThreaded) {                                                       \
            if (__builtin_expect(!(kRoomTest) || vmNextSp >= state->stackFloor, 1)) {                  \
                VM_TAIL_CALL return VM_HandlerAt(table, vmNextPc)(vmNextSp, operand + (vmNextPc - pc),       \
                                                                 state, vmNextPc, table);             \
            }                                                                                         \
        }                                                                                             \
        return VMStep{vmNextSp, vmNextPc};                                                            \
    } while (0)
#define VM_NEXT(nsp, npc) VM_NEXT_IMPL(nsp, npc, true)
// The same from a handler that leaves the stack no lower than it found it (no room test).
#define VM_NEXT_KEPT(nsp, npc) VM_NEXT_IMPL(nsp, npc, false)

// The debugger's step state (VMDebug_StepState). While a step or a break is pending, the loop
// without the debugger's checks hands its run over to the debugger's loop (a run that began before
// the debugger came keeps to the loop it began in otherwise, and would miss the stop).
extern VMStepState g_vmStep;
inline bool VM_DebugStopPending() { return g_vmStep.mode >= 0 || g_vmStep.breakRequested; }

// Sets the positions a general path reads (the instruction's and the next one's): a handler of the
// loop's form gets its position in a register and writes them only before leaving its fast path.
inline void VM_SetPositions(VMExecState* state, uint32_t word, intptr_t pc) {
    state->curInstr = static_cast<int32_t>(pc);
    state->pc = static_cast<int32_t>(pc + VM_InstructionSize(word));
}

// A handler of the first form in the loop's form. Out of line: the fast handlers whose fallback it
// is jump to it (a tail call), so that their own paths keep no register to save.
template <VMHandler kHandler>
[[gnu::noinline]] VM_STEP_HANDLER(VM_Stepped) {
    const uint32_t word = VM_StepWord(operand);
    VM_SetPositions(state, word, pc);
    uint8_t* out = kHandler(word, sp, operand, state);
    return {out, state->pc};
}
// A handler of the loop's form that reads no operand, in the first form (the position it returns is
// the next instruction's, which the caller already keeps in state->pc, or the one it wrote there).
// The handler reads its word before its operand: it gets a copy of the word given.
template <VMStepHandler kHandler>
VM_HANDLER(VM_Unstepped) {
    (void)operand;
    const uint32_t copy[1] = {word};
    return kHandler(sp, reinterpret_cast<const uint8_t*>(copy) + 4, state, state->curInstr, state->handlers).sp;
}

// Operators.
VM_HANDLER(VM_DoConv);
VM_HANDLER(VM_DoMul);
VM_HANDLER(VM_DoDiv);
VM_HANDLER(VM_DoRem);
VM_HANDLER(VM_DoMod);
VM_HANDLER(VM_DoAdd);
VM_HANDLER(VM_DoSub);
VM_HANDLER(VM_DoAnd);
VM_HANDLER(VM_DoOr);
VM_HANDLER(VM_DoXor);
VM_HANDLER(VM_DoNeg);
VM_HANDLER(VM_DoNot);
VM_HANDLER(VM_DoShl);
VM_HANDLER(VM_DoShr);
VM_HANDLER(VM_DoSet);
VM_HANDLER(VM_DoConvIntToVar);
// Variables and the stack.
VM_HANDLER(VM_DoPush);
VM_HANDLER(VM_DoPushLocal);
VM_HANDLER(VM_DoPushGlobal);
VM_HANDLER(VM_DoPushBuiltin);
VM_HANDLER(VM_DoPushI);
VM_HANDLER(VM_DoPop);
// Fast forms chosen when the code is prepared (each falls back to the general form for anything
// but plain values): a local without index, an element of a local array with the index on the
// stack, an argument of the running function.
VM_HANDLER(VM_DoPushLocalFast);
VM_HANDLER(VM_DoPushLocalElement);
VM_HANDLER(VM_DoPushArgumentFast);
// The same fast forms (and the local store) in the loop's form, threaded with kThread.
template <bool kThread>
VM_STEP_HANDLER(VM_StepPushLocalFast);
template <bool kThread>
VM_STEP_HANDLER(VM_StepPushArgumentFast);
template <bool kThread>
VM_STEP_HANDLER(VM_StepPopLocalFast);
// The local store whose reference names the local itself (no index, no array flag: bits 31 and 28
// of the operand), chosen so when the code is prepared, as the operand never changes after.
template <bool kThread>
VM_STEP_HANDLER(VM_StepPopLocalPlain);
// A value holding a real to an int.
VM_HANDLER(VM_DoConvVarToInt);
// The typed operator of an instruction made for its pair of declared types, or null; and the
// same in the loop's form.
VMHandler VM_ChooseTypedOperator(uint32_t word);
VMStepHandler VM_ChooseTypedOperatorStep(uint32_t word);
VM_HANDLER(VM_DoDup);
VM_HANDLER(VM_DoPopzBreak);
// Control.
VM_HANDLER(VM_DoB);
VM_HANDLER(VM_DoBt);
VM_HANDLER(VM_DoBf);
VM_HANDLER(VM_DoCall);
VM_HANDLER(VM_DoCallBuiltinFast);
VM_HANDLER(VM_DoCallScriptFast);
VM_HANDLER(VM_DoRet);
// A script call by id and a `ret` in the loop's form, threaded with kThread (the common cases go
// straight on to the callee or the caller; anything else takes the general path).
template <bool kThread>
VM_STEP_HANDLER(VM_StepCallScript);
template <bool kThread>
VM_STEP_HANDLER(VM_StepRet);
VM_HANDLER(VM_DoExit);
VM_HANDLER(VM_DoPushEnv);
VM_HANDLER(VM_DoPopEnv);
// The breakpoint form of `break` (short operand 0).
uint8_t* VM_DoBreakpoint(uint32_t word, uint8_t* sp, VMExecState* state);

// ---- shared helpers ----

// Frees every try record of a frame.
void VM_FreeTryRecords(VMCallFrame* frame);

// A value slot of the operand stack. Slots of 4 and 8 bytes lie between values, so a value may
// start at any 4-byte boundary, below the alignment of RValue: the view copies the value into an
// aligned local and writes it back when it goes (for a temporary, at the end of the full
// expression). Nothing else may write the slot while a view of it lives.
class VMSlotRef {
public:
    explicit VMSlotRef(uint8_t* at) : m_at(at) { std::memcpy(static_cast<void*>(&m_value), at, sizeof m_value); }
    ~VMSlotRef() { std::memcpy(m_at, static_cast<const void*>(&m_value), sizeof m_value); }
    VMSlotRef(const VMSlotRef&) = delete;
    VMSlotRef& operator=(const VMSlotRef&) = delete;
    RValue& operator*() { return m_value; }
    RValue* operator->() { return &m_value; }
    RValue* get() { return &m_value; }

private:
    uint8_t* m_at;
    RValue m_value;
};

// Runs a native with the arguments of the stack at sp: in place when they are aligned, else through
// an aligned copy that is written back afterwards (the caller releases the arguments there).
template <typename Fn>
inline void VM_WithAlignedArgs(uint8_t* sp, int32_t argc, Fn fn) {
    if ((reinterpret_cast<uintptr_t>(sp) & (alignof(RValue) - 1)) == 0 || argc <= 0) {
        fn(reinterpret_cast<RValue*>(sp));
        return;
    }
    std::vector<RValue> copy(static_cast<size_t>(argc));
    std::memcpy(static_cast<void*>(copy.data()), sp, copy.size() * sizeof(RValue));
    fn(copy.data());
    std::memcpy(sp, static_cast<const void*>(copy.data()), copy.size() * sizeof(RValue));
}

// Kinds whose copy is their 16 bytes and whose release does nothing: the fast forms move only
// these and leave everything else to the general forms.
constexpr uint32_t VM_PLAIN_KINDS = (1u << VALUE_REAL) | (1u << VALUE_UNDEFINED) | (1u << VALUE_INT32) |
                                    (1u << VALUE_INT64) | (1u << VALUE_NULL) | (1u << VALUE_BOOL);
inline bool VM_PlainKind(uint32_t kindWord) {
    const uint32_t kind = kindWord & VALUE_KIND_MASK;
    return kind < 32 && ((1u << kind) & VM_PLAIN_KINDS) != 0;
}
// Whether the value slot at `at` (any 4-byte alignment) holds a plain kind.
inline bool VM_PlainAt(const uint8_t* at) {
    uint32_t kind;
    std::memcpy(&kind, at + 12, 4);
    return VM_PlainKind(kind);
}
// Whether the count value slots from `at` all hold plain kinds: the kinds gathered as one set of
// bits and their bits past the fifth as another, both tested once after the loop (no branch per
// value).
inline bool VM_PlainValues(const uint8_t* at, int32_t count) {
    uint32_t kinds = 0, wide = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t kind;
        std::memcpy(&kind, at + i * 16 + 12, 4);
        kind &= VALUE_KIND_MASK;
        wide |= kind;
        kinds |= 1u << (kind & 31);
    }
    return ((kinds & ~VM_PLAIN_KINDS) | (wide & ~31u)) == 0;
}
// Local ids the fast local forms take (higher ones go the general way), and the read-only slots of
// the unset kind that stand in for locals that do not hold them all. Their kind word carries
// kVMStandInMark above the kind bits: it reads as unset, but is never the word of a local that was
// not set yet, which the fast store may write (VM_FastStoreTarget).
constexpr int32_t kVMFastLocalCount = 4096;
constexpr uint32_t kVMStandInMark = 0x80000000u;
extern RValue g_vmNoLocalSlots[kVMFastLocalCount];
// Whether a plain value may be stored into a local's slot as its 16 bytes: the slot holds a plain
// value or is a local not set yet (nothing to release either way; a stand-in slot is neither).
inline bool VM_FastStoreTarget(uint32_t kindWord) { return VM_PlainKind(kindWord) || kindWord == VALUE_UNSET; }
// Whether a reference (the operand of a push or pop of the local scope) names a local the fast
// forms may reach through VMExecState::localSlots: the scope is the word's (bit 29, bit 30 clear)
// and the id is below kVMFastLocalCount.
inline bool VM_FastLocalRef(uint32_t bits) {
    return (bits & 0x60000000u) == 0x20000000u && (bits & 0x07FFFFFFu) < uint32_t(kVMFastLocalCount);
}
// The slots for VMExecState::localSlots of a frame running the buffer with the locals.
inline RValue* VM_LocalSlots(const QPObjectBase* locals, const VMBuffer* buffer) {
    const int32_t limit = buffer != nullptr ? buffer->localLimit : 0;
    if (locals != nullptr && locals->denseSlots != nullptr && locals->slotCount >= limit &&
        locals->denseCapacity >= limit)
        return locals->denseSlots;
    return g_vmNoLocalSlots;
}
// The slot of a local the fast forms read (its id from the reference in the operand).
inline RValue* VM_FastLocal(const VMExecState* state, const uint8_t* operand) {
    return &state->localSlots[VM_Load<uint32_t>(operand) & 0x07FFFFFFu];
}

// The element of an array value that a read or a plain store may reach directly: an array of the
// running owner (or of one holder: no copy on write), not immutable, the index inside it, the
// element a plain value. Null otherwise. Claims the array for the running owner when it has none,
// as every access does.
inline RValue* VM_DirectElement(const RValue* slot, int32_t index, bool store) {
    if (RValue_Kind(*slot) != VALUE_ARRAY || slot->array == nullptr) return nullptr;
    RefDynamicArrayOfRValue* array = slot->array;
    if (index < 0 || index >= array->length || !VM_PlainKind(array->elements[index].kind)) return nullptr;
    if (store && (array->IsImmutable() || (array->owner != ArrayOwner_Get() && array->refCount != 1))) return nullptr;
    array->ClaimOwner();
    return &array->elements[index];
}

// The typed comparison of two reals, `set` modes 1 to 6 (<, <=, ==, !=, >=, >), within the
// comparison epsilon e; d is the left side minus the right.
inline bool VM_CompareReals(int32_t mode, double d, double e) {
    switch (mode) {
        case 1: return d < -e;
        case 2: return d <= e;
        case 3: return __builtin_fabs(d) <= e;
        case 4: return __builtin_fabs(d) > e;
        case 5: return d >= -e;
        default: return d > e;
    }
}
// The same with the mode known when the handler is made.
template <int32_t kMode>
inline bool VM_CompareReals(double d, double e) {
    static_assert(kMode >= 1 && kMode <= 6, "set modes 1 to 6");
    return VM_CompareReals(kMode, d, e);
}
// Calls fn.template operator()<kMode>() for a `set` mode 1 to 6 known only at run time (the
// handler tables are filled with one instance per mode).
template <typename Fn>
inline auto VM_ForCompareMode(int32_t mode, Fn fn) {
    switch (mode) {
        case 1: return fn.template operator()<1>();
        case 2: return fn.template operator()<2>();
        case 3: return fn.template operator()<3>();
        case 4: return fn.template operator()<4>();
        case 5: return fn.template operator()<5>();
        default: return fn.template operator()<6>();
    }
}

// The typed arithmetic of two reals (left a, right b).
enum class VMArith { kAdd, kSub, kMul, kDiv };
template <VMArith kOp>
inline double VM_ArithReals(double a, double b) {
    if constexpr (kOp == VMArith::kAdd) return a + b;
    else if constexpr (kOp == VMArith::kSub) return a - b;
    else if constexpr (kOp == VMArith::kMul) return a * b;
    else return a / b;
}

// The int conversion of a real, as RValue_GetInt64 then a cut to 32 bits gives it: reals inside
// the 32-bit range truncate here, the rest (large, infinite, NaN) go the general way.
inline int32_t VM_RealToInt32(const RValue& real) {
    if (__builtin_expect(real.real > -2147483649.0 && real.real < 2147483648.0, 1))
        return static_cast<int32_t>(real.real);
    return static_cast<int32_t>(RValue_GetInt64(real));
}

// The branch counter and the host's message hook it drains every 4096 branches.
struct VMBranchCounter {
    int64_t count = 0;
    void (*processMessages)() = nullptr;
};
extern VMBranchCounter g_vmBranches;
// Drains the window's messages; returns the step it was given (a tail call of the handlers).
VMStep VM_ProcessMessages(VMStep step);
// Counts a branch (the window's messages are drained every 4096).
inline void VM_CountBranch() {
    if (__builtin_expect((++g_vmBranches.count & 4095) == 0, 0)) VM_ProcessMessages(VMStep{});
}
// Counts a branch as the last step of a handler of the loop's form, which keeps nothing across the
// drain, and goes on at npc as VM_NEXT_IMPL (back to the loop after a drain).
#define VM_BRANCH_NEXT_IMPL(nsp, npc, kRoomTest)                                                     \
    do {                                                                                             \
        if (__builtin_expect((++g_vmBranches.count & 4095) == 0, 0))                                 \
            return VM_ProcessMessages(VMStep{(nsp), (npc)});                                         \
        VM_NEXT_IMPL((nsp), (npc), kRoomTest);                                                       \
    } while (0)
#define VM_BRANCH_NEXT(nsp, npc) VM_BRANCH_NEXT_IMPL(nsp, npc, true)
// The same from a handler that leaves the stack no lower than it found it (VM_NEXT_KEPT).
#define VM_BRANCH_NEXT_KEPT(nsp, npc) VM_BRANCH_NEXT_IMPL(nsp, npc, false)
// The handler of a group of instructions starting at `pc` that one handler runs at once, or null
// (vm_fused.cpp).
VMStepHandler VM_ChooseFused(const uint8_t* code, int32_t size, int32_t pc);
// Moves execution to a byte offset of the running code.
inline void VM_JumpTo(VMExecState* state, int32_t pc) { state->pc = pc; }
// A new string record with a copy of the text (count 1); a null text gives a record without text.
ScriptString* VM_NewStringRecord(const char* text);
// Drops one count of a string record of a stack slot (null is nothing).
void VM_ReleaseStringRecord(ScriptString* record);
// Releases the values and strings a run of the checked loop leaves on its operand stack (at sp)
// when it ends at its outermost frame after lastInstr, an instruction of that frame: after falling
// off the end of the code, exit or ret (the result of ret excepted), or stopped by the instruction
// budget before it (a stop inside a called script releases each frame's stack and leaves the frames,
// down to the run's own). Nothing after an error (it may end a run in the middle of an instruction, with
// operands already released still on the stack), or when the stack is not the one the code's check
// found there. lastInstr VM_ANY_END: a run of the loop without the checks, ended by whichever
// instruction (only code whose ends all leave the same stack has its values released).
constexpr int32_t VM_ANY_END = -2;
void VM_ReleaseLeftovers(VMExecState* state, uint8_t* sp, int32_t lastInstr);
// What an exception unwinding leaves on the operand stack of a state's current frame, found by the
// handler search and released as the handler resumes (a built-in left by the exception may use its
// arguments until then): each slot by its distance from the top of the stack block.
struct VMUnwoundSlot {
    int32_t distance;
    int32_t kind;  // VM_RELEASE_VALUE, VM_RELEASE_STRING or VM_RELEASE_WITH
};
// The top of the stack the code's check found before the instruction at pc in the state's current
// frame; null when it holds nothing to release or is not known.
const uint8_t* VM_EntryStackTop(const VMExecState* state, int32_t pc);
// Adds the slots above floor of the stack the code's check found before the instruction at pc,
// which must be the one from the frame's start to sp with skipTop bytes more on its top (the slots
// there are left out; a negative skipTop: that many bytes of values above it, added too). False,
// adding nothing, when that stack is not known for certain.
bool VM_FindUnwoundSlots(const VMExecState* state, int32_t pc, const uint8_t* sp, int32_t skipTop, const uint8_t* floor,
                         std::vector<VMUnwoundSlot>* out);
void VM_ReleaseUnwoundSlots(VMExecState* state, const std::vector<VMUnwoundSlot>& slots);
// Reads the slot of a type at sp into a value that owns what it holds (a string slot's record is
// handed over, a value's slot is left undefined and a string's null, so that an error raised after
// it releases nothing twice); the bytes it took.
int32_t VM_SlotToValue(int32_t type, uint8_t* sp, RValue& out);
// The counted copy of a value (strings and arrays gain a count; arrays are claimed by the current
// array owner when they have none; objects pass the write barrier).
void RValue_CopyRefCountedVM(RValue& destination, const RValue& source);
// The static struct of the running code, made on demand (null for a debugger evaluation).
QPObjectBase* VM_CurrentStaticStruct(VMExecState* state);
// Runs a built-in by index with the arguments on the stack (argument 0 at sp); the result replaces
// them. `fast` releases only arguments of kinds 1 to 4.
uint8_t* VM_CallBuiltin(int32_t index, int32_t argc, uint8_t* sp, VMExecState* state, bool fast);
// The id of the `argument_relative` built-in variable (the first of the argument variables).
int32_t VM_ArgumentBaseId();
// Names for messages.
const char* VM_VariableName(int32_t id);
const char* VM_InstanceName(QPObjectBase* object);
// Runs after an Error_Raise that may have returned (quiet mode, a test handler): true when the run
// must stop.
bool VM_RunStopped(VMExecState* state);
