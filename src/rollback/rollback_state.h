// Rollback state: a saved game state as one byte stream, its value format, reading it back into the
// room, the warning walk over persistent instances, and the checksum the sync test compares.
//
// Stream (little-endian, packed): u64 frame, s32 room, s32 instance count N, N instance records,
// the last frame's inputs (players times input bytes), the random generator's 72-byte state. Beside
// the stream, the instance list: s32 count, then the saved instances' ids in record order.
//
// Values carry a u32 kind word and then their payload; arrays and objects carry a reference header
// so that a value reached twice is written once and read back shared; instance references are
// written as positions in the instance list, so they name the same instances after a load.
// Reading is bounds-checked throughout: counts are checked against the bytes left before anything is
// allocated, nesting is limited to kRollbackMaxDepth, and a malformed stream raises a script error
// naming what was wrong and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/runtime/rvalue.h"
#include "rollback/rollback_values.h"

class CAnimCurveChannel;
class CInstance;
class QPObjectBase;
class RefDynamicArrayOfRValue;

// Arrays and objects nested deeper than this are refused by the writer and the reader.
constexpr int32_t kRollbackMaxDepth = 256;

// The bytes of a stream being written: a growable buffer (first capacity 128 bytes).
class RollbackWriter {
public:
    RollbackWriter() { m_bytes.reserve(128); }
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void S16(int16_t v) { Put(&v, 2); }
    void U32(uint32_t v) { Put(&v, 4); }
    void S32(int32_t v) { Put(&v, 4); }
    void U64(uint64_t v) { Put(&v, 8); }
    void F32(float v) { Put(&v, 4); }
    void F64(double v) { Put(&v, 8); }
    void Text(const char* text);
    void Bytes(const void* data, size_t size) { Put(data, size); }
    void PatchS32(size_t position, int32_t v);
    size_t Position() const { return m_bytes.size(); }
    std::vector<uint8_t>& Data() { return m_bytes; }

private:
    void Put(const void* data, size_t size);
    std::vector<uint8_t> m_bytes;
};

// Reads of a stream in memory. A read past the end answers 0 (an empty text) and clears ok; the
// first such failure is kept.
class RollbackReader {
public:
    RollbackReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t U8();
    int16_t S16();
    uint32_t U32();
    int32_t S32();
    uint64_t U64();
    float F32();
    double F64();
    // A zero-terminated text inside the stream; null (and not ok) when it has no end.
    const char* Text();
    bool Bytes(void* out, size_t size);
    bool Ok() const { return m_ok; }
    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_size - m_position; }
    // Whether count items of at least itemBytes each can still follow.
    bool Fits(int64_t count, size_t itemBytes) const {
        return count >= 0 && static_cast<uint64_t>(count) <= Remaining() / itemBytes;
    }

private:
    bool Take(void* out, size_t size);
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_ok = true;
};

// One stream's writer side of the value format.
class RollbackSerializer {
public:
    // With instance ids, references to those instances are written as their positions.
    explicit RollbackSerializer(const std::vector<int32_t>* instanceIds = nullptr);
    // False after raising a script error (a kind the format lacks, nesting too deep).
    bool WriteValue(RollbackWriter& out, CInstance* writing, const RValue& value);
    bool WriteInstance(RollbackWriter& out, CInstance* instance);
    // A struct's or instance's variables: s32 count, then (s32 id, value) in ascending id.
    bool WriteVariables(RollbackWriter& out, CInstance* writing, QPObjectBase* object);

private:
    bool WriteObject(RollbackWriter& out, CInstance* writing, QPObjectBase* object);
    // Writes the reference header; true when the body must follow.
    bool WriteHeader(RollbackWriter& out, CInstance* writing, const void* object);
    std::unordered_map<const void*, int32_t> m_refs;
    int32_t m_nextRef = 0;
    std::unordered_map<int32_t, int32_t> m_instancePositions;
    bool m_mapInstances = false;
    int32_t m_depth = 0;
};

// One stream's reader side of the value format.
class RollbackDeserializer {
public:
    // With instance ids, references are positions in that list; without, they are ids.
    explicit RollbackDeserializer(std::vector<int32_t> instanceIds = {});
    // Instances read into are bound to no object list (the detached instances of the diff).
    void SetDetached(bool detached) { m_detached = detached; }
    // Reads one value into the slot (its old content is ignored); owner is the object that holds it.
    bool ReadValue(RollbackReader& in, CInstance* reading, QPObjectBase* owner, RValue& slot);
    // Reads an instance record; applyObject binds the instance to the stored object.
    bool ReadInstance(RollbackReader& in, CInstance* instance, bool applyObject);
    // Fills the references to instances read after them; false when one names no instance.
    bool ResolvePending();
    // The recreated instance of a position took another id: references follow it.
    void SetInstanceId(size_t position, int32_t id) { m_instanceIds[position] = id; }

private:
    bool ReadObject(RollbackReader& in, CInstance* reading, QPObjectBase* owner, RValue& slot);
    bool ReadArray(RollbackReader& in, CInstance* reading, RValue& slot);
    bool ReadChannel(RollbackReader& in, CAnimCurveChannel* channel);
    bool ReadVariables(RollbackReader& in, CInstance* reading, QPObjectBase* object, bool dropOthers);
    bool Malformed(const RollbackReader& in, const char* what);
    struct PendingInstance {
        RValue* slot;
        QPObjectBase* owner;
        int32_t id;
        int32_t objectIndex;
    };
    std::vector<int32_t> m_instanceIds;
    std::unordered_map<int32_t, QPObjectBase*> m_refs;
    std::vector<PendingInstance> m_pending;
    std::vector<RollbackMember> m_members;  // scratch of the variable reads
    bool m_detached = false;
    int32_t m_depth = 0;
};

// Writes s32 N and the records of the managed, live instances of the room in walk order; fills the
// instance list (count, then ids). False after a script error.
bool Rollback_WriteInstances(RollbackWriter& out, std::vector<int32_t>& instanceList, int32_t* instanceCount);
// Reads the instances back into the room (the reader stands after the room field): managed
// instances that were not saved are destroyed without their Destroy event, saved ones that are gone
// are made again with their saved ids. False when a record could not be read.
bool Rollback_RestoreInstances(RollbackReader& in, const std::vector<int32_t>& instanceList);
// Reads s32 N and N records into new instances of no room (for the summary and the diff); free them
// with Rollback_FreeDetachedInstances.
bool Rollback_ReadDetachedInstances(RollbackReader& in, std::vector<CInstance*>& out);
void Rollback_FreeDetachedInstances(std::vector<CInstance*>& instances);

// The whole state: frame, room, instances, the last frame's inputs and the random state; and loading
// it back (the current rollback frame, the instances, the inputs and the random state). Loading
// answers false, with the room as far as it was read, on a malformed stream.
bool Rollback_SaveState(std::vector<uint8_t>& state, std::vector<int32_t>& instanceList);
bool Rollback_LoadState(const uint8_t* state, size_t size, const std::vector<int32_t>& instanceList);

// The managed instances of the room that are not destroyed or about to be, in walk order.
std::vector<CInstance*> Rollback_ManagedInstances();

// Warns on the debug console about each reference from a persistent managed instance to an
// instance that is not saved with the room (a save would write it as undefined).
void Rollback_CheckPersistentReferences();

// Fletcher-32 over signed 16-bit words, as the sync test compares states.
uint32_t Rollback_StateChecksum(const uint8_t* bytes, size_t size);
