// The bytecode interpreter: instruction format, execution state, call frames, the operand stack and
// its growth, branches, unwinding of script exceptions and the error paths.
//
// An instruction is a 32-bit little-endian word (opcode in bits 24-31, type 2 in 20-23, type 1 in
// 16-19, a mode nibble in 8-11, a signed short in 0-15, a signed 23-bit word offset in the branch
// forms), followed by one operand when bit 30 is set, sized by type 1 (VM_OperandSize). The operand
// stack grows toward lower addresses; a call frame (VMCallFrame) lies directly below a function's
// arguments and keeps the caller's state, with every stack position as a distance (the caller's
// frame and arguments from the frame itself, the rest from the top of the stack block) so that the
// block can be moved to grow.
//
// Bytecode is outside input: a buffer is checked once, when its tables are built (VMBuffer::Prepare
// Instructions): every instruction lies inside the code, has a known opcode and operand type, and
// every branch lands on an instruction start; then the slot types of the operand stack are followed
// over every path from the entry (vm_verify.cpp), so that no instruction reads a slot as a type it
// does not hold (an integer as a string record or a value, a `with` record as a value). Stack reads
// of the general forms are also checked against the running frame (the fast forms of a call, a
// return and a local store rely on the check of the code: VM_AssumeInFrame), and the operand stack
// and the nesting of runs are capped; a refusal is a VM_Error naming the code and the offset.
//
// Main thread only; the process-wide state is unsynchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/rvalue.h"

class CInstance;
class QPObjectBase;
struct CCode;
struct CScript;
struct VMExecState;

// ---- instruction format ----

enum VMType : int32_t {
    VM_T_DOUBLE = 0,
    VM_T_FLOAT = 1,
    VM_T_INT = 2,
    VM_T_LONG = 3,
    VM_T_BOOL = 4,
    VM_T_VAR = 5,
    VM_T_STRING = 6,
    VM_T_DSTRING = 7,
    VM_T_DELETE = 8,
    VM_T_NONE = 9,
    VM_T_SHORT = 15,
};

enum VMOpcode : uint8_t {
    VM_OP_POPV = 0x05,
    VM_OP_CONV = 0x07,
    VM_OP_MUL = 0x08,
    VM_OP_DIV = 0x09,
    VM_OP_REM = 0x0A,
    VM_OP_MOD = 0x0B,
    VM_OP_ADD = 0x0C,
    VM_OP_SUB = 0x0D,
    VM_OP_AND = 0x0E,
    VM_OP_OR = 0x0F,
    VM_OP_XOR = 0x10,
    VM_OP_NEG = 0x11,
    VM_OP_NOT = 0x12,
    VM_OP_SHL = 0x13,
    VM_OP_SHR = 0x14,
    VM_OP_SET = 0x15,
    VM_OP_POP = 0x45,
    VM_OP_PUSHV = 0x80,
    VM_OP_PUSHI = 0x84,
    VM_OP_DUP = 0x86,
    VM_OP_CALL = 0x99,
    VM_OP_CALL_OPERAND = 0xD9,
    VM_OP_RET = 0x9C,
    VM_OP_EXIT = 0x9D,
    VM_OP_POPZ = 0x9E,
    VM_OP_B = 0xB6,
    VM_OP_BT = 0xB7,
    VM_OP_BF = 0xB8,
    VM_OP_PUSHENV = 0xBA,
    VM_OP_POPENV = 0xBB,
    VM_OP_PUSH = 0xC0,
    VM_OP_PUSHL = 0xC1,
    VM_OP_PUSHG = 0xC2,
    VM_OP_PUSHB = 0xC3,
    VM_OP_BREAK = 0xFF,
};

inline uint8_t VMWord_Opcode(uint32_t word) { return static_cast<uint8_t>(word >> 24); }
inline int32_t VMWord_Type1(uint32_t word) { return static_cast<int32_t>((word >> 16) & 15); }
inline int32_t VMWord_Type2(uint32_t word) { return static_cast<int32_t>((word >> 20) & 15); }
inline int32_t VMWord_Mode(uint32_t word) { return static_cast<int32_t>((word >> 8) & 15); }
inline int16_t VMWord_Short(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
inline bool VMWord_HasOperand(uint32_t word) { return (word & 0x40000000u) != 0; }
// The signed 23-bit word offset of the branch forms.
inline int32_t VMWord_BranchOffset(uint32_t word) { return static_cast<int32_t>(word << 9) >> 9; }
// Bytes of the instruction at a word: 4 plus its operand. Inline, one table load: the execution
// loop takes it for every instruction (the operand sizes are VM_OperandSize's by type 1, indexed by
// the operand bit and type 1 together).
inline constexpr uint8_t kVMInstructionBytes[32] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
                                                   12, 8, 8, 12, 8, 8, 8, 8, 4, 4, 4, 4, 4, 4, 4, 4};
inline int32_t VM_InstructionSize(uint32_t word) {
    return kVMInstructionBytes[((word >> 26) & 16) | ((word >> 16) & 15)];
}

// The bytes a stack slot of a type takes (0 for the types that push nothing).
int32_t VM_SlotSize(int32_t type);

// ---- handlers ----

// (instruction word, stack pointer, operand bytes, state) -> new stack pointer. The handler finds
// the position of the instruction in state->curInstr and that of the next in state->pc, and moves
// execution by writing state->pc.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state);
// The 32 handlers in slot order (opcode AND 0x1f).
extern const VMHandler VM_HandlerTable[32];

// The form the execution loop calls: it also gets the instruction's position and returns the next
// position with the stack pointer (both in registers), so that the loop never waits for a position
// to pass through memory. A handler of the first form runs wrapped (VM_Stepped), its next position
// read from state->pc.
struct VMStep {
    uint8_t* sp;
    intptr_t pc;
};
// The handler reads its word at operand - 4 (the dispatch passes only the operand's address). The
// last argument is the running code's handler table (VMExecState::handlers, the table's type
// unnamed: it holds handlers of this type), passed on in a register from one handler to the next so
// that the dispatch does not read it from the state.
using VMStepHandler = VMStep (*)(uint8_t* sp, const uint8_t* operand, VMExecState* state, intptr_t pc,
                                 const void* table);
// VM_HandlerTable's handlers in the loop's form.
extern const VMStepHandler VM_StepTable[32];

// ---- bytecode buffers ----

struct VMBuffer {
    VMBuffer(const uint8_t* bytes, int32_t size, int32_t localCount, int32_t argInfo);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Builds the per-instruction tables once (shared between buffers over the same code) after
    // checking the code; false, with the buffer left unprepared, for code that fails the check
    // (*error names the offset and the problem).
    bool PrepareInstructions(const char** error = nullptr);
    void FreeInstructions();

    int32_t size = 0;
    int32_t localCount = 0;
    int32_t argInfo = 0;  // declared argument count in the low 16 bits
    int32_t entryOffset = 0;  // where runs of the code start
    uint8_t* code = nullptr;
    // The handler of each instruction by its word (pc / 4); null inside instructions; at the end of
    // the code (size / 4) VM_StepEndOfCode.
    VMStepHandler* handlers = nullptr;
    // The instruction number of each word, -1 inside instructions.
    int32_t* instrIndex = nullptr;
    // What the check proved about single instructions, one byte per code word (VM_WORD_*).
    uint8_t* wordFlags = nullptr;
    // The tables above, counted: every buffer over the same code and entry shares one set, freed
    // with the last buffer that uses it.
    struct VMTables* tables = nullptr;
    // Instructions in the code (the size of callSites).
    int32_t instructionCount = 0;
    // The resolved target of each script call by instruction number, filled by the call's first
    // run; null until the code makes a script call (the buffer's own, never shared).
    struct VMCallSite* callSites = nullptr;
    // Whether any instruction may reach the locals object (a local or enclosing-argument scope, a
    // scope taken from the stack, pushl): code that cannot runs without one.
    bool usesLocals = true;
    // One more than the highest local id the fast local forms of the code name (0: none); a frame
    // whose locals have that many dense slots reads them without further checks (VMExecState::
    // localSlots).
    int32_t localLimit = 0;
    // The code identities made for runs of this buffer (VM_CodeIdentityFor), freed with it.
    struct VMCodeIdentity* identities = nullptr;
};

// What a running function's code is, apart from where its run stands: the code object, its buffer
// and line table, the debugger's data for it, the name its messages give, its code record flags.
// Made once for each way the buffer is run (a script's call, an event's run, a debugger evaluation)
// and never changed, so that the state points to it and a call frame saves the caller's as one
// pointer. The buffer owns it (it lives while any frame runs the buffer).
struct VMCodeIdentity {
    CCode* code = nullptr;
    VMBuffer* buffer = nullptr;
    VMBuffer* lineTable = nullptr;
    const void* debugData = nullptr;
    const char* name = "";
    // VM_CODE_FLAG_* of the script's code record; 0 for runs that are not script calls.
    uint32_t codeFlags = 0;
    VMCodeIdentity* next = nullptr;  // the buffer's list
};
// The buffer's identity for these values, made on first use (a short list search after that).
const VMCodeIdentity* VM_CodeIdentityFor(VMBuffer* buffer, CCode* code, const char* name, const void* debugData,
                                         uint32_t codeFlags);
// The identity of a state that runs no code (hand-made states of tests; name "").
extern const VMCodeIdentity g_vmNoCode;

// A script call's target as the call resolved it: valid while the generation is the current one
// (VM_CallTargetGeneration). Besides the script, code record and code object, the site keeps what
// the call's short path sets for the callee, read from them when the site resolves, so that the
// call reads one record instead of following the script, the record, the code object and its
// buffer each time.
struct VMCallSite {
    uint64_t generation = 0;
    CScript* script = nullptr;
    struct VMCodeRecord* record = nullptr;
    // The callee's identity (the debug data none: the short path runs only without the debug data
    // hook), then its buffer's code and tables in VMExecState's order.
    const VMCodeIdentity* identity = nullptr;
    const uint8_t* bytes = nullptr;
    VMStepHandler* handlers = nullptr;
    int32_t* instrIndex = nullptr;
    int32_t codeSize = 0;
    int32_t entry = 0;  // where the callee's runs start
    // The fewest arguments a call may pass and take the short path: the callee's declared count
    // when it may take it (its code was prepared when the site resolved and has an instruction at
    // its entry, and it is no constructor), else more than any call passes.
    int32_t shortMinArgs = 0x10000;
    // Whether the callee runs with a locals object of its own, which the short path makes (and its
    // return frees).
    bool makesLocals = false;
    // The callee's locals kept on the operand stack instead (VM_LOCALS_ON_STACK): their count, 0
    // when it takes an object; and the bytes the short call leaves for them below the arguments
    // (their slots and the alignment), 0 for a callee without them.
    int32_t stackLocals = 0;
    int32_t stackLocalBytes = 0;
    // To 128 bytes: the call finds its site by a shift of the instruction number.
    int32_t padding[12] = {};
};
static_assert(sizeof(VMCallSite) == 128, "a call site is 128 bytes");
// Changes whenever scripts or code records may have changed (a load, a free): every call site
// resolves again.
namespace vm_detail {
extern uint64_t g_callTargetGeneration;
}  // namespace vm_detail
inline uint64_t VM_CallTargetGeneration() { return vm_detail::g_callTargetGeneration; }
void VM_ForgetCallTargets();

// Word flags: a variable reference or `with` whose scope comes from the stack is known to name the
// stack-target scope (-9 / -10) that consumes values below it; a call of the try hook whose handler
// positions were checked; pushaf / pushac over an element reference made by pushac.
constexpr uint8_t VM_WORD_STACK_TARGET = 1;
constexpr uint8_t VM_WORD_TRY_SITE = 2;
constexpr uint8_t VM_WORD_ELEMENT_REF = 4;
// The flags of the running instruction.
uint8_t VM_CurrentWordFlags(const VMExecState* state);

// The slot-type check of prepared code (vm_verify.cpp): `index` maps each word to its instruction
// number (-1 inside an instruction). Fills `flags` (one byte per word); false with *error naming the
// offset and the problem.
// With `layouts`, also what the operand stack holds to release where a run may stop: before each
// instruction (`entry`, by word) and after an instruction that ends the run (`end`: falling off the
// end of the code, exit, ret). Each is -1 (nothing to release, or not known) or the position in
// `data` of a layout: the stack's size in bytes, the count of slots to release, then for each its
// distance from the stack's start to the slot's lowest byte and its kind (VM_RELEASE_*).
// `anyEnd` is the layout every run ends with, whichever instruction ends it (-1 when they differ).
constexpr int32_t VM_RELEASE_UNKNOWN = -1;
constexpr int32_t VM_RELEASE_VALUE = 1;
constexpr int32_t VM_RELEASE_STRING = 2;
constexpr int32_t VM_RELEASE_WITH = 3;  // a with record: its target list, when it has one
// The bytes a with record takes on the operand stack, whatever its targets.
constexpr int32_t VM_WITH_RECORD_BYTES = 40;
// Frees a with record's target list (the record's lowest byte), leaving it with none.
void VM_ReleaseWithRecord(uint8_t* record);
// The bytes a slot of a release kind takes.
constexpr int32_t VM_ReleaseSlotBytes(int32_t kind) {
    return kind == VM_RELEASE_STRING ? 8 : kind == VM_RELEASE_WITH ? VM_WITH_RECORD_BYTES : 16;
}
struct VMReleaseLayouts {
    std::vector<int32_t> entry;
    std::vector<int32_t> end;
    std::vector<int32_t> data;
    int32_t anyEnd = -1;
};
bool VM_VerifyStack(const uint8_t* code, int32_t size, int32_t entryOffset, const int32_t* index, uint8_t* flags,
                    std::string* error, VMReleaseLayouts* layouts = nullptr);
// The result slot of a typed binary operator (mode 0, or `rem`) over its declared operand types
// (type 1 the right, on top): 16 a value, 8 or 4 a number, -8 a string record.
int32_t VM_TypedBinaryResultSize(uint8_t opcode, int32_t rightType, int32_t leftType);

// ---- state ----

struct VMExecState {
    VMExecState* inner = nullptr;
    VMExecState* outer = nullptr;
    uint8_t* stackBase = nullptr;
    // stackBase + 0x400: the lowest sp a handler of the loop's form starts with (see VM_NEXT).
    uint8_t* stackFloor = nullptr;
    // The running code and the values a call frame saves, in the order of their copies in
    // VMCallFrame, so that a call and a return move them as whole blocks rather than field by field.
    QPObjectBase* self = nullptr;
    QPObjectBase* other = nullptr;
    // The running code's identity: its code object, buffer, line table, debug data, name and flags.
    const VMCodeIdentity* identity = &g_vmNoCode;
    QPObjectBase* locals = nullptr;
    int32_t pc = 0;
    int32_t argCount = 0;
    // 0: the frame owns its locals object (freed when it leaves); 1: the locals object is shared, or
    // there is none; VM_LOCALS_ON_STACK: no object, the locals lie on the operand stack.
    int32_t localsShared = 1;
    RValue* args = nullptr;
    uint8_t* topFrame = nullptr;
    // The current buffer's code and tables, in VMBuffer's order.
    const uint8_t* bytes = nullptr;
    VMStepHandler* handlers = nullptr;
    int32_t* instrIndex = nullptr;
    int32_t codeSize = 0;
    int32_t stackSize = 0;
    int32_t callDepth = 0;
    int32_t curInstr = 0;
    // Ours: the stack block came from the pool (not from growth); an error ended the run.
    bool poolBlock = false;
    bool aborted = false;
    // A `ret` of the outermost frame left its value on top of the stack: the run's result.
    bool returned = false;
    // The stack position just above the arguments of the built-in being called (try records keep it).
    uint8_t* callStackTop = nullptr;
    // While a call instruction can still raise (a built-in's or a native method's call that has not
    // come back, a method call before its callee's frame exists): the distances of its stack's top
    // and of its frame from the top of the stack block and the call's offset, so that the handler
    // search can release what the stack holds there; else -1.
    int32_t nativeArgsDistance = -1;
    int32_t nativeCallPc = -1;
    int32_t nativeFrameDistance = -1;
    // Bytes of the call instruction's operands that the call has already taken off the stack's top
    // (a method value and its self); negative: bytes of arguments it added above that top (bound
    // arguments, or undefined ones up to a method's declared count).
    int32_t nativeSkipTop = 0;
    // The slots the fast local forms read and write, set whenever the locals or the buffer change:
    // the dense slots of the locals when they hold every local the code's fast forms name (so that
    // no form tests the id), else read-only slots of the unset kind, which send every fast form the
    // general way.
    RValue* localSlots = nullptr;
};

// The call frame: 80 bytes directly below a function's arguments. The caller's values from self
// to locals and from argCount to localsShared lie in VMExecState's order.
struct VMCallFrame {
    uint32_t tag;
    int32_t pc;
    int32_t argCount;
    int32_t localsShared;
    // The caller's frame and arguments as distances from this frame (growth moves the block, and
    // every frame with it): the caller's frame lies above, -1 none.
    int32_t topFrameDistance;
    int32_t argsDistance;
    QPObjectBase* self;
    QPObjectBase* other;
    // The caller's code identity: null in the outermost frame of a run (it has no caller).
    const VMCodeIdentity* identity;
    QPObjectBase* locals;
    // The caller's VMExecState::localSlots: the short return takes them back while the caller's
    // locals still have the same dense slot block (else it works them out again).
    RValue* localSlots;
    // The top 16 bytes, which the short return does not read (the value it returns may land on them
    // when the callee has no arguments): the callee's try records (the return tests them before it
    // moves the value) and the self's prototype link a constructor's return puts back.
    struct VMTryRecord* tryRecords;
    QPObjectBase* prototype;
};
static_assert(sizeof(VMCallFrame) == 80, "a call frame is 80 bytes");
constexpr uint32_t VM_FRAME_TAG = 0xAABBCCDD;
// The tag of a frame the short script call made (VM_StepCallScript): its caller runs prepared code
// and its callee is no constructor, so that the return needs no test of either.
constexpr uint32_t VM_FRAME_TAG_SHORT = 0xAABBCCDC;
inline bool VM_IsFrameTag(uint32_t tag) { return (tag | 1u) == VM_FRAME_TAG; }

struct VMTryRecord {
    VMTryRecord* older;
    QPObjectBase* self;
    QPObjectBase* other;
    int32_t stackPosition;  // distance from the top of the stack block (growth moves the block)
    int32_t catchPosition;
    int32_t finallyPosition;
    int32_t argCount;
    int32_t argsPosition;  // distance from the top of the stack block
    int32_t pad;
};
static_assert(sizeof(VMTryRecord) == 48, "a try record is 48 bytes");

constexpr int32_t VM_STACK_BLOCK_SIZE = 0x8000;
constexpr int32_t VM_STACK_GROWTH = 0x4000;
// The largest operand stack one run may grow to, and the deepest nesting of runs.
constexpr int32_t VM_STACK_LIMIT = 64 * 1024 * 1024;
constexpr int32_t VM_MAX_NESTED_RUNS = 256;

// The innermost running state, or null.
VMExecState* VM_CurrentState();

// ---- running ----

// Runs a bytecode code entry to completion (copy-in, copy-out arguments). False when the run
// ended by an error in quiet mode.
bool VM_Execute(CCode* code, QPObjectBase* self, QPObjectBase* other, RValue* result, QPObjectBase* locals,
                int32_t argCount, RValue* args);
void VM_Run(VMExecState* state, RValue* result);
void VM_RunDebug(VMExecState* state, RValue* result, bool ownsLocals);
// Runs a debugger expression: the bytes are copied and checked as any code is, then run as "watch"
// with the given self, other and locals (a new locals object when null) under a budget of
// instructions (the run ends as an error once it is spent). False when refused or failed.
bool VM_Evaluate(const uint8_t* bytes, int32_t length, QPObjectBase* self, QPObjectBase* other, QPObjectBase* locals,
                 RValue* result, int64_t budget);
uint8_t* VM_EnsureStack(uint8_t* sp, VMExecState* state);
// Grows the stack by one step (0x4000 bytes), and until `bytes` more (and 64 slots) fit below sp.
uint8_t* VM_GrowStack(uint8_t* sp, VMExecState* state);
uint8_t* VM_EnsureRoom(uint8_t* sp, VMExecState* state, int32_t bytes);
// The interpreter's fatal error: see the top of vm_interpreter.cpp.
void VM_Error(VMExecState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Stops the process for a corrupted frame.
[[noreturn]] void VM_FatalTrap(const char* what);

uint8_t* VM_EnterScript(CScript* script, int32_t argCount, uint8_t* sp, VMExecState* state, QPObjectBase* locals);
uint8_t* VM_PopCallFrame(uint8_t* sp, VMExecState* state);

// A new "Locals" struct with room for the slots, enclosed by the scope (or none).
QPObjectBase* VM_CreateLocalsObject(int32_t slots, QPObjectBase* scope);

// Locals on the operand stack. A script call on the short path gives a callee whose locals only its
// fast local forms name (every id below its declared count, few enough) a block of its declared
// count of slots below its arguments, 16-byte aligned, above its frame, in place of a locals object:
// localSlots points at the block, locals is null, localsShared is VM_LOCALS_ON_STACK. Nothing refers
// to the block but the frame, and it only ever holds plain values or unset slots: the fast forms
// store nothing else there, and whatever needs the locals as an object (a general form, a store of
// a counted value, the debugger's views, an evaluation in the frame) makes one first: the block's
// values move into a new locals object, which the frame then owns as if the call had made it. So
// the short return leaves the block as it is (the general leave releases it all the same).
constexpr int32_t VM_LOCALS_ON_STACK = 2;
// The most locals a frame keeps on the operand stack (the short call's room test covers them).
constexpr int32_t VM_MAX_STACK_LOCALS = 32;
// The running frame's locals object, made from its locals on the operand stack if they are there.
QPObjectBase* VM_MaterializeLocals(VMExecState* state);
inline QPObjectBase* VM_LocalsObject(VMExecState* state) {
    return state->localsShared == VM_LOCALS_ON_STACK ? VM_MaterializeLocals(state) : state->locals;
}
// The locals object of the caller a frame of the state keeps (the frame at frameAt), made the same
// way when the caller's locals lie on the operand stack.
QPObjectBase* VM_FrameLocalsObject(VMExecState* state, uint8_t* frameAt);
// The enclosing locals of a locals object, or null.
QPObjectBase* VM_EnclosingLocals(QPObjectBase* locals);
// Forgets a locals object in the collector and frees it.
void VM_FreeLocals(QPObjectBase* locals);

// The stack check of the handlers: the bytes from sp up must lie in the running function's operand
// area (below its frame). False after a VM_Error (VM_StackUnderflow reports it).
bool VM_StackUnderflow(VMExecState* state);
inline bool VM_CheckStack(VMExecState* state, const uint8_t* sp, int32_t bytes) {
    if (__builtin_expect(sp + bytes <= state->topFrame && sp >= state->stackBase, 1)) return true;
    return VM_StackUnderflow(state);
}
// The same for the reads the check of the code proves (vm_verify.cpp follows the stack from the
// entry over every path and refuses code that pops below it, and a function's stack starts at its
// frame): the fast forms of pop, ret and the script call make no test of their own. The sanitized
// build keeps it as a trap.
inline void VM_AssumeInFrame(const VMExecState* state, const uint8_t* sp, int32_t bytes) {
#ifndef NDEBUG
    if (sp + bytes > state->topFrame) VM_FatalTrap("a checked read of the operand stack above its frame");
#else
    (void)state;
    (void)sp;
    (void)bytes;
#endif
}

// ---- process-wide switches ----

bool& VM_BadRefsIgnored();
bool& VM_ErrorOccurred();
int64_t VM_BranchCount();

// What the interpreter asks of the layers above: draining the window's messages every 4096
// branches, and whether a debugger connection exists with its services (a stop calls pauseLoop;
// conditions are evaluated through evaluateCondition, answering whether to stop).
struct VMHostHooks {
    void (*processMessages)() = nullptr;
    bool (*debuggerConnected)() = nullptr;
    void (*pauseLoop)(VMExecState* state) = nullptr;
    bool (*evaluateCondition)(const uint8_t* bytes, int32_t length) = nullptr;
    void (*networkTick)() = nullptr;
    bool (*gameRunning)() = nullptr;
    void (*pauseProfiler)() = nullptr;
    const char* (*dataString)(int32_t index) = nullptr;
    const char* (*evaluationString)(int32_t index) = nullptr;
    // The source line of a bytecode position for stepping (-1 unknown), and a code entry's debug data.
    int32_t (*sourceLine)(VMExecState* state, int32_t pc) = nullptr;
    const void* (*debugDataForCode)(int32_t codeIndex) = nullptr;
    bool headless = false;
    // A run that would overflow its stacks, in a game with a window: shows the message and ends the
    // process. Unset, or when it returns (headless runs, tests), the overflow raises the script error.
    void (*stackOverflow)(const char* name) = nullptr;
};
void VM_SetHostHooks(const VMHostHooks& hooks);
namespace vm_detail {
extern VMHostHooks g_hooks;
}  // namespace vm_detail
inline const VMHostHooks& VM_HostHooks() { return vm_detail::g_hooks; }

// Frees the interpreter's tables (game shutdown, tests): breakpoints, shared instruction tables of
// freed buffers are the buffers' own.
void VM_FreeGameState();

// ---- breakpoints and stepping ----

struct VMBreakpoint {
    uint32_t savedWord;
    uint32_t reserved;
    uint64_t address;  // 0xFFFFFFFF when free
    uint32_t conditionLength;
    uint32_t reserved2;
    const uint8_t* condition;
};
static_assert(sizeof(VMBreakpoint) == 32, "a breakpoint entry is 32 bytes");
constexpr int32_t VM_BREAKPOINT_COUNT = 256;
constexpr uint32_t VM_BREAKPOINT_WORD = 0xFFFF0000u;

void VMDebug_ClearBreakpoints();
void VMDebug_SetBreakpoint(uint8_t* address, uint32_t conditionLength, const uint8_t* condition);
void VMDebug_RemoveBreakpoint(uint8_t* address);
void VMDebug_PatchBreakpoints();
void VMDebug_UnpatchBreakpoints();
bool& VMDebug_PatchingDisabled();
const VMBreakpoint* VMDebug_Breakpoint(int32_t index);

// The step state the debugger fills (mode -1 none, 0 into, 1 over, 2 out).
struct VMStepState {
    int32_t mode = -1;
    const void* debugData = nullptr;
    int32_t line = -1;
    int32_t depth = 0;
    bool breakRequested = false;
    int32_t instructionCount = 0;
    int64_t lastServiceMicros = 0;
    int64_t budget = -1;  // instructions a debugger evaluation may still run; -1 no limit
};
VMStepState& VMDebug_StepState();
// Begins a step of a mode from the current instruction of the innermost run.
void VMDebug_BeginStep(int32_t mode);
// The call depth over the chain of runs: the sum of (callDepth + 1).
int32_t VMDebug_CallDepth();
// The debugger hooks before each instruction of VM_RunDebug: true when a stop ran the instruction.
bool VM_DebugBeforeInstruction(uint8_t** sp, VMExecState* state);

// debug_get_callstack ([max frames]).
void F_DebugGetCallstack(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
