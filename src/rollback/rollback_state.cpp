/*
 * Turns the managed instances of the running room, with their variables, into a byte stream and
 * puts that stream back. A save walks the live managed instances, writes their records in that
 * order and returns the matching id list; a load pairs records with the ids by position, so stream
 * and list belong together. Arrays and structs go through one reference table, which keeps shared
 * and cyclic links. Loading first destroys instances made after the save, then reads or recreates
 * the saved ones, and last fills in references to instances that did not exist when they were
 * read.
 */
#include "rollback/rollback_state.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "collections/random.h"
#include "collections/type_builtins.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "objects/collision_tree.h"
#include "objects/instance_iterator.h"
#include "objects/instance_lifecycle.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_values.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "sequences/anim_curves.h"

namespace {

// Reference kinds of the header before an array or object.
enum : uint8_t { REF_FIRST = 0, REF_AGAIN = 1, REF_SELF = 2, REF_FRESH = 3 };

// These numbers are stored in the stream as the object's kind, next to the OBJECT_KIND_ values, so
// they must not collide with those, and bytes written under other numbers would no longer read.
constexpr int32_t kObjectKindCurve = 11;
constexpr int32_t kObjectKindChannel = 12;
constexpr int32_t kObjectKindPoint = 13;

// The smallest encodings, for checking counts against the bytes left: a value is at least its kind
// word, a variable its id and a value, a point six floats, a channel an empty name and three
// numbers, an instance record its fixed fields.
constexpr size_t kMinValueBytes = 4;
constexpr size_t kMinVariableBytes = 8;
constexpr size_t kPointBytes = 24;
// One zero byte for the empty name, then type, iterations and point count at 4 bytes each: 1 + 12
// = 13.
constexpr size_t kMinChannelBytes = 13;
constexpr size_t kMinInstanceBytes = 4 * 32 + 12 * 4 + 4 + 2 + 4 + 4;

// The 13 motion fields in record order.
float CInstance::*const kMotion[] = {&CInstance::x,         &CInstance::y,         &CInstance::xstart,
                                     &CInstance::ystart,    &CInstance::xprevious, &CInstance::yprevious,
                                     &CInstance::direction, &CInstance::speed,     &CInstance::friction,
                                     &CInstance::gravityDirection, &CInstance::gravity, &CInstance::hspeed,
                                     &CInstance::vspeed};
// Image fields in record order.
float CInstance::*const kImage[] = {&CInstance::imageIndex,  &CInstance::imageSpeed, &CInstance::imageXScale,
                                    &CInstance::imageYScale, &CInstance::imageAngle, &CInstance::imageAlpha};
// The box in record order: left, right, top, bottom (the instance keeps left, top, right, bottom).
constexpr int kBoxOrder[4] = {0, 2, 1, 3};

// An instance already destroyed or waiting for removal is left out of a save. It is therefore
// missing from the id list, and a later load does not bring it back.
bool IsLiveManaged(const CInstance* instance) {
    return (instance->flags & INSTANCE_FLAG_MANAGED) != 0 &&
           (instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING)) == 0;
}

// The managed, live instances of the room in walk order.
std::vector<CInstance*> ManagedInstances() {
    // The order of this walk becomes the order of the id list and of the records, which is what
    // ties the two together on loading.
    std::vector<CInstance*> out;
    InstanceIterator it;
    for (it.Begin(TARGET_ALL, nullptr, nullptr, false); it.Current() != nullptr; it.Next()) {
        auto* instance = static_cast<CInstance*>(it.Current());
        if (IsLiveManaged(instance)) out.push_back(instance);
    }
    return out;
}

// Overwrites the slot without releasing what it held, so callers pass one that is undefined or
// freshly made. The write barrier tells the collector of the new link from owner to object; a slot
// that belongs to no object passes a null owner.
void SetObjectValue(RValue& slot, QPObjectBase* object, QPObjectBase* owner) {
    slot.object = object;
    slot.flags = 0;
    slot.kind = VALUE_OBJECT;
    if (owner != nullptr && object != nullptr) GC_WriteBarrier(owner, object);
}

// A missing name is written as an empty text, and reading always sets the name, so a curve or
// channel without a name comes back with an empty one.
const char* CurveName(const std::optional<std::string>& name) { return name ? name->c_str() : ""; }

// Used for a channel inside a curve and for one that a variable holds directly. Its points are
// written in place without a reference header, so a point shared with another holder is copied,
// not linked.
void WriteChannel(RollbackWriter& out, const CAnimCurveChannel* channel) {
    out.Text(CurveName(channel->name));
    out.S32(channel->type);
    out.S32(channel->iterations);
    out.S32(static_cast<int32_t>(channel->points.size()));
    for (const CCurvePoint* p : channel->points) {
        for (float v : {p->posx, p->value, p->inHandleX, p->inHandleY, p->outHandleX, p->outHandleY}) out.F32(v);
    }
}

// The fields stand in the order WriteChannel writes them. With too few bytes left the remaining
// fields become 0 and the result is false.
bool ReadPoint(RollbackReader& in, CCurvePoint* p) {
    for (float* v : {&p->posx, &p->value, &p->inHandleX, &p->inHandleY, &p->outHandleX, &p->outHandleY}) *v = in.F32();
    return in.Ok();
}

}  // namespace

// ---------------------------------------------------------------- writer and reader

void RollbackWriter::Put(const void* data, size_t size) {
    // An empty block may come with a null pointer, on which no range must be built.
    if (size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

void RollbackWriter::Text(const char* text) {
    if (text == nullptr) text = "";
    // The terminator is part of the encoding: "ab" takes 3 bytes and a null or empty text takes 1.
    // RollbackReader::Text relies on finding it.
    Put(text, std::strlen(text) + 1);
}

void RollbackWriter::PatchS32(size_t position, int32_t v) {
    // Overwrites a number already written and never grows the stream; a position without four
    // bytes behind it is ignored.
    if (position + 4 <= m_bytes.size()) std::memcpy(m_bytes.data() + position, &v, 4);
}

// Failure is sticky: after one read that does not fit, every later non-empty read fails too and
// gives zeros, even if its own size would fit. Callers can therefore read a run of fields and test
// Ok() once. The position stays where the failed read began, which is what the error text reports.
bool RollbackReader::Take(void* out, size_t size) {
    if (size == 0) return m_ok;
    if (!m_ok || size > Remaining()) {
        m_ok = false;
        std::memset(out, 0, size);
        return false;
    }
    std::memcpy(out, m_data + m_position, size);
    m_position += size;
    return true;
}

uint8_t RollbackReader::U8() {
    // Left uninitialised on purpose: Take fills it in either case, with the stream's byte or with
    // zero. The same holds for the other number readers below.
    uint8_t v;
    Take(&v, 1);
    return v;
}
int16_t RollbackReader::S16() {
    int16_t v;
    Take(&v, 2);
    return v;
}
uint32_t RollbackReader::U32() {
    uint32_t v;
    Take(&v, 4);
    return v;
}
int32_t RollbackReader::S32() {
    int32_t v;
    Take(&v, 4);
    return v;
}
uint64_t RollbackReader::U64() {
    uint64_t v;
    Take(&v, 8);
    return v;
}
float RollbackReader::F32() {
    float v;
    Take(&v, 4);
    return v;
}
double RollbackReader::F64() {
    double v;
    Take(&v, 8);
    return v;
}
bool RollbackReader::Bytes(void* out, size_t size) { return Take(out, size); }

const char* RollbackReader::Text() {
    if (!m_ok) return nullptr;
    // The search stops at the end of the stream, so a text without its terminator fails instead of
    // running on into other memory.
    const void* end = std::memchr(m_data + m_position, 0, Remaining());
    if (end == nullptr) {
        m_ok = false;
        return nullptr;
    }
    // Points into the stream itself, not at a copy, so it is valid only while the caller's bytes
    // are.
    const char* text = reinterpret_cast<const char*>(m_data + m_position);
    // Moves past the terminator: "ab" at byte 10 has its zero at 12, so reading goes on at 13.
    m_position = static_cast<size_t>(static_cast<const uint8_t*>(end) - m_data) + 1;
    return text;
}

// ---------------------------------------------------------------- serializer

RollbackSerializer::RollbackSerializer(const std::vector<int32_t>* instanceIds) {
    // Without a list, references keep their plain instance ids. An empty list is different:
    // mapping is on and no instance is found, so every reference is written as undefined.
    if (instanceIds == nullptr) return;
    m_mapInstances = true;
    // With the ids 100005 and 100007, a reference to 100007 is written as position 1. Positions
    // survive a load that has to give an instance a new id.
    for (size_t i = 0; i < instanceIds->size(); ++i) m_instancePositions[(*instanceIds)[i]] = static_cast<int32_t>(i);
}

// Returns true when the contents have to follow, and false when the header alone says it all: the
// instance being written, or an array or object met before.
bool RollbackSerializer::WriteHeader(RollbackWriter& out, CInstance* writing, const void* object) {
    if (object == writing && writing != nullptr) {
        out.U8(REF_SELF);
        return false;
    }
    auto found = m_refs.find(object);
    if (found != m_refs.end()) {
        out.U8(REF_AGAIN);
        out.S32(found->second);
        return false;
    }
    // The id is entered before the contents are written, so a struct that contains itself finds
    // its own entry and ends in REF_AGAIN instead of recursing for ever.
    const int32_t id = m_nextRef++;
    m_refs.emplace(object, id);
    out.U8(REF_FIRST);
    out.S32(id);
    return true;
}

// Writes the kind word and then a payload that ReadValue must take back in the same widths. False
// means that a script error was raised and the bytes written so far are useless.
bool RollbackSerializer::WriteValue(RollbackWriter& out, CInstance* writing, const RValue& value) {
    const uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_REF) {
        // The low 32 bits carry the instance id; the reader puts the tag back above them.
        const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(value.bits));
        if (!m_mapInstances) {
            out.U32(value.kind);
            out.S32(id);
            return true;
        }
        auto found = m_instancePositions.find(id);
        if (found == m_instancePositions.end()) {
            out.S32(VALUE_UNDEFINED);  // an instance the state does not hold reads back as undefined
        } else {
            out.U32(value.kind);
            out.S32(found->second);
        }
        return true;
    }
    switch (kind) {
        case VALUE_REAL:
        // A bool is kept as a double, like a real, so one 8-byte payload serves both.
        case VALUE_BOOL:
            out.U32(value.kind);
            out.F64(value.real);
            return true;
        case VALUE_STRING:
            out.U32(value.kind);
            out.Text(RValue_TextOrEmpty(value));
            return true;
        case VALUE_PTR:
        case VALUE_INT64:
            out.U32(value.kind);
            out.U64(value.bits);
            return true;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            out.U32(value.kind);
            return true;
        case VALUE_INT32:
            out.U32(value.kind);
            out.S32(value.i32);
            return true;
        case VALUE_ARRAY: {
            out.U32(value.kind);
            RefDynamicArrayOfRValue* array = value.array;
            // A null array is stored as a fresh one of length 0 and therefore comes back as an
            // empty array. REF_FRESH carries no id, since nothing can refer to it again.
            if (array == nullptr) {
                out.U8(REF_FRESH);
                out.S32(0);
                return true;
            }
            // False from the header is not an error: the reference is complete, so the value was
            // written successfully.
            if (!WriteHeader(out, writing, array)) return true;
            // The limit bounds the recursion. It is tested after the header, so a mere back
            // reference is still accepted at the deepest level, and ReadArray and ReadObject apply
            // the same limit in the same place.
            if (m_depth >= kRollbackMaxDepth) {
                Error_Raise("Rollback state nests arrays and structs deeper than %d levels.", kRollbackMaxDepth);
                return false;
            }
            ++m_depth;
            out.S32(array->Length());
            bool ok = true;
            for (int32_t i = 0; i < array->Length() && ok; ++i) ok = WriteValue(out, writing, *array->ElementAt(i));
            // Taken back on failure as well, so the level stays balanced while the error travels
            // up.
            --m_depth;
            return ok;
        }
        case VALUE_OBJECT:
            out.U32(value.kind);
            return WriteObject(out, writing, value.object);
        default:
            Error_Raise("Can't serialize RValue with kind=%d (%s).", static_cast<int>(value.kind), RValue_KindName(value));
            return false;
    }
}

bool RollbackSerializer::WriteObject(RollbackWriter& out, CInstance* writing, QPObjectBase* object) {
    // The first word is 1 for no object and 0 for one that follows, the sense ReadObject tests
    // for.
    out.S32(object == nullptr ? 1 : 0);
    if (object == nullptr) return true;
    out.S32(object->objectKind);
    // Another instance is stored as a reference, never by its contents, since each managed
    // instance has a record of its own. Here -1 stands for the one being written; any other gets
    // its id itself, not its position. The object index only serves the error text of
    // ResolvePending.
    if (object->objectKind == OBJECT_KIND_INSTANCE) {
        auto* instance = static_cast<CInstance*>(object);
        out.S32(instance == writing ? -1 : instance->id);
        out.S32(instance->objectIndex);
        return true;
    }
    if (!WriteHeader(out, writing, object)) return true;
    if (m_depth >= kRollbackMaxDepth) {
        Error_Raise("Rollback state nests arrays and structs deeper than %d levels.", kRollbackMaxDepth);
        return false;
    }
    ++m_depth;
    bool ok = true;
    // Writes what each kind has beside its variables. A plain struct has nothing extra and takes
    // the default branch; the variables follow for every kind that gets this far.
    switch (object->objectKind) {
        case OBJECT_KIND_METHOD: {
            auto* method = static_cast<CScriptRef*>(object);
            RValue value;
            value.object = object;
            value.flags = 0;
            value.kind = VALUE_OBJECT;
            out.S32(Method_GetScriptIndex(value));
            // Unset means that the method has no bound self, which is not the same as being bound
            // to undefined, so a flag word tells the two apart.
            const bool bound = RValue_Kind(method->boundSelf) != VALUE_UNSET;
            out.S32(bound ? 1 : 0);
            if (bound) ok = WriteValue(out, writing, method->boundSelf);
            break;
        }
        case kObjectKindCurve: {
            auto* curve = static_cast<CAnimCurve*>(object);
            out.Text(CurveName(curve->name));
            // The channel count goes out before the origin flag and the channels come last;
            // ReadObject takes them in exactly that order.
            out.S32(static_cast<int32_t>(curve->channels.size()));
            out.S32(curve->fromDataFile != 0 ? 1 : 0);
            for (const CAnimCurveChannel* channel : curve->channels) WriteChannel(out, channel);
            break;
        }
        case kObjectKindChannel:
            WriteChannel(out, static_cast<CAnimCurveChannel*>(object));
            break;
        case kObjectKindPoint: {
            auto* p = static_cast<CCurvePoint*>(object);
            for (float v : {p->posx, p->value, p->inHandleX, p->inHandleY, p->outHandleX, p->outHandleY}) out.F32(v);
            break;
        }
        default:
            break;
    }
    // Curves, channels, points and methods can carry script variables too, so this step is not
    // limited to structs.
    if (ok) ok = WriteVariables(out, writing, object);
    --m_depth;
    return ok;
}

bool RollbackSerializer::WriteVariables(RollbackWriter& out, CInstance* writing, QPObjectBase* object) {
    std::vector<RollbackMember> members;
    RollbackValues_SortedMembers(object, members);
    const size_t countAt = out.Position();
    // A placeholder for the count, filled in after the loop. With three members the stream gets a
    // 0 word, three pairs of id and value, and then the 0 becomes 3.
    out.S32(0);
    int32_t written = 0;
    for (const RollbackMember& member : members) {
        out.S32(member.id);
        // On failure the placeholder stays 0; that does no harm, because the failure makes the
        // whole save be dropped.
        if (!WriteValue(out, writing, *member.value)) return false;
        ++written;
    }
    out.PatchS32(countAt, written);
    return true;
}

// The field order here is the record format: ReadInstance and the two field tables must change
// together with it, as nothing in the record names its fields.
bool RollbackSerializer::WriteInstance(RollbackWriter& out, CInstance* instance) {
    // A stale box would be stored as it is and would put the loaded instance at the wrong place in
    // the collision tree, so it is brought up to date first.
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance);
    // These two bits describe links to the room's layer and collision tree, not the instance.
    // Loading keeps the live layer bit and enters the tree anew.
    out.U32(instance->flags & ~(INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_IN_COLLISION_TREE));
    out.S32(instance->objectIndex);
    out.S32(instance->spriteIndex);
    out.F32(instance->sequenceFramePosition);
    out.F32(instance->previousSequenceFramePosition);
    out.F32(instance->sequenceSpeedScale);
    for (float CInstance::*field : kImage) out.F32(instance->*field);
    out.U32(instance->imageBlend);
    out.S32(instance->maskIndex);
    out.F32(instance->depth);
    for (float CInstance::*field : kMotion) out.F32(instance->*field);
    // Writes bbox[0], bbox[2], bbox[1], bbox[3]; the reader runs through the same table, so each
    // value returns to its own place.
    for (int i : kBoxOrder) out.F32(instance->bbox[i]);
    out.S32((instance->flags & INSTANCE_FLAG_PERSISTENT) != 0 ? 1 : 0);
    for (int32_t alarm : instance->alarms) out.S32(alarm);
    // The path and timeline block is optional, so this word says whether its fields follow.
    out.S32(instance->pathTimeline != nullptr ? 1 : 0);
    if (const CInstancePathTimeline* p = instance->pathTimeline) {
        out.S32(p->pathIndex);
        for (float v : {p->pathPosition, p->pathPositionPrevious, p->pathSpeed, p->pathScale, p->pathOrientation})
            out.F32(v);
        out.S32(p->pathEndAction);
        out.F32(p->pathOriginX);
        out.F32(p->pathOriginY);
        out.S32(p->timelineIndex);
        for (float v : {p->timelinePositionPrevious, p->timelinePosition, p->timelineSpeed}) out.F32(v);
    }
    out.S16(instance->mouseOverState);
    out.F32(instance->cachedFrameCount);
    // The instance is passed as both writer and object, so references to itself inside its
    // variables become -1 or REF_SELF and still fit if it is recreated under another id.
    return WriteVariables(out, instance, instance);
}

// ---------------------------------------------------------------- deserializer

RollbackDeserializer::RollbackDeserializer(std::vector<int32_t> instanceIds) : m_instanceIds(std::move(instanceIds)) {}

// Returns false so that callers can raise the error and leave in one statement.
bool RollbackDeserializer::Malformed(const RollbackReader& in, const char* what) {
    Error_Raise("Malformed rollback state: %s at byte %lld.", what, static_cast<long long>(in.Position()));
    return false;
}

// Reads one value into slot, without releasing what the slot held before; ReadVariables does that
// first. The reading instance stands in for self references, and owner is the object that holds
// the slot, needed for the write barrier.
bool RollbackDeserializer::ReadValue(RollbackReader& in, CInstance* reading, QPObjectBase* owner, RValue& slot) {
    RValue_InitUndefined(slot);
    const uint32_t kindWord = in.U32();
    if (!in.Ok()) return Malformed(in, "the stream ends inside a value");
    switch (kindWord & VALUE_KIND_MASK) {
        case VALUE_REAL:
        case VALUE_BOOL:
            slot.real = in.F64();
            break;
        case VALUE_STRING: {
            const char* text = in.Text();
            if (text == nullptr) return Malformed(in, "a text without its end");
            RValue_FromText(slot, text);
            break;
        }
        case VALUE_PTR:
        case VALUE_INT64:
            slot.bits = in.U64();
            break;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            break;
        case VALUE_INT32:
            // The number fills only half of the 64-bit payload, so the rest is cleared first and
            // no old bits stay in it.
            slot.bits = 0;
            slot.i32 = in.S32();
            break;
        case VALUE_REF: {
            int32_t id = in.S32();
            // With a list the stored number is a position: 1 in the list 100005, 100007 gives
            // 100007. Without one, as for preferences, the number is used unchanged.
            if (!m_instanceIds.empty()) {
                if (id < 0 || static_cast<size_t>(id) >= m_instanceIds.size()) {
                    Error_Raise("Instance mapping is enabled but we tried to deserialise an out of range index. %d is "
                                "not in [0, %d].",
                                id, static_cast<int>(m_instanceIds.size()) - 1);
                } else {
                    id = m_instanceIds[static_cast<size_t>(id)];
                }
            }
            slot.bits = (static_cast<uint64_t>(VALUE_REF_TAG) << 32) | static_cast<uint32_t>(id);
            break;
        }
        case VALUE_ARRAY:
            // Arrays and objects set the slot's kind themselves and leave here, past the common
            // ending for plain values.
            return ReadArray(in, reading, slot);
        case VALUE_OBJECT:
            return ReadObject(in, reading, owner, slot);
        default:
            Error_Raise("Invalid RValue in deserialisation.");
            return false;
    }
    // The payload readers only mark the stream as failed, so one test covers the cases above. The
    // slot goes back to undefined rather than keeping a half-read number.
    if (!in.Ok()) {
        RValue_Release(slot);
        RValue_InitUndefined(slot);
        return Malformed(in, "the stream ends inside a value");
    }
    // A string keeps the flags it got from RValue_FromText; for the other kinds the slot's old
    // flags mean nothing.
    if ((kindWord & VALUE_KIND_MASK) != VALUE_STRING) slot.flags = 0;
    slot.kind = kindWord & VALUE_KIND_MASK;
    return true;
}

bool RollbackDeserializer::ReadArray(RollbackReader& in, CInstance* reading, RValue& slot) {
    const uint8_t ref = in.U8();
    int32_t id = -1;
    // REF_FRESH is followed directly by the length; reading an id there would shift everything
    // after it.
    if (ref == REF_FIRST || ref == REF_AGAIN) id = in.S32();
    if (!in.Ok()) return Malformed(in, "the stream ends inside an array header");
    RefDynamicArrayOfRValue* array = nullptr;
    if (ref == REF_AGAIN) {
        auto found = m_refs.find(id);
        // The kind is compared as well, because one table holds arrays and objects; an id that
        // names a struct must not be cast to an array.
        if (found == m_refs.end() || found->second->objectKind != OBJECT_KIND_ARRAY) {
            Error_Raise("RefID %d has no object (malformed input?).", id);
            return false;
        }
        array = static_cast<RefDynamicArrayOfRValue*>(found->second);
        // The slot shares the array read earlier, so that a change through one variable shows in
        // the other, and needs its own count for it.
        array->IncRef();
        slot.array = array;
        slot.flags = 0;
        slot.kind = VALUE_ARRAY;
        return true;
    }
    if (ref != REF_FIRST && ref != REF_FRESH) {
        // An instance cannot stand where an array is expected.
        Error_Raise("Invalid ReferenceKind %d (malformed input?).", ref);
        return false;
    }
    if (m_depth >= kRollbackMaxDepth) return Malformed(in, "arrays and structs nested too deep");
    const int32_t length = in.S32();
    // Each element takes at least 4 bytes, so with 40 bytes left a length of 11 cannot be true.
    // Testing this first keeps a damaged length from causing a huge allocation.
    if (!in.Ok() || !in.Fits(length, kMinValueBytes)) return Malformed(in, "an array length past the end");
    array = Array_New();
    // Entered before the elements are read, so an element that refers back to this array finds it.
    if (ref == REF_FIRST) m_refs[id] = array;
    // The slot holds the array before it is filled, so after a failed element the part read so far
    // still has a holder.
    slot.array = array;
    slot.flags = 0;
    slot.kind = VALUE_ARRAY;
    if (!array->SetLength(length)) return Malformed(in, "an array too long");
    ++m_depth;
    // Makes the array the current owner while its elements are read. The pop below also runs after
    // a failure, because the loop ends through ok and not by returning.
    CurrentOwnerStack_Push(array);
    bool ok = true;
    for (int32_t i = 0; i < length && ok; ++i) ok = ReadValue(in, reading, array, *array->ElementAt(i));
    CurrentOwnerStack_Pop(1);
    --m_depth;
    return ok;
}

bool RollbackDeserializer::ReadObject(RollbackReader& in, CInstance* reading, QPObjectBase* owner, RValue& slot) {
    // Starts as a null object, which is already the final result when the next word says that
    // there is none.
    slot.object = nullptr;
    slot.flags = 0;
    slot.kind = VALUE_OBJECT;
    const int32_t none = in.S32();
    if (!in.Ok()) return Malformed(in, "the stream ends inside an object");
    if (none == 1) return true;
    const int32_t kind = in.S32();
    if (kind == OBJECT_KIND_INSTANCE) {
        const int32_t id = in.S32();
        const int32_t objectIndex = in.S32();
        if (!in.Ok()) return Malformed(in, "the stream ends inside an instance reference");
        // The instance being read may have a different id from the saved one, so it is meant by -1
        // and needs no lookup.
        if (id == -1) {
            SetObjectValue(slot, reading, owner);
            return true;
        }
        CInstance* target = Instance_FindById(id);
        if (target != nullptr) {
            SetObjectValue(slot, target, owner);
        } else {
            // The target may be a later record that is not recreated yet, for example when record
            // 0 refers to the instance of record 1. The slot stays undefined and its address is
            // queued, so it must not move before ResolvePending fills it.
            RValue_InitUndefined(slot);
            m_pending.push_back({&slot, owner, id, objectIndex});
        }
        return true;
    }
    const uint8_t ref = in.U8();
    int32_t id = -1;
    if (ref == REF_FIRST || ref == REF_AGAIN) id = in.S32();
    if (!in.Ok()) return Malformed(in, "the stream ends inside an object header");
    switch (ref) {
        case REF_AGAIN: {
            auto found = m_refs.find(id);
            // The kind must match the one just read, since the variable would otherwise get an
            // object of another type than the stream claims.
            if (found == m_refs.end() || found->second->objectKind != kind) {
                Error_Raise("RefID %d has no object (malformed input?).", id);
                return false;
            }
            SetObjectValue(slot, found->second, owner);
            return true;
        }
        case REF_SELF:
            // Preferences are read without an instance, so a self reference there has nothing to
            // point at.
            if (reading == nullptr) return Malformed(in, "a reference to the instance outside an instance");
            SetObjectValue(slot, reading, owner);
            return true;
        case REF_FIRST:
        case REF_FRESH:
            break;
        default:
            Error_Raise("Invalid ReferenceKind %d (malformed input?).", ref);
            return false;
    }
    if (m_depth >= kRollbackMaxDepth) return Malformed(in, "arrays and structs nested too deep");
    QPObjectBase* object = nullptr;
    bool ok = true;
    // Every early return below has to take this level back itself; the other paths do it at the
    // end.
    ++m_depth;
    switch (kind) {
        case OBJECT_KIND_METHOD: {
            const int32_t scriptIndex = in.S32();
            if (!in.Ok()) {
                --m_depth;
                return Malformed(in, "the stream ends inside a method");
            }
            // Made bound, as the method built-in does, so it is never the shared unbound method.
            RValue made;
            RValue_InitUndefined(made);
            RValue args[2];
            // The owner is preferred as the temporary self, then the instance. If both are null no
            // method is made, and the branch for a missing method consumes its bytes.
            SetObjectValue(args[0], owner != nullptr ? owner : reading, nullptr);
            RValue_FromReal(args[1], scriptIndex);
            if (args[0].object != nullptr) F_Method(made, reading, reading, 2, args);
            // Accepts the result only if it really is a method object; anything else counts as an
            // unknown script.
            object = RValue_Kind(made) == VALUE_OBJECT && made.object != nullptr &&
                             made.object->objectKind == OBJECT_KIND_METHOD
                         ? made.object
                         : nullptr;
            // Entered before the bound self is read, since that struct may itself hold the method.
            if (ref == REF_FIRST && object != nullptr) m_refs[id] = object;
            const int32_t bound = in.S32();
            if (object != nullptr) {
                auto* method = static_cast<CScriptRef*>(object);
                // Removes the self used to make the method. The saved one is read in its place, or
                // the method is left unbound when the saved one was.
                RValue_Release(method->boundSelf);
                RValue_InitUnset(method->boundSelf);
                if (bound != 0) {
                    CurrentOwnerStack_Push(method);
                    ok = ReadValue(in, reading, method, method->boundSelf);
                    CurrentOwnerStack_Pop(1);
                }
            } else if (bound != 0) {
                // No method could be made (an unknown script): the bound self is read and dropped.
                RValue self;
                ok = ReadValue(in, reading, nullptr, self);
                // self is a local variable, and ReadValue may have queued its address for a
                // missing instance. Left in the list, ResolvePending would write through that
                // address after the variable is gone.
                m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                               [&](const PendingInstance& p) { return p.slot == &self; }),
                                m_pending.end());
                RValue_Release(self);
            }
            RValue_Release(made);
            break;
        }
        case OBJECT_KIND_STRUCT: {
            RValue made;
            RValue_FromNewStruct(made);
            JS_MakePlainObject(&made);
            object = made.object;
            object->classText = "___struct___";
            if (ref == REF_FIRST) m_refs[id] = object;
            break;
        }
        case kObjectKindCurve: {
            CAnimCurve* curve = AnimCurveManager::CreateCurve();
            if (curve == nullptr) {
                --m_depth;
                return Malformed(in, "no room for an animation curve");
            }
            object = curve;
            if (ref == REF_FIRST) m_refs[id] = object;
            const char* name = in.Text();
            const int32_t channels = in.S32();
            const int32_t fromDataFile = in.S32();
            // Name, channel count and origin flag are read first and checked together, which works
            // because a failed read makes the later ones fail too.
            if (name == nullptr || !in.Ok() || !in.Fits(channels, kMinChannelBytes)) {
                --m_depth;
                return Malformed(in, "an animation curve past the end");
            }
            curve->name = std::string(name);
            curve->fromDataFile = fromDataFile != 0 ? 1 : 0;
            for (int32_t c = 0; c < channels && ok; ++c) {
                auto* channel = new CAnimCurveChannel();
                // The channel is attached before it is read, so the curve already holds it while
                // its points are made.
                curve->channels.push_back(channel);
                GC_WriteBarrier(curve, channel);
                ok = ReadChannel(in, channel);
            }
            if (!ok) {
                // A curve that was only partly read is emptied, so nothing uses channels with
                // missing points.
                curve->channels.clear();
                curve->name.reset();
            }
            break;
        }
        case kObjectKindChannel: {
            auto* channel = new CAnimCurveChannel();
            object = channel;
            if (ref == REF_FIRST) m_refs[id] = object;
            ok = ReadChannel(in, channel);
            break;
        }
        case kObjectKindPoint: {
            auto* point = new CCurvePoint();
            object = point;
            if (ref == REF_FIRST) m_refs[id] = object;
            ok = ReadPoint(in, point);
            if (!ok) Malformed(in, "the stream ends inside a curve point");
            break;
        }
        default:
            --m_depth;
            Error_Raise("No idea how to create OBJECT_KIND=%d.", kind);
            return false;
    }
    // The slot is linked before the variables are read, so the new object already hangs on its
    // owner during the nested reads.
    if (object != nullptr) SetObjectValue(slot, object, owner);
    if (ok && object == nullptr) {
        // No method could be made: its variables are read into a struct nobody keeps.
        RValue sink;
        RValue_FromNewStruct(sink);
        // The bytes have to be consumed even though nobody wants the values, or the next value
        // would be read from the middle of this one.
        ok = ReadVariables(in, reading, sink.object, false);
    } else if (ok) {
        // A newly made object has no variables from after the save, so there is nothing to drop.
        ok = ReadVariables(in, reading, object, false);
    }
    --m_depth;
    return ok;
}

bool RollbackDeserializer::ReadChannel(RollbackReader& in, CAnimCurveChannel* channel) {
    const char* name = in.Text();
    const int32_t type = in.S32();
    const int32_t iterations = in.S32();
    const int32_t points = in.S32();
    // Each point takes exactly 24 bytes, so 100 remaining bytes can hold at most 4 and a larger
    // count is refused before a point is made.
    if (name == nullptr || !in.Ok() || !in.Fits(points, kPointBytes)) return Malformed(in, "a curve channel past the end");
    channel->name = std::string(name);
    channel->type = type;
    channel->iterations = iterations;
    for (int32_t i = 0; i < points; ++i) {
        auto* point = new CCurvePoint();
        channel->points.push_back(point);
        GC_WriteBarrier(channel, point);
        if (!ReadPoint(in, point)) {
            // Points and name are dropped together, so a failed channel does not look like a
            // shorter one.
            channel->points.clear();
            channel->name.reset();
            return Malformed(in, "the stream ends inside a curve point");
        }
    }
    return true;
}

bool RollbackDeserializer::ReadVariables(RollbackReader& in, CInstance* reading, QPObjectBase* object, bool dropOthers) {
    const int32_t count = in.S32();
    // The count is checked against the smallest variable, an id and a kind word, before the loop
    // starts creating slots.
    if (!in.Ok() || !in.Fits(count, kMinVariableBytes)) return Malformed(in, "a variable count past the end");
    // The ids read, for dropping the others afterwards (kept apart per nesting level).
    std::vector<int32_t> read;
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        const int32_t id = in.S32();
        if (!in.Ok() || id < 0) return Malformed(in, "a bad variable id");
        RValue* slot = QPObjectBase::SlotById(object, id);
        if (slot == nullptr) return Malformed(in, "a variable the object cannot hold");
        // ReadValue overwrites without releasing, so the old value has to be let go here or its
        // reference would leak.
        RValue_Release(*slot);
        RValue_InitUndefined(*slot);
        if (dropOthers) read.push_back(id);
        CurrentOwnerStack_Push(object);
        ok = ReadValue(in, reading, object, *slot);
        CurrentOwnerStack_Pop(1);
    }
    if (ok && dropOthers) {
        // Variables made since the save are not part of the state: they go, so the instance is the
        // saved one again.
        std::sort(read.begin(), read.end());
        // m_members can be shared between nesting levels because it is filled only after all
        // nested reads of this object are over; read is filled during them and has to be local.
        RollbackValues_OwnMembers(object, m_members);
        for (const RollbackMember& member : m_members) {
            // If the save held the ids 3 and 7 and the instance now has 3, 7 and 9, only 9 is
            // released and becomes unset.
            if (std::binary_search(read.begin(), read.end(), member.id)) continue;
            RValue_Release(*member.value);
            RValue_InitUnset(*member.value);
            member.value->flags = 0;
        }
    }
    return ok;
}

// Overwrites an instance with its record. applyObject forces the binding for one just made on the
// placeholder object; a detached instance is kept out of the room's bookkeeping.
bool RollbackDeserializer::ReadInstance(RollbackReader& in, CInstance* instance, bool applyObject) {
    const uint32_t stored = in.U32();
    const int32_t objectIndex = in.S32();
    if (!in.Ok()) return Malformed(in, "the stream ends inside an instance record");
    // Compared before the flags are overwritten further down, since the old removal bit would be
    // gone by then. Detached instances were never counted, so they must not lower the number.
    if ((instance->flags & INSTANCE_FLAG_REMOVAL_PENDING) != 0 && (stored & INSTANCE_FLAG_REMOVAL_PENDING) == 0 &&
        !m_detached && Room_RemovalPendingCount() > 0)
        --Room_RemovalPendingCount();  // destroyed after the save: it lives again
    // Binding to the object takes its settings into the flags: the stored flags are set after it.
    // An instance that changed its object since the save is bound to the saved one again.
    if (applyObject || objectIndex != instance->objectIndex) instance->SetObjectIndex(objectIndex, !m_detached && (stored & INSTANCE_FLAG_DEACTIVATED) == 0);
    // The layer bit describes where the live instance is now and comes from it; every other bit
    // comes from the record.
    instance->flags = (instance->flags & INSTANCE_FLAG_ON_LAYER) | (stored & ~INSTANCE_FLAG_ON_LAYER);
    instance->cachedFrameCount = -1.0f;
    instance->spriteIndex = in.S32();
    instance->sequenceFramePosition = in.F32();
    instance->previousSequenceFramePosition = in.F32();
    instance->sequenceSpeedScale = in.F32();
    for (float CInstance::*field : kImage) instance->*field = in.F32();
    instance->imageBlend = in.U32();
    instance->maskIndex = in.S32();
    instance->depth = in.F32();
    for (float CInstance::*field : kMotion) instance->*field = in.F32();
    for (int i : kBoxOrder) instance->bbox[i] = in.F32();
    // Persistence is stored a second time as its own word, and that word has the last say over the
    // bit in the flags.
    if (in.S32() != 0) {
        instance->flags |= INSTANCE_FLAG_PERSISTENT;
    } else {
        instance->flags &= ~INSTANCE_FLAG_PERSISTENT;
    }
    for (int32_t& alarm : instance->alarms) alarm = in.S32();
    const int32_t hasPath = in.S32();
    // Tested before the branch, because a failed read gives 0, which would be taken as "no path"
    // and free the instance's block.
    if (!in.Ok()) return Malformed(in, "the stream ends inside an instance record");
    if (hasPath != 0) {
        CInstancePathTimeline& p = instance->PathTimelineForWrite();
        p.pathIndex = in.S32();
        // Both positions are held back and set through their setters once the rest of the block is
        // in place, while the stream keeps its own order.
        const float position = in.F32();
        const float previous = in.F32();
        p.pathSpeed = in.F32();
        p.pathScale = in.F32();
        p.pathOrientation = in.F32();
        p.pathEndAction = in.S32();
        p.pathOriginX = in.F32();
        p.pathOriginY = in.F32();
        p.timelineIndex = in.S32();
        p.timelinePositionPrevious = in.F32();
        p.timelinePosition = in.F32();
        p.timelineSpeed = in.F32();
        instance->SetPathPosition(position);
        instance->SetPathPositionPrevious(previous);
    } else if (instance->pathTimeline != nullptr) {
        // A path or timeline started after the save is not part of the saved instance.
        instance->pathTimeline->~CInstancePathTimeline();
        // The destructor is called by hand because the memory itself goes back through QP_FREE.
        // The pointer must become null, as WriteInstance and a later load use it to tell whether
        // there is a block.
        QP_FREE(instance->pathTimeline);
        instance->pathTimeline = nullptr;
    }
    instance->mouseOverState = in.S16();
    instance->cachedFrameCount = in.F32();
    if (!in.Ok()) return Malformed(in, "the stream ends inside an instance record");
    // In a live instance, variables that are not in the record are removed. A detached one was
    // made only for this record, so that step is skipped.
    return ReadVariables(in, instance, instance, !m_detached);
}

// Must run after the last record, when every saved instance exists, and while the queued slots are
// still where they were.
bool RollbackDeserializer::ResolvePending() {
    for (const PendingInstance& pending : m_pending) {
        CInstance* target = Instance_FindById(pending.id);
        if (target == nullptr) {
            // A target still missing now will not appear any more, so the load fails; entries
            // before this one have already been filled in.
            Error_Raise("Couldn't find instance %d of object %d (%s) referenced in rollback data.", pending.id,
                        pending.objectIndex, Object_GetName(pending.objectIndex));
            return false;
        }
        SetObjectValue(*pending.slot, target, pending.owner);
    }
    // Emptied so that a second call does not write to slots that may be gone by then.
    m_pending.clear();
    return true;
}

// ---------------------------------------------------------------- instances of a room

std::vector<CInstance*> Rollback_ManagedInstances() { return ManagedInstances(); }

bool Rollback_WriteInstances(RollbackWriter& out, std::vector<int32_t>& instanceList, int32_t* instanceCount) {
    const std::vector<CInstance*> instances = ManagedInstances();
    const auto count = static_cast<int32_t>(instances.size());
    // The list starts with the count: two instances give 2, 100005, 100007. The same count opens
    // the records in the stream.
    instanceList.assign(1, count);
    for (CInstance* instance : instances) instanceList.push_back(instance->id);
    if (instanceCount != nullptr) *instanceCount = count;
    const std::vector<int32_t> ids(instanceList.begin() + 1, instanceList.end());
    // One serializer for all instances, so an array held by two of them is written once and is
    // shared again after loading. The reader is shared in the same way.
    RollbackSerializer serializer(&ids);
    out.S32(count);
    for (CInstance* instance : instances) {
        if (!serializer.WriteInstance(out, instance)) return false;
    }
    return true;
}

namespace {

// The saved ids of an instance list (count, then ids); empty when the list is not well formed.
std::vector<int32_t> SavedIds(const std::vector<int32_t>& instanceList) {
    // 2, a, b is well formed; 3, a, b gives an empty result, and so does a correct list of 0
    // instances. The caller has to tell the last two apart by size.
    if (instanceList.empty() || instanceList[0] < 0 ||
        static_cast<size_t>(instanceList[0]) != instanceList.size() - 1)
        return {};
    return std::vector<int32_t>(instanceList.begin() + 1, instanceList.end());
}

// Puts a loaded instance's element on the layer its layer id names, when another holds it; an
// instance whose layer is gone stays where it is.
void FollowLayer(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance->layer == -1) return;
    // The lookup tells which layer really holds the instance's element, which may differ from the
    // layer id in the instance.
    const int32_t holding = Layer_GetInstanceLayerId(room, instance->id);
    if (holding == instance->layer) return;
    CRoomLayer* target = Layer_Find(room, instance->layer);
    if (target == nullptr) {
        // The named layer no longer exists, so the id is set to the layer that holds the instance,
        // and both agree again.
        instance->layer = holding;
        return;
    }
    // Leaves the old layer before entering the new one, so the instance is not listed on both; one
    // that was on no layer is only added.
    if (CRoomLayer* from = holding != -1 ? Layer_Find(room, holding) : nullptr) Layer_RemoveInstance(room, from, instance);
    Layer_AddInstanceElement(room, target, instance);
}

// A saved instance that is gone is made again on the placeholder object, with its saved id when
// that id is free (it is, once the old instance was freed), so references to it stay valid.
CInstance* Recreate(CRoom* room, int32_t savedId) {
    const int32_t placeholder = InternalPlaceholderObject();
    // Both conditions protect the id: one below the room's range or one that a living instance has
    // cannot be used again.
    if (savedId >= kRoomDefaultLastInstanceId && Instance_FindById(savedId) == nullptr) {
        auto* instance = new CInstance(0.0f, 0.0f, savedId, placeholder, true);
        instance->CreatePhysicsBody(room);
        room->AdoptInstance(instance);
        return instance;
    }
    // The room picks a new id here, which the caller must report to the reader so that references
    // by position still arrive.
    return room->AddInstance(0.0f, 0.0f, placeholder);
}

}  // namespace

// First clears away instances the save does not know, then reads one record for each saved id, and
// resolves open references last. After a false result the room may be partly restored.
bool Rollback_RestoreInstances(RollbackReader& in, const std::vector<int32_t>& instanceList) {
    CRoom* room = Room_Current();
    std::vector<int32_t> ids = SavedIds(instanceList);
    if (room == nullptr) {
        Error_Raise("Rollback state loaded with no room running.");
        return false;
    }
    // A list of just 0 gives no ids and passes, since 0 + 1 equals its size; 3, a, b also gives
    // none but has size 3 and is refused.
    if (ids.size() + 1 != instanceList.size()) {
        Error_Raise("Malformed rollback instance list.");
        return false;
    }
    const std::unordered_set<int32_t> saved(ids.begin(), ids.end());
    std::unordered_map<int32_t, CInstance*> remembered;
    const int64_t frame = Rollback_GetCurrentFrame();
    // The walk is finished into a list before the first instance is destroyed, so that destroying
    // cannot disturb the iterator.
    for (CInstance* instance : [] {
             std::vector<CInstance*> all;
             InstanceIterator it;
             for (it.Begin(TARGET_ALL, nullptr, nullptr, false); it.Current() != nullptr; it.Next())
                 all.push_back(static_cast<CInstance*>(it.Current()));
             return all;
         }()) {
        // Unmanaged instances are no part of the state and live on through a rollback untouched.
        if ((instance->flags & INSTANCE_FLAG_MANAGED) == 0) continue;
        if (saved.count(instance->id) != 0) {
            remembered[instance->id] = instance;
            continue;
        }
        if ((instance->flags & INSTANCE_FLAG_DESTROYED) != 0) continue;
        // With frame 120 loaded, an instance whose removal was asked for in frame 118 was already
        // on its way out and stays so; one from frame 123 is destroyed here.
        if ((instance->flags & INSTANCE_FLAG_REMOVAL_PENDING) != 0 && instance->rollbackDestroyFrame <= frame) continue;
        Instance_DestroyTargets(instance, instance, TARGET_SELF, false, true);
    }
    RollbackDeserializer reader(ids);
    // Read only to step over it, because the id list has already given the number of records.
    in.S32();  // the count: records are matched to the saved ids by position
    if (!in.Ok()) {
        Error_Raise("Malformed rollback state: the stream ends before its instances.");
        return false;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        auto found = remembered.find(ids[i]);
        CInstance* instance = found != remembered.end() ? found->second : nullptr;
        const bool existing = instance != nullptr;
        if (!existing) {
            instance = Recreate(room, ids[i]);
            // Reported before the record is read, so that references by position in this record
            // already lead to the new id.
            if (instance->id != ids[i]) reader.SetInstanceId(i, instance->id);
        }
        // The stream does not keep tree membership: the instance leaves the tree and re-enters it
        // with its loaded box.
        instance->RemoveFromCollisionTree();
        if (!reader.ReadInstance(in, instance, !existing)) return false;
        // A recreated instance was placed by the room when it was made; only one that lived on may
        // have changed its layer since the save.
        if (existing) FollowLayer(room, instance);
        CollisionTree_AddInstance(instance);
    }
    InstanceLists_MarkDirty();
    return reader.ResolvePending();
}

// Builds instances outside the room from a record stream, leaving the room's own instances alone.
// Whatever the result, the caller frees out with Rollback_FreeDetachedInstances.
bool Rollback_ReadDetachedInstances(RollbackReader& in, std::vector<CInstance*>& out) {
    out.clear();
    const int32_t count = in.S32();
    // Checked against the smallest record, so a damaged count is refused before any instance is
    // allocated.
    if (!in.Ok() || !in.Fits(count, kMinInstanceBytes)) {
        Error_Raise("Malformed rollback state: an instance count past the end at byte %lld.",
                    static_cast<long long>(in.Position()));
        return false;
    }
    // No id list is given, so references that were stored as positions stay positions and do not
    // name instances of the room.
    RollbackDeserializer reader;
    reader.SetDetached(true);
    for (int32_t i = 0; i < count; ++i) {
        auto* instance = new CInstance(0.0f, 0.0f, 0, InternalPlaceholderObject(), false);
        // Handed over before it is read, so the caller can still free it when the record turns out
        // to be damaged.
        out.push_back(instance);
        if (!reader.ReadInstance(in, instance, true)) return false;
    }
    return reader.ResolvePending();
}

void Rollback_FreeDetachedInstances(std::vector<CInstance*>& instances) {
    for (CInstance* instance : instances) {
        // Undoes the link that reading the record made to the object, which would otherwise keep a
        // pointer to freed memory.
        instance->DetachFromObject();
        QPObjectBase::FreeNow(instance, false);
    }
    instances.clear();
}

// ---------------------------------------------------------------- the whole state

bool Rollback_SaveState(std::vector<uint8_t>& state, std::vector<int32_t>& instanceList) {
    RollbackWriter out;
    out.U64(static_cast<uint64_t>(Rollback_GetCurrentFrame()));
    out.S32(Room_CurrentIndex());
    if (!Rollback_WriteInstances(out, instanceList, nullptr)) return false;
    // No length stands before these bytes, so a state loads correctly only while the input size is
    // the same as when it was saved.
    out.Bytes(RollbackInput_LastFrameInputs(), static_cast<size_t>(RollbackInput_LastFrameInputsSize()));
    RandomState random;
    Random_GetState(&random);
    for (uint32_t word : random.words) out.U32(word);
    out.U32(random.index);
    out.U32(random.seed);
    // Swapped in at the very end, so a failed save leaves the caller's old state bytes alone; the
    // instance list has already been replaced by then.
    state.swap(out.Data());
    return true;
}

bool Rollback_LoadState(const uint8_t* state, size_t size, const std::vector<int32_t>& instanceList) {
    RollbackReader in(state, size);
    const uint64_t frame = in.U64();
    in.S32();  // the room
    if (!in.Ok()) {
        Error_Raise("Malformed rollback state: the stream ends before its instances.");
        return false;
    }
    // Set before the instances are restored, because Rollback_RestoreInstances compares the frames
    // of pending removals with the current frame.
    Rollback_CurrentFrame() = static_cast<int64_t>(frame);
    if (!Rollback_RestoreInstances(in, instanceList)) return false;
    const auto inputs = static_cast<size_t>(RollbackInput_LastFrameInputsSize());
    RandomState random;
    // The inputs follow the last record directly, so this works only after every record was read
    // to its end.
    in.Bytes(RollbackInput_LastFrameInputs(), inputs);
    for (uint32_t& word : random.words) word = in.U32();
    random.index = in.U32();
    random.seed = in.U32();
    if (!in.Ok()) {
        Error_Raise("Malformed rollback state: the stream ends before its inputs and random state.");
        return false;
    }
    // Read into a local and installed only after the final check, so a stream that is cut short
    // does not leave a mixed random state.
    Random_SetState(random);
    return true;
}

// ---------------------------------------------------------------- persistent references

namespace {

// Searches values for references to instances outside the given ids, the ones WriteValue would
// store as undefined, and warns without changing anything. One walker serves all holders, so
// something they share is searched and reported once.
class PersistentWalk {
public:
    explicit PersistentWalk(std::unordered_set<int32_t> ids) : m_ids(std::move(ids)) {}

    void Walk(CInstance* holder, int32_t variable, const RValue& value, int32_t depth) {
        if (depth > kRollbackMaxDepth) return;
        switch (RValue_Kind(value)) {
            case VALUE_ARRAY: {
                RefDynamicArrayOfRValue* array = value.array;
                // The visited set ends cycles; insert reports false for an array that was already
                // entered.
                if (array == nullptr || !m_visited.insert(array).second) return;
                // Elements have no name of their own, so the variable that holds the array is
                // passed on for the warning.
                for (int32_t i = 0; i < array->Length(); ++i) Walk(holder, variable, *array->ElementAt(i), depth + 1);
                return;
            }
            case VALUE_OBJECT: {
                QPObjectBase* object = value.object;
                // Other instances are not entered, because their variables do not belong to this
                // holder.
                if (object == nullptr || object->objectKind == OBJECT_KIND_INSTANCE || object == holder ||
                    !m_visited.insert(object).second)
                    return;
                std::vector<RollbackMember> members;
                RollbackValues_SortedMembers(object, members);
                // Passes on the member's own id, so a warning names the field inside the struct
                // and not the outer variable.
                for (const RollbackMember& member : members) Walk(holder, member.id, *member.value, depth + 1);
                return;
            }
            case VALUE_REF:
                if (m_ids.count(static_cast<int32_t>(static_cast<uint32_t>(value.bits))) == 0) {
                    DebugConsole().Output(
                        "Warning! Object referenced in variable '%s' does not exist in the current room. Likely "
                        "caused by creating the object in a different room. This reference will be replaced with "
                        "'undefined' in Rollback state.\n",
                        Variable_GetName(-1, variable));
                }
                return;
            default:
                return;
        }
    }

private:
    std::unordered_set<int32_t> m_ids;
    std::unordered_set<const void*> m_visited;
};

}  // namespace

void Rollback_CheckPersistentReferences() {
    const std::vector<CInstance*> instances = ManagedInstances();
    std::unordered_set<int32_t> ids;
    for (CInstance* instance : instances) ids.insert(instance->id);
    PersistentWalk walk(std::move(ids));
    for (CInstance* instance : instances) {
        // Only persistent instances move from room to room and can bring along references to
        // instances left behind.
        if ((instance->flags & INSTANCE_FLAG_PERSISTENT) == 0) continue;
        std::vector<RollbackMember> members;
        RollbackValues_SortedMembers(instance, members);
        for (const RollbackMember& member : members) walk.Walk(instance, member.id, *member.value, 0);
    }
}

// ---------------------------------------------------------------- checksum

uint32_t Rollback_StateChecksum(const uint8_t* bytes, size_t size) {
    // Two running sums, the second adding up the first, so swapped words change the result as well
    // as changed ones. No bytes at all give 0xFFFFFFFF. The bytes 01 00 form the word 1: the sums
    // reach 0x10000 and 0x1FFFF, fold to 1 and 0x10000, and give 0x00010001.
    int32_t sum1 = 0xFFFF;
    int32_t sum2 = 0xFFFF;
    size_t words = size / 2;
    const uint8_t* at = bytes;
    while (words > 0) {
        // The sums are folded after at most 360 words to keep them from growing; 721 words run as
        // blocks of 360, 360 and 1.
        const size_t block = words > 360 ? 360 : words;
        words -= block;
        for (size_t i = 0; i < block; ++i, at += 2) {
            // Little-endian and signed: the bytes FF FF count as -1, not 65535. Building the word
            // from single bytes needs no alignment and gives the same value on every machine.
            const auto word = static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
            // Added as unsigned numbers, because signed overflow is undefined in C++ while
            // unsigned addition wraps.
            sum1 = static_cast<int32_t>(static_cast<uint32_t>(sum1) + static_cast<uint32_t>(int32_t(word)));
            sum2 = static_cast<int32_t>(static_cast<uint32_t>(sum2) + static_cast<uint32_t>(sum1));
        }
        sum1 = (sum1 & 0xFFFF) + (sum1 >> 16);
        sum2 = (sum2 & 0xFFFF) + (sum2 >> 16);
    }
    // An odd last byte is added as it is, without a sign. The single byte 05 takes the sums to
    // 0x10004 and 0x20003, and the result is 0x00050005.
    if ((size & 1) != 0) {
        sum1 = static_cast<int32_t>(static_cast<uint32_t>(sum1) + bytes[size - 1]);
        sum2 = static_cast<int32_t>(static_cast<uint32_t>(sum2) + static_cast<uint32_t>(sum1));
    }
    // Folds the second sum within the upper half: 0x20003 gives 0x20000 + 0x30000 = 0x50000. The
    // first sum is folded in the lower half on the next line.
    const uint32_t high = (static_cast<uint32_t>(sum2) & 0xFFFF0000u) + (static_cast<uint32_t>(sum2) << 16);
    const uint32_t low = static_cast<uint32_t>(sum1 >> 16) + static_cast<uint32_t>(sum1 & 0xFFFF);
    return high | low;
}
