/*
 * Turns the CODE chunk into a table of code records and hands out, per record, the objects the
 * interpreter needs. Parsing fills the caller's vector and leaves the table alone; installing
 * moves such a vector into the table, switches bytecode mode on and hooks up the interpreter. Code
 * objects and static structs are then created on demand and cached in their record. Pointers to
 * records hold only until the table is next replaced or freed.
 */
#include "core/vm/vm_code.h"

#include <utility>

#include "core/runtime/compiled_code.h"
#include "datafile/game_data_container.h"
#include "core/runtime/gc.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_method.h"
#include "core/runtime/scripts.h"
#include "core/vm/vm.h"
#include "core/vm/vm_services.h"

namespace {

std::vector<VMCodeRecord> g_records;
// Kept apart from the table because installing an empty vector also turns the mode on.
bool g_bytecodeGame = false;

}  // namespace

bool VM_ParseCodeChunk(const GameDataImage& image, const DataChunk& chunk, std::vector<VMCodeRecord>* records,
                       bool* hasBytecode, std::string* error) {
    DataChunkReader r(image, chunk);
    records->clear();
    *hasBytecode = false;
    const uint32_t chunkStart = chunk.payloadOffset;
    const uint32_t chunkEnd = chunk.payloadOffset + chunk.size;
    const uint32_t count = r.U32("code entry count");
    if (r.CheckCount(count, 4, "code entry count", chunkStart)) {
        // The offsets are read in one run first, since the Seek to an entry moves the reader away
        // from the list.
        std::vector<uint32_t> entries;
        for (uint32_t i = 0; i < count && r.Ok(); ++i) entries.push_back(r.U32("code entry"));
        for (uint32_t i = 0; i < entries.size() && r.Ok(); ++i) {
            const std::string which = "code entry " + std::to_string(i);
            if (!r.Seek(entries[i], which.c_str())) break;
            VMCodeRecord record;
            const std::string_view name = r.String("code entry name");
            const uint32_t length = r.U32("bytecode length");
            if (!r.Ok()) break;
            // Only the pointer is kept, not the length, so the characters must outlive the record.
            record.name = name.data();
            if (length != 0) {
                record.localCount = r.U16("local slot count");
                record.argCount = r.U16("declared argument count");
                record.flags = r.U32("code flags");
                const uint32_t offset = r.U32("bytecode offset");
                const uint32_t entry = r.U32("entry offset");
                const uint32_t lines = r.U32("line table offset");
                const uint32_t lineBytes = r.U32("line table size");
                if (!r.Ok()) break;
                const std::string at = r.Where(entries[i]);
                // Testing offset against chunkEnd first keeps chunkEnd - offset from wrapping,
                // which offset + length could do. With a chunk spanning 1000 to 1100, offset 1080
                // leaves 20 bytes, so a length of 24 fails.
                if ((length & 3) != 0 || (offset & 3) != 0 || offset < chunkStart || offset > chunkEnd ||
                    length > chunkEnd - offset) {
                    r.Fail(which + " at " + at + ": bytecode of " + std::to_string(length) + " bytes at offset " +
                           std::to_string(offset) + " does not lie 4-aligned inside the chunk");
                    break;
                }
                // The length is a non-zero multiple of 4 here, so an aligned entry below it leaves
                // at least one whole 4-byte word: length 24 allows 0 to 20.
                if ((entry & 3) != 0 || entry >= length) {
                    r.Fail(which + " at " + at + ": entry offset " + std::to_string(entry) +
                           " lies outside its bytecode of " + std::to_string(length) + " bytes");
                    break;
                }
                // With a table offset of 0 the size goes unchecked and both line table fields keep
                // their defaults.
                if (lines != 0 && ((lineBytes & 7) != 0 || lines < chunkStart || lines > chunkEnd ||
                                   lineBytes > chunkEnd - lines)) {
                    r.Fail(which + " at " + at + ": line table of " + std::to_string(lineBytes) +
                           " bytes at offset " + std::to_string(lines) + " does not lie inside the chunk");
                    break;
                }
                // Records point straight into the image instead of copying, so a write through
                // bytes changes the image itself.
                uint8_t* base = const_cast<uint8_t*>(image.Data());
                record.bytes = base + offset;
                record.length = static_cast<int32_t>(length);
                record.entryOffset = static_cast<int32_t>(entry);
                if (lines != 0) {
                    record.lineTable = base + lines;
                    record.lineTableSize = static_cast<int32_t>(lineBytes);
                }
                *hasBytecode = true;
            }
            // Entries without bytecode are stored too, so that a record's index equals its entry
            // number in the chunk.
            records->push_back(record);
        }
    }
    // One bad entry discards the records already read; the caller gets all of them or none.
    if (!r.Ok()) {
        records->clear();
        *hasBytecode = false;
        *error = r.Error();
        return false;
    }
    return true;
}

uint64_t vm_detail::g_callTargetGeneration = 1;

// Runs on each free of the table, and so on each install, which frees first.
void VM_ForgetCallTargets() { ++vm_detail::g_callTargetGeneration; }

void VM_SetCodeRecords(std::vector<VMCodeRecord> records) {
    // Must come before the assignments below, as it empties the table and clears the mode flag.
    VM_FreeCodeRecords();
    g_records = std::move(records);
    g_bytecodeGame = true;
    // From here the runtime reaches the interpreter (and keeps reaching it once the records go).
    VM_InstallInterpreterHooks();
}

void VM_FreeCodeRecords() {
    for (VMCodeRecord& record : g_records) {
        delete record.code;
        // Only structs rooted by VM_CodeRecordStaticStruct are unrooted; one shared with a script
        // was never rooted here.
        if (record.ownsStatics) GC_RemoveRoot(record.statics);
    }
    g_records.clear();
    g_bytecodeGame = false;
    VM_ForgetCallTargets();
}

VMCodeRecord* VM_CodeRecord(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_records.size()) return nullptr;
    return &g_records[static_cast<size_t>(index)];
}

int32_t VM_CodeRecordCount() { return static_cast<int32_t>(g_records.size()); }

CCode* VM_CodeRecordCode(int32_t index) {
    VMCodeRecord* record = VM_CodeRecord(index);
    // An entry without bytecode gives null, just like a bad index. Otherwise index 5 gets a code
    // object numbered 0x80000005.
    if (record == nullptr || record->bytes == nullptr) return nullptr;
    // Bit 31 of the index keeps the code object off the global list: the record owns it.
    if (record->code == nullptr) record->code = new CCode(static_cast<int32_t>(0x80000000u | uint32_t(index)), 0);
    return record->code;
}

QPObjectBase* VM_CodeRecordStaticStruct(VMCodeRecord* record) {
    if (record == nullptr) return nullptr;
    if (record->statics != nullptr) return record->statics;
    // The subtraction needs a record that is an element of the table; a copy would give a
    // meaningless index.
    const int32_t index = static_cast<int32_t>(record - g_records.data());
    // A script's code shares the script's static struct, so that methods, `new` and the code's own
    // static variables see one object.
    for (int32_t i = 0; i < Script_Count(); ++i) {
        CScript* script = Script_ByIndex(i);
        if (script != nullptr && script->CodeTableIndex() == index) {
            // ownsStatics stays false on this path, which leaves the struct's lifetime to the
            // script.
            record->statics = Script_GetStaticStruct(SCRIPT_ID_BASE + i);
            return record->statics;
        }
    }
    QPObjectBase* statics = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    statics->classText = record->name != nullptr ? record->name : "[[Method]]";
    statics->prototype = JS_ObjectPrototype();
    if (statics->prototype != nullptr) GC_WriteBarrier(statics, statics->prototype);
    // The root keeps the new struct alive while the record's plain pointer refers to it, and
    // ownsStatics makes VM_FreeCodeRecords remove it again.
    GC_AddRoot(statics);
    record->statics = statics;
    record->ownsStatics = true;
    return statics;
}

bool VM_BytecodeGame() { return g_bytecodeGame; }
