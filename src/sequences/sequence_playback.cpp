// Sequence playback and sequence events: the per-frame head step of every sequence element of the
// room, the loop modes, pause and play, the event methods of sequence structs, and the message and
// moment keys a step passed.
#include "sequences/sequence_playback.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "audio/audio_voices.h"
#include "collections/collections_entry.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "sequences/sequence_variables.h"
#include "sprites/sprite.h"

namespace {

// A message key passed by a head in this step, held until the broadcast. The element id travels
// along because the delivery reports it as element_id.
struct PendingMessage {
    KeyframeBase* key;
    int32_t elementId;
};
struct PendingMoment {
    // A moment key passed by a head. It keeps the instance rather than an element id, since the
    // key's method runs with that instance as self.
    KeyframeBase* key;
    CSequenceInstance* instance;
};

// Growable lists of one frame, doubling from 1.
template <typename T>
struct PendingList {
    std::vector<T> items;
    void Add(const T& item) {
        // Capacity goes 1, 2, 4, 8. The test for empty is needed because doubling a capacity of 0
        // would stay at 0; after a clear the capacity is kept, so nothing is reserved again until
        // it is full.
        if (items.size() == items.capacity()) items.reserve(items.empty() ? 1 : items.capacity() * 2);
        items.push_back(item);
    }
};

// Room sequences fill this list and g_moments during UpdateRoom, which empties both before the
// first element and reads them after the last. Delivery leaves the entries in place.
PendingList<PendingMessage> g_messages;
PendingList<PendingMoment> g_moments;
// Kept apart from g_messages: UpdateRoom neither clears nor broadcasts it, so it has its own clear
// and broadcast calls.
PendingList<PendingMessage> g_spriteMessages;

double GameSpeed() {
    const SequenceHostServices& host = Sequence_HostServices();
    // Without a host callback the speed is taken as 60 game frames a second.
    return host.gameSpeed != nullptr ? host.gameSpeed() : 60.0;
}

CRoom* CurrentRoom() {
    const SequenceHostServices& host = Sequence_HostServices();
    // A null room is a valid answer here: CallRoomEvent returns at once for it.
    return host.currentRoom != nullptr ? host.currentRoom() : nullptr;
}

// Maps an event type and subtype to the slot name looked up on the sequence struct. Null means the
// pair has no method, and both callers then do nothing.
const char* EventMethodName(int32_t type, int32_t subtype) {
    switch (type) {
        case 0: return "event_create";
        case 1: return "event_destroy";
        case 12: return "event_clean_up";
        case 3:
            if (subtype == 0) return "event_step";
            if (subtype == 1) return "event_step_begin";
            if (subtype == 2) return "event_step_end";
            return nullptr;
        case 7:
            if (subtype == 75) return "event_async_system";
            if (subtype == 76) return "event_broadcast_message";
            return nullptr;
        default: return nullptr;
    }
}

// Calls a method value with the sequence instance as self and other; its bound self is cleared first.
void CallMethodValue(QPObjectBase* owner, const char* name, CSequenceInstance* instance) {
    RValue* slot = QPObjectBase::FindSlotByName(owner, name);
    // A missing slot or a value that is not a method ends the call quietly, so a sequence need not
    // define every event.
    if (slot == nullptr || RValue_Kind(*slot) != VALUE_OBJECT || slot->object == nullptr ||
        slot->object->objectKind != OBJECT_KIND_METHOD)
        return;
    RValue method;
    RValue_InitCopy(method, *slot);
    auto* ref = static_cast<CScriptRef*>(method.object);
    RValue_Release(ref->boundSelf);
    RValue_FromReal(ref->boundSelf, 0.0);
    RValue result;
    RValue_InitUndefined(result);
    // Declared after both values are initialised, so its destructor has two valid values to
    // release, whether the invocation returns or throws.
    struct Release {
        RValue& a;
        RValue& b;
        ~Release() {
            RValue_Release(a);
            RValue_Release(b);
        }
    } release{method, result};
    Method_InvokeWithSelfIfMethod(instance, result, method, 0, nullptr);
}

// Builds the element's world matrix: move the origin to 0, scale, rotate, then move to the
// position plus the layer offset. The order matters, as scale and rotation must act around the
// origin. With xorigin 10, xscale 2, angle 0 and x 100, local x 15 becomes 5, then 10, then 110.
Matrix44 ElementMatrix(const CSequence* sequence, const SequenceElementRef& e) {
    const float tx = e.x + e.layerXOffset, ty = e.y + e.layerYOffset;
    // Shortcut for an untransformed element. The layer offsets are tested too, because they are
    // part of the final translation.
    if (sequence->xorigin == 0.0f && sequence->yorigin == 0.0f && e.x == 0.0f && e.y == 0.0f && e.angle == 0.0f &&
        e.xscale == 1.0f && e.yscale == 1.0f && e.layerXOffset == 0.0f && e.layerYOffset == 0.0f)
        return Matrix_Identity();
    Matrix44 m = Matrix_Identity();
    m.m[12] = -sequence->xorigin;
    m.m[13] = -sequence->yorigin;
    Matrix44 s = Matrix_Identity();
    s.m[0] = e.xscale;
    s.m[5] = e.yscale;
    Matrix44 r;
    Matrix_BuildRotationZ(r, e.angle);
    Matrix44 t = Matrix_Identity();
    t.m[12] = tx;
    t.m[13] = ty;
    Matrix_MultiplySafe(m, m, s);
    Matrix_MultiplySafe(m, m, r);
    Matrix_MultiplySafe(m, m, t);
    return m;
}

// The speed of a step in frames of the sequence per game frame, with the scale and direction.
void CollectKeys(CSequenceInstance* instance, CSequence* sequence, IKeyframeStore* store, double gameSpeed,
                 const std::function<void(KeyframeBase*)>& add) {
    // Shared by messages and moments: works out the step of the instance, asks the keyframe search
    // which keys the head passed, and hands each to add in order of travel. It reads the
    // instance's heads, direction and wrapped flag, so these must already be updated for this
    // step.
    if (instance == nullptr || sequence == nullptr || store == nullptr || store->KeyCount() == 0) return;
    double v = sequence->playbackSpeed;
    // Type 0 is a speed per second: 30 at a game speed of 60 gives 0.5 sequence frames a step. A
    // game speed of 0 gives 0 instead of a division by zero.
    if (sequence->playbackSpeedType == 0) v = gameSpeed != 0.0 ? v / gameSpeed : 0.0;
    // A scale of 0 is left out, so it cannot zero v, whose reciprocal is taken below.
    if (instance->speedScale != 0.0f) v *= instance->speedScale;
    float direction = instance->headDirection;
    // The sign of the speed moves into the direction, because the search gets the reciprocal of
    // the absolute speed. Speed -2 with head direction 1 searches with direction -1 and a step of
    // 0.5.
    if (v < 0.0) direction = -direction;
    int32_t first[2], last[2];
    if (!KeyframeSearch::GetKeysInRange(store, sequence->loopmode, float(1.0 / std::fabs(v)), sequence->length,
                                        instance->previousHeadPosition, instance->headPosition, direction, first, last,
                                        true, instance->wrapped != 0))
        return;
    // Up to two ranges come back, and -1 as the first index marks an absent one. Both ends are
    // inclusive, and they may run downwards: first 5 and last 3 visits 5, 4, 3.
    for (int32_t s = 0; s < 2; ++s) {
        if (first[s] == -1) continue;
        const int32_t step = last[s] < first[s] ? -1 : 1;
        // The end test sits after the visit, so the last key is included and a range with first
        // equal to last is visited once.
        for (int32_t k = first[s];; k += step) {
            if (k >= 0 && size_t(k) < store->keys.size()) add(store->keys[size_t(k)]);
            if (k == last[s]) break;
        }
    }
}

// Sends every pending message: sequence instances first, then the objects with a broadcast event.
void Broadcast(PendingList<PendingMessage>& list, const char* eventType) {
    // Walked by index with a copy of the entry, so a handler that makes the list grow and
    // reallocate leaves this loop valid.
    for (size_t i = 0; i < list.items.size(); ++i) {
        const PendingMessage entry = list.items[i];
        auto* data = static_cast<CMessageEventKey*>(KeyframeChannels_FirstData(entry.key));
        if (data == nullptr) continue;
        // Copied because a handler may change the key's own list while its texts are being
        // delivered.
        const std::vector<std::string> texts = data->events;
        for (const std::string& text : texts) {
            // Each text gets a map of its own, so a key with two texts causes two complete
            // deliveries.
            const int32_t map = DsMap_CreateWith(3, "event_type", 0.0, eventType, "element_id", double(entry.elementId),
                                                 nullptr, "message", 0.0, text.c_str());
            // event_data is -1 again and the map gone however the delivery ends (a map a handler
            // made after destroying this one may hold its id: that one stays).
            struct Delivery {
                int32_t map;
                uint64_t identity;
                ~Delivery() {
                    if (map >= 0) DsMap_DestroyIfIdentity(map, identity);
                    SequenceEvent_SetCurrentMap(-1);
                }
            } delivery{map, DsMap_Identity(map)};
            // Must come before both calls below, which are the deliveries during which handlers
            // read the map.
            SequenceEvent_SetCurrentMap(map);
            SequenceManager::CallRoomEvent(CurrentRoom(), 7, 76);
            if (Sequence_HostServices().broadcastToObjects != nullptr) Sequence_HostServices().broadcastToObjects();
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- loop modes

void Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction, bool* finished,
                               bool* wrapped) {
    // finished is reset here, but wrapped is only ever set to true, so the caller must clear it
    // first. For a null sequence no output is written.
    if (sequence == nullptr) return;
    *finished = false;
    const float length = sequence->length;
    switch (sequence->loopmode) {
        case 0:
            // Play once: the head stops at either end. With length 60 and direction 1, head 61
            // becomes 60 and finishes.
            if (*head > 0.0f && *head < length) return;
            if (*head >= length && *head > 0.0f) {
                *head = length;
                // Reaching an end counts as finishing only when travelling towards it. A head at 0
                // moving forwards is at its start and keeps running.
                if (*direction > 0.0f) *finished = *wrapped = true;
            } else if (*head <= 0.0f) {
                *head = 0.0f;
                if (*direction < 0.0f) *finished = *wrapped = true;
            }
            return;
        case 1:
            // Loop: the length itself is already outside, so with length 60 head 60 becomes 0 and
            // 62 becomes 2.
            if (*head < 0.0f || *head >= length) {
                *wrapped = true;
                *head = Math_WrapFMod(*head, length);
            }
            return;
        case 2:
            // Ping-pong: a negative head is mirrored at 0, then the number of whole lengths
            // decides the leg. With length 60, head 62 has n 1 and becomes 58 going backwards; 125
            // has n 2 and becomes 5 going forwards; -3 becomes 3 going forwards.
            if (*head < 0.0f || *head >= length) {
                if (*head < 0.0f) *head = -*head;
                const float r = Math_WrapFMod(*head, length);
                // A length of 0 or less counts as leg 0, which avoids the division.
                const auto n = length > 0.0f ? int64_t(*head / length) : int64_t(0);
                if (n % 2 == 0) {
                    *head = r;
                    *direction = 1.0f;
                } else {
                    *head = length - r;
                    *direction = -1.0f;
                }
                *wrapped = true;
            }
            return;
        default:
            return;
    }
}

// Follows the same rules as Sequence_WrapHeadPosition but returns the head and reports neither
// finishing nor wrapping. Keep the two in step when a loop mode changes.
float Sequence_WrapLocalHead(const CSequence* sequence, float head, float* direction) {
    if (sequence == nullptr) return head;
    const float length = sequence->length;
    switch (sequence->loopmode) {
        // The upper bound is raised to at least 0 because std::clamp needs ordered bounds; a
        // negative length then yields 0.
        case 0: return std::clamp(head, 0.0f, std::max(length, 0.0f));
        case 1: return (head < 0.0f || head >= length) ? Math_WrapFMod(head, length) : head;
        case 2: {
            // Without a direction pointer forwards is assumed. A head already in range keeps the
            // direction it came with.
            float d = direction != nullptr ? *direction : 1.0f;
            if (head < 0.0f || head >= length) {
                if (head < 0.0f) head = -head;
                const float r = Math_WrapFMod(head, length);
                const auto n = length > 0.0f ? int64_t(head / length) : int64_t(0);
                head = n % 2 == 0 ? r : length - r;
                d = n % 2 == 0 ? 1.0f : -1.0f;
            }
            if (direction != nullptr) *direction = d;
            return head;
        }
        default: return head;
    }
}

// ---------------------------------------------------------------- pause and play

void SequenceInstance_Pause(CSequenceInstance* instance) {
    // Repeating a pause does nothing, so voices and bound instances are handled once per change of
    // state.
    if (instance == nullptr || instance->paused != 0) return;
    instance->paused = 1;
    for (auto& e : instance->audioMap.entries) {
        // A voice id of -1 means no voice, and voices already paused are left alone.
        if (e.hash > 0 && e.value.voiceId != -1 && !Audio_IsPaused(e.value.voiceId)) Audio_PauseSound(e.value.voiceId);
    }
    instance->DetachInstances();
}

void SequenceInstance_Play(CSequenceInstance* instance) {
    // Leaves finished untouched: a finished instance still does not step after this call.
    // SequenceInstance_PlayFromLayer adds the restart.
    if (instance == nullptr || instance->paused == 0) return;
    instance->paused = 0;
    for (auto& e : instance->audioMap.entries) {
        if (e.hash > 0 && e.value.voiceId != -1 && Audio_IsPaused(e.value.voiceId)) Audio_ResumeSound(e.value.voiceId);
    }
}

void SequenceInstance_PlayFromLayer(CSequenceInstance* instance) {
    if (instance == nullptr) return;
    SequenceInstance_Play(instance);
    // Checked separately from the pause state, since an instance can be finished without being
    // paused and the call above then returns early.
    if (instance->finished == 0) return;
    const CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    // Backwards with length 60 starts at 59. If the sequence cannot be found, the start is 0 in
    // either direction.
    const float start = instance->headDirection < 0.0f && sequence != nullptr ? sequence->length - 1.0f : 0.0f;
    instance->headPosition = instance->previousHeadPosition = start;
    instance->finished = 0;
}

bool SequenceInstance_SetHeadFromLayer(CSequenceInstance* instance, float head, uint32_t* forceUpdate) {
    if (instance == nullptr) return false;
    const CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    if (!(head > 0.0f)) head = 0.0f;  // not a number included
    // Written as a negated comparison, so a head equal to the length passes through unchanged and
    // anything above is cut to it.
    if (sequence != nullptr && !(head < sequence->length)) head = sequence->length;
    // Both heads must match. After a normal step they differ, so setting the current position
    // again still counts as a change and removes the travelled span.
    if (instance->headPosition == head && instance->previousHeadPosition == head) return false;
    instance->headPosition = instance->previousHeadPosition = head;
    // Makes the next UpdateElement evaluate the element even when it is paused or finished.
    if (forceUpdate != nullptr) *forceUpdate = 1;
    return true;
}

// ---------------------------------------------------------------- the frame step

namespace SequenceManager {

void UpdateRoom(CRoom* room) {
    if (room == nullptr) return;
    // Delivery does not empty the lists, so last frame's entries have to go before new ones are
    // collected.
    Sequence_ClearPendingEvents();
    const SequenceHostServices& host = Sequence_HostServices();
    if (host.sequenceElements != nullptr) {
        if (const std::vector<int32_t>* ids = host.sequenceElements(room)) {
            // Copied: an event of an element may add or remove elements.
            const std::vector<int32_t> list = *ids;
            for (const int32_t id : list) UpdateElement(room, id, false);
        }
    }
    // Messages wait until all listed elements have been stepped, so a handler sees the whole room
    // at its new heads. Moments follow the messages.
    Sequence_BroadcastMessages();
    for (size_t i = 0; i < g_moments.items.size(); ++i) {
        const PendingMoment entry = g_moments.items[i];
        if (entry.key == nullptr || entry.instance == nullptr) continue;
        CTrackKeyBase* data = KeyframeChannels_FirstData(entry.key);
        if (data == nullptr) continue;
        // The method belongs to the key's data here, not to the sequence as with the event
        // methods.
        CallMethodValue(data, "event", entry.instance);
    }
}

// One step of an element: bind on first use, move the head, wrap it, evaluate the tracks, collect
// passed keys, then settle the finished state. Collected keys are delivered later by UpdateRoom.
void UpdateElement(CRoom* room, int32_t elementId, bool drawRefresh) {
    const SequenceHostServices& host = Sequence_HostServices();
    SequenceElementRef element;
    if (host.findSequenceElement == nullptr || !host.findSequenceElement(room, elementId, &element)) return;
    CSequenceInstance* instance = GetInstance(element.instanceIndex);
    if (instance == nullptr) return;
    const uint32_t force = element.forceUpdate != nullptr ? *element.forceUpdate : 0u;
    // A refresh before drawing runs only when forced. In the frame step an unfinished instance
    // that is paused but not yet started also runs once, so its first pose is bound and evaluated
    // without the head moving.
    const bool runs = force != 0 ||
                      (!drawRefresh && instance->finished == 0 && (instance->paused == 0 || instance->started == 0));
    if (!runs) return;

    const double gameSpeed = GameSpeed();
    instance->wrapped = 0;
    // Instances and audio emitters are bound before the first evaluation, inside an evaluation
    // scope of their own that closes before the one below opens.
    if (instance->started == 0) {
        if (CSequence* sequence = GetSequence(instance->sequenceIndex)) {
            const SequenceEvalScope scope(sequence);
            instance->BindInstances(sequence->firstTrack, -1, -1, element.layerId);
            instance->PrepareAudioEmitters(sequence->firstTrack);
        }
        instance->started = 1;
    }
    CSequence* sequence = GetSequence(instance->sequenceIndex);
    // Returns before the force flag is cleared, so a forced element stays forced until its
    // sequence can be found.
    if (sequence == nullptr) return;
    const SequenceEvalScope scope(sequence);

    // Fixed before the step and used again after it, so the step that finishes the sequence still
    // collects the keys it passed.
    const bool advancing = !drawRefresh && instance->paused == 0 && instance->finished == 0;
    // Done even when the head does not move: a forced refresh then starts with no travelled span
    // left over from the last step.
    instance->previousHeadPosition = instance->headPosition;
    if (advancing) {
        double step = sequence->playbackSpeed;
        if (sequence->playbackSpeedType != 1) step = gameSpeed != 0.0 ? step / gameSpeed : 0.0;
        // With speed 30 a second, game speed 60, scale 1 and direction 1, head 10 moves to 10.5.
        instance->headPosition += instance->headDirection * instance->speedScale * float(step);
    }
    bool finished = false, wrapped = false;
    Sequence_WrapHeadPosition(sequence, &instance->headPosition, &instance->headDirection, &finished, &wrapped);
    // Stored before the collection below, because the key search reads it to handle a step across
    // an end.
    instance->wrapped = wrapped ? 1 : 0;

    Matrix44 world = ElementMatrix(sequence, element);
    SequenceEvalContext context;
    context.room = room;
    context.element = &element;
    context.sequence = sequence;
    context.instance = instance;
    SequenceTrack_EvaluateList(context, instance, &instance->evalTree, nullptr, world, nullptr, sequence->firstTrack,
                               instance->headPosition, instance->previousHeadPosition, instance->headDirection, false);

    if (advancing) {
        Sequence_CollectMessageEvents(instance, sequence, element.id, gameSpeed);
        Sequence_CollectMomentEvents(instance, sequence, element.id, gameSpeed);
    }
    // Finishing releases the bound instances and stops the voices. The ids go back to -1 so that a
    // later pause or play skips them.
    if (finished) {
        instance->DetachInstances();
        for (auto& e : instance->audioMap.entries) {
            if (e.hash <= 0) continue;
            Audio_StopSound(e.value.voiceId);
            e.value.voiceId = -1;
        }
    }
    // Worked out anew on each run, not only on advancing ones. If a finished play-once sequence of
    // length 60 has its head set to 30, the forced run clears finished and the next frame step
    // advances again.
    instance->finished = finished ? 1 : 0;
    // Cleared last, once the forced evaluation has really taken place.
    if (element.forceUpdate != nullptr) *element.forceUpdate = 0;
}

void CallInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype) {
    if (instance == nullptr) return;
    // Type 7 has method names too but is refused here; those events go through CallRoomEvent.
    if (type != 0 && type != 1 && type != 3 && type != 12) return;
    const char* name = EventMethodName(type, subtype);
    if (name == nullptr) return;
    Sequence_CallEventMethod(GetSequence(instance->sequenceIndex), instance, name);
}

void CallRoomEvent(CRoom* room, int32_t type, int32_t subtype) {
    // Room-wide events are limited to the step events and type 7. Create, destroy and clean-up
    // concern a single instance and go through CallInstanceEvent.
    if (room == nullptr || (type != 3 && type != 7)) return;
    const char* name = EventMethodName(type, subtype);
    const SequenceHostServices& host = Sequence_HostServices();
    if (name == nullptr || host.sequenceElements == nullptr || host.findSequenceElement == nullptr) return;
    const std::vector<int32_t>* ids = host.sequenceElements(room);
    if (ids == nullptr) return;
    // Copied because a method may add or remove elements. Each id is looked up again below, so one
    // removed meanwhile is skipped.
    const std::vector<int32_t> list = *ids;
    for (const int32_t id : list) {
        SequenceElementRef element;
        if (!host.findSequenceElement(room, id, &element)) continue;
        CSequenceInstance* instance = GetInstance(element.instanceIndex);
        // Paused and finished instances receive no room events, unlike in CallInstanceEvent, which
        // does not test either state.
        if (instance == nullptr || instance->paused != 0 || instance->finished != 0) continue;
        Sequence_CallEventMethod(GetSequence(instance->sequenceIndex), instance, name);
    }
}

}  // namespace SequenceManager

void Sequence_CallEventMethod(CSequence* sequence, CSequenceInstance* instance, const char* name) {
    if (sequence == nullptr || instance == nullptr) return;
    // The method is looked up on the sequence, while the instance is what it sees as self.
    CallMethodValue(sequence, name, instance);
}

// ---------------------------------------------------------------- messages and moments

void Sequence_CollectMessageEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId,
                                   double gameSpeed) {
    if (sequence == nullptr) return;
    CollectKeys(instance, sequence, sequence->messageEventKeyframes, gameSpeed,
                [&](KeyframeBase* key) { g_messages.Add({key, elementId}); });
}

void Sequence_CollectMomentEvents(CSequenceInstance* instance, CSequence* sequence, int32_t, double gameSpeed) {
    if (sequence == nullptr) return;
    CollectKeys(instance, sequence, sequence->momentKeyframes, gameSpeed,
                [&](KeyframeBase* key) { g_moments.Add({key, instance}); });
}

void SpriteSequence_CollectMessages(CSequence* sequence, int32_t elementId, double rate, float scale,
                                    float direction, float previousHead, float head) {
    // The counterpart of CollectKeys for sprites. No sequence instance is involved, so the rate,
    // scale, direction and both heads come from the caller.
    if (sequence == nullptr || sequence->messageEventKeyframes == nullptr ||
        sequence->messageEventKeyframes->KeyCount() == 0)
        return;
    double v = sequence->playbackSpeed;
    if (sequence->playbackSpeedType == 0) v = rate != 0.0 ? v / rate : 0.0;
    if (scale != 0.0f) v *= scale;
    if (v < 0.0) direction = -direction;
    IKeyframeStore* store = sequence->messageEventKeyframes;
    int32_t first[2], last[2];
    // There is no wrapped flag to pass on, so the search is told the step did not wrap.
    if (!KeyframeSearch::GetKeysInRange(store, sequence->loopmode, float(1.0 / std::fabs(v)), sequence->length,
                                        previousHead, head, direction, first, last, true, false))
        return;
    for (int32_t s = 0; s < 2; ++s) {
        if (first[s] == -1) continue;
        const int32_t step = last[s] < first[s] ? -1 : 1;
        for (int32_t k = first[s];; k += step) {
            if (k >= 0 && size_t(k) < store->keys.size()) g_spriteMessages.Add({store->keys[size_t(k)], elementId});
            if (k == last[s]) break;
        }
    }
}

// The two broadcasts share one delivery path; the event_type text tells handlers which kind of
// sequence sent the message.
void Sequence_BroadcastMessages() { Broadcast(g_messages, "sequence event"); }
void SpriteSequence_BroadcastMessages() { Broadcast(g_spriteMessages, "sprite event"); }
// The caller must empty this list between rounds, as broadcasting keeps the entries and would send
// them again.
void SpriteSequence_ClearMessages() { g_spriteMessages.items.clear(); }

void Sequence_ClearPendingEvents() {
    g_messages.items.clear();
    g_moments.items.clear();
}

// Entries are counted by key, not by text, and stay counted after a broadcast until the list is
// cleared.
int32_t Sequence_PendingMessageCount() { return int32_t(g_messages.items.size()); }
int32_t SpriteSequence_PendingMessageCount() { return int32_t(g_spriteMessages.items.size()); }
