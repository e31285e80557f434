// An assembler for the interpreter's bytecode and the writer of a bytecode game's code chunks.
//
// A BytecodeFunction collects instructions (the word layout of core/vm/vm.h) with labels for
// branches and with references by name: variables (patched to their ids through the VARI chunk's
// occurrence chains), functions (through FUNC's chains) and string constants (indices of the STRG
// table). WriteBytecodeGame writes CODE with every function's entry and bytecode, and the VARI and
// FUNC chunks whose chains run through that bytecode:
//   - a variable occurrence is the address of its instruction; the operand holds the reference's
//     flag bits (28-31) and, in its low 27 bits, the distance to the next occurrence;
//   - a function occurrence is the address of the call's operand, which holds the distance to the
//     next occurrence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

// Operand types of the instruction word.
enum BcType : uint32_t {
    kBcDouble = 0,
    kBcFloat = 1,
    kBcInt = 2,
    kBcLong = 3,
    kBcBool = 4,
    kBcVar = 5,
    kBcString = 6,
    kBcDelete = 8,
    kBcNone = 9,
    kBcShort = 15,
};

// Instance scopes of variable references.
constexpr int16_t kScopeSelf = -1;
constexpr int16_t kScopeOther = -2;
constexpr int16_t kScopeGlobal = -5;
constexpr int16_t kScopeBuiltin = -6;
constexpr int16_t kScopeLocal = -7;
constexpr int16_t kScopeStackTarget = -9;
constexpr int16_t kScopeArgument = -13;
constexpr int16_t kScopeStatic = -16;

class BytecodeFunction {
public:
    // flags: bit 0 arguments object, bit 1 keep locals, bit 2 no locals, bit 31 constructor.
    explicit BytecodeFunction(std::string name, uint16_t arguments = 0, uint16_t locals = 0, uint32_t flags = 0);

    const std::string& Name() const { return m_name; }
    int NewLabel();
    BytecodeFunction& Mark(int label);
    // The byte offset a label stands at (after Mark).
    int32_t LabelOffset(int label) const;
    int32_t Size() const { return static_cast<int32_t>(m_bytes.size()); }

    BytecodeFunction& Word(uint32_t word);
    BytecodeFunction& Op(uint8_t opcode, uint32_t type1 = 0, uint32_t type2 = 0, uint32_t low16 = 0);
    BytecodeFunction& PushD(double value);
    BytecodeFunction& PushI(int32_t value);
    BytecodeFunction& PushL(int64_t value);
    BytecodeFunction& PushB(bool value);
    BytecodeFunction& PushShort(int16_t value);  // push.i: a 4-byte integer from the word
    BytecodeFunction& PushS(GameDataBuilder& builder, const std::string& text);
    // push.i of a label's byte offset (the positions @@try_hook@@ takes).
    BytecodeFunction& PushLabel(int label);
    // push.v / pop.v of a named variable in a scope (a reference without index).
    BytecodeFunction& PushVar(int16_t scope, const std::string& name, int32_t instanceType = -1);
    BytecodeFunction& PopVar(int16_t scope, const std::string& name, uint32_t valueType = kBcVar,
                             int32_t instanceType = -1);
    // Locals and arguments by slot number (no names involved).
    BytecodeFunction& PushLocal(int32_t slot);
    BytecodeFunction& PopLocal(int32_t slot, uint32_t valueType = kBcVar);
    BytecodeFunction& PushArgument(int32_t slot);
    BytecodeFunction& Branch(uint8_t opcode, int label);
    BytecodeFunction& PushEnv(int label);
    BytecodeFunction& PopEnv(int label);
    BytecodeFunction& Call(const std::string& function, int32_t argc);
    BytecodeFunction& CallV(int32_t argc);
    BytecodeFunction& Ret(uint32_t type);
    BytecodeFunction& Exit();
    BytecodeFunction& Popz(uint32_t type);
    // A line-table entry: the next instruction's offset and a source position.
    BytecodeFunction& Line(int32_t position);

    // Resolves the branches; false with *error for a label that was never marked.
    bool Finish(std::string* error);

    struct Reference {
        std::string name;
        int32_t instanceType;
        int32_t offset;  // of the instruction (variables) or of the operand (functions)
        uint32_t flags;  // variables: the reference's bits 28-31
    };
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    const std::vector<Reference>& Variables() const { return m_variables; }
    const std::vector<Reference>& Functions() const { return m_functions; }
    const std::vector<int32_t>& Lines() const { return m_lines; }
    uint16_t Arguments() const { return m_arguments; }
    uint16_t Locals() const { return m_locals; }
    uint32_t Flags() const { return m_flags; }

private:
    void U32(uint32_t value);
    std::string m_name;
    uint16_t m_arguments;
    uint16_t m_locals;
    uint32_t m_flags;
    std::vector<uint8_t> m_bytes;
    std::vector<int32_t> m_labels;                    // offset, -1 until marked
    std::vector<std::pair<int32_t, int>> m_branches;  // word offset, label
    std::vector<std::pair<int32_t, int>> m_labelOperands;  // operand offset, label
    std::vector<Reference> m_variables;
    std::vector<Reference> m_functions;
    std::vector<int32_t> m_lines;  // offset, position pairs
};

// Writes CODE (the functions in order: code index i is functions[i]), VARI (with globalCount global
// slots) and FUNC. Every function must be finished.
void WriteBytecodeGame(GameDataBuilder& builder, const std::vector<BytecodeFunction>& functions,
                       uint32_t globalCount);

}  // namespace gamedata
