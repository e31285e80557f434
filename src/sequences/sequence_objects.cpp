#include "sequences/sequence_objects.h"

#include <algorithm>
#include <unordered_set>

#include "audio/audio_emitters.h"
#include "audio/audio_voices.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "sequences/anim_curves.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequence_properties.h"

namespace {

int32_t g_changeCounter = 1;
int32_t g_trackCounter = 0;
IntPtrMapOf<CSequenceBaseTrack> SequenceTrackMap;

struct EvalStack {  // SequenceEvalStack
    std::vector<QPObjectBase*> items;
    int32_t count = 0;
    int32_t capacity = 0;
} SequenceEvalStack;

// ---- script classes

// One prototype holder per class.
enum PrototypeSlot {
    PROTO_SEQUENCE,
    PROTO_INSTANCE,
    PROTO_TRACK,
    PROTO_REAL_TRACK,
    PROTO_COLOUR_TRACK,
    PROTO_CLIPMASK_TRACK,
    PROTO_KEYFRAME,
    PROTO_KEY_DATA,
    PROTO_AUDIO_KEY,
    PROTO_BOOL_KEY,
    PROTO_COLOUR_KEY,
    PROTO_GRAPHIC_KEY,
    PROTO_INSTANCE_KEY,
    PROTO_MESSAGE_KEY,
    PROTO_PARTICLE_KEY,
    PROTO_REAL_KEY,
    PROTO_SEQUENCE_KEY,
    PROTO_SPRITE_FRAMES_KEY,
    PROTO_STRING_KEY,
    PROTO_TEXT_KEY,
    PROTO_EVAL_NODE,
    PROTO_COUNT
};
QPObjectBase* g_prototypes[PROTO_COUNT] = {};
QPObjectBase* g_storePrototype = nullptr;

void Install(QPObjectBase* object, PrototypeSlot slot, const char* classText, const char* prototypeText,
             SequencePropertyTable properties) {
    QPObjectBase::InitNativeClass(object, &g_prototypes[slot], classText, prototypeText, properties.items,
                                  properties.count);
}

RValue& StoreToString(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    RValue_FromText(result, "SequenceKeyframeStore");
    return result;
}

void PushIf(QPObjectBase* object) {
    if (object != nullptr) GC_PushGray(object, false);
}

}  // namespace

// ---------------------------------------------------------------- change stamps

int32_t SequenceChangeCounter() { return g_changeCounter; }
int32_t SequenceChangeCounter_Take() { return g_changeCounter++; }

CSequenceBaseClass::CSequenceBaseClass(int32_t kind) : QPObjectBase(0, VALUE_UNSET) {
    objectKind = kind;
    RegisterWithCollector();
    changeStamp = stampGeneration = SequenceChangeCounter_Take();
}

void CSequenceBaseClass::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void CSequenceBaseClass::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

bool CSequenceBaseClass::ChangedSince(int32_t stamp) {
    if (stampGeneration < g_changeCounter) {
        RecomputeStamp();
        stampGeneration = g_changeCounter;
    }
    return stamp < changeStamp;
}

int32_t CSequenceBaseClass::MarkChanged() {
    changeStamp = g_changeCounter++;
    return g_changeCounter;
}

void SequenceStamp_TakeChild(CSequenceBaseClass* self, CSequenceBaseClass* child, int32_t since) {
    if (child != nullptr && child->ChangedSince(since)) self->changeStamp = std::max(self->changeStamp, child->changeStamp);
}

// ---------------------------------------------------------------- key data

CTrackKeyBase::CTrackKeyBase() : CSequenceBaseClass(OBJECT_KIND_KEY_DATA) { CTrackKeyBase::InitClass(); }
void CTrackKeyBase::InitClass() { SequenceKeyframeData_InitClass(this); }
void CGraphicTrackKey::InitClass() { SequenceGraphicKeyframeData_InitClass(this); }
void CInstanceTrackKey::InitClass() { SequenceInstanceKeyframeData_InitClass(this); }
void CParticleTrackKey::InitClass() { SequenceParticleKeyframeData_InitClass(this); }
void CSequenceTrackKey::InitClass() { SequenceSequenceKeyframeData_InitClass(this); }
void CSpriteFramesTrackKey::InitClass() { SequenceSpriteFramesKeyframeData_InitClass(this); }
void CAudioTrackKey::InitClass() { SequenceAudioKeyframeData_InitClass(this); }
void CBoolTrackKey::InitClass() { SequenceBoolKeyframeData_InitClass(this); }
void CStringTrackKey::InitClass() { SequenceStringKeyframeData_InitClass(this); }
void CTextTrackKey::InitClass() { SequenceTextKeyframeData_InitClass(this); }
void CRealTrackKey::InitClass() { SequenceRealKeyframeData_InitClass(this); }
void CColorTrackKey::InitClass() { SequenceColourKeyframeData_InitClass(this); }
void CMessageEventKey::InitClass() { SequenceMessageEventKeyframeData_InitClass(this); }

CMomentEventKey::CMomentEventKey() {
    // The plain key-data class; "event" holds the bound method once the name is bound.
    SetNamedReal(this, "event", -1.0, 0);
}

bool CSequenceTrackKey::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    PushIf(SequenceManager::GetSequence(sequence));
    return true;
}

bool CRealTrackKey::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    PushIf(AnimCurveManager::GetCurve(curveIndex));
    PushIf(embeddedCurve);
    return true;
}

bool CColorTrackKey::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    PushIf(AnimCurveManager::GetCurve(curveIndex));
    PushIf(embeddedCurve);
    return true;
}

// ---------------------------------------------------------------- keyframes and stores

KeyframeBase::KeyframeBase() : CSequenceBaseClass(OBJECT_KIND_KEYFRAME), channels(new KeyframeChannelMap(1)) {
    SequenceKeyframe_InitClass(this);
}

KeyframeBase::~KeyframeBase() { delete channels; }

bool KeyframeBase::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    if (channels == nullptr) return true;
    for (int32_t i = 0; i < channels->Capacity(); ++i) {
        const KeyframeChannelMap::Entry& e = channels->Entries()[i];
        if (e.hash > 0) PushIf(e.value);
    }
    return true;
}

void KeyframeBase::RecomputeStamp() {
    const int32_t since = changeStamp;
    if (channels == nullptr) return;
    for (int32_t i = 0; i < channels->Capacity(); ++i) {
        const KeyframeChannelMap::Entry& e = channels->Entries()[i];
        if (e.hash > 0) SequenceStamp_TakeChild(this, e.value, since);
    }
}

CTrackKeyBase* KeyframeBase::Channel(int32_t c) const {
    if (channels == nullptr) return nullptr;
    const KeyframeChannelMap::Entry* e = channels->Find(c);
    return e != nullptr ? e->value : nullptr;
}

template <typename T>
void Keyframe<T>::RecomputeStamp() {
    KeyframeBase::RecomputeStamp();
}

// Keyframes of real keys follow the curves their channels name instead of the key data.
template <>
void Keyframe<CRealTrackKey>::RecomputeStamp() {
    const int32_t since = changeStamp;
    if (channels == nullptr) return;
    for (int32_t i = 0; i < channels->Capacity(); ++i) {
        const KeyframeChannelMap::Entry& e = channels->Entries()[i];
        if (e.hash <= 0 || e.value == nullptr) continue;
        auto* key = static_cast<CRealTrackKey*>(e.value);
        SequenceStamp_TakeChild(this, AnimCurveManager::GetCurve(key->curveIndex), since);
    }
}

template class Keyframe<CGraphicTrackKey>;
template class Keyframe<CAudioTrackKey>;
template class Keyframe<CColorTrackKey>;
template class Keyframe<CBoolTrackKey>;
template class Keyframe<CStringTrackKey>;
template class Keyframe<CSequenceTrackKey>;
template class Keyframe<CSpriteFramesTrackKey>;
template class Keyframe<CInstanceTrackKey>;
template class Keyframe<CTextTrackKey>;
template class Keyframe<CParticleTrackKey>;
template class Keyframe<CMessageEventKey>;
template class Keyframe<CMomentEventKey>;

IKeyframeStore::IKeyframeStore() : CSequenceBaseClass(OBJECT_KIND_KEYFRAME_STORE) {
    objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    classText = "SequenceKeyframeStore";
    if (g_storePrototype == nullptr) {
        QPObjectBase* proto = Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        QPObjectBase::InitNativeClass(proto, nullptr, "[[Object]]", nullptr, nullptr, 0);
        RValue method;
        Method_NewForFunction(method, StoreToString, nullptr);
        SetNamedValue(proto, "toString", method, 0);
        RValue_Release(method);
        GC_AddRoot(proto);
        g_storePrototype = proto;
    }
    prototype = g_storePrototype;
    GC_WriteBarrier(this, g_storePrototype);
    ObjectModel_ApplyHooks(this);
    SequenceKeyframeStore_AddKeyframesProperty(this);
}

bool IKeyframeStore::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    for (KeyframeBase* key : keys) PushIf(key);
    return true;
}

void IKeyframeStore::RecomputeStamp() {
    const int32_t since = changeStamp;
    for (KeyframeBase* key : keys) SequenceStamp_TakeChild(this, key, since);
}

bool IKeyframeStore::AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyframeChannelMap* channels) {
    // Past the last frame appends; otherwise a binary search finds the duplicate or the place, so
    // loading n keys costs O(n log n) in comparisons.
    size_t at = keys.size();
    if (!keys.empty() && !(frame > keys.back()->frame)) {
        size_t lo = 0, hi = keys.size();
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (keys[mid]->frame < frame) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo < keys.size() && keys[lo]->frame == frame) return false;
        if (frame != frame) {
            // A NaN equals nothing and orders before nothing: it goes last.
            lo = keys.size();
        }
        at = lo;
    }
    ++keyCount;
    if (keyCount > keyCapacity) {
        keyCapacity = keyCapacity == 0 ? 1 : keyCapacity * 2;
        keys.reserve(size_t(keyCapacity));
    }
    KeyframeBase* key = NewKeyframe();
    key->frame = frame;
    key->length = length;
    key->stretch = stretch ? 1 : 0;
    key->disabled = disabled ? 1 : 0;
    delete key->channels;
    key->channels = channels;
    for (int32_t i = 0; i < channels->Capacity(); ++i) {
        const KeyframeChannelMap::Entry& e = channels->Entries()[i];
        if (e.hash > 0 && e.value != nullptr) GC_WriteBarrier(key, e.value);
    }
    keys.insert(keys.begin() + ptrdiff_t(at), key);
    GC_WriteBarrier(this, key);
    key->MarkChanged();
    MarkChanged();
    return true;
}

template class CKeyFrameStore<CGraphicTrackKey>;
template class CKeyFrameStore<CAudioTrackKey>;
template class CKeyFrameStore<CRealTrackKey>;
template class CKeyFrameStore<CColorTrackKey>;
template class CKeyFrameStore<CBoolTrackKey>;
template class CKeyFrameStore<CStringTrackKey>;
template class CKeyFrameStore<CSequenceTrackKey>;
template class CKeyFrameStore<CSpriteFramesTrackKey>;
template class CKeyFrameStore<CInstanceTrackKey>;
template class CKeyFrameStore<CTextTrackKey>;
template class CKeyFrameStore<CParticleTrackKey>;
template class CKeyFrameStore<CMessageEventKey>;
template class CKeyFrameStore<CMomentEventKey>;

// ---------------------------------------------------------------- tracks

CSequenceBaseTrack::CSequenceBaseTrack() : CSequenceBaseClass(OBJECT_KIND_SEQUENCE_TRACK) {
    trackId = g_trackCounter++;
    SequenceTrackMap.Insert(trackId, this);
}

CSequenceBaseTrack::~CSequenceBaseTrack() {
    if (tags != nullptr) {
        for (int32_t i = 0; i < tags->Capacity(); ++i) {
            TrackTagMap::Entry& e = tags->Entries()[i];
            if (e.hash > 0) delete e.value;
        }
        delete tags;
    }
}

void CSequenceBaseTrack::InitClass() {
    Install(this, PROTO_TRACK, "SequenceTrack", "SequenceTrackPrototype", SequenceProperties_Track());
}

bool CSequenceBaseTrack::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    for (CAnimCurve* curve : ownedCurves) PushIf(curve);
    PushIf(parent);
    for (CSequenceBaseTrack* child = firstChild; child != nullptr; child = child->next) PushIf(child);
    PushIf(next);
    PushIf(SequenceTrack_GetKeyframeStore(this));
    PushIf(SequenceTrack_GetLinkedTrack(this));
    return true;
}

void CSequenceBaseTrack::LeaveTables() {
    if (!m_inTables) return;
    m_inTables = false;
    for (CAnimCurve* curve : ownedCurves)
        if (AnimCurveManager::ContainsCurve(curve)) AnimCurveManager::DestroyCurve(curve);
    if (const auto* entry = SequenceTrackMap.Find(trackId); entry != nullptr && entry->value == this) SequenceTrackMap.Remove(trackId);
}

void CSequenceBaseTrack::Free(bool keepSmallMap) {
    LeaveTables();
    CSequenceBaseClass::Free(keepSmallMap);
}

void CSequenceBaseTrack::DropWeakRefs() {
    LeaveTables();
    CSequenceBaseClass::DropWeakRefs();
}

CAnimCurve* CSequenceBaseTrack::FindAnimCurve(int32_t curveIndex) const {
    for (CAnimCurve* curve : ownedCurves)
        if (curve != nullptr && curve->index == curveIndex) return curve;
    return nullptr;
}

void CSequenceBaseTrack::AddOwnedCurve(CAnimCurve* curve) {
    ownedCurves.push_back(curve);
    GC_WriteBarrier(this, curve);
}

void CSequenceBaseTrack::SetTag(TrackTag* tag) {
    if (tags == nullptr) tags = new TrackTagMap(8);
    if (TrackTagMap::Entry* e = tags->Find(tag->kind)) {
        delete e->value;
        e->value = tag;
        return;
    }
    tags->Insert(tag->kind, tag);
}

TrackTag* CSequenceBaseTrack::FindTag(int32_t kind) const {
    if (tags == nullptr) return nullptr;
    const TrackTagMap::Entry* e = tags->Find(kind);
    return e != nullptr ? e->value : nullptr;
}

void CSequenceBaseTrack::PushChildFront(CSequenceBaseTrack* child) {
    child->parent = this;
    child->prev = nullptr;
    child->next = firstChild;
    if (firstChild != nullptr) {
        firstChild->prev = child;
    } else {
        lastChild = child;
    }
    firstChild = child;
    GC_WriteBarrier(this, child);
    GC_WriteBarrier(child, this);
}

CSequenceClipMaskTrack::CSequenceClipMaskTrack() { type = TRACK_CLIPMASK; }

void CSequenceClipMaskTrack::InitClass() {
    Install(this, PROTO_CLIPMASK_TRACK, "SequenceClipMaskTrack", "SequenceClipMaskTrackPrototype",
            SequenceProperties_ClipMaskTrack());
}

bool CSequenceClipMaskTrack::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!CSequenceBaseTrack::Mark(markBits, bitCount)) return false;
    if (SequenceTrack_GetLinkedTrack(this) == nullptr) {
        PushIf(maskTrack);
        PushIf(subjectTrack);
    }
    return true;
}

CSequenceParameterTrack::~CSequenceParameterTrack() = default;

void CSequenceRealTrack::InitClass() {
    Install(this, PROTO_REAL_TRACK, "SequenceRealTrack", "SequenceRealTrackPrototype",
            SequenceProperties_ParameterTrack());
}

void CSequenceColorTrack::InitClass() {
    Install(this, PROTO_COLOUR_TRACK, "SequenceColourTrack", "SequenceColourPrototype",
            SequenceProperties_ParameterTrack());
}

CSequenceBaseTrack* SequenceTrack_Create(int32_t type) {
    CSequenceBaseTrack* track = nullptr;
    switch (type) {
        case TRACK_GRAPHIC: track = new CSequenceGraphicTrack(); break;
        case TRACK_AUDIO: track = new CSequenceAudioTrack(); break;
        case TRACK_REAL: track = new CSequenceRealTrack(); break;
        case TRACK_COLOUR: track = new CSequenceColorTrack(); break;
        case TRACK_BOOL: track = new CSequenceBoolTrack(); break;
        case TRACK_STRING: track = new CSequenceStringTrack(); break;
        case TRACK_SEQUENCE: track = new CSequenceSequenceTrack(); break;
        case TRACK_CLIPMASK: track = new CSequenceClipMaskTrack(); break;
        case TRACK_CLIPMASK_MASK: track = new CSequenceClipMask_MaskTrack(); break;
        case TRACK_CLIPMASK_SUBJECT: track = new CSequenceClipMask_SubjectTrack(); break;
        case TRACK_GROUP: track = new CSequenceGroupTrack(); break;
        case TRACK_SPRITE_FRAMES: track = new CSequenceSpriteFramesTrack(); break;
        case TRACK_INSTANCE: track = new CSequenceInstanceTrack(); break;
        case TRACK_TEXT: track = new CSequenceTextTrack(); break;
        case TRACK_PARTICLE: track = new CSequenceParticleTrack(); break;
        default: track = new CSequenceBaseTrack(); break;
    }
    track->InitClass();
    if (track->keyframeStore != nullptr) GC_WriteBarrier(track, track->keyframeStore);
    return track;
}

CSequenceBaseTrack* SequenceTrackMap_Find(int32_t trackId) {
    const auto* e = SequenceTrackMap.Find(trackId);
    return e != nullptr ? e->value : nullptr;
}

int32_t SequenceTrackCounter() { return g_trackCounter; }

CSequenceBaseTrack* SequenceTrack_GetLinkedTrack(CSequenceBaseTrack* track) {
    if (track == nullptr) return nullptr;
    auto* link = static_cast<TagLink*>(track->FindTag(TAG_LINK));
    if (link == nullptr) return nullptr;
    if (link->targetTrack != nullptr) return link->targetTrack;
    CSequenceBaseTrack* target = SequenceTrackMap_Find(link->targetTrackId);
    if (target != nullptr) link->targetTrack = target;
    return target;
}

CSequenceBaseTrack* SequenceTrack_FollowLinks(CSequenceBaseTrack* track) {
    // A looping chain stops at the first track met again.
    std::vector<CSequenceBaseTrack*> walked;
    while (track != nullptr) {
        CSequenceBaseTrack* linked = SequenceTrack_GetLinkedTrack(track);
        if (linked == nullptr || linked == track ||
            std::find(walked.begin(), walked.end(), linked) != walked.end())
            return track;
        walked.push_back(track);
        track = linked;
    }
    return track;
}

IKeyframeStore* SequenceTrack_GetKeyframeStore(CSequenceBaseTrack* track) {
    CSequenceBaseTrack* end = SequenceTrack_FollowLinks(track);
    return end != nullptr ? end->GetStore() : nullptr;
}

int32_t SequenceTrack_GetKeyframeCount(CSequenceBaseTrack* track) {
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    return store != nullptr ? store->KeyCount() : 0;
}

CTrackKeyBase* KeyframeChannels_FirstData(KeyframeBase* key) {
    if (key == nullptr || key->channels == nullptr) return nullptr;
    for (int32_t i = 0; i < key->channels->Capacity(); ++i) {
        const KeyframeChannelMap::Entry& e = key->channels->Entries()[i];
        if (e.hash > 0) return e.value;
    }
    return nullptr;
}

// ---------------------------------------------------------------- sequences

const char* const kSequenceEventNames[8] = {"event_create",     "event_destroy",    "event_clean_up",
                                            "event_step",       "event_step_begin", "event_step_end",
                                            "event_async_system", "event_broadcast_message"};

CSequence::CSequence() : CSequenceBaseClass(OBJECT_KIND_SEQUENCE) {
    Install(this, PROTO_SEQUENCE, "Sequence", "SequencePrototype", SequenceProperties_Sequence());
    messageEventKeyframes = new CKeyFrameStore<CMessageEventKey>();
    momentKeyframes = new CKeyFrameStore<CMomentEventKey>();
    GC_WriteBarrier(this, messageEventKeyframes);
    GC_WriteBarrier(this, momentKeyframes);
    for (const char* event : kSequenceEventNames) SetNamedReal(this, event, -1.0, 0);
}

CSequence::~CSequence() = default;

bool CSequence::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    PushIf(messageEventKeyframes);
    PushIf(momentKeyframes);
    for (CSequenceBaseTrack* track = firstTrack; track != nullptr; track = track->next) PushIf(track);
    return true;
}

void CSequence::PushTrackFront(CSequenceBaseTrack* track) {
    track->prev = nullptr;
    track->next = firstTrack;
    if (firstTrack != nullptr) {
        firstTrack->prev = track;
    } else {
        lastTrack = track;
    }
    firstTrack = track;
    GC_WriteBarrier(this, track);
}

namespace {

void SequenceTrack_CollectObjects(CSequenceBaseTrack* track, std::vector<int32_t>* out, std::unordered_set<int32_t>* seen,
                    std::vector<const CSequence*>* walk, std::unordered_set<const void*>* tracksWalked);

void CollectSequence(const CSequence* sequence, std::vector<int32_t>* out, std::unordered_set<int32_t>* seen,
                     std::vector<const CSequence*>* walk, std::unordered_set<const void*>* tracksWalked) {
    // A sequence that nests itself is walked once per walk.
    if (sequence == nullptr || std::find(walk->begin(), walk->end(), sequence) != walk->end()) return;
    walk->push_back(sequence);
    SequenceTrack_CollectObjects(sequence->firstTrack, out, seen, walk, tracksWalked);
    walk->pop_back();
}

void CollectKeys(CSequenceBaseTrack* track, std::vector<int32_t>* out, std::unordered_set<int32_t>* seen,
                 std::vector<const CSequence*>* walk, std::unordered_set<const void*>* tracksWalked) {
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    if (store == nullptr) return;
    for (KeyframeBase* key : store->keys) {
        for (int32_t i = 0; i < key->channels->Capacity(); ++i) {
            const KeyframeChannelMap::Entry& e = key->channels->Entries()[i];
            if (e.hash <= 0 || e.value == nullptr) continue;
            if (track->type == TRACK_INSTANCE) {
                const int32_t object = static_cast<CInstanceTrackKey*>(e.value)->objectIndex;
                if (object != -1 && seen->insert(object).second) out->push_back(object);
            } else {
                const int32_t index = static_cast<CSequenceTrackKey*>(e.value)->sequence;
                CollectSequence(SequenceManager::GetSequence(index), out, seen, walk, tracksWalked);
            }
        }
    }
}

void SequenceTrack_CollectObjects(CSequenceBaseTrack* track, std::vector<int32_t>* out, std::unordered_set<int32_t>* seen,
                    std::vector<const CSequence*>* walk, std::unordered_set<const void*>* tracksWalked) {
    for (; track != nullptr; track = track->next) {
        if (!tracksWalked->insert(track).second) return;  // a list that loops
        if (track->type == TRACK_INSTANCE || track->type == TRACK_SEQUENCE) {
            CollectKeys(track, out, seen, walk, tracksWalked);
        } else if (track->type == TRACK_CLIPMASK) {
            auto* clip = static_cast<CSequenceClipMaskTrack*>(track);
            SequenceTrack_CollectObjects(clip->maskTrack, out, seen, walk, tracksWalked);
            SequenceTrack_CollectObjects(clip->subjectTrack, out, seen, walk, tracksWalked);
        }
        SequenceTrack_CollectObjects(track->firstChild, out, seen, walk, tracksWalked);
    }
}

}  // namespace

std::vector<int32_t> CSequence::GetObjects() const {
    std::vector<int32_t> out;
    std::unordered_set<int32_t> seen;
    std::vector<const CSequence*> walk;
    std::unordered_set<const void*> tracksWalked;
    // Tracks are marked per walk of a sequence; a nested sequence walked again from another key
    // finds only objects already listed, so the track set is kept for the whole walk.
    CollectSequence(this, &out, &seen, &walk, &tracksWalked);
    return out;
}

// ---------------------------------------------------------------- sequence instances

CSequenceInstance::CSequenceInstance() : CSequenceBaseClass(OBJECT_KIND_SEQUENCE_INSTANCE) {
    Install(this, PROTO_INSTANCE, "SequenceInstance", "SequenceInstancePrototype", SequenceProperties_Instance());
}

bool CSequenceInstance::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    PushIf(SequenceManager::GetSequence(sequenceIndex));
    PushIf(evalTree);
    for (const auto& e : instanceMap.entries) {
        if (e.hash <= 0 || e.value.instanceId < 0) continue;
        PushIf(Instance_FindById(e.value.instanceId));
    }
    return true;
}

void CSequenceInstance::DropWeakRefs() {
    ReleaseAudio();
    CSequenceBaseClass::DropWeakRefs();
}

void CSequenceInstance::ReleaseAudio() {
    // Every voice stops, whether or not its emitter is still there; the emitters go and so do the
    // entries, so a later binding starts from nothing.
    for (auto& e : audioMap.entries) {
        if (e.hash <= 0) continue;
        if (e.value.voiceId != -1) Audio_StopSound(e.value.voiceId);
        if (Audio_EmitterExists(e.value.emitterId)) Audio_FreeEmitter(e.value.emitterId);
    }
    audioMap.entries.clear();
}

void CSequenceInstance::ReleaseInstances() {
    if (instanceMap.Count() == 0) return;
    for (auto& e : instanceMap.entries) {
        if (e.hash <= 0) continue;
        const int32_t id = e.value.instanceId;
        if (id < 0) continue;
        CInstance* instance = Instance_FindById(id);
        if (instance == nullptr) continue;
        instance->flags &= ~uint32_t(INSTANCE_FLAG_IN_SEQUENCE | INSTANCE_FLAG_SEQUENCE_CREATED_B);
        instance->sequenceInstance = nullptr;
        if (e.value.createdBySequence == 1 && Sequence_HostServices().destroyInstance != nullptr)
            Sequence_HostServices().destroyInstance(instance);
        e.value.instanceId = -1;
    }
}

TrackEvalNode::TrackEvalNode() : CSequenceBaseClass(OBJECT_KIND_EVAL_NODE) { SequenceEvalNode_InitClass(this); }

bool TrackEvalNode::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    PushIf(track);
    if (track != nullptr && track->type == TRACK_SEQUENCE) PushIf(nestedSequence);
    PushIf(nextSibling);
    PushIf(parentNode);
    PushIf(firstChild);
    return true;
}

// ---------------------------------------------------------------- evaluation stack and paths

void SequenceEvalStack_Push(QPObjectBase* object) {
    if (SequenceEvalStack.count == SequenceEvalStack.capacity) {
        SequenceEvalStack.capacity = SequenceEvalStack.capacity == 0 ? 1 : SequenceEvalStack.capacity * 2;
        SequenceEvalStack.items.resize(size_t(SequenceEvalStack.capacity));
    }
    SequenceEvalStack.items[size_t(SequenceEvalStack.count++)] = object;
}

void SequenceEvalStack_Pop() {
    if (SequenceEvalStack.count > 0) --SequenceEvalStack.count;
}

bool SequenceEvalStack_Contains(const QPObjectBase* object) {
    for (int32_t i = 0; i < SequenceEvalStack.count; ++i)
        if (SequenceEvalStack.items[size_t(i)] == object) return true;
    return false;
}

int32_t SequenceEvalStack_Count() { return SequenceEvalStack.count; }
int32_t SequenceEvalStack_Capacity() { return SequenceEvalStack.capacity; }

SequencePath SequenceEvalStack_Copy() {
    SequencePath path;
    path.items.assign(SequenceEvalStack.items.begin(), SequenceEvalStack.items.begin() + SequenceEvalStack.count);
    return path;
}

void SequencePath_Free(SequencePath* path) {
    path->items.clear();
    path->items.shrink_to_fit();
}

void SequencePath_Assign(SequencePath* target, const SequencePath* source) {
    if (target == source) return;
    target->items = source->items;
}

uint32_t SequencePath_HashOf(const SequencePath& path) {
    uint32_t h = 0;
    for (size_t k = 0; k < path.items.size(); ++k) {
        const auto x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(path.items[k]));
        const uint32_t d = uint32_t(k + 7) % 32;
        h ^= (x << (31 - d)) | (x >> d);
    }
    return h;
}

uint32_t SequencePath_Hash(SequencePath* path) {
    const uint32_t h = SequencePath_HashOf(*path);
    SequencePath_Free(path);
    return h;
}

bool SequencePath_Equals(SequencePath* a, SequencePath* b) {
    const bool equal = a->items == b->items;
    SequencePath_Free(a);
    SequencePath_Free(b);
    return equal;
}

// ---------------------------------------------------------------- script class installers

void SequenceKeyframe_InitClass(QPObjectBase* o) {
    Install(o, PROTO_KEYFRAME, "SequenceKeyframe", "SequenceKeyframePrototype", SequenceProperties_Keyframe());
}
void SequenceKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_KEY_DATA, "SequenceKeyframeData", "SequenceKeyframeDataPrototype", SequenceProperties_KeyData());
}
void SequenceAudioKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_AUDIO_KEY, "SequenceAudioKeyframeData", "SequenceAudioKeyframeDataPrototype", SequenceProperties_AudioKey());
}
void SequenceBoolKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_BOOL_KEY, "SequenceBoolKeyframeData", "SequenceBoolKeyframeDataPrototype", SequenceProperties_BoolKey());
}
void SequenceColourKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_COLOUR_KEY, "SequenceColourKeyframeData", "SequenceColourKeyframeDataPrototype",
            SequenceProperties_ColourKey());
}
void SequenceGraphicKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_GRAPHIC_KEY, "SequenceGraphicKeyframeData", "SequenceGraphicKeyframeDataPrototype",
            SequenceProperties_GraphicKey());
}
void SequenceInstanceKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_INSTANCE_KEY, "SequenceInstanceKeyframeData", "SequenceInstanceKeyframeDataPrototype",
            SequenceProperties_InstanceKey());
}
void SequenceMessageEventKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_MESSAGE_KEY, "SequenceMessageEventKeyframeData", "SequenceMessageEventKeyframeDataPrototype",
            SequenceProperties_MessageKey());
}
void SequenceParticleKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_PARTICLE_KEY, "SequenceParticleKeyframeData", "SequenceParticleKeyframeDataPrototype",
            SequenceProperties_ParticleKey());
}
void SequenceRealKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_REAL_KEY, "SequenceRealKeyframeData", "SequenceRealKeyframeDataPrototype", SequenceProperties_RealKey());
}
void SequenceSequenceKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_SEQUENCE_KEY, "SequenceSequenceKeyframeData", "SequenceSequenceKeyframeDataPrototype",
            SequenceProperties_SequenceKey());
}
void SequenceSpriteFramesKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_SPRITE_FRAMES_KEY, "SequenceSpriteFramesKeyframeData",
            "SequenceSpriteFramesKeyframeDataPrototype", SequenceProperties_SpriteFramesKey());
}
void SequenceStringKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_STRING_KEY, "SequenceStringKeyframeData", "SequenceStringKeyframeDataPrototype",
            SequenceProperties_StringKey());
}
void SequenceTextKeyframeData_InitClass(QPObjectBase* o) {
    Install(o, PROTO_TEXT_KEY, "SequenceTextKeyframeData", "SequenceTextKeyframeDataPrototype", SequenceProperties_TextKey());
}
void SequenceEvalNode_InitClass(QPObjectBase* o) {
    Install(o, PROTO_EVAL_NODE, "SequenceEvalNode", "SequenceEvalNodePrototype", SequenceProperties_EvalNode());
}

void SequenceObjects_ResetPrototypes() {
    for (QPObjectBase*& prototype : g_prototypes) {
        if (prototype != nullptr) GC_RemoveRoot(prototype);
        prototype = nullptr;
    }
    if (g_storePrototype != nullptr) GC_RemoveRoot(g_storePrototype);
    g_storePrototype = nullptr;
}
