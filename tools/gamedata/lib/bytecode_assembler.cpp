/*
 * Assembles bytecode function by function and then writes the functions out as one game's code,
 * variable and function chunks. The emitting methods append words to a byte buffer and note each
 * spot whose value is not yet known: branch and label operands are settled by Finish within the
 * function, while named variables and calls wait for WriteBytecodeGame, which links them across
 * functions. Labels are marked before Finish, and Finish runs before the writing. The buffer grows
 * only by whole 32-bit words, so offsets are multiples of four.
 */
#include "bytecode_assembler.h"

#include <cstring>
#include <map>

#include "records.h"

namespace gamedata {

namespace {

constexpr uint8_t kOpPush = 0xC0;
constexpr uint8_t kOpPop = 0x45;
constexpr uint8_t kOpPushI = 0x84;
constexpr uint8_t kOpCall = 0xD9;
constexpr uint8_t kOpCallV = 0x99;

// Packs opcode, second type, first type and a 16-bit value from the top down. A pop of a kBcVar
// from a kBcInt in scope -1 gives 0x4525FFFF: 45 is the opcode, 2 the value type, 5 the variable
// type and FFFF the scope.
uint32_t WordOf(uint8_t opcode, uint32_t type1, uint32_t type2, uint32_t low16) {
    return (uint32_t(opcode) << 24) | ((type2 & 15) << 20) | ((type1 & 15) << 16) | (low16 & 0xFFFF);
}

// Overwrites four bytes that are already there, lowest byte first, the same order in which U32
// appends them; the patching relies on the two agreeing.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

}  // namespace

BytecodeFunction::BytecodeFunction(std::string name, uint16_t arguments, uint16_t locals, uint32_t flags)
    : m_name(std::move(name)), m_arguments(arguments), m_locals(locals), m_flags(flags) {}

// A label is an index into m_labels, and -1 stands for "not marked yet". Branches may therefore
// name a label before its place is known.
int BytecodeFunction::NewLabel() {
    m_labels.push_back(-1);
    return int(m_labels.size()) - 1;
}

// Binds the label to the current end of the code, which is where the next instruction will start.
// An index that NewLabel did not hand out throws from at().
BytecodeFunction& BytecodeFunction::Mark(int label) {
    m_labels.at(size_t(label)) = Size();
    return *this;
}

int32_t BytecodeFunction::LabelOffset(int label) const { return m_labels.at(size_t(label)); }

void BytecodeFunction::U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(uint8_t(value >> (8 * i)));
}

BytecodeFunction& BytecodeFunction::Word(uint32_t word) {
    U32(word);
    return *this;
}

BytecodeFunction& BytecodeFunction::Op(uint8_t opcode, uint32_t type1, uint32_t type2, uint32_t low16) {
    return Word(WordOf(opcode, type1, type2, low16));
}

// The double's bit pattern follows the instruction as two words, the low half first: 1.0 becomes
// 0x00000000, then 0x3FF00000.
BytecodeFunction& BytecodeFunction::PushD(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Op(kOpPush, kBcDouble);
    U32(uint32_t(bits));
    U32(uint32_t(bits >> 32));
    return *this;
}

BytecodeFunction& BytecodeFunction::PushI(int32_t value) {
    Op(kOpPush, kBcInt);
    U32(uint32_t(value));
    return *this;
}

BytecodeFunction& BytecodeFunction::PushL(int64_t value) {
    Op(kOpPush, kBcLong);
    U32(uint32_t(value));
    U32(uint32_t(uint64_t(value) >> 32));
    return *this;
}

BytecodeFunction& BytecodeFunction::PushB(bool value) {
    Op(kOpPush, kBcBool);
    U32(value ? 1 : 0);
    return *this;
}

// The value sits in the instruction word itself, so no operand follows: -1 is the single word
// 0x840FFFFF.
BytecodeFunction& BytecodeFunction::PushShort(int16_t value) { return Op(kOpPushI, kBcShort, 0, uint16_t(value)); }

// The operand is the number this builder gives the string, so the same builder must later write
// the game.
BytecodeFunction& BytecodeFunction::PushS(GameDataBuilder& builder, const std::string& text) {
    Op(kOpPush, kBcString);
    U32(builder.AddString(text));
    return *this;
}

BytecodeFunction& BytecodeFunction::PushLabel(int label) {
    Op(kOpPush, kBcInt);
    // Taken after the opcode has been emitted, so Size() is the operand's offset. The zero below
    // holds the place until Finish.
    m_labelOperands.emplace_back(Size(), label);
    U32(0);
    return *this;
}

BytecodeFunction& BytecodeFunction::PushVar(int16_t scope, const std::string& name, int32_t instanceType) {
    // Recorded before Op, so the offset is that of the instruction, unlike in Call. The low bits
    // of the operand are filled in when the game is written.
    m_variables.push_back({name, instanceType, Size(), 0xA0000000u});
    Op(kOpPush, kBcVar, 0, uint16_t(scope));
    U32(0xA0000000u);
    return *this;
}

BytecodeFunction& BytecodeFunction::PopVar(int16_t scope, const std::string& name, uint32_t valueType,
                                           int32_t instanceType) {
    m_variables.push_back({name, instanceType, Size(), 0xA0000000u});
    Op(kOpPop, kBcVar, valueType, uint16_t(scope));
    U32(0xA0000000u);
    return *this;
}

// The slot goes straight into the operand, 0xA0000003 for slot 3. No reference is recorded, so the
// chain writing leaves the word alone.
BytecodeFunction& BytecodeFunction::PushLocal(int32_t slot) {
    Op(kOpPush, kBcVar, 0, uint16_t(kScopeLocal));
    U32(0xA0000000u | uint32_t(slot));
    return *this;
}

BytecodeFunction& BytecodeFunction::PopLocal(int32_t slot, uint32_t valueType) {
    Op(kOpPop, kBcVar, valueType, uint16_t(kScopeLocal));
    U32(0xA0000000u | uint32_t(slot));
    return *this;
}

BytecodeFunction& BytecodeFunction::PushArgument(int32_t slot) {
    Op(kOpPush, kBcVar, 0, uint16_t(kScopeArgument));
    U32(0xA0000000u | uint32_t(slot & 0xFF));
    return *this;
}

// Emits the opcode with an empty distance field and remembers where it stands, since the target
// may still lie ahead.
BytecodeFunction& BytecodeFunction::Branch(uint8_t opcode, int label) {
    m_branches.emplace_back(Size(), label);
    return Word(uint32_t(opcode) << 24);
}

BytecodeFunction& BytecodeFunction::PushEnv(int label) { return Branch(0xBA, label); }
BytecodeFunction& BytecodeFunction::PopEnv(int label) { return Branch(0xBB, label); }

BytecodeFunction& BytecodeFunction::Call(const std::string& function, int32_t argc) {
    Op(kOpCall, kBcInt, 0, uint32_t(argc));
    // Recorded after Op, so the offset is that of the operand; the chain of calls runs through
    // operands.
    m_functions.push_back({function, 0, Size(), 0});
    U32(0);
    return *this;
}

BytecodeFunction& BytecodeFunction::CallV(int32_t argc) { return Op(kOpCallV, kBcVar, 0, uint32_t(argc)); }
BytecodeFunction& BytecodeFunction::Ret(uint32_t type) { return Op(0x9C, type); }
BytecodeFunction& BytecodeFunction::Exit() { return Op(0x9D, kBcInt); }
BytecodeFunction& BytecodeFunction::Popz(uint32_t type) { return Op(0x9E, type); }

// Has to come before the instruction it describes, because it stores the current size as that
// instruction's offset.
BytecodeFunction& BytecodeFunction::Line(int32_t position) {
    m_lines.push_back(Size());
    m_lines.push_back(position);
    return *this;
}

// Fills in branches and label operands. Each list is cleared once it is done, so another call does
// not patch it again; a failure leaves the list being worked on in place.
bool BytecodeFunction::Finish(std::string* error) {
    for (const auto& [at, label] : m_branches) {
        const int32_t target = m_labels.at(size_t(label));
        if (target < 0) {
            *error = m_name + ": label " + std::to_string(label) + " was never marked";
            return false;
        }
        // The distance counts words from the branch itself, not from the instruction after it. A
        // branch at byte 8 to a label at 20 stores 3; the way back stores -3, which is 0x7FFFFD in
        // the 23-bit field.
        const int32_t offset = (target - at) / 4;
        uint32_t word;
        std::memcpy(&word, &m_bytes[size_t(at)], 4);
        word = (word & 0xFF800000u) | (uint32_t(offset) & 0x007FFFFFu);
        PutU32(m_bytes, size_t(at), word);
    }
    m_branches.clear();
    for (const auto& [at, label] : m_labelOperands) {
        const int32_t target = m_labels.at(size_t(label));
        if (target < 0) {
            *error = m_name + ": label " + std::to_string(label) + " was never marked";
            return false;
        }
        // Here the operand is the absolute byte offset within the function, not a distance.
        PutU32(m_bytes, size_t(at), uint32_t(target));
    }
    m_labelOperands.clear();
    return true;
}

// Lays out entries, then all bytecode, then the line tables. The chains need every function's
// position before any code is written, so positions are computed first, copies of the code are
// patched next, and the output comes last.
void WriteBytecodeGame(GameDataBuilder& builder, const std::vector<BytecodeFunction>& functions,
                       uint32_t globalCount) {
    ChunkWriter& w = builder.Chunk("CODE");
    w.U32(uint32_t(functions.size()));
    std::vector<Label> entries, codes, lines;
    for (size_t i = 0; i < functions.size(); ++i) {
        entries.push_back(w.NewLabel());
        codes.push_back(w.NewLabel());
        lines.push_back(w.NewLabel());
        w.Ref(entries.back());
    }
    for (size_t i = 0; i < functions.size(); ++i) {
        const BytecodeFunction& f = functions[i];
        w.Align4();
        w.Place(entries[i]);
        w.String(f.Name());
        w.U32(uint32_t(f.Size()));
        // The entry of a function without code ends after its zero size.
        if (f.Size() == 0) continue;
        w.U16(f.Locals());
        w.U16(f.Arguments());
        w.U32(f.Flags());
        w.Ref(codes[i]);
        w.U32(0);  // entry offset
        if (f.Lines().empty()) w.U32(0);
        else w.Ref(lines[i]);
        w.U32(uint32_t(f.Lines().size() * 4));
    }
    w.Align4();
    // Where each function's bytecode lands in the chunk, so that the chains can run across them.
    std::vector<uint32_t> base(functions.size());
    // These positions hold only if the code is written from here in the same order with nothing in
    // between. Padding added between functions would break every link that crosses it.
    uint32_t at = w.Position();
    for (size_t i = 0; i < functions.size(); ++i) {
        base[i] = at;
        at += uint32_t(functions[i].Size());
    }
    struct Occurrence {
        size_t function;
        int32_t offset;
        uint32_t flags;
        int32_t instanceType;
    };
    std::map<std::string, std::vector<Occurrence>> variables, calls;
    // The maps sort by name; these lists keep the order of first use, which becomes the order of
    // the records.
    std::vector<std::string> variableOrder, callOrder;
    for (size_t i = 0; i < functions.size(); ++i) {
        for (const auto& ref : functions[i].Variables()) {
            if (variables.find(ref.name) == variables.end()) variableOrder.push_back(ref.name);
            variables[ref.name].push_back({i, ref.offset, ref.flags, ref.instanceType});
        }
        for (const auto& ref : functions[i].Functions()) {
            if (calls.find(ref.name) == calls.end()) callOrder.push_back(ref.name);
            calls[ref.name].push_back({i, ref.offset, 0, 0});
        }
    }
    std::vector<std::vector<uint8_t>> bytes;
    for (const BytecodeFunction& f : functions) bytes.push_back(f.Bytes());
    // The first occurrence of each name gets a label for its chunk's record.
    std::map<std::pair<size_t, int32_t>, Label> firstLabels;
    std::vector<VariableReference> variableRecords;
    std::vector<CodeReference> callRecords;
    std::vector<Label> variableFirsts, callFirsts;
    for (const std::string& name : variableOrder) {
        const auto& list = variables[name];
        for (size_t k = 0; k < list.size(); ++k) {
            const Occurrence& o = list[k];
            const uint32_t here = base[o.function] + uint32_t(o.offset);
            // Each occurrence stores the distance to the next one, and the last stores 0. For uses
            // at 8 and 40 the operands become 0xA0000020 and 0xA0000000. The patch goes 4 bytes
            // past the instruction, where the operand is.
            const uint32_t next = k + 1 < list.size() ? base[list[k + 1].function] + uint32_t(list[k + 1].offset) : here;
            PutU32(bytes[o.function], size_t(o.offset) + 4, o.flags | ((next - here) & 0x07FFFFFFu));
        }
        Label first = builder.NewLabel();
        // Keyed by function and offset, so that the writing loop meets the labels of a function in
        // ascending order.
        firstLabels[{list[0].function, list[0].offset}] = first;
        VariableReference record;
        record.name = name;
        record.instanceType = list[0].instanceType;
        record.variableId = list[0].instanceType == kScopeBuiltin ? -6 : 0;
        record.occurrences = uint32_t(list.size());
        variableRecords.push_back(record);
        variableFirsts.push_back(first);
    }
    for (const std::string& name : callOrder) {
        const auto& list = calls[name];
        for (size_t k = 0; k < list.size(); ++k) {
            const Occurrence& o = list[k];
            const uint32_t here = base[o.function] + uint32_t(o.offset);
            const uint32_t next = k + 1 < list.size() ? base[list[k + 1].function] + uint32_t(list[k + 1].offset) : here;
            // The recorded offset is already the operand's, and the distance takes the whole word
            // because calls carry no flags.
            PutU32(bytes[o.function], size_t(o.offset), next - here);
        }
        Label first = builder.NewLabel();
        firstLabels[{list[0].function, list[0].offset}] = first;
        CodeReference record;
        record.name = name;
        record.occurrences = uint32_t(list.size());
        callRecords.push_back(record);
        callFirsts.push_back(first);
    }
    for (size_t i = 0; i < functions.size(); ++i) {
        w.Place(codes[i]);
        size_t written = 0;
        // A label can only be placed at the current position, so the code is written in pieces
        // around the labels. With labels at 4 and 12 in 20 bytes, the pieces are 0 to 4, 4 to 12
        // and 12 to 20.
        for (const auto& [key, label] : firstLabels) {
            if (key.first != i) continue;
            w.Raw(bytes[i].data() + written, size_t(key.second) - written);
            written = size_t(key.second);
            w.Place(label);
        }
        w.Raw(bytes[i].data() + written, bytes[i].size() - written);
    }
    for (size_t i = 0; i < functions.size(); ++i) {
        if (functions[i].Lines().empty()) continue;
        w.Place(lines[i]);
        for (int32_t value : functions[i].Lines()) w.I32(value);
    }
    // Records and first-occurrence labels run in parallel by index, and the labels let these
    // chunks point into the code written above.
    WriteVariableReferences(builder, globalCount, 0, variableRecords, &variableFirsts);
    WriteFunctionReferences(builder, callRecords, &callFirsts);
}

}  // namespace gamedata
