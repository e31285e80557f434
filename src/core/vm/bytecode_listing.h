// The bytecode listing: one text line per instruction on a console, and the operand-size rule that
// the loading of code shares.
//
// An instruction is a 32-bit little-endian word (opcode in bits 24-31, type 1 in bits 16-19, type 2
// in bits 20-23, a signed short in bits 0-15, a signed 23-bit word offset in the branch forms),
// followed by one operand when bit 6 of the opcode is set. A line reads
//   [address] offset : bytes        mnemonic+suffixes  operand
// with the bytes padded to column 36 and the mnemonic to column 46.
//
// The `-vmlist` switch sets the listing flag; the interpreter then lists each code entry once,
// before its first run, on the error console (VM_ListBeforeRun).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vm/vm_switches.h"

class tagIConsole;

// Bytes of the operand after a word with the has-operand bit: 8 for types 0 and 3; 4 for types 1,
// 2, 4, 5, 6 and 7; 0 otherwise.
int32_t VM_OperandSize(int32_t type);
// ".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds", ".~", ".u" for types 0 to 9, ".e" for 15, "".
const char* VM_TypeSuffix(int32_t type);
// The mnemonic of an opcode; 0xFF names the special operation its short operand chooses.
const char* VM_OpcodeName(uint8_t opcode, uint32_t word);

// Lists the instruction at `offset` of a buffer of `size` bytes; the offset of the next one. An
// instruction whose operand runs past the end is listed with the bytes there are and ends the
// listing (the buffer's size is returned).
int32_t VM_ListInstruction(const char* name, const uint8_t* bytes, int32_t size, int32_t offset, tagIConsole& console);
// Lists every instruction of the buffer from offset 0.
void VM_ListCode(const char* name, const uint8_t* bytes, int32_t size, tagIConsole& console);

// What the listing reads from the layers above: the data file's string table and the running
// evaluation's string table (texts by index, null when out of range).
struct ListingHooks {
    const char* (*dataString)(int32_t index) = nullptr;
    const char* (*evaluationString)(int32_t index) = nullptr;
};
void VM_SetListingHooks(const ListingHooks& hooks);

// The listing flag (-vmlist).
inline bool& VM_ListingFlag() { return vm_detail::g_callSwitches.listing; }
// With the listing flag set, lists the code once (keyed by `code`) on the error console; later calls
// for the same code do nothing. Called by the interpreter before it runs a code entry's bytecode.
void VM_ListBeforeRun(const void* code, const char* name, const uint8_t* bytes, int32_t size);
// Forgets which codes were listed (their records are going).
void VM_ResetListed();
