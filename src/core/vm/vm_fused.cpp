// Groups of instructions that one handler runs at once, chosen when the code is prepared.
//
// A loop over locals spends most of its instructions moving values between the locals and the
// operand stack: `i < n` is a push of a local, a push of a constant, a comparison and a branch;
// `s = s + i` two pushes, an operator and a pop; `a[i]` a push, a conversion to int and the
// element's push or pop; `argument0 + argument1` two pushes and an operator; `var t = ...; return t`
// a pop and a push of the same local (and, before a return, no store at all when the locals go with
// the frame). The handler chosen for
// the first instruction of such a group runs the whole group on reals in the locals directly,
// without the operand stack, and moves execution past it. It does so only when every value involved
// is a real (the store target any plain value or a local not set yet) and no breakpoint was written
// over a later instruction of the group; otherwise it runs the first instruction alone, as its own
// handler would, and the loop goes on with the second. The instructions after the first keep their
// own handlers, so a branch (or a try handler) that lands inside a group runs them one by one. The
// debugger's loop never uses these handlers.
#include <cmath>
#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/value_operators.h"
#include "core/vm/vm_handlers.h"

namespace {

constexpr int32_t kLocalScope = -7;
// Every group handler is threaded (VM_NEXT).
constexpr bool kThread = true;
// The reference of a local without index: scope from the word (bit 29), no index (bit 31).
constexpr uint32_t kPlainLocalRef = 0xA0000000u;

inline bool IsBreakpoint(uint32_t word) { return VMWord_Opcode(word) == VM_OP_BREAK; }
// Whether a breakpoint was written over one of the words at the offsets of the group at `at` (only
// tested while breakpoints are written into the code at all).
template <int32_t... kOffsets>
inline bool CoversBreakpoint(const uint8_t* at) {
    return __builtin_expect(g_vmBreakpointsPatched, 0) && (IsBreakpoint(VM_Load<uint32_t>(at + kOffsets)) || ...);
}

// The real in a local, or false (the locals' slots hold every local the group names: see
// VMExecState::localSlots).
inline bool LocalReal(VMExecState* state, const uint8_t* operand, double* out) {
    const RValue* slot = VM_FastLocal(state, operand);
    if (RValue_Kind(*slot) != VALUE_REAL) return false;
    *out = slot->real;
    return true;
}

// The right side of a group: the double of its push.d, or the real in the local or argument its
// push names (the second instruction of the group starts 8 bytes into it).
template <bool kConst, bool (*kRead)(VMExecState*, const uint8_t*, double*)>
inline bool SecondReal(VMExecState* state, const uint8_t* group, double* out) {
    if constexpr (kConst) {
        *out = VM_Load<double>(group + 12);
        return true;
    } else {
        return kRead(state, group + 12, out);
    }
}

// push.v local A; push.d K | push.v local B; set.d.v | set.v.v (mode kMode); bt | bf
template <bool kConst>
constexpr int32_t kCompareBranchAt = 8 + (kConst ? 12 : 8) + 4;

// Whether the group's branch is taken, its operands read (both reals).
template <bool kConst, int32_t kMode>
inline bool CompareBranchTaken(const uint8_t* at, double a, double b) {
    const uint32_t branch = VM_Load<uint32_t>(at + kCompareBranchAt<kConst>);
    return VM_CompareReals<kMode>(a - b, RValue_ComparisonEpsilon()) == (VMWord_Opcode(branch) == VM_OP_BT);
}
template <bool kConst>
inline intptr_t CompareBranchTarget(const uint8_t* at, intptr_t pc) {
    constexpr int32_t kBranch = kCompareBranchAt<kConst>;
    return pc + kBranch + VMWord_BranchOffset(VM_Load<uint32_t>(at + kBranch)) * 4;
}

// The group on a branch that drains the window's messages (counted already): back to the loop.
template <bool kConst, int32_t kMode>
[[gnu::noinline]] VM_STEP_HANDLER(CompareBranchDraining) {
    const uint8_t* at = operand - 4;
    double a, b;
    LocalReal(state, operand, &a);
    SecondReal<kConst, LocalReal>(state, at, &b);
    const intptr_t next = CompareBranchTaken<kConst, kMode>(at, a, b) ? CompareBranchTarget<kConst>(at, pc)
                                                                       : pc + kCompareBranchAt<kConst> + 4;
    return VM_ProcessMessages(VMStep{sp, next});
}

template <bool kConst, int32_t kMode>
VM_STEP_HANDLER(CompareBranch) {
    constexpr int32_t kSet = 8 + (kConst ? 12 : 8), kBranch = kCompareBranchAt<kConst>;
    const uint8_t* at = operand - 4;
    double a, b;
    if (__builtin_expect(CoversBreakpoint<8, kSet, kBranch>(at) || !LocalReal(state, operand, &a) ||
                             !SecondReal<kConst, LocalReal>(state, at, &b),
                         0))
        VM_TAIL_CALL return VM_Stepped<VM_DoPushLocalFast>(sp, operand, state, pc, table);
    // The branch is counted before the comparison, and the drain (every 4096th) is apart: the
    // count's registers are free again by the time the comparison and the dispatch need theirs.
    if (__builtin_expect((++g_vmBranches.count & 4095) == 0, 0))
        VM_TAIL_CALL return CompareBranchDraining<kConst, kMode>(sp, operand, state, pc, table);
    // Two dispatches, not one select: the loop's next fetch then waits on a predicted branch, not on
    // the comparison.
    if (CompareBranchTaken<kConst, kMode>(at, a, b)) VM_NEXT_KEPT(sp, CompareBranchTarget<kConst>(at, pc));
    VM_NEXT_KEPT(sp, pc + kBranch + 4);
}

// push.v local A; push.d K | push.v local B; add | sub | mul | div (.d.v | .v.v); pop.v.v local C;
// with kBranch also the b that follows (the end of a loop body).
template <VMArith kOp, bool kConst, bool kBranch>
VM_STEP_HANDLER(LocalArith) {
    constexpr int32_t kOperator = 8 + (kConst ? 12 : 8), kPop = kOperator + 4, kNext = kPop + 8;
    const uint8_t* at = operand - 4;
    double a, b;
    if (__builtin_expect(CoversBreakpoint<8, kOperator, kPop, kBranch ? kNext : kPop>(at) ||
                             !LocalReal(state, operand, &a) || !SecondReal<kConst, LocalReal>(state, at, &b),
                         0))
        VM_TAIL_CALL return VM_Stepped<VM_DoPushLocalFast>(sp, operand, state, pc, table);
    RValue* target = VM_FastLocal(state, at + kPop + 4);
    if (!VM_FastStoreTarget(target->kind)) VM_TAIL_CALL return VM_Stepped<VM_DoPushLocalFast>(sp, operand, state, pc, table);
    RValue_FromReal(*target, VM_ArithReals<kOp>(a, b));
    if constexpr (kBranch) {
        VM_BRANCH_NEXT_KEPT(sp, pc + kNext + VMWord_BranchOffset(VM_Load<uint32_t>(at + kNext)) * 4);
    } else {
        VM_NEXT_KEPT(sp, pc + kNext);
    }
}

// push.d K; conv.d.v
VM_STEP_HANDLER(PushRealValue) {
    if (CoversBreakpoint<12>(operand - 4)) VM_TAIL_CALL return VM_Stepped<VM_DoPush>(sp, operand, state, pc, table);
    RValue value;
    RValue_FromReal(value, VM_Load<double>(operand));
    sp -= 16;
    std::memcpy(sp, &value, sizeof value);
    VM_NEXT(sp, pc + 16);
}

// push.v local A; conv.v.i
VM_STEP_HANDLER(PushLocalAsInt) {
    const RValue* slot = VM_FastLocal(state, operand);
    if (__builtin_expect(CoversBreakpoint<8>(operand - 4) || RValue_Kind(*slot) != VALUE_REAL, 0))
        VM_TAIL_CALL return VM_Stepped<VM_DoPushLocalFast>(sp, operand, state, pc, table);
    sp -= 4;
    VM_Store<int32_t>(sp, VM_RealToInt32(*slot));
    VM_NEXT(sp, pc + 12);
}

// The real in an argument of the running function (the operand of a push of argument scope), or
// false.
inline bool ArgumentReal(VMExecState* state, const uint8_t* operand, double* out) {
    const int32_t number = static_cast<int32_t>(VM_Load<uint32_t>(operand) & 0xFFu);
    if (number >= state->argCount) return false;
    const auto* at = reinterpret_cast<const uint8_t*>(state->args + number);
    if ((VM_Load<uint32_t>(at + 12) & VALUE_KIND_MASK) != VALUE_REAL) return false;
    *out = VM_Load<double>(at);
    return true;
}

// push.v argument A; push.d K | push.v argument B; add | sub | mul | div (.d.v | .v.v): pushes the
// real result as a value.
template <VMArith kOp, bool kConst>
VM_STEP_HANDLER(ArgumentArith) {
    constexpr int32_t kOperator = 8 + (kConst ? 12 : 8);
    const uint8_t* at = operand - 4;
    double a, b;
    if (__builtin_expect(CoversBreakpoint<8, kOperator>(at) || !ArgumentReal(state, operand, &a) ||
                             !SecondReal<kConst, ArgumentReal>(state, at, &b),
                         0))
        VM_TAIL_CALL return VM_Stepped<VM_DoPushArgumentFast>(sp, operand, state, pc, table);
    RValue value;
    RValue_FromReal(value, VM_ArithReals<kOp>(a, b));
    sp -= 16;
    std::memcpy(sp, &value, sizeof value);
    VM_NEXT(sp, pc + kOperator + 4);
}

// pop.v.v local A; push.v local A (a store whose value is read back at once, as `var t = ...;
// return t` compiles): the value stays on the stack and its 16 bytes go into the local.
VM_STEP_HANDLER(StoreKeep) {
    RValue* const target = VM_FastLocal(state, operand);
    VM_AssumeInFrame(state, sp, 16);
    if (__builtin_expect(CoversBreakpoint<8>(operand - 4) ||
                             !VM_FastStoreTarget(target->kind) || !VM_PlainAt(sp),
                         0))
        VM_TAIL_CALL return VM_StepPopLocalFast<kThread>(sp, operand, state, pc, table);
    VM_MoveValue(target, sp);
    VM_NEXT_KEPT(sp, pc + 16);
}

// pop.v.v local A; push.v local A; ret.v (`var t = ...; return t`): a frame whose locals lie on the
// operand stack never reads the local again (the block goes with the frame, and nothing but the
// running code reads it outside the debugger's loop), so the value goes straight back as the
// return's, run by the ret's own handler. Locals in an object take the store (StoreKeep).
VM_STEP_HANDLER(StoreReturn) {
    if (__builtin_expect(state->localsShared != VM_LOCALS_ON_STACK || CoversBreakpoint<8, 16>(operand - 4), 0))
        VM_TAIL_CALL return StoreKeep(sp, operand, state, pc, table);
    VM_TAIL_CALL return VM_StepRet<kThread>(sp, operand + 16, state, pc + 16, table);
}

// The index an int conversion of a real local gives (as conv.v.i), or false when the local holds no
// real.
inline bool LocalIndex(VMExecState* state, const uint8_t* operand, int32_t* out) {
    const RValue* slot = VM_FastLocal(state, operand);
    if (RValue_Kind(*slot) != VALUE_REAL) return false;
    *out = VM_RealToInt32(*slot);
    return true;
}

// push.v local I; conv.v.i; push.v local A[] (the index from the stack): pushes A[I].
VM_STEP_HANDLER(ElementLoad) {
    const uint8_t* at = operand - 4;
    int32_t index;
    const RValue* array = VM_FastLocal(state, at + 16);
    const RValue* element = nullptr;
    if (__builtin_expect(CoversBreakpoint<8, 12>(at) || !LocalIndex(state, operand, &index) ||
                             (element = VM_DirectElement(array, index, false)) == nullptr,
                         0))
        VM_TAIL_CALL return VM_Stepped<VM_DoPushLocalFast>(sp, operand, state, pc, table);
    sp -= 16;
    VM_MoveValue(sp, element);
    VM_NEXT(sp, pc + 20);
}

// push.v local V; push.v local I; conv.v.i; pop.v.v local A[] (the index from the stack): A[I] := V.
VM_STEP_HANDLER(ElementStore) {
    const uint8_t* at = operand - 4;
    int32_t index;
    const RValue* value = VM_FastLocal(state, operand);
    const RValue* array = VM_FastLocal(state, at + 24);
    RValue* element = nullptr;
    if (__builtin_expect(CoversBreakpoint<8, 16, 20>(at) || !VM_PlainKind(value->kind) ||
                             !LocalIndex(state, at + 12, &index) ||
                             (element = VM_DirectElement(array, index, true)) == nullptr,
                         0))
        VM_TAIL_CALL return VM_Stepped<VM_DoPushLocalFast>(sp, operand, state, pc, table);
    VM_MoveValue(element, value);
    VM_NEXT_KEPT(sp, pc + 28);
}

// ---- recognising the groups ----

struct Instruction {
    uint32_t word = 0;
    uint32_t operand = 0;  // the first operand word, when there is one
    int32_t size = 0;      // 0: past the end of the code
};

Instruction Read(const uint8_t* code, int32_t size, int32_t pc) {
    Instruction in;
    if (pc < 0 || pc + 4 > size) return in;
    in.word = VM_Load<uint32_t>(code + pc);
    in.size = VM_InstructionSize(in.word);
    if (pc + in.size > size) return Instruction{};
    if (in.size >= 8) in.operand = VM_Load<uint32_t>(code + pc + 4);
    return in;
}

bool IsPushLocal(const Instruction& in) {
    return in.size == 8 && VMWord_Opcode(in.word) == VM_OP_PUSH && VMWord_Type1(in.word) == VM_T_VAR &&
           VMWord_Short(in.word) == kLocalScope && (in.operand & 0xF0000000u) == kPlainLocalRef &&
           VM_FastLocalRef(in.operand);
}

// A push of an argument of the running function (scope -13 without levels or index).
bool IsPushArgument(const Instruction& in) {
    return in.size == 8 && VMWord_Opcode(in.word) == VM_OP_PUSH && VMWord_Type1(in.word) == VM_T_VAR &&
           VMWord_Short(in.word) == -13 && (in.operand & 0xF0000000u) == kPlainLocalRef &&
           ((in.operand >> 8) & 0xFFu) == 0;
}

bool IsPopLocal(const Instruction& in) {
    return in.size == 8 && VMWord_Opcode(in.word) == VM_OP_POP && VMWord_Type1(in.word) == VM_T_VAR &&
           VMWord_Type2(in.word) == VM_T_VAR && VMWord_Short(in.word) == kLocalScope &&
           (in.operand & 0xF0000000u) == kPlainLocalRef && VM_FastLocalRef(in.operand);
}

// A push or pop of a local array's element with the index on the stack.
bool IsLocalElement(const Instruction& in, uint8_t opcode) {
    return in.size == 8 && VMWord_Opcode(in.word) == opcode && VMWord_Type1(in.word) == VM_T_VAR &&
           (opcode == VM_OP_PUSH || VMWord_Type2(in.word) == VM_T_VAR) && VMWord_Short(in.word) == kLocalScope &&
           (in.operand & 0xF0000000u) == 0x20000000u && VM_FastLocalRef(in.operand);
}

bool IsPushDouble(const Instruction& in) {
    return in.size == 12 && VMWord_Opcode(in.word) == VM_OP_PUSH && VMWord_Type1(in.word) == VM_T_DOUBLE;
}

bool IsConv(const Instruction& in, int32_t from, int32_t to) {
    return in.size == 4 && VMWord_Opcode(in.word) == VM_OP_CONV && VMWord_Type1(in.word) == from &&
           VMWord_Type2(in.word) == to && VMWord_Mode(in.word) == 0;
}

// The instance of a handler template for an operator opcode (add, sub, mul, div), or null: fn is
// called as fn.template operator()<kOp>().
template <typename Fn>
VMStepHandler ForArith(uint8_t opcode, Fn fn) {
    switch (opcode) {
        case VM_OP_ADD: return fn.template operator()<VMArith::kAdd>();
        case VM_OP_SUB: return fn.template operator()<VMArith::kSub>();
        case VM_OP_MUL: return fn.template operator()<VMArith::kMul>();
        case VM_OP_DIV: return fn.template operator()<VMArith::kDiv>();
        default: return nullptr;
    }
}
template <bool kConst>
VMStepHandler ArgumentArithFor(uint8_t opcode) {
    return ForArith(opcode, []<VMArith kOp>() -> VMStepHandler { return ArgumentArith<kOp, kConst>; });
}
template <bool kConst, bool kBranch>
VMStepHandler LocalArithFor(uint8_t opcode) {
    return ForArith(opcode, []<VMArith kOp>() -> VMStepHandler { return LocalArith<kOp, kConst, kBranch>; });
}
template <bool kConst>
VMStepHandler CompareBranchFor(int32_t mode) {
    return VM_ForCompareMode(mode, []<int32_t kMode>() -> VMStepHandler { return CompareBranch<kConst, kMode>; });
}

}  // namespace

VMStepHandler VM_ChooseFused(const uint8_t* code, int32_t size, int32_t pc) {
    const Instruction first = Read(code, size, pc);
    if (IsPushDouble(first)) return IsConv(Read(code, size, pc + 12), VM_T_DOUBLE, VM_T_VAR) ? PushRealValue : nullptr;
    if (IsPushArgument(first)) {
        const Instruction second = Read(code, size, pc + 8);
        const bool constant = IsPushDouble(second);
        if (!constant && !IsPushArgument(second)) return nullptr;
        const Instruction op = Read(code, size, pc + 8 + second.size);
        if (op.size != 4 || VMWord_Mode(op.word) != 0 || VMWord_Type2(op.word) != VM_T_VAR ||
            VMWord_Type1(op.word) != (constant ? VM_T_DOUBLE : VM_T_VAR))
            return nullptr;
        return constant ? ArgumentArithFor<true>(VMWord_Opcode(op.word)) : ArgumentArithFor<false>(VMWord_Opcode(op.word));
    }
    if (IsPopLocal(first)) {
        const Instruction second = Read(code, size, pc + 8);
        if (!IsPushLocal(second) || second.operand != first.operand) return nullptr;
        const Instruction third = Read(code, size, pc + 16);
        const bool returns = third.size == 4 && VMWord_Opcode(third.word) == VM_OP_RET && VMWord_Type1(third.word) == VM_T_VAR;
        return returns ? StoreReturn : StoreKeep;
    }
    if (!IsPushLocal(first)) return nullptr;
    const Instruction second = Read(code, size, pc + 8);
    if (IsConv(second, VM_T_VAR, VM_T_INT))
        return IsLocalElement(Read(code, size, pc + 12), VM_OP_PUSH) ? ElementLoad : PushLocalAsInt;
    if (IsPushLocal(second) && IsConv(Read(code, size, pc + 16), VM_T_VAR, VM_T_INT) &&
        IsLocalElement(Read(code, size, pc + 20), VM_OP_POP))
        return ElementStore;
    const bool constant = IsPushDouble(second);
    if (!constant && !IsPushLocal(second)) return nullptr;
    const int32_t operatorAt = pc + 8 + second.size;
    const Instruction op = Read(code, size, operatorAt);
    const Instruction last = Read(code, size, operatorAt + 4);
    if (op.size != 4 || VMWord_Type1(op.word) != (constant ? VM_T_DOUBLE : VM_T_VAR) ||
        VMWord_Type2(op.word) != VM_T_VAR)
        return nullptr;
    const uint8_t opcode = VMWord_Opcode(op.word);
    const int32_t mode = VMWord_Mode(op.word);
    if (opcode == VM_OP_SET && mode >= 1 && mode <= 6) {
        const uint8_t branch = VMWord_Opcode(last.word);
        if (last.size != 4 || (branch != VM_OP_BT && branch != VM_OP_BF)) return nullptr;
        return constant ? CompareBranchFor<true>(mode) : CompareBranchFor<false>(mode);
    }
    if (mode != 0 || !IsPopLocal(last)) return nullptr;
    const Instruction next = Read(code, size, operatorAt + 12);
    const bool branch = next.size == 4 && VMWord_Opcode(next.word) == VM_OP_B;
    if (constant) return branch ? LocalArithFor<true, true>(opcode) : LocalArithFor<true, false>(opcode);
    return branch ? LocalArithFor<false, true>(opcode) : LocalArithFor<false, false>(opcode);
}
