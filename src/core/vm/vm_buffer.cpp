// Bytecode buffers and their instruction tables, the check of bytecode before it first runs, the
// breakpoint table, the debugger hooks of VM_RunDebug and debug_get_callstack.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "platform/os/os_clock.h"
#include "core/base/memory_manager.h"
#include "core/base/robin_hood_map.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "core/vm/bytecode_listing.h"
#include "core/vm/vm_handlers.h"

RValue g_vmNoLocalSlots[kVMFastLocalCount];
bool g_vmBreakpointsPatched = false;
VMStepState g_vmStep;

namespace {

struct CodeKeyTraits {
    using Key = const void*;
    static uint32_t Hash(const void* key) {
        return (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)) + 1u) & 0x7FFFFFFFu;
    }
    static bool Equal(const void* a, const void* b) { return a == b; }
};
using SharingMap = RobinHoodMap<CodeKeyTraits, VMTables*>;
SharingMap* g_sharing = nullptr;

// The unset slots that stand in for locals without every slot the fast forms name.
struct NoLocalSlots {
    NoLocalSlots() {
        for (RValue& slot : g_vmNoLocalSlots) {
            RValue_InitUnset(slot);
            slot.kind |= kVMStandInMark;
        }
    }
} g_noLocalSlots;

VMBreakpoint g_breakpoints[VM_BREAKPOINT_COUNT];
bool g_breakpointsInitialised = false;
bool g_patchingDisabled = false;

void InitBreakpoints() {
    if (g_breakpointsInitialised) return;
    g_breakpointsInitialised = true;
    VMDebug_ClearBreakpoints();
}

bool KnownOpcode(uint8_t op) {
    switch (op) {
        case VM_OP_POPV: case VM_OP_CONV: case VM_OP_MUL: case VM_OP_DIV: case VM_OP_REM: case VM_OP_MOD:
        case VM_OP_ADD: case VM_OP_SUB: case VM_OP_AND: case VM_OP_OR: case VM_OP_XOR: case VM_OP_NEG:
        case VM_OP_NOT: case VM_OP_SHL: case VM_OP_SHR: case VM_OP_SET: case VM_OP_POP: case VM_OP_PUSHV:
        case VM_OP_PUSHI: case VM_OP_DUP: case VM_OP_CALL: case VM_OP_CALL_OPERAND: case VM_OP_RET:
        case VM_OP_EXIT: case VM_OP_POPZ: case VM_OP_B: case VM_OP_BT: case VM_OP_BF: case VM_OP_PUSHENV:
        case VM_OP_POPENV: case VM_OP_PUSH: case VM_OP_PUSHL: case VM_OP_PUSHG: case VM_OP_PUSHB: case VM_OP_BREAK:
            return true;
        default:
            return false;
    }
}

bool KnownType(int32_t type) { return type <= 9 || type == 15; }

// Whether the instruction's handler reads an operand after the word.
bool NeedsOperand(uint32_t word) {
    const uint8_t op = VMWord_Opcode(word);
    const int32_t type = VMWord_Type1(word);
    switch (op) {
        case VM_OP_PUSH: case VM_OP_PUSHV: return type <= 7;
        case VM_OP_PUSHL: case VM_OP_PUSHG: case VM_OP_PUSHB: return true;
        case VM_OP_POP: case VM_OP_POPV: return type == VM_T_INT || type == VM_T_VAR;
        case VM_OP_CALL: case VM_OP_CALL_OPERAND: return type == VM_T_INT;
        default: return false;
    }
}

bool IsBranch(uint32_t word) {
    const uint8_t op = VMWord_Opcode(word);
    if (op == VM_OP_B || op == VM_OP_BT || op == VM_OP_BF || op == VM_OP_PUSHENV) return true;
    return op == VM_OP_POPENV && ((word >> 16) & 0xFF) != 0xF0;
}

thread_local std::string g_checkError;

// Walks the code: every instruction inside it with a known opcode and types, every branch on an
// instruction start (or the end). The instruction count, or -1 with g_checkError set.
int32_t CheckCode(const uint8_t* code, int32_t size, int32_t* index) {
    if (size < 0 || (size & 3) != 0) {
        g_checkError = "bytecode length " + std::to_string(size) + " is not a multiple of 4";
        return -1;
    }
    int32_t count = 0;
    for (int32_t pc = 0; pc < size;) {
        uint32_t word;
        std::memcpy(&word, code + pc, 4);
        const uint8_t op = VMWord_Opcode(word);
        if (!KnownOpcode(op) || !KnownType(VMWord_Type1(word)) || !KnownType(VMWord_Type2(word))) {
            char text[96];
            std::snprintf(text, sizeof text, "unknown instruction %08x at offset %d", word, pc);
            g_checkError = text;
            return -1;
        }
        if (NeedsOperand(word) && (!VMWord_HasOperand(word) || VM_OperandSize(VMWord_Type1(word)) < 4)) {
            char text[96];
            std::snprintf(text, sizeof text, "instruction %08x at offset %d lacks its operand", word, pc);
            g_checkError = text;
            return -1;
        }
        const int32_t length = VM_InstructionSize(word);
        if (length > size - pc) {
            g_checkError = "instruction at offset " + std::to_string(pc) + " runs past the end of the code";
            return -1;
        }
        if (index != nullptr) index[pc / 4] = count;
        ++count;
        pc += length;
    }
    if (index == nullptr) return count;
    for (int32_t pc = 0; pc < size;) {
        uint32_t word;
        std::memcpy(&word, code + pc, 4);
        if (IsBranch(word)) {
            const int64_t target = int64_t(pc) + int64_t(VMWord_BranchOffset(word)) * 4;
            if (target < 0 || target > size || (target < size && index[target / 4] < 0)) {
                g_checkError = "branch at offset " + std::to_string(pc) + " to offset " + std::to_string(target) +
                               " does not land on an instruction";
                return -1;
            }
        }
        pc += VM_InstructionSize(word);
    }
    return count;
}

// Whether an instruction may read or write the locals object: a variable reference whose scope is
// a local one (-7, -8), an argument of an enclosing function (-13 with levels), or comes from the
// stack; pushl.
bool ReachesLocals(uint32_t word, const uint8_t* operand) {
    const uint8_t slot = VMWord_Opcode(word) & 31;
    const int32_t type = VMWord_Type1(word);
    if (slot == (VM_OP_PUSHL & 31)) return true;
    const bool reference = (slot == (VM_OP_PUSH & 31) && type == VM_T_VAR) ||
                           (slot == (VM_OP_POP & 31) && (type == VM_T_VAR || type == VM_T_INT));
    if (!reference) return false;
    if (!VMWord_HasOperand(word)) return true;
    uint32_t bits;
    std::memcpy(&bits, operand, 4);
    if ((bits & 0x20000000u) == 0) return true;
    if ((bits & 0x40000000u) != 0) return false;
    const int16_t scope = VMWord_Short(word);
    if (scope == -7 || scope == -8) return true;
    return scope == -13 && ((bits >> 8) & 0xFFu) != 0;
}

VMStepHandler ChooseHandler(uint32_t word, const uint8_t* operand) {
    const uint8_t op = VMWord_Opcode(word);
    const int32_t t1 = VMWord_Type1(word);
    const int32_t t2 = VMWord_Type2(word);
    // The fast local store takes its scope from the word (bit 29 of the reference, bit 30 clear).
    if ((op == VM_OP_POP || op == VM_OP_POPV) && t1 == VM_T_VAR && t2 == VM_T_VAR && VMWord_HasOperand(word) &&
        VMWord_Short(word) == -7) {
        uint32_t bits;
        std::memcpy(&bits, operand, 4);
        if (VM_FastLocalRef(bits))
            return (bits & 0x90000000u) == 0x80000000u ? VM_StepPopLocalPlain<true> : VM_StepPopLocalFast<true>;
    }
    // Pushes of a local or an argument by a reference in the operand (bit 29: the scope is the
    // word's; bit 31: no index; bit 28: no array flag; bit 30: no global offset).
    if (op == VM_OP_PUSH && t1 == VM_T_VAR && VMWord_HasOperand(word)) {
        uint32_t bits;
        std::memcpy(&bits, operand, 4);
        const int16_t scope = VMWord_Short(word);
        if (scope == -7 && (bits & 0xF0000000u) == 0xA0000000u && VM_FastLocalRef(bits))
            return VM_StepPushLocalFast<true>;
        if (scope == -7 && (bits & 0xF0000000u) == 0x20000000u && VM_FastLocalRef(bits))
            return VM_Stepped<VM_DoPushLocalElement>;
        if (scope == -13 && (bits & 0xF0000000u) == 0xA0000000u && ((bits >> 8) & 0xFFu) == 0)
            return VM_StepPushArgumentFast<true>;
    }
    if (op == VM_OP_CONV && t1 == VM_T_INT && t2 == VM_T_VAR && VMWord_Mode(word) == 0) return VM_Stepped<VM_DoConvIntToVar>;
    if (op == VM_OP_CONV && t1 == VM_T_VAR && t2 == VM_T_INT && VMWord_Mode(word) == 0) return VM_Stepped<VM_DoConvVarToInt>;
    if (VMStepHandler typed = VM_ChooseTypedOperatorStep(word)) return typed;
    if ((op == VM_OP_CALL || op == VM_OP_CALL_OPERAND) && t1 == VM_T_INT && VMWord_HasOperand(word)) {
        int32_t id;
        std::memcpy(&id, operand, 4);
        if (id >= 0 && id < 100000) return VM_Stepped<VM_DoCallBuiltinFast>;
        if (id >= 100000 && id <= 500000 && id != 499999) return VM_StepCallScript<true>;
    }
    if (op == VM_OP_RET && t1 == VM_T_VAR) return VM_StepRet<true>;
    return VM_StepTable[op & 31];
}

// The handler of the instruction at pc as the code holds it: a group of instructions one handler
// runs at once starting there, else the instruction's own.
VMStepHandler HandlerOfInstruction(const uint8_t* code, int32_t size, int32_t pc) {
    if (VMStepHandler fused = VM_ChooseFused(code, size, pc)) return fused;
    uint32_t word;
    std::memcpy(&word, code + pc, 4);
    return ChooseHandler(word, code + pc + 4);
}

}  // namespace

// The prepared tables of a code and entry, shared by every buffer over them.
struct VMTables {
    int32_t users = 0;
    // The code the tables were made for, and the other live tables (see HandlerOverBreakpoint).
    const uint8_t* code = nullptr;
    VMTables* nextLive = nullptr;
    VMTables* previousLive = nullptr;
    int32_t size = 0;
    int32_t entryOffset = 0;
    int32_t instructionCount = 0;
    VMStepHandler* handlers = nullptr;
    int32_t* instrIndex = nullptr;
    uint8_t* wordFlags = nullptr;
    // What the operand stack holds to release where a run stops (VM_ReleaseLeftovers).
    VMReleaseLayouts* releaseLayouts = nullptr;
    bool usesLocals = true;
    int32_t localLimit = 0;
};

namespace {

// Every live set of tables, for the breakpoints: while a breakpoint word is written over an
// instruction, each table over its code holds VM_StepEndOfCode for it (back to the loop, which runs
// the word as the `break` it is), so that the threaded dispatch never runs a handler over a
// breakpoint and need not test the word.
VMTables* g_liveTables = nullptr;

void LinkTables(VMTables* tables) {
    tables->nextLive = g_liveTables;
    if (g_liveTables != nullptr) g_liveTables->previousLive = tables;
    g_liveTables = tables;
}

void UnlinkTables(VMTables* tables) {
    if (tables->previousLive != nullptr) tables->previousLive->nextLive = tables->nextLive;
    else g_liveTables = tables->nextLive;
    if (tables->nextLive != nullptr) tables->nextLive->previousLive = tables->previousLive;
    tables->nextLive = tables->previousLive = nullptr;
}

// The handler entry of each table whose instruction starts at the address, as fn(tables, pc).
template <typename Fn>
void ForEachInstructionAt(uintptr_t address, Fn fn) {
    for (VMTables* tables = g_liveTables; tables != nullptr; tables = tables->nextLive) {
        const auto start = reinterpret_cast<uintptr_t>(tables->code);
        if (address < start || address >= start + uintptr_t(tables->size) || ((address - start) & 3) != 0) continue;
        const int32_t pc = static_cast<int32_t>(address - start);
        if (tables->instrIndex[pc / 4] >= 0) fn(tables, pc);
    }
}

void UseTables(VMBuffer* buffer, VMTables* tables) {
    ++tables->users;
    buffer->tables = tables;
    buffer->handlers = tables->handlers;
    buffer->instrIndex = tables->instrIndex;
    buffer->wordFlags = tables->wordFlags;
    buffer->usesLocals = tables->usesLocals;
    buffer->instructionCount = tables->instructionCount;
    buffer->localLimit = tables->localLimit;
}

}  // namespace

// ---------------------------------------------------------------- sizes

int32_t VM_SlotSize(int32_t type) {
    switch (type) {
        case VM_T_DOUBLE: case VM_T_LONG: case VM_T_STRING: case VM_T_DSTRING: return 8;
        case VM_T_FLOAT: case VM_T_INT: case VM_T_BOOL: case VM_T_SHORT: return 4;
        case VM_T_VAR: return 16;
        default: return 0;
    }
}

// ---------------------------------------------------------------- buffers

VMBuffer::VMBuffer(const uint8_t* bytes, int32_t sizeIn, int32_t locals, int32_t argInfoIn)
    : size(sizeIn), localCount(locals), argInfo(argInfoIn), code(const_cast<uint8_t*>(bytes)) {}

VMBuffer::~VMBuffer() {
    FreeInstructions();
    if (identities != nullptr) VM_ForgetCallTargets();  // call sites keep them
    while (identities != nullptr) {
        VMCodeIdentity* next = identities->next;
        delete identities;
        identities = next;
    }
}

const VMCodeIdentity g_vmNoCode;

const VMCodeIdentity* VM_CodeIdentityFor(VMBuffer* buffer, CCode* code, const char* name, const void* debugData,
                                         uint32_t codeFlags) {
    if (name == nullptr) name = "";
    VMBuffer* const lineTable = code != nullptr ? code->bytecode2 : nullptr;
    for (const VMCodeIdentity* at = buffer->identities; at != nullptr; at = at->next)
        if (at->code == code && at->lineTable == lineTable && at->debugData == debugData && at->codeFlags == codeFlags &&
            at->name == name)
            return at;
    auto* identity = new VMCodeIdentity;
    identity->code = code;
    identity->buffer = buffer;
    identity->lineTable = lineTable;
    identity->debugData = debugData;
    identity->name = name;
    identity->codeFlags = codeFlags;
    identity->next = buffer->identities;
    buffer->identities = identity;
    return identity;
}

bool VMBuffer::PrepareInstructions(const char** error) {
    if (handlers != nullptr) return true;
    if (g_sharing == nullptr) g_sharing = new SharingMap(64);
    if (SharingMap::Entry* shared = g_sharing->Find(code)) {
        // Another buffer over the same code from the same entry: its check holds here too.
        if (shared->value->size == size && shared->value->entryOffset == entryOffset) {
            UseTables(this, shared->value);
            return true;
        }
    }
    // Breakpoints written into the code are instructions of their own; the check sees the code as
    // it was built.
    VMDebug_UnpatchBreakpoints();
    const int32_t words = size / 4;
    auto* index = static_cast<int32_t*>(QP_ALLOC(sizeof(int32_t) * size_t(words + 1), false));
    for (int32_t i = 0; i <= words; ++i) index[i] = -1;
    int32_t count = CheckCode(code, size, index);
    auto* flags = static_cast<uint8_t*>(QP_ALLOC(size_t(words + 1), false));
    auto* layouts = new VMReleaseLayouts;
    if (count >= 0) {
        std::string problem;
        if (!VM_VerifyStack(code, size, entryOffset, index, flags, &problem, layouts)) {
            g_checkError = problem;
            count = -1;
        }
    }
    if (count < 0) {
        QP_FREE(index);
        QP_FREE(flags);
        delete layouts;
        VMDebug_PatchBreakpoints();
        if (error != nullptr) *error = g_checkError.c_str();
        return false;
    }
    // One entry per code word: the loop indexes it by the instruction's offset; words inside an
    // instruction (operands) have none.
    auto* table = static_cast<VMStepHandler*>(QP_ALLOC(sizeof(VMStepHandler) * size_t(words + 1), true));
    bool locals = false;
    int32_t localLimit = 0;
    for (int32_t pc = 0; pc < size;) {
        uint32_t word;
        std::memcpy(&word, code + pc, 4);
        if (ReachesLocals(word, code + pc + 4)) locals = true;
        if (VMWord_HasOperand(word) && VMWord_Short(word) == -7 && VM_InstructionSize(word) >= 8) {
            uint32_t bits;
            std::memcpy(&bits, code + pc + 4, 4);
            if (VM_FastLocalRef(bits) && int32_t(bits & 0x07FFFFFFu) >= localLimit)
                localLimit = int32_t(bits & 0x07FFFFFFu) + 1;
        }
        table[pc / 4] = HandlerOfInstruction(code, size, pc);
        pc += VM_InstructionSize(word);
    }
    table[words] = VM_StepEndOfCode;
    auto* tables = new VMTables;
    tables->code = code;
    tables->size = size;
    tables->entryOffset = entryOffset;
    tables->instructionCount = count;
    tables->handlers = table;
    tables->instrIndex = index;
    tables->wordFlags = flags;
    tables->releaseLayouts = layouts;
    tables->usesLocals = locals;
    tables->localLimit = localLimit;
    LinkTables(tables);
    VMDebug_PatchBreakpoints();
    UseTables(this, tables);
    if (g_sharing->Find(code) == nullptr) g_sharing->Insert(code, tables);
    return true;
}

void VMBuffer::FreeInstructions() {
    QP_FREE(callSites);
    callSites = nullptr;
    // Call sites keep the tables of the buffers they call: they resolve again.
    if (tables != nullptr) VM_ForgetCallTargets();
    if (tables != nullptr && --tables->users == 0) {
        SharingMap::Entry* entry = g_sharing != nullptr ? g_sharing->Find(code) : nullptr;
        if (entry != nullptr && entry->value == tables) g_sharing->Remove(code);
        UnlinkTables(tables);
        QP_FREE(tables->handlers);
        QP_FREE(tables->instrIndex);
        QP_FREE(tables->wordFlags);
        delete tables->releaseLayouts;
        delete tables;
    }
    tables = nullptr;
    handlers = nullptr;
    instrIndex = nullptr;
    wordFlags = nullptr;
    instructionCount = 0;
    usesLocals = true;
    localLimit = 0;
}

namespace {
// The run the instruction budget stopped last, before its instruction at curInstr ran.
const VMExecState* g_budgetStopped = nullptr;

// Releases what one operand-stack slot owns (a string record or a value) and leaves it empty.
void ReleaseStackSlot(uint8_t* slot, int32_t kind) {
    if (kind == VM_RELEASE_WITH) {
        VM_ReleaseWithRecord(slot);
    } else if (kind == VM_RELEASE_STRING) {
        VM_ReleaseStringRecord(VM_Load<ScriptString*>(slot));
        VM_Store<ScriptString*>(slot, nullptr);
    } else {
        VMSlotRef value(slot);
        RValue_Release(*value);
        RValue_InitUndefined(*value);
    }
}
}  // namespace

namespace {
// The budget stopped the run inside a called script, before the instruction at curInstr: the stack
// of every frame is known, the innermost's as its instruction found it, each caller's as its call
// left it (the callee's arguments gone, its result not there yet). Each frame's stack is released
// and the frame left, down to the run's own frame, whose stack goes too.
void LeaveFramesAfterBudgetStop(VMExecState* state, uint8_t* sp) {
    int32_t pc = state->curInstr;
    int32_t skipTop = 0;
    bool known = true;
    std::vector<VMUnwoundSlot> slots;
    for (;;) {
        slots.clear();
        if (known && VM_FindUnwoundSlots(state, pc, sp, skipTop, state->topFrame, &slots))
            VM_ReleaseUnwoundSlots(state, slots);
        if (state->callDepth <= 0 || state->topFrame == nullptr) return;
        known = reinterpret_cast<const VMCallFrame*>(state->topFrame)->identity != nullptr;
        sp = VM_PopCallFrame(state->topFrame, state);
        pc = state->pc;
        skipTop = 16;
    }
}
}  // namespace

void VM_ReleaseLeftovers(VMExecState* state, uint8_t* sp, int32_t lastInstr) {
    const bool budgetStop = g_budgetStopped == state && state->aborted;
    g_budgetStopped = nullptr;
    // An error may end a run in the middle of an instruction, with operands it had already
    // released still on the stack: only the budget's stop and the run's own ends are known.
    if (state->aborted && !budgetStop) return;
    if (budgetStop && state->callDepth > 0) {
        LeaveFramesAfterBudgetStop(state, sp);
        return;
    }
    const VMBuffer* buffer = state->identity->buffer;
    if (state->callDepth != 0 || state->topFrame == nullptr || buffer == nullptr || buffer->tables == nullptr)
        return;
    const VMReleaseLayouts* layouts = buffer->tables->releaseLayouts;
    if (layouts == nullptr) return;
    int32_t layout = -1;
    if (lastInstr == VM_ANY_END) {
        if (state->aborted) return;
        layout = layouts->anyEnd;
    } else {
        const int32_t word = lastInstr / 4;
        if (lastInstr < 0 || (lastInstr & 3) != 0 || word >= int32_t(layouts->entry.size())) return;
        layout = budgetStop ? layouts->entry[size_t(word)] : layouts->end[size_t(word)];
    }
    if (layout < 0) return;
    const int32_t* at = layouts->data.data() + layout;
    // A result of ret lies on top of what is left: EndRun takes it.
    const uint8_t* base = sp + (state->returned && !state->aborted ? 16 : 0);
    // The stack must be the one the layout describes; any other is left as it is.
    if (state->topFrame - base != at[0]) return;
    for (int32_t i = 0; i < at[1]; ++i) ReleaseStackSlot(state->topFrame - at[2 + 2 * i], at[3 + 2 * i]);
}

bool VM_FindUnwoundSlots(const VMExecState* state, int32_t pc, const uint8_t* sp, int32_t skipTop, const uint8_t* floor,
                         std::vector<VMUnwoundSlot>* out) {
    const VMBuffer* buffer = state->identity->buffer;
    if (state->topFrame == nullptr || buffer == nullptr || buffer->tables == nullptr) return false;
    const VMReleaseLayouts* layouts = buffer->tables->releaseLayouts;
    if (layouts == nullptr || pc < 0 || (pc & 3) != 0 || pc / 4 >= int32_t(layouts->entry.size())) return false;
    const int32_t layout = layouts->entry[size_t(pc / 4)];
    // Nothing to release there, unless values were added above it (whose depth is then unknown).
    if (layout < 0) return skipTop >= 0;
    const int32_t* at = layouts->data.data() + layout;
    // The stack must be the one the layout describes (skipTop bytes on its top are not there yet,
    // or, when negative, that many bytes of values lie above it) and hold the floor.
    const ptrdiff_t size = state->topFrame - sp;
    const ptrdiff_t floorDepth = state->topFrame - floor;
    if (size + skipTop != at[0] || floorDepth < 0 || floorDepth > size) return false;
    const uint8_t* top = state->stackBase + state->stackSize;
    auto add = [&](int32_t depth, int32_t kind) {
        if (depth > size || depth - VM_ReleaseSlotBytes(kind) < floorDepth) return;
        out->push_back({static_cast<int32_t>(top - (state->topFrame - depth)), kind});
    };
    for (int32_t i = 0; i < at[1]; ++i) add(at[2 + 2 * i], at[3 + 2 * i]);
    for (int32_t depth = at[0] + 16; depth <= size; depth += 16) add(depth, VM_RELEASE_VALUE);
    return true;
}

const uint8_t* VM_EntryStackTop(const VMExecState* state, int32_t pc) {
    const VMBuffer* buffer = state->identity->buffer;
    if (state->topFrame == nullptr || buffer == nullptr || buffer->tables == nullptr) return nullptr;
    const VMReleaseLayouts* layouts = buffer->tables->releaseLayouts;
    if (layouts == nullptr || pc < 0 || (pc & 3) != 0 || pc / 4 >= int32_t(layouts->entry.size())) return nullptr;
    const int32_t layout = layouts->entry[size_t(pc / 4)];
    if (layout < 0) return nullptr;
    return state->topFrame - layouts->data[size_t(layout)];
}

void VM_ReleaseUnwoundSlots(VMExecState* state, const std::vector<VMUnwoundSlot>& slots) {
    uint8_t* top = state->stackBase + state->stackSize;
    for (const VMUnwoundSlot& entry : slots) ReleaseStackSlot(top - entry.distance, entry.kind);
}

uint8_t VM_CurrentWordFlags(const VMExecState* state) {
    const VMBuffer* buffer = state->identity->buffer;
    if (buffer == nullptr || buffer->wordFlags == nullptr || state->curInstr < 0 || state->curInstr >= buffer->size)
        return 0;
    return buffer->wordFlags[state->curInstr / 4];
}

// ---------------------------------------------------------------- breakpoints

void VMDebug_ClearBreakpoints() {
    g_breakpointsInitialised = true;
    for (VMBreakpoint& entry : g_breakpoints) {
        entry = VMBreakpoint{};
        entry.address = 0xFFFFFFFFu;
    }
}

void VMDebug_SetBreakpoint(uint8_t* address, uint32_t conditionLength, const uint8_t* condition) {
    InitBreakpoints();
    const uint64_t key = reinterpret_cast<uintptr_t>(address);
    for (const VMBreakpoint& entry : g_breakpoints)
        if (entry.address == key) return;
    for (VMBreakpoint& entry : g_breakpoints) {
        if (entry.address != 0xFFFFFFFFu) continue;
        entry.address = key;
        std::memcpy(&entry.savedWord, address, 4);
        entry.conditionLength = condition != nullptr ? conditionLength : 0;
        entry.condition = conditionLength != 0 ? condition : nullptr;
        return;
    }
}

void VMDebug_RemoveBreakpoint(uint8_t* address) {
    InitBreakpoints();
    const uint64_t key = reinterpret_cast<uintptr_t>(address);
    for (VMBreakpoint& entry : g_breakpoints) {
        if (entry.address != key) continue;
        entry = VMBreakpoint{};
        entry.address = 0xFFFFFFFFu;
    }
}

void VMDebug_PatchBreakpoints() {
    InitBreakpoints();
    if (g_patchingDisabled) return;
    for (const VMBreakpoint& entry : g_breakpoints) {
        if (entry.address == 0xFFFFFFFFu) continue;
        const uint32_t word = VM_BREAKPOINT_WORD;
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(entry.address)), &word, 4);
        ForEachInstructionAt(static_cast<uintptr_t>(entry.address),
                             [](VMTables* tables, int32_t pc) { tables->handlers[pc / 4] = VM_StepEndOfCode; });
        g_vmBreakpointsPatched = true;
    }
}

void VMDebug_UnpatchBreakpoints() {
    InitBreakpoints();
    for (const VMBreakpoint& entry : g_breakpoints) {
        if (entry.address == 0xFFFFFFFFu) continue;
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(entry.address)), &entry.savedWord, 4);
    }
    // The instructions' own handlers again, chosen from the code as it was built (every word is back
    // first: a group's choice reads the words after its first).
    for (const VMBreakpoint& entry : g_breakpoints) {
        if (entry.address == 0xFFFFFFFFu) continue;
        ForEachInstructionAt(static_cast<uintptr_t>(entry.address), [](VMTables* tables, int32_t pc) {
            tables->handlers[pc / 4] = HandlerOfInstruction(tables->code, tables->size, pc);
        });
    }
    g_vmBreakpointsPatched = false;
}

bool& VMDebug_PatchingDisabled() { return g_patchingDisabled; }

const VMBreakpoint* VMDebug_Breakpoint(int32_t index) {
    InitBreakpoints();
    return index >= 0 && index < VM_BREAKPOINT_COUNT ? &g_breakpoints[index] : nullptr;
}

VMStepState& VMDebug_StepState() { return g_vmStep; }

int32_t VMDebug_CallDepth() {
    int32_t depth = 0;
    for (VMExecState* state = VM_CurrentState(); state != nullptr; state = state->outer) depth += state->callDepth + 1;
    return depth;
}

namespace {

int32_t LineOf(VMExecState* state, int32_t pc) {
    const VMHostHooks& hooks = VM_HostHooks();
    return hooks.sourceLine != nullptr ? hooks.sourceLine(state, pc) : -1;
}

}  // namespace

void VMDebug_BeginStep(int32_t mode) {
    VMExecState* state = VM_CurrentState();
    g_vmStep.mode = mode;
    g_vmStep.debugData = state != nullptr ? state->identity->debugData : nullptr;
    g_vmStep.line = state != nullptr ? LineOf(state, state->curInstr) : -1;
    g_vmStep.depth = VMDebug_CallDepth();
}

// The breakpoint instruction: decide, pause, run the covered instruction.
uint8_t* VM_DoBreakpoint(uint32_t, uint8_t* sp, VMExecState* state) {
    const VMHostHooks& hooks = VM_HostHooks();
    const uint8_t* executed = state->bytes + state->curInstr;
    bool stop = true;
    if (Console_Settings().gameFormat2) {
        const VMBreakpoint* found = nullptr;
        for (const VMBreakpoint& entry : g_breakpoints)
            if (entry.address != 0xFFFFFFFFu && entry.address == reinterpret_cast<uintptr_t>(executed)) found = &entry;
        if (found != nullptr && found->condition != nullptr) {
            stop = hooks.evaluateCondition == nullptr || hooks.evaluateCondition(found->condition, int32_t(found->conditionLength));
            VM_ErrorOccurred() = false;
        }
    }
    if (stop && hooks.pauseProfiler != nullptr) hooks.pauseProfiler();
    state->pc = state->curInstr;
    VMDebug_UnpatchBreakpoints();
    if (stop && hooks.pauseLoop != nullptr) hooks.pauseLoop(state);
    // What ran during the pause (an evaluation checks its code) may have written the breakpoints
    // back: the covered instruction comes back into the code before it runs.
    VMDebug_UnpatchBreakpoints();
    // The covered instruction, now back in the code: its word is read, then every breakpoint is
    // written back before it runs, so that a breakpoint in what it calls (a script run by a
    // built-in, say) stops there too, on every round. Its handler gets the word and the operands,
    // which no breakpoint covers; whatever reads its word from the code meanwhile looks through a
    // breakpoint written over it (BuiltWordAt).
    uint32_t word;
    std::memcpy(&word, state->bytes + state->pc, 4);
    const uint8_t* at = state->bytes + state->pc;
    state->pc += VM_InstructionSize(word);
    VMDebug_PatchBreakpoints();
    // A breakpoint word in the built code itself covers nothing.
    if (VMWord_Opcode(word) == VM_OP_BREAK && VMWord_Short(word) == 0) return sp;
    return VM_HandlerTable[VMWord_Opcode(word) & 31](word, sp, at + 4, state);
}

bool VM_DebugBeforeInstruction(uint8_t** sp, VMExecState* state) {
    const VMHostHooks& hooks = VM_HostHooks();
    g_budgetStopped = nullptr;
    if (g_vmStep.budget >= 0 && g_vmStep.budget-- == 0) {
        VM_Error(state, "%s: the evaluation ran out of its instruction budget", state->identity->name);
        g_budgetStopped = state;
        return true;
    }
    if (hooks.gameRunning == nullptr || hooks.gameRunning()) {
        if (++g_vmStep.instructionCount > 20000) {
            g_vmStep.instructionCount = 0;
            const int64_t now = Platform_TimeMicros();
            if (now - g_vmStep.lastServiceMicros > 500000 && hooks.networkTick != nullptr) {
                g_vmStep.lastServiceMicros = now;
                hooks.networkTick();
            }
        }
    }
    bool stop = g_vmStep.breakRequested;
    const void* const debugData = state->identity->debugData;
    if (!stop && g_vmStep.mode >= 0 && debugData != nullptr) {
        const int32_t line = LineOf(state, state->curInstr);
        if (debugData != g_vmStep.debugData || line != g_vmStep.line) {
            const int32_t depth = VMDebug_CallDepth();
            if (g_vmStep.mode == 0) stop = true;
            else if (g_vmStep.mode == 1) stop = depth <= g_vmStep.depth;
            else if (g_vmStep.mode == 2) stop = depth <= g_vmStep.depth && debugData != g_vmStep.debugData;
        }
    }
    if (!stop) return false;
    g_vmStep.breakRequested = false;
    g_vmStep.mode = -1;
    // The stop runs as a breakpoint word in place of the instruction, which runs after the pause.
    *sp = VM_DoBreakpoint(0xFF0F0000u, *sp, state);
    return true;
}

// ---------------------------------------------------------------- debug_get_callstack

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t max = argc > 0 ? RValue_GetInt32(args[0]) : 100;
    int32_t count = 0;
    for (CodeTraceFrame* frame = CodeTrace_Head(); frame != nullptr; frame = frame->previous) ++count;
    const int32_t n = count < max ? count : (max > 0 ? max : 0);
    RValue_Release(result);
    RefDynamicArrayOfRValue* array = Array_New();
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    array->SetLength(n + 1);
    CodeTraceFrame* frame = CodeTrace_Head();
    for (int32_t i = 0; i < n && frame != nullptr; ++i, frame = frame->previous) {
        std::string text = frame->name != nullptr ? frame->name : "";
        if (frame->line >= 0) text += ":" + std::to_string(frame->line + 1);
        RValue_AssignText(*array->ElementAt(i), text.c_str());
    }
}
