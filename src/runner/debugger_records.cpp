// The records of the remote debugger's replies. Every writer appends at the end of the reply;
// sections whose count is known only at the end write a placeholder and patch it.
#include "runner/debugger_records.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "collections/ds_grid.h"
#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "collections/ds_queues.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/base/robin_hood_map.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/vm/vm.h"
#include "core/vm/vm_code.h"
#include "objects/object_def.h"
#include "objects/timeline.h"
#include "physics/physics_variables.h"
#include "runner/code_load.h"
#include "rooms/room.h"
#include "runner/game_data.h"
#include "runner/debugger.h"
#include "sprites/sprite_variables.h"

namespace {

// Calls fn(id, value) for the object's own properties in slot order: the dense slots by id, then
// the property map's entries in table order.
template <typename Fn>
void ForEachOwnProperty(QPObjectBase* object, Fn fn) {
    // A null object yields no calls, so a writer that passes one, as Debug_WriteGlobals does when
    // disabled, still ends with a valid count of zero. Dense slots are handed over whether set or
    // not, so a callback that does not want unset ones has to skip them itself.
    if (object == nullptr) return;
    if (object->denseSlots != nullptr)
        for (int32_t id = 0; id < object->denseCapacity; ++id) fn(id, object->denseSlots[id]);
    if (object->propertyMap != nullptr)
        for (auto& entry : *object->propertyMap)
            if (entry.value != nullptr) fn(int32_t(entry.key), *entry.value);
}

void WriteOwnerCountPatch(DebugWriter& out, size_t at, uint32_t count) { out.PatchU32(at, count); }

// The physics source gives angles and angular velocity in radians, while the record carries
// degrees: a quarter turn of about 1.5708 goes out as about 90.
constexpr double kDegreesPerRadian = 180.0 / 3.1415927;

// A built-in variable of the instance as a script reads it; 0 when it cannot be read.
float ReadBuiltin(CInstance* in, const char* name) {
    // The result starts as unset so that the release at the end has a well-defined value to work
    // on even when the name is unknown and the read is skipped.
    RValue value{};
    value.kind = VALUE_UNSET;
    const int32_t id = BuiltinVar_FindByName(name);
    float number = 0.0f;
    // The kind is checked after the read because the union is only meaningful as a real here. A
    // built-in that reads as some other kind is reported as 0, not converted.
    if (id >= 0 && BuiltinVar_Get(in, id, ARRAY_INDEX_NONE, &value) &&
        (value.kind & VALUE_KIND_MASK) == VALUE_REAL)
        number = float(value.real);
    RValue_Release(value);
    return number;
}

// The instance record's 18 physics values: those of its body, or the no-body form.
void WritePhysics(DebugWriter& out, CInstance* in) {
    // Both branches must send the same 18 words in the same order, because the record has no field
    // tags and the reader finds what follows by position.
    const CPhysicsObject* body = in->physicsObject;
    if (body == nullptr) {
        out.U32(0);
        out.U32(0);
        // These eight floats stand for the angular velocity, the six named position and speed
        // values and the angle of the other branch. Adding a value there needs a matching zero
        // here.
        for (int i = 0; i < 8; ++i) out.F32(0.0f);
        out.U32(0);
        out.F32(0.0f);
        out.F32(0.0f);
        out.U32(0);
        out.U32(0);
        out.F32(0.0f);
        out.F32(0.0f);
        out.U32(0);
        return;
    }
    PhysicsVariableSource& physics = PhysicsVariables();
    // Flags come back from the source as doubles, so they are turned into a plain 1 or 0 before
    // they go out as words.
    auto flag = [&](PhysicsBodyValue value) { return physics.Get(body, value) != 0.0 ? 1u : 0u; };
    out.U32(flag(PhysicsBodyValue::Active));
    out.U32(flag(PhysicsBodyValue::FixedRotation));
    out.F32(float(physics.Get(body, PhysicsBodyValue::AngularVelocity) * kDegreesPerRadian));
    // These values are read through the instance's built-in variables instead of from the body, so
    // the debugger shows the same numbers a script would get.
    for (const char* name : {"phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y",
                             "phy_position_x", "phy_position_y"})
        out.F32(ReadBuiltin(in, name));
    out.F32(float(physics.Get(body, PhysicsBodyValue::Angle) * kDegreesPerRadian));
    out.U32(flag(PhysicsBodyValue::Bullet));
    out.F32(ReadBuiltin(in, "phy_com_x"));
    out.F32(ReadBuiltin(in, "phy_com_y"));
    out.U32(flag(PhysicsBodyValue::Dynamic));
    out.U32(flag(PhysicsBodyValue::Kinematic));
    out.F32(float(physics.Get(body, PhysicsBodyValue::Inertia)));
    out.F32(float(physics.Get(body, PhysicsBodyValue::Mass)));
    // The last flag is sent inverted: an awake body gives 0, a body at rest gives 1. The no-body
    // form also sends 0 here.
    out.U32(flag(PhysicsBodyValue::Awake) != 0 ? 0u : 1u);
}

}  // namespace

void Debug_WriteValue(DebugWriter& out, const RValue& value) {
    // The full kind word goes out, including bits outside VALUE_KIND_MASK, while the payload is
    // chosen by the masked kind. A reader has to apply the same mask to know how many bytes
    // follow.
    out.U32(value.kind);
    switch (value.kind & VALUE_KIND_MASK) {
        case VALUE_REAL:
        case VALUE_BOOL:
            // Booleans keep their payload in the real field, so they share the eight-byte form of
            // numbers.
            out.F64(value.real);
            break;
        case VALUE_STRING:
            out.Text(value.str != nullptr ? value.str->text : nullptr);
            break;
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            // These kinds go out as their raw 64 bits. For an array that is the pointer itself,
            // the sort of address Debug_LiveObject can later match against the live objects.
            out.U64(value.bits);
            break;
        case VALUE_OBJECT:
            // An object is sent as its address followed by its object kind, with kind 0 for a null
            // pointer so that the length stays the same.
            out.U64(uint64_t(reinterpret_cast<uintptr_t>(value.object)));
            out.S32(value.object != nullptr ? value.object->objectKind : 0);
            break;
        case VALUE_INT32:
            out.S32(value.i32);
            break;
        default:
            // Kinds without a case, such as undefined and unset, consist of the kind word alone.
            // Callers rely on this when they send a bare VALUE_UNSET or an undefined value as a
            // complete record.
            break;
    }
}

void Debug_WriteObjectRef(DebugWriter& out, QPObjectBase* object) {
    // An instance is named by its id in one word. Anything else starts with -1, which tells the
    // reader that a full value record follows.
    if (object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE) {
        out.S32(static_cast<CInstance*>(object)->id);
        return;
    }
    out.S32(-1);
    if (object == nullptr) {
        // This word is a whole value record by itself, since an unset value has no payload, so
        // null has the same shape as the struct case below.
        out.U32(VALUE_UNSET);
        return;
    }
    // The value is a temporary view of the pointer. It takes no reference and is not released, so
    // it must not outlive this call.
    RValue value{};
    value.object = object;
    value.kind = VALUE_OBJECT;
    Debug_WriteValue(out, value);
}

void Debug_WriteVariables(DebugWriter& out, QPObjectBase* object) {
    // The count is not known until the unset slots have been passed over, so a zero is written
    // here and patched at the end. The position must be taken before that write.
    const size_t at = out.Position();
    out.U32(0);
    uint32_t count = 0;
    // The limit is set by Debug_WriteGameData when it sends the name table. Ids below it can be
    // sent as bare numbers because the reader has had the chance to learn them.
    const int32_t limit = Debug_State().variableIdLimit;
    ForEachOwnProperty(object, [&](int32_t id, const RValue& value) {
        if (value.kind == VALUE_UNSET) return;
        // With 250 slot names the limit is 100250: id 100249 is sent as a number, while id 100250
        // was not covered by the table and goes out as -1 followed by its name.
        if (id < limit) {
            out.S32(id);
        } else {
            out.S32(-1);
            out.Text(Variable_GetName(0, id));
        }
        Debug_WriteValue(out, value);
        ++count;
    });
    WriteOwnerCountPatch(out, at, count);
}

void Debug_WriteInstance(DebugWriter& out, CInstance* in) {
    // The record is purely positional, so the order and width of the writes below are the format.
    // A field added, removed or widened here shifts what the reader sees after it.
    out.U32(uint32_t(in->id));
    out.U32(uint32_t(in->objectIndex));
    for (float f : {in->x, in->y, in->direction, in->friction, in->gravity, in->gravityDirection, in->hspeed,
                    in->vspeed, in->speed, in->xprevious, in->yprevious})
        out.F32(f);
    out.U32(uint32_t(in->spriteIndex));
    out.F32(in->imageAlpha);
    out.F32(in->imageAngle);
    out.U32(in->imageBlend);
    out.F32(in->imageIndex);
    // The frame count is clamped first because converting a negative float to an unsigned integer
    // is undefined in C++.
    out.U32(uint32_t(std::max(0.0f, in->cachedFrameCount)));
    out.F32(in->imageSpeed);
    out.F32(in->imageXScale);
    out.F32(in->imageYScale);
    // Alarms are signed, and the cast keeps their bits: an alarm of -1 arrives as 0xFFFFFFFF.
    for (int32_t alarm : in->alarms) out.U32(uint32_t(alarm));
    // The path and timeline state sits in one separate block that may be null. The fields are
    // still written then, with 0xFFFFFFFF (that is, -1) for the path index and zeros for the rest
    // of the path values.
    const CInstancePathTimeline* path = in->pathTimeline;
    out.U32(path != nullptr ? uint32_t(path->pathIndex) : 0xFFFFFFFFu);
    out.F32(path != nullptr ? path->pathPosition : 0.0f);
    out.F32(path != nullptr ? path->pathPositionPrevious : 0.0f);
    out.U32(path != nullptr ? uint32_t(path->pathEndAction) : 0u);
    out.F32(path != nullptr ? path->pathScale : 0.0f);
    out.F32(path != nullptr ? path->pathSpeed : 0.0f);
    out.F32(path != nullptr ? path->pathOrientation : 0.0f);
    out.F32(in->xstart);
    out.F32(in->ystart);
    out.U32((in->flags >> 6) & 1);
    out.F32(in->depth);
    out.U32((in->flags >> 4) & 1);
    out.S32(in->maskIndex);
    out.U32((in->flags >> 5) & 1);
    // bbox holds left, top, right, bottom; the record sends top, bottom, left, right.
    out.F32(in->bbox[1]);
    out.F32(in->bbox[3]);
    out.F32(in->bbox[0]);
    out.F32(in->bbox[2]);
    // Size and origin are sent as drawn, multiplied by the instance's scale. A sprite 32 wide at
    // an x scale of -2 gives a width of -64, so the sign shows the mirroring. Without sprite
    // geometry four zeros keep the layout.
    SpriteGeometry sprite;
    if (Sprite_GetGeometry(in->spriteIndex, &sprite)) {
        out.F32(float(sprite.width * in->imageXScale));
        out.F32(float(sprite.height * in->imageYScale));
        out.F32(float(sprite.xOrigin * in->imageXScale));
        out.F32(float(sprite.yOrigin * in->imageYScale));
    } else {
        for (int i = 0; i < 4; ++i) out.F32(0.0f);
    }
    WritePhysics(out, in);
    // The timeline fields come from the same optional block as the path. Without it the index is
    // -1 and speed and position are -1 as well, unlike the zeros used for the path.
    out.U32(path != nullptr ? uint32_t(path->timelineIndex) : 0xFFFFFFFFu);
    out.U32((in->flags >> 11) & 1);
    out.F32(path != nullptr ? path->timelineSpeed : -1.0f);
    out.F32(path != nullptr ? path->timelinePosition : -1.0f);
    out.U32((in->flags >> 12) & 1);
    // This is the one field whose presence depends on the game's format, so the reader must know
    // that setting to find the values after it.
    if (Console_Settings().gameFormat2) out.F32(float(in->layer));
    // The sequence is sent as a value record so that its absence can be shown: undefined is just
    // the kind word, while a present sequence adds its address and object kind.
    RValue sequence{};
    sequence.kind = VALUE_UNDEFINED;
    if (in->sequenceInstance != nullptr) {
        sequence.kind = VALUE_OBJECT;
        sequence.object = in->sequenceInstance;
    }
    Debug_WriteValue(out, sequence);
    Debug_WriteVariables(out, in);
}

namespace {

// The text of the first error raised during a property read for the debugger (null: no read).
std::string* g_readError = nullptr;

// Only the first error is kept, since later ones are usually its consequences. An empty sink is
// what marks a read as successful, so an error with no text still has to leave something in it.
void KeepReadError(const char* text) {
    if (g_readError != nullptr && g_readError->empty()) *g_readError = text != nullptr && text[0] != 0 ? text : "an error";
}

// Reads a property as a script would (an accessor through its getter). An error the read raises is
// caught here, its text in *error (false answered): it reaches neither a script's handler nor the
// error box, and the game goes on.
bool ReadPropertyForView(RValue& read, const RValue& value, QPObjectBase* object, std::string* error) {
    // The guard saves the quiet flag, the sink and the handler, and its destructor puts them back
    // on leaving. Members are initialised in the order listed, so the old state is recorded before
    // the new sink and flag are set below. Saving the sink lets a read that happens inside another
    // read return to the outer one.
    ErrorState& errors = Error_State();
    struct Catch {
        ErrorState& errors;
        bool quietFlag;
        std::string* sink;
        ScriptErrorHandler previous;
        ~Catch() {
            Error_SetHandler(previous);
            g_readError = sink;
            errors.quietErrorFlag = quietFlag;
        }
    } caught{errors, errors.quietErrorFlag, g_readError, Error_SetHandler(&KeepReadError)};
    g_readError = error;
    // The flag is cleared before the read so that finding it set afterwards proves that this read
    // raised the error, not an earlier one.
    errors.quietErrorFlag = false;
    RValue target = value;
    RValue_ArrayAccess(read, target, object, ARRAY_INDEX_NONE, 0, false);
    // Under quiet errors the raise only sets the flag.
    if (errors.quietErrorFlag && error->empty()) *error = "an error";
    // An empty text is the success signal for both routes, the handler and the quiet flag. On
    // failure the caller still owns whatever was put in read and has to release it.
    return error->empty();
}

}  // namespace

// Unlike Debug_WriteVariables, this sends names instead of ids and follows the prototype chain. A
// name present at two levels is sent twice, the nearest one first.
void Debug_WriteStruct(DebugWriter& out, QPObjectBase* object) {
    const size_t at = out.Position();
    out.U32(0);
    uint32_t count = 0;
    int guard = 0;
    // At most 64 levels are visited, the object itself included, so a chain that loops back on
    // itself cannot hang the debugger.
    for (QPObjectBase* o = object; o != nullptr && guard < 64; o = o->prototype, ++guard) {
        if (o->propertyMap == nullptr) continue;
        const char* cls = o->classText != nullptr ? o->classText : "";
        // These two classes are passed over with their properties, but the walk goes on to their
        // prototypes. The null class text is replaced by an empty string first because strcmp
        // needs a real one.
        if (std::strcmp(cls, "[[Instance]]") == 0 || std::strcmp(cls, "[[Method]]") == 0) continue;
        ForEachOwnProperty(o, [&](int32_t id, const RValue& value) {
            if (value.kind == VALUE_UNSET) return;
            out.Text(Variable_GetName(0, id));
            // Undefined values are written directly, without going through a script-style read.
            if ((value.kind & VALUE_KIND_MASK) == VALUE_UNDEFINED) {
                Debug_WriteValue(out, value);
            } else {
                RValue read{};
                std::string error;
                // The read is made against object, the struct being viewed, and not against o. An
                // accessor found on a prototype is therefore evaluated for the viewed struct.
                if (!ReadPropertyForView(read, value, object, &error)) {
                    // The view shows what went wrong in the value's place.
                    RValue_Release(read);
                    // The partial result was released just above, because this overwrites the slot
                    // with a new string. A read that fails without a message shows as "<error: an
                    // error>", and the property is still counted.
                    RValue_FromText(read, ("<error: " + error + ">").c_str());
                }
                Debug_WriteValue(out, read);
                RValue_Release(read);
            }
            ++count;
        });
    }
    out.PatchU32(at, count);
}

void Debug_WriteGlobals(DebugWriter& out, bool enabled) {
    // Disabled globals become a null object, for which the walk makes no calls, so the reply holds
    // a bare count of 0 and needs no separate path.
    QPObjectBase* global = enabled ? Global_Object() : nullptr;
    const size_t at = out.Position();
    out.U32(0);
    uint32_t count = 0;
    ForEachOwnProperty(global, [&](int32_t id, const RValue& value) {
        // Slot-named variables have ids from 100000 up, and lower ids are left out. The base is
        // then subtracted, so id 100007 goes out as 7, unlike in Debug_WriteVariables, which sends
        // the id unchanged.
        if (value.kind == VALUE_UNSET || id < 100000) return;
        // Methods and containers are kept out of the list. The null check has to come before
        // objectKind is read, and a null object value is still sent.
        if ((value.kind & VALUE_KIND_MASK) == VALUE_OBJECT && value.object != nullptr &&
            (value.object->objectKind == OBJECT_KIND_METHOD || value.object->objectKind == OBJECT_KIND_CONTAINER))
            return;
        out.S32(id - 100000);
        Debug_WriteValue(out, value);
        ++count;
    });
    out.PatchU32(at, count);
}

void Debug_WriteLocals(DebugWriter& out, QPObjectBase* locals, bool enabled) {
    const size_t at = out.Position();
    out.U32(0);
    // The zero already written stands as the final count, so a disabled or absent locals object
    // gives a complete, empty section.
    if (!enabled || locals == nullptr) return;
    uint32_t count = 0;
    ForEachOwnProperty(locals, [&](int32_t id, const RValue& value) {
        // Unset slots are not filtered here: a dense slot without a value is sent as its id and a
        // bare kind word, and it is counted.
        out.S32(id);
        Debug_WriteValue(out, value);
        ++count;
    });
    out.PatchU32(at, count);
}

namespace {

void WriteArgs(DebugWriter& out, const RValue* args, int32_t count) {
    // A negative count is sent as 0, which agrees with the loop below, since that does not run for
    // it either.
    out.U32(uint32_t(std::max(0, count)));
    for (int32_t i = 0; i < count; ++i) Debug_WriteValue(out, args[i]);
}

uint64_t BufferAddress(const VMBuffer* buffer) {
    return buffer != nullptr ? uint64_t(reinterpret_cast<uintptr_t>(buffer->code)) : 0;
}

}  // namespace

void Debug_WriteCallStack(DebugWriter& out, bool enabled) {
    if (!enabled) {
        // This single word replaces the whole section. A stack that is enabled but empty sends
        // zeros instead, so the reader can tell the two apart.
        out.U32(0xFFFFFFFFu);
        return;
    }
    VMExecState* current = VM_CurrentState();
    if (current != nullptr)
        WriteArgs(out, current->args, current->argCount);
    else
        out.U32(0);
    const size_t at = out.Position();
    out.U32(0);
    uint32_t n = 0;
    for (VMExecState* state = current; state != nullptr; state = state->outer) {
        // The innermost state gets no record of its own here, just its arguments above and its
        // saved frames below. An outer state is suspended, so its own position is sent as a record
        // before its frames.
        if (state != current) {
            out.U64(BufferAddress(state->identity->buffer));
            out.U32(uint32_t(state->pc));
            Debug_WriteObjectRef(out, state->self);
            Debug_WriteObjectRef(out, state->other);
            WriteArgs(out, state->args, state->argCount);
            Debug_WriteLocals(out, VM_LocalsObject(state), true);
            ++n;
        }
        uint8_t* frameAt = state->topFrame;
        // The cap of 100 frames applies to each state separately, so a deep recursion in one state
        // does not hide the frames of the states outside it.
        const int32_t limit = std::min(state->callDepth, 100);
        for (int32_t i = 0; i < limit && frameAt != nullptr; ++i) {
            VMCallFrame frame;
            // The frame is copied out of the byte stack because its address need not be aligned
            // for the struct. The argument values below are copied for the same reason.
            std::memcpy(&frame, frameAt, sizeof(frame));
            // The tag is checked before the other fields are used. A wrong distance would
            // otherwise have the walk read unrelated stack bytes as pointers.
            if (!VM_IsFrameTag(frame.tag)) VM_FatalTrap("a call frame without its tag");
            // A frame without an identity ends the walk of this state only; the loop then moves on
            // to the outer state.
            if (frame.identity == nullptr) break;
            out.U64(BufferAddress(frame.identity->buffer));
            out.U32(uint32_t(frame.pc));
            Debug_WriteObjectRef(out, frame.self);
            Debug_WriteObjectRef(out, frame.other);
            // Frames keep their distances from themselves (growth moves the block).
            const uint8_t* args = frameAt + frame.argsDistance;
            out.U32(uint32_t(std::max(0, frame.argCount)));
            for (int32_t a = 0; a < frame.argCount; ++a) {
                RValue value;
                std::memcpy(&value, args + size_t(a) * sizeof(RValue), sizeof(RValue));
                Debug_WriteValue(out, value);
            }
            Debug_WriteLocals(out, VM_FrameLocalsObject(state, frameAt), true);
            ++n;
            if (frame.topFrameDistance < 0) break;
            // The distance is relative to the current frame, so it is added to frameAt and not to
            // the start of the block. A negative distance marks the last frame and is tested
            // first.
            frameAt += frame.topFrameDistance;
        }
    }
    out.PatchU32(at, n);
}

namespace {

// The count rule of kinds 0 to 4: writes total and count; the start to read from comes back.
int32_t WriteRangeCount(DebugWriter& out, int32_t total, int32_t& start) {
    out.U32(uint32_t(total));
    int32_t count;
    // A negative start asks for everything, which is granted up to 50 elements. With 120 elements,
    // -1 sends the total and a count of 0, and the reader then pages: start 0 gives 50, start 50
    // gives 50, start 100 gives 20. Start is reset to 0 because callers use it as an index.
    if (start < 0) {
        start = 0;
        count = total <= 50 ? total : 0;
    } else {
        count = total - start <= 50 ? total - start : 50;
    }
    out.U32(uint32_t(count));
    return count;
}

}  // namespace

void Debug_WriteDsRange(DebugWriter& out, int32_t kind, int32_t index, int32_t start) {
    // A case that finds its structure writes its record and returns. A failed lookup or an unknown
    // kind breaks out instead and reaches the single 0xFFFFFFFF at the end, so nothing may be
    // written before the lookup has succeeded.
    switch (kind) {
        case 0: {
            CDS_List* list = DsList_Find(index);
            if (list == nullptr) break;
            const int32_t count = WriteRangeCount(out, list->count, start);
            for (int32_t i = 0; i < count; ++i) Debug_WriteValue(out, list->items[start + i]);
            return;
        }
        case 1: {
            CDS_Map* map = DsMap_Find(index);
            if (map == nullptr) break;
            DsMutex_Lock();
            const int32_t size = map->Size();
            const int32_t count = WriteRangeCount(out, size, start);
            MapEntry* entry = map->FirstEntry();
            // Entries are reached by stepping from the first one, so a position means a place in
            // the map's iteration order. DsMap_SetDebug steps the same way, which makes the
            // positions agree.
            for (int32_t i = 0; i < start && entry != nullptr; ++i) entry = map->NextOf(entry);
            for (int32_t i = 0; i < count; ++i) {
                if (entry == nullptr) {
                    ErrorConsole().Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, count);
                    continue;
                }
                Debug_WriteValue(out, entry->key);
                Debug_WriteValue(out, entry->value);
                entry = map->NextOf(entry);
            }
            DsMutex_Unlock();
            return;
        }
        case 2: {
            CDS_Stack* stack = DsStack_Pool().Get(index);
            if (stack == nullptr) break;
            const int32_t count = WriteRangeCount(out, stack->count, start);
            // Position 0 is the top of the stack. With 5 elements and start 0 the items sent are
            // 4, 3, 2 and so on; DsStack_SetDebug counts the same way.
            for (int32_t i = 0; i < count; ++i) Debug_WriteValue(out, stack->block.items[stack->count - 1 - start - i]);
            return;
        }
        case 3: {
            CDS_Queue* queue = DsQueue_Pool().Get(index);
            if (queue == nullptr) break;
            const int32_t count = WriteRangeCount(out, queue->Size(), start);
            // Live elements begin at head and not at the start of the block, so positions are
            // relative to the front of the queue.
            for (int32_t i = 0; i < count; ++i) Debug_WriteValue(out, queue->block.items[queue->head + start + i]);
            return;
        }
        case 4: {
            CDS_Priority* priority = DsPriority_Pool().Get(index);
            if (priority == nullptr) break;
            const int32_t count = WriteRangeCount(out, priority->count, start);
            for (int32_t i = 0; i < count; ++i) {
                Debug_WriteValue(out, priority->values.items[start + i]);
                const RValue& p = priority->priorities.items[start + i];
                // The priority follows its value as a bare double without a kind word. One that is
                // not stored as a real is shown as 0.
                out.F64((p.kind & VALUE_KIND_MASK) == VALUE_REAL ? p.real : 0.0);
            }
            return;
        }
        case 5: {
            CDS_Grid* grid = DsGrid_Find(index);
            if (grid == nullptr) break;
            out.U32(uint32_t(grid->width));
            out.U32(uint32_t(grid->height));
            int32_t columns;
            if (start < 0) {
                start = 0;
                // The product is taken in 64 bits so that large dimensions cannot overflow. A 20
                // by 20 grid has 400 cells and is sent whole; a 20 by 21 grid has 420 and sends no
                // columns, and the reader then asks for one column at a time by its index.
                columns = int64_t(grid->width) * grid->height <= 400 ? grid->width : 0;
            } else {
                // A start column outside the grid sends no columns.
                columns = start < grid->width ? 1 : 0;
            }
            if (grid->cells == nullptr) columns = 0;
            out.U32(uint32_t(columns));
            // Cells go out column by column, and the height sent above tells the reader where one
            // column ends.
            for (int32_t c = start; c < start + columns; ++c)
                for (int32_t r = 0; r < grid->height; ++r) Debug_WriteValue(out, grid->Cell(c, r));
            return;
        }
        default:
            break;
    }
    out.U32(0xFFFFFFFFu);
}

void Debug_WriteDsCounts(DebugWriter& out) {
    // The order here is list, stack, map, queue, priority, grid. It differs from the kind numbers
    // of Debug_WriteDsRange, where map is 1 and stack is 2, so a place in this record cannot be
    // used as a kind.
    out.U32(uint32_t(DsList_Pool().slotCount));
    out.U32(uint32_t(DsStack_Pool().slotCount));
    out.U32(uint32_t(DsMap_Pool().slotCount));
    out.U32(uint32_t(DsQueue_Pool().slotCount));
    out.U32(uint32_t(DsPriority_Pool().slotCount));
    out.U32(uint32_t(DsGrid_Pool().slotCount));
}

void Debug_WriteInstanceList(DebugWriter& out, bool enabled) {
    CRoom* room = enabled ? Room_Current() : nullptr;
    const size_t at = out.Position();
    out.U32(0);
    // Without a room the zero already written is the final count.
    if (room == nullptr) return;
    uint32_t count = 0;
    for (CInstance* in = room->active.first; in != nullptr; in = in->nextActive) {
        out.U32(uint32_t(in->id));
        out.U32(uint32_t(in->objectIndex));
        ++count;
    }
    out.PatchU32(at, count);
}

uint64_t Debug_CodeAddress(int32_t codeIndex) {
    const VMCodeRecord* record = VM_CodeRecord(codeIndex);
    // Address 0 stands for a code entry without a record, so a reader should not take 0 as a place
    // in the bytecode.
    return record != nullptr ? uint64_t(reinterpret_cast<uintptr_t>(record->bytes)) : 0;
}

QPObjectBase* Debug_LiveObject(uint64_t address, bool array) {
    // The address comes in as a plain number and may belong to an object that is gone. It is
    // compared with the entries of the collector's table and is not dereferenced before a match,
    // at the cost of a scan over the whole table.
    if (address == 0) return nullptr;
    const GCSlotTable& table = GC_SlotTable();
    for (int32_t i = 0; i < table.capacity; ++i) {
        QPObjectBase* object = table.objects[i];
        if (object == nullptr || uint64_t(reinterpret_cast<uintptr_t>(object)) != address) continue;
        // The caller says whether it expects an array, because arrays and other objects are used
        // through different types. An address has one owner, so a match of the wrong sort ends the
        // search with null.
        if (array ? object->objectKind == OBJECT_KIND_ARRAY : object->objectKind != OBJECT_KIND_ARRAY) return object;
        return nullptr;
    }
    return nullptr;
}

namespace {

void WriteObjects(DebugWriter& out) {
    const size_t at = out.Position();
    out.U32(0);
    uint32_t n = 0;
    const int32_t objects = Object_Count();
    for (int32_t index = 0; index < objects; ++index) {
        CObjectDef* object = Object_Lookup(index);
        // Gaps in the object table are skipped, which is why the count is patched and each record
        // carries its own index.
        if (object == nullptr) continue;
        out.U32(uint32_t(object->objectIndex));
        out.U32(object->flags);
        out.U32(uint32_t(object->spriteIndex));
        out.U32(uint32_t(object->maskIndex));
        out.U32(uint32_t(object->depth));
        out.U32(uint32_t(object->parentIndex));
        out.Text(object->name);
        // The 15 event types are sent as groups in order, empty ones included, because a group is
        // known by its position alone. The event table is scanned once per type, so its own order
        // does not matter.
        for (int32_t type = 0; type < 15; ++type) {
            const size_t countAt = out.Position();
            out.U32(0);
            uint32_t count = 0;
            for (const auto& entry : object->events) {
                if (entry.value == nullptr || EventKey_Type(entry.key) != type) continue;
                const CEvent* event = entry.value;
                // A negative code index means there is no record to look up, and the name is then
                // passed as null.
                const VMCodeRecord* record = event->codeIndex >= 0 ? VM_CodeRecord(event->codeIndex) : nullptr;
                out.U32(uint32_t(EventKey_Subtype(entry.key)));
                out.U32(uint32_t(event->codeIndex));
                out.U64(Debug_CodeAddress(event->codeIndex));
                out.Text(record != nullptr ? record->name : nullptr);
                ++count;
            }
            out.PatchU32(countAt, count);
        }
        ++n;
    }
    out.PatchU32(at, n);
}

// The name the debug data gives the n-th placed instance (rooms in table order, their placed
// instances in order): INST entry n is the offset of a slot holding the offset of the name. Every
// offset is checked against the debug image; null when the table, entry or name is missing.
const char* DebugInstanceName(uint32_t n) {
    const GameDataState& data = GameData_State();
    const uint8_t* image = data.debugImage;
    const size_t size = data.debugSize;
    // Offsets are added in 64 bits, so a large 32-bit offset cannot wrap round and pass the size
    // check.
    auto word = [&](uint64_t at, uint32_t* value) {
        if (image == nullptr || at + 4 > size) return false;
        std::memcpy(value, image + at, 4);
        return true;
    };
    uint32_t slot = 0, name = 0;
    // With the table at 1000, entry 3 is read at 1012; it gives the offset of a slot, and that
    // slot gives the offset of the name. An offset of 0 counts as missing at both steps. The name
    // must lie below size, or the length given to memchr would wrap.
    if (n >= data.debugInstanceCount || !word(uint64_t(data.debugInstanceOffset) + 4ull * n, &slot) || slot == 0 ||
        !word(slot, &name) || name == 0 || name >= size)
        return nullptr;
    // A terminator must be found inside the image before the text is used as a C string. The
    // pointer returned points into the image, so it is valid only as long as the image is.
    const void* end = std::memchr(image + name, 0, size - name);
    return end != nullptr ? reinterpret_cast<const char*>(image + name) : nullptr;
}

// A code entry as the sections give it: its index and bytecode address.
void WriteCodeRef(DebugWriter& out, int32_t codeIndex) {
    out.U32(uint32_t(codeIndex));
    out.U64(Debug_CodeAddress(codeIndex));
}

void WriteCreationCode(DebugWriter& out) {
    const int32_t rooms = Room_Count();
    // A room that cannot be found still gets a record, so the reader can take a record's position
    // as the room index.
    out.U32(uint32_t(std::max(0, rooms)));
    uint32_t placed = 0;  // the running index of placed instances into the debug data's names
    for (int32_t index = 0; index < rooms; ++index) {
        const CRoom* room = Room_Get(index);
        out.Text(room != nullptr ? room->name.c_str() : nullptr);
        if (room != nullptr && room->creationCodeIndex >= 0)
            WriteCodeRef(out, room->creationCodeIndex);
        else
            out.U32(0xFFFFFFFFu);
        const size_t at = out.Position();
        out.U32(0);
        uint32_t k = 0;
        if (room != nullptr && room->data != nullptr) {
            for (const RoomInstanceRecord& instance : room->data->instances) {
                // The running index advances before the filter below, because the debug data
                // counts every placed instance. If the first instance has no creation code, the
                // second must still ask for name 1.
                const uint32_t n = placed++;
                if (instance.id < 0 || instance.creationCode < 0) continue;
                WriteCodeRef(out, instance.creationCode);
                out.Text(DebugInstanceName(n));
                out.U32(uint32_t(instance.id));
                ++k;
            }
        }
        out.PatchU32(at, k);
    }
}

void WriteTimelines(DebugWriter& out) {
    const int32_t timelines = TimeLine_Count();
    out.U32(uint32_t(std::max(0, timelines)));
    for (int32_t index = 0; index < timelines; ++index) {
        const CTimeLine* timeline = TimeLine_Get(index);
        out.Text(TimeLine_GetName(index));
        // A missing timeline is sent with no moments, so timeline records also keep their index by
        // position.
        const int32_t moments = timeline != nullptr ? timeline->MomentCount() : 0;
        out.U32(uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            out.U32(uint32_t(timeline->GetMomentTime(m)));
            // A moment runs a loaded event's code or, set by a script, a script's.
            const uintptr_t slot = timeline->GetMomentEvent(m);
            int32_t codeIndex = -1;
            // The slot is one word that holds either a script or an event pointer, so the script
            // test must come before the cast. An empty slot or an unknown script leaves -1, which
            // is still sent as a full code reference.
            if (CTimeLine::SlotIsScript(slot)) {
                const CScript* script = Script_ByIndex(CTimeLine::SlotScript(slot));
                if (script != nullptr) codeIndex = script->CodeTableIndex();
            } else if (slot != 0) {
                codeIndex = reinterpret_cast<const CEvent*>(slot)->codeIndex;
            }
            WriteCodeRef(out, codeIndex);
        }
    }
}

}  // namespace

void Debug_WriteGameData(DebugWriter& out) {
    // Sections are written in a fixed order, each opened by a four-letter tag. They carry no
    // length, so a reader has to parse one fully to reach the next.
    out.U32(0x5645525Fu);  // VER_
    out.U32(17);
    out.U32(0);
    out.U32(0x434F4445u);  // CODE
    const int32_t codes = CodeLoad_EntryCount();
    out.U32(uint32_t(std::max(0, codes)));
    int32_t written = 0;
    for (int32_t i = 0; i < codes; ++i) {
        out.U32(uint32_t(i));
        out.Text(CodeLoad_EntryName(i));
        ++written;
    }
    ErrorConsole().Output("%d code buffers added (%d)\n", written, int(out.Position()));
    out.U32(0x4F424A5Fu);  // OBJ_
    WriteObjects(out);
    out.U32(0x53435254u);  // SCRT
    const int32_t scripts = Script_Count();
    out.U32(uint32_t(std::max(0, scripts)));
    for (int32_t i = 0; i < scripts; ++i) {
        CScript* script = Script_ByIndex(i);
        const VMCodeRecord* record = script != nullptr ? VM_CodeRecord(script->CodeTableIndex()) : nullptr;
        // A script without bytecode sends one 0xFFFFFFFF in place of its index and two addresses.
        // The name follows in both cases, so the script's position in the list still gives its
        // index.
        if (record == nullptr || record->bytes == nullptr) {
            out.U32(0xFFFFFFFFu);
        } else {
            const uint64_t startAddress = Debug_CodeAddress(script->CodeTableIndex());
            out.U32(uint32_t(script->CodeTableIndex()));
            out.U64(startAddress);
            // The end address is one past the last byte: code of 64 bytes at 0x1000 is sent as
            // 0x1000 and 0x1040.
            out.U64(startAddress + uint64_t(record->length));
        }
        out.Text(script != nullptr ? script->name : nullptr);
    }
    out.U32(0x46554E43u);  // FUNC
    const int32_t builtins = Builtin_Count();
    out.U32(uint32_t(std::max(0, builtins)));
    for (int32_t i = 0; i < builtins; ++i) out.Text(Builtin_EntryAt(i).name);
    const size_t at = out.Position();
    out.U32(0);
    // The named variables: id 100000 + i for entry i of the slot-name array.
    const int32_t names = Variable_SlotNameCount();
    uint32_t m = 0;
    for (int32_t i = 0; i < names; ++i) {
        const char* name = Variable_SlotName(i);
        // Nameless slots are left out of the table, but the id still comes from i, so the ids
        // after a gap do not shift. The patched count covers just the names sent.
        if (name == nullptr || name[0] == 0) continue;
        out.S32(100000 + i);
        out.Text(name);
        ++m;
    }
    out.PatchU32(at, m);
    // From here on Debug_WriteVariables may send ids below this limit without a name. It has to
    // match the table just written, so a change to the ids above must be made here too.
    Debug_State().variableIdLimit = 100000 + std::max(0, names);
    out.U32(0x43434F44u);  // CCOD
    WriteCreationCode(out);
    out.U32(0x544D4C4Eu);  // TMLN
    WriteTimelines(out);
}

namespace {

void StoreElement(RValue& slot, const RValue& value) {
    // The old content is released before the copy goes in, and the slot is marked undefined so
    // that the copy does not meet a stale kind. The value passed in must therefore not be the slot
    // itself.
    RValue_Release(slot);
    slot.kind = VALUE_UNDEFINED;
    RValue_InitCopy(slot, value);
}

}  // namespace

// The setters below use the positions that Debug_WriteDsRange reports, so an element seen in the
// view can be written back by its place. They answer false when the structure or the position does
// not exist.
bool DsList_SetDebug(int32_t index, int32_t position, const RValue& value) {
    CDS_List* list = DsList_Find(index);
    if (list == nullptr || position < 0 || position >= list->count) return false;
    list->Replace(position, value);
    return true;
}

bool DsMap_SetDebug(int32_t index, int32_t position, const RValue& value) {
    // The lock is taken before the lookup and held across the walk and the store, and there is no
    // early return, so the unlock at the end is reached on each path.
    DsMutex_Lock();
    CDS_Map* map = DsMap_Find(index);
    bool done = false;
    if (map != nullptr && position >= 0 && position < map->Size()) {
        MapEntry* entry = map->FirstEntry();
        for (int32_t i = 0; i < position && entry != nullptr; ++i) entry = map->NextOf(entry);
        if (entry != nullptr) {
            StoreElement(entry->value, value);
            done = true;
        }
    }
    DsMutex_Unlock();
    return done;
}

bool DsStack_SetDebug(int32_t index, int32_t position, const RValue& value) {
    CDS_Stack* stack = DsStack_Pool().Get(index);
    if (stack == nullptr || position < 0 || position >= stack->count) return false;
    // Positions count from the top: with 5 elements, position 0 is item 4 and position 4 is item
    // 0.
    StoreElement(stack->block.items[stack->count - 1 - position], value);
    return true;
}

bool DsQueue_SetDebug(int32_t index, int32_t position, const RValue& value) {
    CDS_Queue* queue = DsQueue_Pool().Get(index);
    if (queue == nullptr || position < 0 || position >= queue->Size()) return false;
    // The position is checked against the queue's size and then shifted by head, the same mapping
    // the view uses.
    StoreElement(queue->block.items[queue->head + position], value);
    return true;
}

bool DsPriority_SetDebug(int32_t index, int32_t position, const RValue& value) {
    CDS_Priority* priority = DsPriority_Pool().Get(index);
    if (priority == nullptr || position < 0 || position >= priority->count) return false;
    // Only the value is replaced. Its priority sits in a parallel array at the same position and
    // keeps its old number, so the order of the queue is unaffected.
    StoreElement(priority->values.items[position], value);
    return true;
}

bool DsGrid_SetDebug(int32_t index, int32_t column, int32_t row, const RValue& value) {
    CDS_Grid* grid = DsGrid_Find(index);
    // The column and row are checked before Cell is formed, since the cell is computed from them.
    if (grid == nullptr || !grid->Inside(column, row)) return false;
    grid->Store(grid->Cell(column, row), value);
    return true;
}
