// The bytecode code records of a game whose code is bytecode: the CODE chunk's entries with their
// bytecode, and the code objects the interpreter runs for scripts.
//
// CODE: {u32 count, count x u32 entry offset}. An entry is {u32 name, u32 bytecode length}; an entry
// of length 0 carries no bytecode (the game's compiled code has it). An entry of non-zero length
// goes on: {u16 local slots, u16 declared arguments, u32 flags, u32 bytecode offset, u32 entry
// offset within the bytecode, u32 line table offset (0: none), u32 line table bytes}. Offsets are
// from the start of the file; the bytecode (a multiple of 4 bytes, 4-aligned) and the line table
// (8-byte entries) lie inside the chunk. Flags: bit 0 the call makes an arguments object; bit 1 a
// locals object made by a method call survives the call; bit 2 the code runs without a locals
// object; bit 31 a constructor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GameDataImage;
class QPObjectBase;
struct CCode;
struct DataChunk;

struct VMCodeRecord {
    const char* name = nullptr;
    uint8_t* bytes = nullptr;  // inside the image (patched by the reference chains), null for none
    int32_t length = 0;
    int32_t localCount = 0;
    int32_t argCount = 0;
    uint32_t flags = 0;
    int32_t entryOffset = 0;
    uint8_t* lineTable = nullptr;
    int32_t lineTableSize = 0;
    QPObjectBase* statics = nullptr;  // made on first use
    CCode* code = nullptr;            // the record's code object for script calls, made on first use
    bool ownsStatics = false;         // a struct of its own (a script's code shares the script's)
};

constexpr uint32_t VM_CODE_FLAG_ARGUMENTS = 1u;
constexpr uint32_t VM_CODE_FLAG_KEEP_LOCALS = 2u;
constexpr uint32_t VM_CODE_FLAG_NO_LOCALS = 4u;
constexpr uint32_t VM_CODE_FLAG_CONSTRUCTOR = 0x80000000u;

// Reads and checks the whole chunk without changing anything; false with *error naming the chunk
// offset of the first problem. *hasBytecode: some entry carries bytecode.
bool VM_ParseCodeChunk(const GameDataImage& image, const DataChunk& chunk, std::vector<VMCodeRecord>* records,
                       bool* hasBytecode, std::string* error);
// Keeps the records of a bytecode game (the image stays alive until shutdown) and switches the
// bytecode mode on.
void VM_SetCodeRecords(std::vector<VMCodeRecord> records);
// Frees the records' code objects and forgets them; bytecode mode off.
void VM_FreeCodeRecords();
VMCodeRecord* VM_CodeRecord(int32_t index);
int32_t VM_CodeRecordCount();
// The record's code object (not on the global list), made on first use.
CCode* VM_CodeRecordCode(int32_t index);
// The record's static struct, made on first use.
QPObjectBase* VM_CodeRecordStaticStruct(VMCodeRecord* record);
// Whether the loaded game's code is bytecode.
bool VM_BytecodeGame();
