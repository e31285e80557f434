// Sprite-frames tracks: a sprite whose embedded sequence starts with a sprite-frames track animates
// by moving a head through that sequence; the keys say which image shows at which frame, and the
// sequence's message keys are broadcast as "sprite event" when the head passes them.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "collections/maths.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "sequences/sequence_playback.h"
#include "sprites/sprite.h"
#include "sprites/sprite_services.h"

namespace {

// A host without a game speed service counts as 60 frames per second.
double GameSpeed() {
    const SequenceHostServices& host = Sequence_HostServices();
    return host.gameSpeed != nullptr ? host.gameSpeed() : 60.0;
}

// Only the first track is looked at; a frames track further down does not count. A null sequence
// is accepted, so callers need to test just the returned track.
CSequenceBaseTrack* FramesTrack(const CSequence* sequence) {
    CSequenceBaseTrack* track = sequence != nullptr ? sequence->firstTrack : nullptr;
    return track != nullptr && track->type == TRACK_SPRITE_FRAMES ? track : nullptr;
}

// A key without channel data gives -1, which callers must tell apart from a real image.
int32_t ImageOf(KeyframeBase* key) {
    const auto* data = static_cast<CSpriteFramesTrackKey*>(KeyframeChannels_FirstData(key));
    return data != nullptr ? data->imageIndex : -1;
}

CSequence* SpriteSequence(int32_t sprite) {
    CSprite* s = Sprite_Get(sprite);
    return s != nullptr ? s->sequence : nullptr;
}

}  // namespace

// Finds the key containing the head by binary search, then returns a fractional image index that
// grows as the head moves through the key. The result is -1 when the track has no keys, when the
// head lies before, after or between keys, or when neither the key nor its successor has data.
float SpriteFramesTrack_GetFrameAt(CSequenceBaseTrack* track, float head) {
    IKeyframeStore* store = track != nullptr ? track->GetStore() : nullptr;
    const int32_t n = store != nullptr ? std::min<int32_t>(store->KeyCount(), int32_t(store->keys.size())) : 0;
    if (n == 0) return -1.0f;
    // The key containing the head; a key of length 0 shows for one frame.
    auto end = [&](int32_t i) {
        const KeyframeBase* k = store->keys[size_t(i)];
        const float span = KeyframeSearch::GetKeySpan(store, i, k->frame + k->length);
        // The end is exclusive. A key at frame 7 with span 0 covers heads from 7 up to, but not
        // including, 8.
        return k->frame + (span == 0.0f ? 1.0f : span);
    };
    auto contains = [&](int32_t i) { return head >= store->keys[size_t(i)]->frame && head < end(i); };
    int32_t lo = 0, hi = n, mid = n / 2, r = -1;
    // The search halves the range until mid falls on lo. With 4 keys and a head in key 0, mid goes
    // 2, 1, 0 and the loop stops before key 0 has been tested.
    while (lo != mid) {
        if (contains(mid)) {
            r = mid;
            break;
        }
        if (head < store->keys[size_t(mid)]->frame) {
            hi = mid;
        } else {
            lo = mid;
        }
        mid = (lo + hi) / 2;
    }
    // Tests the key the loop stopped on, which is key 0 or the sole key of a one-key track in the
    // cases the loop leaves untested.
    if (r < 0 && contains(mid)) r = mid;
    if (r < 0) return -1.0f;
    KeyframeBase* key = store->keys[size_t(r)];
    KeyframeBase* next = r + 1 < n ? store->keys[size_t(r + 1)] : nullptr;
    const bool hasA = KeyframeChannels_FirstData(key) != nullptr;
    const bool hasB = next != nullptr && KeyframeChannels_FirstData(next) != nullptr;
    const float a = float(ImageOf(key));
    // Blends towards the next key's image by the distance between the two key starts. Image 2 at
    // frame 10 and image 3 at frame 14 give 2.25 for head 11.
    if (hasA && hasB) return (head - key->frame) / (next->frame - key->frame) * (float(ImageOf(next)) - a) + a;
    // With no successor to blend towards, the fraction comes from the key's own length: image 5 at
    // frame 10 with length 4 gives 5.5 for head 12. Length 0 is taken as 1, which also avoids a
    // division by zero.
    if (hasA) {
        const float start = key->frame;
        float stop = key->frame + key->length;
        if (key->length == 0.0f) stop += 1.0f;
        return (head - start) / (stop - start) + a;
    }
    if (hasB) return float(ImageOf(next));
    return -1.0f;
}

// Collects the messages of a sprite shown by a played sequence. The head is made relative to the
// sprite's key, scaled, wrapped into the embedded sequence and passed on under the id of the
// playing instance.
void TrackEvalNode_CollectSpriteMessages(SequenceEvalContext& context, TrackEvalNode* node, CSequenceBaseTrack*,
                                         float head, float previousHead, float direction, int32_t sprite,
                                         int32_t key, IKeyframeStore* store) {
    CSprite* s = Sprite_Get(sprite);
    CSequence* q = s != nullptr ? s->sequence : nullptr;
    // A node with the image index flag set collects nothing, and neither does a sprite without an
    // embedded sequence.
    if (q == nullptr || (node->flags & NODE_FLAG_IMAGE_INDEX) != 0) return;
    if (key < 0 || s->frameCount < 2 || context.instance == nullptr) return;
    const float frame = store->keys[size_t(key)]->frame;
    // Clamps the head to the key before making it relative: with a key at frame 10 and span 3,
    // head 14 gives 3 and head 8 gives 0.
    float t = std::min(std::max(head, frame), frame + KeyframeSearch::GetKeySpan(store, key, q->length)) - frame;
    // Frames of the played sequence into frames of the sprite's: at speed 0 the ratio is 1.
    double r = 1.0;
    if (q->playbackSpeedType == 1 && q->playbackSpeed != 0.0f) r = q->playbackSpeed * (GameSpeed() / q->playbackSpeed);
    t = float(t * r);
    // When the node has the image speed flag, its integrated frame replaces the time since the key
    // start; a negative value leaves that time in use.
    if ((node->flags & NODE_FLAG_IMAGE_SPEED) != 0 && node->integratedFrame >= 0.0f) t = float(node->integratedFrame * r);
    t = Sequence_WrapLocalHead(q, t);
    if (FramesTrack(q) == nullptr) return;
    const SequenceHostServices& host = Sequence_HostServices();
    const double fps = host.measuredFps != nullptr ? host.measuredFps() : GameSpeed();
    SpriteSequence_CollectMessages(q, context.instance->index, fps, q->playbackSpeed, direction, previousHead, t);
}

// ---------------------------------------------------------------- instances

namespace {

// Moves the head of an instance's sprite sequence: a jump (no messages) or a move.
void SetInstanceHead(CInstance* instance, CSequence* sequence, float head, bool move, double gameSpeed) {
    // The old position has to be saved before it is overwritten, because the message collection
    // below covers the stretch from it to the new head.
    instance->previousSequenceFramePosition = instance->sequenceFramePosition;
    instance->sequenceFramePosition = head;
    // The product carries the direction of play in its sign. The wrap call may change both the
    // head and this value.
    float d = instance->imageSpeed * instance->sequenceSpeedScale;
    const float before = d;
    bool finished = false, wrapped = false;
    Sequence_WrapHeadPosition(sequence, &instance->sequenceFramePosition, &d, &finished, &wrapped);
    // A changed sign means the wrap turned the direction round. Flipping the stored scale makes
    // the next step run the other way; a speed of 0 has no direction to flip.
    if ((d < 0.0f) != (before < 0.0f) && before != 0.0f) instance->sequenceSpeedScale = -instance->sequenceSpeedScale;
    // The image is read from the wrapped head. Storing exactly this value is what lets the next
    // advance recognise an image_index changed by a script.
    if (CSequenceBaseTrack* frames = FramesTrack(sequence))
        instance->imageIndex = SpriteFramesTrack_GetFrameAt(frames, instance->sequenceFramePosition);
    const SequenceHostServices& host = Sequence_HostServices();
    // Messages need a real move, a sequence that plays and has message keys, and a host that can
    // name the room and the instance's element.
    if (move && sequence->playbackSpeed != 0.0f && sequence->messageEventKeyframes->KeyCount() > 0 &&
        host.instanceElementId != nullptr && host.currentRoom != nullptr) {
        const int32_t element = host.instanceElementId(host.currentRoom(), instance);
        if (element >= 0)
            SpriteSequence_CollectMessages(sequence, element, gameSpeed, sequence->playbackSpeed, d,
                                           instance->previousSequenceFramePosition, instance->sequenceFramePosition);
    }
    // Raised last, so the event sees the wrapped head and the new image index. A jump that wraps
    // raises it too.
    if (wrapped && host.performEvent != nullptr) host.performEvent(instance, 7, 7);
}

}  // namespace

// Advances the instance by one step: it first brings the head in line with an image_index set by a
// script, then moves it at the playback speed. Returns false, leaving the instance untouched, when
// there is no sprite or the sprite has no sequence.
bool SpriteSequence_AdvanceInstance(CInstance* instance) {
    CSprite* sprite = instance != nullptr ? Sprite_Get(instance->spriteIndex) : nullptr;
    CSequence* sequence = sprite != nullptr ? sprite->sequence : nullptr;
    if (sequence == nullptr) return false;
    const double gameSpeed = GameSpeed();
    CSequenceBaseTrack* frames = FramesTrack(sequence);
    const int32_t keys = frames != nullptr ? SequenceTrack_GetKeyframeCount(frames) : 0;
    if (frames != nullptr && keys > 0) {
        const float shown = SpriteFramesTrack_GetFrameAt(frames, instance->sequenceFramePosition);
        // The stored image index should equal what the track gives for the current head. A
        // difference above the epsilon means it was set from outside.
        if (std::fabs(double(instance->imageIndex) - double(shown)) > Math_GetEpsilon()) {
            // The script moved image_index: the head follows it.
            const int32_t count = sprite->frameCount;
            double u = count != 0 ? double(instance->imageIndex) / double(count) : 0.0;
            // Keeps only the fraction of a full cycle, so out-of-range and negative values wrap.
            // With 4 frames, image_index 5 gives 0.25 and -1 gives 0.75.
            u -= std::floor(u);
            // Spreads the cycle evenly over the keys: the whole part picks the key, the rest is
            // the position within it. With 4 keys, 0.25 gives key 1 at its start.
            const double h = keys * u;
            auto o = int32_t(h);
            double fraction = h - o;
            // A fraction within the epsilon of 1 is rounding noise and counts as the start of the
            // next key.
            if (fraction + Math_GetEpsilon() >= 1.0) {
                ++o;
                fraction = 0.0;
            }
            // Rounding up from the last key would give an index one past the end, so it is held at
            // the last key.
            o = std::clamp(o, 0, keys - 1);
            const KeyframeBase* key = frames->GetStore()->keys[size_t(o)];
            // Scales the fraction by the key's length, so keys of different duration are entered
            // at the same relative point. As a jump, it sends no messages for the frames skipped.
            SetInstanceHead(instance, sequence, float(fraction * key->length + key->frame), false, gameSpeed);
        }
    }
    double v = sequence->playbackSpeed;
    // Speed type 0 is in frames per second and is converted to frames per game step: 30 at game
    // speed 60 gives 0.5. A game speed of 0 stops the head instead of dividing by zero.
    if (sequence->playbackSpeedType == 0) v = gameSpeed != 0.0 ? v / gameSpeed : 0.0;
    // Reads the head again after a possible jump, so the step starts from the position the script
    // asked for.
    const float head =
        instance->sequenceFramePosition + float(instance->imageSpeed * instance->sequenceSpeedScale * v);
    SetInstanceHead(instance, sequence, head, true, gameSpeed);
    return true;
}

// ---------------------------------------------------------------- what the sprites ask of a sprite's sequence

bool SpriteSequence_FirstFrameKeyStart(CSequence* sequence, float* start) {
    CSequenceBaseTrack* frames = FramesTrack(sequence);
    IKeyframeStore* store = frames != nullptr ? frames->GetStore() : nullptr;
    if (store == nullptr || store->keys.empty()) return false;
    *start = store->keys[0]->frame;
    return true;
}

// The count is also written when the track has no keys and the result is false; without a frames
// track it is left alone.
bool SpriteSequence_FrameTrackKeyCount(CSequence* sequence, int32_t* count) {
    CSequenceBaseTrack* frames = FramesTrack(sequence);
    if (frames == nullptr) return false;
    *count = SequenceTrack_GetKeyframeCount(frames);
    return *count > 0;
}

// Both outputs stay untouched when the key number is out of range.
bool SpriteSequence_FrameTrackKey(CSequence* sequence, int32_t n, float* key, float* length) {
    CSequenceBaseTrack* frames = FramesTrack(sequence);
    IKeyframeStore* store = frames != nullptr ? frames->GetStore() : nullptr;
    if (store == nullptr || n < 0 || size_t(n) >= store->keys.size()) return false;
    *key = store->keys[size_t(n)]->frame;
    *length = store->keys[size_t(n)]->length;
    return true;
}

// The counterpart of SpriteSequence_AdvanceInstance for layer elements, with head, image and
// direction held by the caller and updated in place. It does not look for an image index changed
// from outside.
bool SpriteSequence_AdvanceElement(int32_t sprite, int32_t elementId, float* head, float* imageIndex,
                                   float imageSpeed, float* direction, double gameSpeed) {
    CSequence* sequence = SpriteSequence(sprite);
    if (sequence == nullptr) return false;
    double v = sequence->playbackSpeed;
    if (sequence->playbackSpeedType == 0) v = gameSpeed != 0.0 ? v / gameSpeed : 0.0;
    const float previous = *head;
    *head += float(v * imageSpeed * *direction);
    float d = imageSpeed * *direction;
    const float before = d;
    bool finished = false, wrapped = false;
    Sequence_WrapHeadPosition(sequence, head, &d, &finished, &wrapped);
    // Keeps a reversal made by the wrap for the caller's next step.
    if ((d < 0.0f) != (before < 0.0f) && before != 0.0f) *direction = -*direction;
    if (CSequenceBaseTrack* frames = FramesTrack(sequence)) {
        IKeyframeStore* store = frames->GetStore();
        // The element gets the whole image index of the key found, without blending towards the
        // next one, and -1 when no key is found.
        const int32_t k = KeyframeSearch::FindKeyAt(store, *head, sequence->length);
        *imageIndex = k >= 0 ? float(ImageOf(store->keys[size_t(k)])) : -1.0f;
    }
    SpriteSequence_CollectMessages(sequence, elementId, gameSpeed, sequence->playbackSpeed, d, previous, *head);
    return true;
}

// ---------------------------------------------------------------- sprite_get_info

namespace {

// An array of n new structs under the name; fill(i, struct) sets the members of element i.
template <typename Fill>
void SetStructArray(QPObjectBase* target, const char* name, int32_t n, Fill fill) {
    RValue list;
    list.kind = VALUE_ARRAY;
    list.flags = 0;
    list.array = Array_New();
    list.array->SetLength(n);
    for (int32_t i = 0; i < n; ++i) {
        RValue element;
        RValue_FromNewStruct(element);
        // Each struct is filled before it is assigned to its slot, and the local value is released
        // on every pass.
        fill(i, element.object);
        RValue_Assign(*list.array->ElementAt(i), element);
        RValue_Release(element);
    }
    QPObjectBase::SetNamedValue(target, name, list, 0);
    RValue_Release(list);
}

void SetUndefinedMember(QPObjectBase* target, const char* name) {
    RValue undefined;
    RValue_InitUndefined(undefined);
    QPObjectBase::SetNamedValue(target, name, undefined, 0);
}

}  // namespace

// Adds the members "messages" and "frame_info" to the struct. Each is set to undefined when the
// sequence has no keys for it, so scripts can count on both names being there.
void SpriteSequence_Describe(CSequence* sequence, QPObjectBase* info) {
    if (sequence == nullptr || info == nullptr) return;
    // "messages": one struct a message, keys in order and a key's messages in their order.
    struct Message {
        float frame;
        const std::string* text;
    };
    std::vector<Message> messages;
    bool hasMessageTrack = false;
    if (IKeyframeStore* store = sequence->messageEventKeyframes; store != nullptr && store->KeyCount() > 0) {
        hasMessageTrack = true;
        for (int32_t k = 0; k < store->KeyCount() && size_t(k) < store->keys.size(); ++k) {
            KeyframeBase* key = store->keys[size_t(k)];
            auto* data = key != nullptr ? static_cast<CMessageEventKey*>(KeyframeChannels_FirstData(key)) : nullptr;
            if (data == nullptr) continue;
            // A key with several messages gives one entry for each, all with the key's frame. The
            // text is held by pointer into the key, which is enough because the list is used up
            // within this call.
            for (const std::string& m : data->events) messages.push_back({key->frame, &m});
        }
    }
    // Message keys without any text still give an array, an empty one; undefined is kept for a
    // sequence with no message keys.
    if (hasMessageTrack) {
        SetStructArray(info, "messages", int32_t(messages.size()), [&](int32_t i, QPObjectBase* s) {
            QPObjectBase::SetNamedReal(s, "frame", messages[size_t(i)].frame, 0);
            QPObjectBase::SetNamedString(s, "message", messages[size_t(i)].text->c_str(), 0);
        });
    } else {
        SetUndefinedMember(info, "messages");
    }
    // "frame_info": one struct a key of the frames track.
    int32_t count = 0;
    if (SpriteSequence_FrameTrackKeyCount(sequence, &count)) {
        IKeyframeStore* store = FramesTrack(sequence)->GetStore();
        SetStructArray(info, "frame_info", count, [&](int32_t i, QPObjectBase* s) {
            // An index beyond the stored keys still gets its struct, filled with zeros, so the
            // array keeps the length of the key count.
            KeyframeBase* key = size_t(i) < store->keys.size() ? store->keys[size_t(i)] : nullptr;
            auto* data =
                key != nullptr ? static_cast<CSpriteFramesTrackKey*>(KeyframeChannels_FirstData(key)) : nullptr;
            QPObjectBase::SetNamedReal(s, "frame", key != nullptr ? key->frame : 0.0, 0);
            QPObjectBase::SetNamedReal(s, "duration", key != nullptr ? key->length : 0.0, 0);
            QPObjectBase::SetNamedInt(s, "image_index", data != nullptr ? data->imageIndex : 0, 0);
        });
    } else {
        SetUndefinedMember(info, "frame_info");
    }
}
