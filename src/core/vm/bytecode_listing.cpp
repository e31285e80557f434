/*
 * Decodes bytecode one instruction at a time and writes each as a line of text to a console. The
 * leading word gives the opcode, types and length; the line is then built from address, bytes,
 * mnemonic and operand, and the offset of the next instruction is returned to drive the loop.
 * Texts of string operands come through installed hooks. A set of code addresses keeps the listing
 * before a run from repeating itself.
 */
#include "core/vm/bytecode_listing.h"

#include <cstring>
#include <unordered_set>

#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/base/little_endian.h"
#include "core/base/text_builder.h"
#include "core/runtime/variable_names.h"

namespace {

ListingHooks g_hooks;
// Both scopes are values of the signed short in the instruction word, not of the operand that
// follows it.
constexpr int16_t kLocalScope = -7;
constexpr int16_t kArgumentScope = -13;

struct OpcodeName {
    uint8_t opcode;
    const char* name;
};
// Searched from the top by VM_OpcodeName. Two opcodes share the name call: 0xD9 has the operand
// bit 0x40, 0x99 does not.
constexpr OpcodeName kOpcodes[] = {
    {0x05, "popv"},  {0x07, "conv"},    {0x08, "mul"},    {0x09, "div"},    {0x0A, "rem"},    {0x0B, "mod"},
    {0x0C, "add"},   {0x0D, "sub"},     {0x0E, "and"},    {0x0F, "or"},     {0x10, "xor"},    {0x11, "neg"},
    {0x12, "not"},   {0x13, "shl"},     {0x14, "shr"},    {0x15, "set"},    {0x45, "pop"},    {0x80, "pushv"},
    {0x84, "push.i"}, {0x86, "dup"},    {0x99, "call"},   {0xD9, "call"},   {0x9C, "ret"},    {0x9D, "exit"},
    {0x9E, "popz"},  {0xB6, "b"},       {0xB7, "bt"},     {0xB8, "bf"},     {0xBA, "pushenv"}, {0xBB, "popenv"},
    {0xC0, "push"},  {0xC1, "push.l"},  {0xC2, "push.g"}, {0xC3, "push.b"},
};

// Ordered by short operand: -1 is the first name, -9 the last. VM_OpcodeName depends on this
// order.
constexpr const char* kSpecialNames[] = {"chkindex", "pushaf", "popaf", "pushac", "setowner",
                                         "isstaticok", "setstatic", "savearef", "restorearef"};

constexpr uint8_t kHasOperand = 0x40;
// Tested only when the operand bit is clear, since 0xFF has both bits set and is no branch.
constexpr uint8_t kBranchBit = 0x20;
constexpr uint8_t kPushI = 0x84;
constexpr uint8_t kCallBuiltin = 0xD9;
constexpr int32_t kBytesColumn = 36, kMnemonicColumn = 46;

// Adds nothing when the column is already reached. The longest instruction, 12 bytes, ends at
// column 35, so at least one space precedes the mnemonic.
void Pad(TextBuilder& line, int32_t& column, int32_t to) {
    while (column < to) {
        TextBuilder_Append(&line, " ", 1);
        ++column;
    }
}

void AppendQuoted(TextBuilder& line, const char* text) {
    TextBuilder_AppendFormat(&line, "\"%s\"", text != nullptr ? text : "<?>");
}

// Reads the operand without a bounds check, so the caller must have made sure that all its bytes
// lie in the buffer. Type 15 has no operand bytes and prints the short of the word; other types
// without a case print nothing.
void AppendOperand(TextBuilder& line, uint8_t opcode, uint32_t word, int32_t type1, const uint8_t* operand) {
    const auto shortOperand = static_cast<int16_t>(word & 0xFFFF);
    switch (type1) {
        case 0:
            TextBuilder_AppendFormat(&line, "%f", GetLittleEndian<double>(operand));
            break;
        case 1:
            TextBuilder_AppendFormat(&line, "%f", double(GetLittleEndian<float>(operand)));
            break;
        case 2: {
            const auto value = GetLittleEndian<int32_t>(operand);
            // Only an index inside the built-in registry can be turned into a name; other values
            // are printed as numbers.
            if (opcode == kCallBuiltin && value >= 0 && value < 100000 && value < Builtin_Count()) {
                TextBuilder_AppendFormat(&line, "%s", Builtin_EntryAt(value).name);
            } else {
                TextBuilder_AppendFormat(&line, "%d", value);
            }
            break;
        }
        case 3:
            TextBuilder_AppendFormat(&line, "%lld", static_cast<long long>(GetLittleEndian<int64_t>(operand)));
            break;
        case 4:
            TextBuilder_Append(&line, GetLittleEndian<uint32_t>(operand) == 1 ? "true" : "false");
            break;
        case 5: {
            const auto value = GetLittleEndian<uint32_t>(operand);
            // Bit 29 must be set for the reference to be readable. The low 27 bits hold the
            // number, and bit 30 adds the slot base: 0x60000005 is id 100005, 0x20000005 is id 5.
            // With short operand -13, 0x20000003 is listed as $argument3$.
            if ((value & (1u << 29)) != 0 && (shortOperand == kLocalScope || shortOperand == kArgumentScope)) {
                // Locals and arguments are slots with no name of their own: listed by number.
                const int32_t slot = int32_t(value & 0x07FFFFFF) & (shortOperand == kArgumentScope ? 0xFF : 0x07FFFFFF);
                TextBuilder_AppendFormat(&line, "$%s%d$", shortOperand == kLocalScope ? "local" : "argument", slot);
            } else if ((value & (1u << 29)) != 0) {
                const int32_t id = int32_t(value & 0x07FFFFFF) + ((value & (1u << 30)) != 0 ? VARIABLE_SLOT_ID_BASE : 0);
                TextBuilder_AppendFormat(&line, "$%s$", Variable_GetName(shortOperand, id));
            } else {
                TextBuilder_Append(&line, "$unknown$");
            }
            break;
        }
        case 6:
            AppendQuoted(line, g_hooks.dataString != nullptr ? g_hooks.dataString(GetLittleEndian<int32_t>(operand)) : nullptr);
            break;
        case 7:
            AppendQuoted(line, g_hooks.evaluationString != nullptr
                                   ? g_hooks.evaluationString(GetLittleEndian<int32_t>(operand))
                                   : nullptr);
            break;
        case 15:
            TextBuilder_AppendFormat(&line, "%d", int(shortOperand));
            break;
        default:
            break;
    }
}

// Holds addresses only for comparison; they are never followed.
std::unordered_set<const void*>& Listed() {
    static std::unordered_set<const void*> listed;
    return listed;
}

}  // namespace

int32_t VM_OperandSize(int32_t type) {
    switch (type) {
        case 0:
        case 3:
            return 8;
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
            return 4;
        default:
            return 0;
    }
}

const char* VM_TypeSuffix(int32_t type) {
    static constexpr const char* kSuffixes[] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u"};
    if (type >= 0 && type <= 9) return kSuffixes[type];
    return type == 15 ? ".e" : "";
}

const char* VM_OpcodeName(uint8_t opcode, uint32_t word) {
    if (opcode == 0xFF) {
        // The short is signed: 0xFFFF is -1 and picks index 0, chkindex; 0xFFF7 is -9 and picks
        // index 8, restorearef.
        const int32_t special = static_cast<int16_t>(word & 0xFFFF);
        return special <= -1 && special >= -9 ? kSpecialNames[-special - 1] : "break";
    }
    for (const OpcodeName& entry : kOpcodes) {
        if (entry.opcode == opcode) return entry.name;
    }
    return "unknown";
}

int32_t VM_ListInstruction(const char*, const uint8_t* bytes, int32_t size, int32_t offset, tagIConsole& console) {
    // Returning size ends the loop of VM_ListCode when no whole word is left. Comparing with size
    // - 4 avoids an overflow in offset + 4.
    if (bytes == nullptr || offset < 0 || offset > size - 4) return size;
    const uint8_t* at = bytes + offset;
    const auto word = GetLittleEndian<uint32_t>(at);
    const auto opcode = static_cast<uint8_t>(word >> 24);
    const int32_t type1 = int32_t(word >> 16 & 0xF), type2 = int32_t(word >> 20 & 0xF);
    const bool hasOperand = (opcode & kHasOperand) != 0;
    // A type of operand size 0 leaves the length at 4 even when the operand bit is set.
    const int32_t length = 4 + (hasOperand ? VM_OperandSize(type1) : 0);
    const bool complete = length <= size - offset;
    const int32_t shown = complete ? length : size - offset;

    TextBuilder line;
    line.systemHeap = true;
    // Only the low 32 bits of the address are shown.
    TextBuilder_AppendFormat(&line, "[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)),
                             static_cast<uint32_t>(offset));
    // Starts at the width of the offset and its colon; the 11 characters of the address field are
    // not counted.
    int32_t column = 11;
    for (int32_t i = 0; i < shown; ++i) {
        TextBuilder_AppendFormat(&line, "%02x", at[i]);
        column += 2;
    }
    Pad(line, column, kBytesColumn);

    const char* mnemonic = VM_OpcodeName(opcode, word);
    TextBuilder_Append(&line, mnemonic);
    column += int32_t(std::strlen(mnemonic));
    // Bits 7 and 5 choose the suffixes. 0xC0 gives 0x80 and shows one type, 0x45 gives 0 and shows
    // both, and 0xB6 or 0xFF gives 0xA0 and shows none.
    if ((opcode & 0xA0) == 0x80) {
        TextBuilder_Append(&line, VM_TypeSuffix(type1));
        column += 2;
    } else if ((opcode & 0xA0) == 0) {
        TextBuilder_Append(&line, VM_TypeSuffix(type1));
        TextBuilder_Append(&line, VM_TypeSuffix(type2));
        column += 4;
    }
    Pad(line, column, kMnemonicColumn);

    // This opcode lacks the operand bit: its value is the signed short in the word itself.
    if (opcode == kPushI) {
        TextBuilder_AppendFormat(&line, "%d", int(static_cast<int16_t>(word & 0xFFFF)));
    } else if (hasOperand) {
        // A cut-off instruction shows its bytes but no operand value.
        if (complete) AppendOperand(line, opcode, word, type1, at + 4);
    } else if ((opcode & kBranchBit) != 0) {
        // Sign-extend the 23-bit word offset.
        const int32_t words = static_cast<int32_t>((word & 0x7FFFFF) << 9) >> 9;
        // The distance counts 4-byte words from the start of the branch itself: 0x7FFFFE at offset
        // 0x20 is -2 words, so the target is 0x18.
        TextBuilder_AppendFormat(&line, "0x%08x", static_cast<uint32_t>(offset + words * 4));
    }
    TextBuilder_Append(&line, "\n");
    console.Output("%s", TextBuilder_Text(&line));
    TextBuilder_Free(&line);
    return complete ? offset + length : size;
}

void VM_ListCode(const char* name, const uint8_t* bytes, int32_t size, tagIConsole& console) {
    // Every step moves on by at least 4 bytes or returns size, so the loop ends.
    for (int32_t offset = 0; offset < size;) offset = VM_ListInstruction(name, bytes, size, offset, console);
}

void VM_SetListingHooks(const ListingHooks& hooks) {
    g_hooks = hooks;
}


void VM_ListBeforeRun(const void* code, const char* name, const uint8_t* bytes, int32_t size) {
    // The flag is tested first, so code that runs while it is off is not marked and can still be
    // listed later.
    if (!VM_ListingFlag() || !Listed().insert(code).second) return;
    VM_ListCode(name, bytes, size, ErrorConsole());
}

void VM_ResetListed() {
    // Needed before code records go away, because a new record at an old address would count as
    // listed.
    Listed().clear();
}
