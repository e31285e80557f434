// The instruction handlers and the helpers they share (inside the interpreter only).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/vm/vm.h"

struct ScriptString;

#define VM_HANDLER(name) uint8_t* name(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state)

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
VM_HANDLER(VM_DoPopLocalFast);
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

// Moves execution to a byte offset of the running code (pc and the next instruction number).
void VM_JumpTo(VMExecState* state, int32_t pc);
// A new string record with a copy of the text (count 1); a null text gives a record without text.
ScriptString* VM_NewStringRecord(const char* text);
// Drops one count of a string record of a stack slot (null is nothing).
void VM_ReleaseStringRecord(ScriptString* record);
// Reads the slot of a type at sp into a value that owns what it holds (a string slot's record is
// handed over); the bytes it took.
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
