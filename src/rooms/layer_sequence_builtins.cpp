/*
 * Implements the script calls that create, destroy, move and play sequences placed on room layers.
 * A call writes its fallback result first, checks the argument count, then looks up what its
 * arguments name. Position, angle and scale live on the layer element, and setting them also marks
 * a bit in its changedMask for the sequence evaluation. Playback state (head, direction, speed,
 * pause) lives on the sequence instance, which is looked up through the element's instanceId on
 * each use. An element without an instance can therefore still be moved and read, while the
 * playback queries answer with their presets.
 */
#include "rooms/layer_sequence_builtins.h"

#include <cmath>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "rooms/layer_builtin_args.h"
#include "rooms/layer_operations.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "sequences/sequence_playback.h"

namespace {

// The changed-properties bits the sequence evaluation reads.
constexpr uint32_t kChangedAngle = 0x100, kChangedPosition = 0x4000, kChangedScale = 0x8000,
                   kChangedHead = 0x4000000;

// Error texts print this through %s, so a null or empty name is swapped for a readable one here.
const char* CurrentName() {
    const char* name = Builtin_CurrentName();
    return name != nullptr && name[0] != '\0' ? name : "<unknown>";
}

void Real(RValue& result, double value) {
    RValue_FromReal(result, value);
}

// On a mismatch the callers return at once with the result they have already preset, before any
// argument is read; the reads of args further on rely on that.
bool Count(int argc, int want) {
    if (argc == want) return true;
    Error_Raise("%s() - wrong number of arguments", CurrentName());
    return false;
}

// The cast holds because the lookup is asked for the sequence kind; every caller has to expect
// null for an argument that names no such element.
LayerElementSequence* SequenceElementArg(const RValue* args, int i) {
    return static_cast<LayerElementSequence*>(Layer_ArgElement(args, i, kElementSequence));
}

// The element keeps an id, not a pointer, so the instance is looked up afresh on each call. A null
// element gives a null instance, which lets callers test once for both.
CSequenceInstance* InstanceOf(const LayerElementSequence* element) {
    return element != nullptr ? SequenceManager::GetInstance(element->instanceId) : nullptr;
}

// A string names a sequence, a sequence struct is itself, anything else is a sequence index.
CSequence* Sequence_FromValue(const RValue* args, int i) {
    const RValue& v = args[i];
    if (RValue_Kind(v) == VALUE_STRING) return SequenceManager::FindSequenceByName(Arg_GetString(args, i));
    if (RValue_Kind(v) == VALUE_OBJECT) {
        QPObjectBase* object = v.object;
        // The kind is tested before the cast, since any struct can arrive here. An object of
        // another kind falls through to the index conversion at the end.
        if (object != nullptr && object->objectKind == OBJECT_KIND_SEQUENCE) {
            auto* sequence = static_cast<CSequence*>(object);
            // Being of the sequence kind is not enough: a struct the manager does not hold counts
            // as no sequence, and is not retried as an index.
            return SequenceManager::ContainsSequence(sequence) ? sequence : nullptr;
        }
    }
    return SequenceManager::GetSequence(Arg_GetInt32(args, i));
}

// The five element setters: a bad element is reported on the debug console and nothing changes.
template <float LayerElementSequence::*Field, uint32_t Bit>
void SetParameter(RValue& result, int argc, RValue* args) {
    // Stays -1 on success too, so a script learns nothing from a setter's result.
    Real(result, -1);
    if (!Count(argc, 2)) return;
    LayerElementSequence* element = SequenceElementArg(args, 0);
    if (element == nullptr) {
        DebugConsole().Output("%s() - invalid sequence element specified", CurrentName());
        return;
    }
    element->*Field = Arg_GetFloat(args, 1);
    // The bits are added, not assigned, so several setters before the next evaluation all count: x
    // and then xscale leave 0x4000 | 0x8000 = 0xC000. Without the bit the new value would sit in
    // the field with nothing to announce it.
    element->changedMask |= Bit;
}

template <float LayerElementSequence::*Field>
void GetParameter(RValue& result, int argc, RValue* args) {
    // Kept for a wrong count and for a missing element alike; a stored value of -1 reads the same.
    Real(result, -1);
    if (!Count(argc, 1)) return;
    if (const LayerElementSequence* element = SequenceElementArg(args, 0)) Real(result, element->*Field);
}

// A query of the element's sequence instance: the preset stays without one.
template <typename F>
void QueryInstance(RValue& result, int argc, RValue* args, double preset, F&& read) {
    Real(result, -1);
    if (!Count(argc, 1)) return;
    // Replaces the -1 once the count is right, so the preset answers for a missing element, a
    // missing instance, or a reader that finds nothing to report.
    Real(result, preset);
    if (CSequenceInstance* instance = InstanceOf(SequenceElementArg(args, 0))) read(instance);
}

}  // namespace

void F_LayerSequenceCreate(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 4)) return;
    // The target room need not be the current one; the last argument of Layer_AddElement below
    // tells the two cases apart.
    CRoom* room = Layer_GetTargetRoom();
    CRoomLayer* layer = Layer_ArgLayer(room, args, 0);
    if (room == nullptr || layer == nullptr) {
        Error_Raise("layer_sequence_create() - could not find specified layer in current room");
        return;
    }
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    // Resolved before the element is made, so a failed lookup leaves no half-built element to give
    // back.
    CSequence* sequence = Sequence_FromValue(args, 3);
    if (sequence == nullptr) {
        Error_Raise("layer_sequence_create() - couldn't find specified sequence\n");
        return;
    }
    auto* element = static_cast<LayerElementSequence*>(Layer_NewSequenceElement());
    // The element refers to its sequence by index, even when the script passed a name or a struct.
    element->sequenceIndex = sequence->index;
    element->x = x;
    element->y = y;
    Real(result, Layer_AddElement(room, layer, element, room == Room_Current()));
}

// Runs in two parts: a sequence element's instance first gets its event, then the element is
// removed by id. The event part is skipped for an element that is released, is of another kind or
// has no instance; the removal call is made regardless.
void F_LayerSequenceDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1)) return;
    const int32_t id = Arg_GetInt32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    LayerElement* element = Layer_FindElement(room, id, nullptr);
    if (element != nullptr && !element->released && element->type == kElementSequence) {
        // Has to come before the removal, while the element still leads to its instance.
        if (CSequenceInstance* instance = InstanceOf(static_cast<LayerElementSequence*>(element)))
            SequenceManager::CallInstanceEvent(instance, 1, 0);
    }
    // Works from the id, so nothing here touches the element pointer once the event has run.
    Layer_RemoveElement(room, id, true, false);
}

void F_LayerSequenceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, 0);
    if (!Count(argc, 2)) return;
    CRoomLayer* layer = Layer_ArgLayer(Layer_GetTargetRoom(), args, 0);
    const int32_t id = Arg_GetInt32(args, 1);
    // The search is confined to the given layer: an element that sits on another layer of the room
    // gives 0.
    const LayerElement* element = Layer_FindElementOnLayer(layer, id);
    if (element != nullptr && element->type == kElementSequence) Real(result, 1);
}

// The argument is compared with sequence indices, not with element or instance ids: it answers
// whether some live element in the target room uses that sequence.
void F_SequenceInstanceExists(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromBool(result, 0);
    if (argc != 1) {
        // Called just to raise the error; the result stays false.
        Count(argc, 1);
        return;
    }
    const int32_t sequence = Arg_GetInt32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    for (const int32_t id : room->sequenceElementIds) {
        const LayerElement* element = Layer_FindElement(room, id, nullptr);
        // The room's list holds plain ids, so each one is looked up and checked before the cast;
        // an id with no live sequence element behind it is passed over.
        if (element == nullptr || element->released || element->type != kElementSequence) continue;
        if (static_cast<const LayerElementSequence*>(element)->sequenceIndex == sequence) {
            RValue_FromBool(result, 1);
            return;
        }
    }
}

void F_LayerSequenceX(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetParameter<&LayerElementSequence::x, kChangedPosition>(r, argc, args);
}
void F_LayerSequenceY(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetParameter<&LayerElementSequence::y, kChangedPosition>(r, argc, args);
}
void F_LayerSequenceAngle(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetParameter<&LayerElementSequence::angle, kChangedAngle>(r, argc, args);
}
void F_LayerSequenceXScale(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetParameter<&LayerElementSequence::xscale, kChangedScale>(r, argc, args);
}
void F_LayerSequenceYScale(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    SetParameter<&LayerElementSequence::yscale, kChangedScale>(r, argc, args);
}

void F_LayerSequenceHeadpos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    LayerElementSequence* element = SequenceElementArg(args, 0);
    // Converted before the instance is looked at, so the argument is read even when there is
    // nothing to move.
    const float position = Arg_GetFloat(args, 1);
    CSequenceInstance* instance = InstanceOf(element);
    if (instance == nullptr) return;
    // The element cannot be null here, since a null element would have given a null instance
    // above. The head bit is set only if the call reports true; forceUpdate is handed over by
    // address so that the call can write it.
    if (SequenceInstance_SetHeadFromLayer(instance, position, &element->forceUpdate))
        element->changedMask |= kChangedHead;
}

void F_LayerSequenceHeaddir(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    LayerElementSequence* element = SequenceElementArg(args, 0);
    const float direction = Arg_GetFloat(args, 1);
    CSequenceInstance* instance = InstanceOf(element);
    if (instance == nullptr) return;
    // Just the sign is kept: 2.5 gives 1 and -0.3 gives -1. Zero and NaN pass neither test and
    // leave the direction as it was.
    if (direction > 0.0f) instance->headDirection = 1.0f;
    if (direction < 0.0f) instance->headDirection = -1.0f;
}

// The result is -1 whether or not there was an instance to pause; a script that needs the outcome
// has to query the paused state.
void F_LayerSequencePause(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1)) return;
    SequenceInstance_Pause(InstanceOf(SequenceElementArg(args, 0)));
}

void F_LayerSequencePlay(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 1)) return;
    SequenceInstance_PlayFromLayer(InstanceOf(SequenceElementArg(args, 0)));
}

void F_LayerSequenceSpeedscale(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Real(result, -1);
    if (!Count(argc, 2)) return;
    LayerElementSequence* element = SequenceElementArg(args, 0);
    const float scale = Arg_GetFloat(args, 1);
    // Stored as given, with no clamping, so zero and negative scales go through. It belongs to the
    // instance, so no changed bit is set on the element.
    if (CSequenceInstance* instance = InstanceOf(element)) instance->speedScale = scale;
}

// The position, angle and scale getters read the element's own fields and so answer even when it
// has no sequence instance.
void F_LayerSequenceGetX(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetParameter<&LayerElementSequence::x>(r, argc, args);
}
void F_LayerSequenceGetY(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetParameter<&LayerElementSequence::y>(r, argc, args);
}
void F_LayerSequenceGetAngle(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetParameter<&LayerElementSequence::angle>(r, argc, args);
}
void F_LayerSequenceGetXScale(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetParameter<&LayerElementSequence::xscale>(r, argc, args);
}
void F_LayerSequenceGetYScale(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    GetParameter<&LayerElementSequence::yscale>(r, argc, args);
}

void F_LayerSequenceGetHeadpos(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    QueryInstance(r, argc, args, -1, [&](CSequenceInstance* i) { Real(r, i->headPosition); });
}
void F_LayerSequenceGetHeaddir(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    // The preset is 1, not -1, because -1 is itself a valid direction. A missing instance
    // therefore reads as playing forward, and -1 can mean backward or a wrong argument count.
    QueryInstance(r, argc, args, 1, [&](CSequenceInstance* i) { Real(r, i->headDirection); });
}
void F_LayerSequenceGetSpeedscale(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    QueryInstance(r, argc, args, -1, [&](CSequenceInstance* i) { Real(r, i->speedScale); });
}
void F_LayerSequenceIsPaused(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    // Three answers are possible: 1 paused, 0 not paused, -1 no instance to ask.
    QueryInstance(r, argc, args, -1, [&](CSequenceInstance* i) { Real(r, i->paused != 0 ? 1 : 0); });
}
void F_LayerSequenceIsFinished(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    QueryInstance(r, argc, args, -1, [&](CSequenceInstance* i) { Real(r, i->finished != 0 ? 1 : 0); });
}
void F_LayerSequenceGetLength(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    QueryInstance(r, argc, args, -1, [&](CSequenceInstance* i) {
        // The length belongs to the sequence, not to its instance, so a second lookup is needed;
        // if the sequence no longer exists the -1 stays.
        if (const CSequence* s = SequenceManager::GetSequence(i->sequenceIndex)) Real(r, s->length);
    });
}
void F_LayerSequenceGetSequence(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    QueryInstance(r, argc, args, -1, [&](CSequenceInstance* i) {
        // The result changes type here: a struct when the sequence is found, otherwise the plain
        // number -1, so a script has to check before reading members.
        if (CSequence* s = SequenceManager::GetSequence(i->sequenceIndex)) RValue_FromObject(r, s);
    });
}
void F_LayerSequenceGetInstance(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    // Hands out the instance the manager holds, the same one the playback calls in this group act
    // on.
    QueryInstance(r, argc, args, -1, [&](CSequenceInstance* i) { RValue_FromObject(r, i); });
}
