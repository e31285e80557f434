// The sequence object model: every sequence, sequence instance, track, keyframe store, keyframe,
// key data, animation curve, channel, point and evaluation node is a collected script object derived
// from CSequenceBaseClass, told apart by its object kind (8 to 18).
//
// Change stamps: one global counter (SequenceChangeCounter, 1 at start, only grows) stamps every
// creation and change. An object keeps the stamp of its last change (changeStamp) and the counter
// value at which that stamp was last brought up to date with its children (stampGeneration).
// ChangedSince(s) recomputes the stamp at most once per counter value and answers s < changeStamp;
// consumers that cache something derived from an object (sampled curve tables, parameter-track
// tables) keep the stamp they built from and rebuild only when ChangedSince says so.
//
// Ownership: destructors free only what an object owns directly (texts, lists, maps, sample tables);
// child objects are collected on their own. Sequences, sequence instances and curves in the tables
// are collector roots (sequence_manager.h, anim_curves.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/object_base.h"
#include "core/base/robin_hood_map.h"

// Object kinds of the family.
constexpr int32_t OBJECT_KIND_SEQUENCE = 8;
constexpr int32_t OBJECT_KIND_SEQUENCE_INSTANCE = 9;
constexpr int32_t OBJECT_KIND_SEQUENCE_TRACK = 10;
constexpr int32_t OBJECT_KIND_ANIMCURVE = 11;
constexpr int32_t OBJECT_KIND_ANIMCURVE_CHANNEL = 12;
constexpr int32_t OBJECT_KIND_CURVE_POINT = 13;
constexpr int32_t OBJECT_KIND_KEYFRAME_STORE = 14;
constexpr int32_t OBJECT_KIND_KEYFRAME = 15;
constexpr int32_t OBJECT_KIND_KEY_DATA = 16;
constexpr int32_t OBJECT_KIND_EVAL_NODE = 18;

// Track types.
enum SequenceTrackType : int32_t {
    TRACK_GRAPHIC = 1,
    TRACK_AUDIO = 2,
    TRACK_REAL = 3,
    TRACK_COLOUR = 4,
    TRACK_BOOL = 5,
    TRACK_STRING = 6,
    TRACK_SEQUENCE = 7,
    TRACK_CLIPMASK = 8,
    TRACK_CLIPMASK_MASK = 9,
    TRACK_CLIPMASK_SUBJECT = 10,
    TRACK_GROUP = 11,
    TRACK_SPRITE_FRAMES = 13,
    TRACK_INSTANCE = 14,
    TRACK_TEXT = 17,
    TRACK_PARTICLE = 18,
};

// Tag kinds of a track's tag map.
enum : int32_t { TAG_LINK = 0, TAG_INVISIBLE = 1, TAG_DISABLE = 2 };

// ---- the change counter

int32_t SequenceChangeCounter();
// The counter's current value, then the counter moves on by one.
int32_t SequenceChangeCounter_Take();

class CSequenceBaseClass : public QPObjectBase {
public:
    explicit CSequenceBaseClass(int32_t kind);
    ~CSequenceBaseClass() override = default;

    // Objects of the family are deleted when freed, never pooled.
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    // Brings changeStamp up to date with the children; the base does nothing.
    virtual void RecomputeStamp() {}
    // Recomputes the stamp once per counter value, then: stamp < changeStamp.
    virtual bool ChangedSince(int32_t stamp);
    // changeStamp := counter; counter += 1; the new counter value.
    virtual int32_t MarkChanged();

    int32_t changeStamp = 0;
    int32_t stampGeneration = 0;
};

// changeStamp := max(changeStamp, child's stamp) when the child changed since `since`.
void SequenceStamp_TakeChild(CSequenceBaseClass* self, CSequenceBaseClass* child, int32_t since);

// ---- key data

class CTrackKeyBase : public CSequenceBaseClass {
public:
    CTrackKeyBase();
    // Installs the class's script class and property list.
    virtual void InitClass();
    int32_t channel = -1;
};

class CAnimCurve;

class CGraphicTrackKey : public CTrackKeyBase {
public:
    CGraphicTrackKey() { InitClass(); }
    void InitClass() override;
    int32_t spriteIndex = -1;
};
class CInstanceTrackKey : public CTrackKeyBase {
public:
    CInstanceTrackKey() { InitClass(); }
    void InitClass() override;
    int32_t objectIndex = -1;
};
class CParticleTrackKey : public CTrackKeyBase {
public:
    CParticleTrackKey() { InitClass(); }
    void InitClass() override;
    int32_t particleSystemIndex = -1;
};
class CSequenceTrackKey : public CTrackKeyBase {
public:
    CSequenceTrackKey() { InitClass(); }
    void InitClass() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    int32_t sequence = -1;
};
class CSpriteFramesTrackKey : public CTrackKeyBase {
public:
    CSpriteFramesTrackKey() { InitClass(); }
    void InitClass() override;
    int32_t imageIndex = 0;
};
class CAudioTrackKey : public CTrackKeyBase {
public:
    CAudioTrackKey() { InitClass(); }
    void InitClass() override;
    int32_t soundIndex = -1, emitterIndex = -1, playbackMode = 0;
};
class CBoolTrackKey : public CTrackKeyBase {
public:
    CBoolTrackKey() { InitClass(); }
    void InitClass() override;
    uint8_t value = 0;
};
class CStringTrackKey : public CTrackKeyBase {
public:
    CStringTrackKey() { InitClass(); }
    void InitClass() override;
    std::optional<std::string> value;
};
class CTextTrackKey : public CTrackKeyBase {
public:
    CTextTrackKey() { InitClass(); }
    void InitClass() override;
    std::optional<std::string> text;
    uint8_t wrap = 0;
    int32_t alignment = 0;  // horizontal in the low byte, vertical above it
    int32_t fontIndex = -1;
};
// Real and colour keys may name a curve of the curve table or hold an embedded one.
class CRealTrackKey : public CTrackKeyBase {
public:
    CRealTrackKey() { InitClass(); }
    void InitClass() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    float value = 0.0f;
    int32_t reserved = 0;
    int32_t curveIndex = -1;
    CAnimCurve* embeddedCurve = nullptr;
};
class CColorTrackKey : public CTrackKeyBase {
public:
    CColorTrackKey() { InitClass(); }
    void InitClass() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    uint32_t colour = 0xFFFFFFFFu;  // 0xAABBGGRR
    int32_t reserved = 0;
    int32_t curveIndex = -1;
    CAnimCurve* embeddedCurve = nullptr;
};
class CMessageEventKey : public CTrackKeyBase {
public:
    CMessageEventKey() { InitClass(); }
    void InitClass() override;
    std::vector<std::string> events;
};
class CMomentEventKey : public CTrackKeyBase {
public:
    CMomentEventKey();
    std::optional<std::string> eventFunctionName;  // released once bound
};

// ---- keyframes and stores

using KeyframeChannelMap = IntPtrMapOf<CTrackKeyBase>;
using IntIntMap = RobinHoodMap<IntKeyTraits, int32_t>;

// What every Keyframe<T> holds; the instances differ only in their key-data class.
class KeyframeBase : public CSequenceBaseClass {
public:
    KeyframeBase();
    ~KeyframeBase() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void RecomputeStamp() override;
    // The key data of channel c, or null.
    CTrackKeyBase* Channel(int32_t c) const;

    float frame = 0.0f;
    float length = 0.0f;
    uint8_t stretch = 0;
    uint8_t disabled = 0;
    KeyframeChannelMap* channels = nullptr;  // owned; never null
};

template <typename T>
class Keyframe : public KeyframeBase {
public:
    Keyframe() = default;
    void RecomputeStamp() override;
};

// Keyframes of real keys follow the curves their channels name instead of the key data.
template <>
void Keyframe<CRealTrackKey>::RecomputeStamp();

class IKeyframeStore : public CSequenceBaseClass {
public:
    IKeyframeStore();
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void RecomputeStamp() override;
    virtual int32_t KeyCount() const { return keyCount; }
    // Inserts a keyframe at its frame's place; false (nothing changed, the caller keeps `channels`)
    // when the frame is already keyed. On success the keyframe owns `channels`.
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyframeChannelMap* channels);

    std::vector<KeyframeBase*> keys;  // ascending frames, no two equal
    int32_t keyCount = 0;
    int32_t keyCapacity = 0;

protected:
    virtual KeyframeBase* NewKeyframe() const = 0;
};

template <typename T>
class CKeyFrameStore : public IKeyframeStore {
public:
    CKeyFrameStore() = default;

protected:
    KeyframeBase* NewKeyframe() const override { return new Keyframe<T>(); }
};

// ---- tracks

struct TrackTag {
    explicit TrackTag(int32_t k) : kind(k) {}
    virtual ~TrackTag() = default;
    int32_t kind;
};
struct TagLink : TrackTag {
    explicit TagLink(int32_t target) : TrackTag(TAG_LINK), targetTrackId(target) {}
    ~TagLink() override { targetTrack = nullptr; }
    int32_t targetTrackId;
    class CSequenceBaseTrack* targetTrack = nullptr;
};
struct TagInvisible : TrackTag {
    TagInvisible() : TrackTag(TAG_INVISIBLE) {}
};
struct TagDisable : TrackTag {
    TagDisable() : TrackTag(TAG_DISABLE) {}
};
using TrackTagMap = IntPtrMapOf<TrackTag>;

class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    CSequenceBaseTrack();
    ~CSequenceBaseTrack() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepSmallMap) override;
    void DropWeakRefs() override;

    virtual void InitClass();
    // The address of the keyframe store field, and the store (null for tracks without keys).
    virtual IKeyframeStore** StoreField() { return keyframeStore != nullptr || HasKeys() ? &keyframeStore : nullptr; }
    virtual IKeyframeStore* GetStore() { return keyframeStore; }
    virtual bool HasKeys() const { return false; }

    // Sets subType from the name (parameter table; no name gives 0).
    void ResolveSubType();
    // The owned curve whose index is curveIndex, or null.
    CAnimCurve* FindAnimCurve(int32_t curveIndex) const;
    void AddOwnedCurve(CAnimCurve* curve);
    // Puts a tag in the tag map (made on first use); a tag of the same kind is replaced.
    void SetTag(TrackTag* tag);
    TrackTag* FindTag(int32_t kind) const;
    // False exactly when the disable tag is present; IsVisible, when the invisible tag is.
    bool IsEnabled() const { return FindTag(TAG_DISABLE) == nullptr; }
    bool IsVisible() const { return FindTag(TAG_INVISIBLE) == nullptr; }
    // Inserts a child at the front of the child list.
    void PushChildFront(CSequenceBaseTrack* child);
    // Owned curves leave the curve table and the track leaves the track map (once).
    void LeaveTables();

    int32_t trackId = 0;
    int32_t type = 0;
    std::optional<std::string> name;
    int32_t subType = 0;
    int32_t traits = 0;
    uint8_t trackFlag = 0;
    std::vector<CAnimCurve*> ownedCurves;
    CSequenceBaseTrack* parent = nullptr;
    CSequenceBaseTrack* firstChild = nullptr;
    CSequenceBaseTrack* lastChild = nullptr;
    TrackTagMap* tags = nullptr;
    CSequenceBaseTrack* next = nullptr;
    CSequenceBaseTrack* prev = nullptr;
    IKeyframeStore* keyframeStore = nullptr;

private:
    bool m_inTables = true;
};

// Tracks with keys of class T.
template <typename T, int32_t Type>
class CSequenceKeyedTrack : public CSequenceBaseTrack {
public:
    CSequenceKeyedTrack() {
        type = Type;
        keyframeStore = new CKeyFrameStore<T>();
    }
    bool HasKeys() const override { return true; }
};

class CSequenceGraphicTrack : public CSequenceKeyedTrack<CGraphicTrackKey, TRACK_GRAPHIC> {};
class CSequenceAudioTrack : public CSequenceKeyedTrack<CAudioTrackKey, TRACK_AUDIO> {};
class CSequenceBoolTrack : public CSequenceKeyedTrack<CBoolTrackKey, TRACK_BOOL> {};
class CSequenceStringTrack : public CSequenceKeyedTrack<CStringTrackKey, TRACK_STRING> {};
class CSequenceSequenceTrack : public CSequenceKeyedTrack<CSequenceTrackKey, TRACK_SEQUENCE> {};
class CSequenceSpriteFramesTrack : public CSequenceKeyedTrack<CSpriteFramesTrackKey, TRACK_SPRITE_FRAMES> {};
class CSequenceInstanceTrack : public CSequenceKeyedTrack<CInstanceTrackKey, TRACK_INSTANCE> {};
class CSequenceTextTrack : public CSequenceKeyedTrack<CTextTrackKey, TRACK_TEXT> {};
class CSequenceParticleTrack : public CSequenceKeyedTrack<CParticleTrackKey, TRACK_PARTICLE> {};

class CSequenceGroupTrack : public CSequenceBaseTrack {
public:
    CSequenceGroupTrack() { type = TRACK_GROUP; }
};
class CSequenceClipMask_MaskTrack : public CSequenceBaseTrack {
public:
    CSequenceClipMask_MaskTrack() { type = TRACK_CLIPMASK_MASK; }
};
class CSequenceClipMask_SubjectTrack : public CSequenceBaseTrack {
public:
    CSequenceClipMask_SubjectTrack() { type = TRACK_CLIPMASK_SUBJECT; }
};
class CSequenceClipMaskTrack : public CSequenceBaseTrack {
public:
    CSequenceClipMaskTrack();
    void InitClass() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    CSequenceBaseTrack* maskTrack = nullptr;
    CSequenceBaseTrack* subjectTrack = nullptr;
};

// Real and colour tracks: per channel row a table of sampled (frame, value) points built from the
// keys and the curves they name (parameter_tracks.cpp).
class CSequenceParameterTrack : public CSequenceBaseTrack {
public:
    struct Sample {
        float position = 0.0f;
        float value = 0.0f;
    };
    struct Row {
        int32_t count = -1;  // -1: never built
        int32_t capacity = 0;
        std::vector<Sample> samples;
    };

    CSequenceParameterTrack() = default;
    ~CSequenceParameterTrack() override;
    bool HasKeys() const override { return true; }

    // The value of a channel at a head position (the colour track packs its four channels); false
    // when the track is disabled or has no keys.
    virtual bool Evaluate(int32_t channel, float head, float length, float* out) = 0;
    // Rebuilds one channel row from the keys.
    virtual void BuildChannelTable(int32_t channel, float length) = 0;
    bool KeysChangedSince(int32_t stamp);
    int32_t GetStoreStamp();
    // Appends a (0, 0) sample to an existing row and returns it.
    Sample* AddSample(int32_t row);
    // The lookup and rebuild shared by both kinds.
    bool EvaluateChannel(int32_t channel, float head, float length, float* out);

    int32_t interpolation = 0;  // 0 steps, otherwise linear
    int32_t rowCount = 0;
    std::vector<Row> rows;
    // The stamp the rows were built from and the counter value it was last checked at.
    int32_t tableStamp = 0;
    int32_t tableGeneration = 0;
    int32_t tableBuilds = 0;  // BuildChannelTable calls so far (statistics)

protected:
    Row& EnsureRow(int32_t channel);
    // Keys past which stretch keys reach: end = length + 1. Shared by both kinds.
    void BuildRows(int32_t channel, float length, bool colour);
};

class CSequenceRealTrack : public CSequenceParameterTrack {
public:
    CSequenceRealTrack();
    void InitClass() override;
    bool Evaluate(int32_t channel, float head, float length, float* out) override;
    void BuildChannelTable(int32_t channel, float length) override;
};

class CSequenceColorTrack : public CSequenceParameterTrack {
public:
    CSequenceColorTrack();
    void InitClass() override;
    bool Evaluate(int32_t channel, float head, float length, float* out) override;
    void BuildChannelTable(int32_t channel, float length) override;
};

// The curve channel's samples (rebuilt first when needed) placed over a key into a track's row: x
// scaled by the span and moved to the key's frame, y scaled.
void AnimCurve_AppendChannelSamples(CAnimCurve* curve, CSequenceParameterTrack* track, int32_t curveChannel,
                                    int32_t row, float keyFrame, float span, float scale);
// The colour track's Evaluate writes the packed colour's 32 bits into its float output.
uint32_t SequenceColour_FromEvaluated(float bits);
// The integral of a channel over [from, to] (0 for an empty range; never below 0); false without a
// table for the channel.
bool SequenceParameterTrack_Integrate(CSequenceParameterTrack* track, int32_t channel, float from, float to,
                                      float* out);

// A new track of a type (0 for an unknown type: a plain base track), its class installed.
CSequenceBaseTrack* SequenceTrack_Create(int32_t type);

// The global map from track id to track.
CSequenceBaseTrack* SequenceTrackMap_Find(int32_t trackId);
int32_t SequenceTrackCounter();

// Links, stores and tags.
CSequenceBaseTrack* SequenceTrack_GetLinkedTrack(CSequenceBaseTrack* track);
// Follows links to the end of the chain (stopping at a track already on the walk).
CSequenceBaseTrack* SequenceTrack_FollowLinks(CSequenceBaseTrack* track);
IKeyframeStore* SequenceTrack_GetKeyframeStore(CSequenceBaseTrack* track);
int32_t SequenceTrack_GetKeyframeCount(CSequenceBaseTrack* track);
// The key data of the first used channel entry in map order, or null.
CTrackKeyBase* KeyframeChannels_FirstData(KeyframeBase* key);

// ---- sequences and sequence instances

class CSequence : public CSequenceBaseClass {
public:
    CSequence();
    ~CSequence() override;
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // Puts a track at the front of the top-level list.
    void PushTrackFront(CSequenceBaseTrack* track);
    // The object index of every key of every instance track, each once, in the order first met
    // (nested sequences and clip masks included; a sequence already on the walk is not walked again).
    std::vector<int32_t> GetObjects() const;

    int32_t index = 0;
    std::optional<std::string> name;
    int32_t loopmode = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;
    float length = 0.0f;
    float xorigin = 0.0f, yorigin = 0.0f;
    float volume = 1.0f;
    uint8_t fromDataFile = 0;
    CKeyFrameStore<CMessageEventKey>* messageEventKeyframes = nullptr;
    CKeyFrameStore<CMomentEventKey>* momentKeyframes = nullptr;
    CSequenceBaseTrack* firstTrack = nullptr;
    CSequenceBaseTrack* lastTrack = nullptr;
    int32_t eventFunctionCount = 0;
    IntIntMap eventFunctions{128};  // event index -> function id
};

// The names of the sequence struct's event members, by event index 0 to 6, and the broadcast one.
extern const char* const kSequenceEventNames[8];

// A snapshot of the evaluation stack: the key of the per-path maps.
struct SequencePath {
    std::vector<QPObjectBase*> items;
};
void SequencePath_Free(SequencePath* path);
void SequencePath_Assign(SequencePath* target, const SequencePath* source);
// Both consume their paths.
uint32_t SequencePath_Hash(SequencePath* path);
bool SequencePath_Equals(SequencePath* a, SequencePath* b);
// The hash without consuming.
uint32_t SequencePath_HashOf(const SequencePath& path);

// Per-path map of a sequence instance (audio or bound instances).
template <typename V>
class SequencePathMap {
public:
    struct Entry {
        V value{};
        SequencePath key;
        int32_t hash = 0;  // > 0 when used
    };
    explicit SequencePathMap(int32_t capacity) { entries.reserve(size_t(capacity)); }
    // Writes value, a copy of the key and the hash into a slot.
    static void PlaceEntry(Entry& slot, int32_t hash, const SequencePath& key, const V& value) {
        slot.value = value;
        slot.key.items = key.items;
        slot.hash = hash;
    }
    Entry* Find(const SequencePath& key) {
        const int32_t hash = int32_t(SequencePath_HashOf(key) & 0x7FFFFFFF) | 1;
        for (Entry& e : entries)
            if (e.hash == hash && e.key.items == key.items) return &e;
        return nullptr;
    }
    Entry& Insert(const SequencePath& key, const V& value) {
        if (Entry* e = Find(key)) {
            e->value = value;
            return *e;
        }
        Entry& slot = entries.emplace_back();
        PlaceEntry(slot, int32_t(SequencePath_HashOf(key) & 0x7FFFFFFF) | 1, key, value);
        return slot;
    }
    int32_t Count() const { return int32_t(entries.size()); }
    std::vector<Entry> entries;
};

struct SequenceAudioEntry {
    int32_t voiceId = -1;
    float startDirection = 1.0f;
    int32_t emitterId = -1;
    int32_t reserved = 0;
};
struct SequenceInstanceEntry {
    int32_t instanceId = -1;
    uint8_t createdBySequence = 0;
    int32_t objectIndex = -1;  // an override's object, made at the next binding
};
using SequenceAudioMap = SequencePathMap<SequenceAudioEntry>;
using SequenceInstanceMap = SequencePathMap<SequenceInstanceEntry>;

class TrackEvalNode;

class CSequenceInstance : public CSequenceBaseClass {
public:
    CSequenceInstance();
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void DropWeakRefs() override;
    // Stops the voices its audio tracks play and frees their emitters.
    void ReleaseAudio();
    // Releases the instances its instance tracks bound: created ones are destroyed, bound ones lose
    // their in-sequence flags; every entry's id becomes -1.
    void ReleaseInstances();
    // Bound instances leave the sequence (in-sequence flag and link cleared); the entries stay.
    void DetachInstances();
    // One emitter per audio key path of the track list (nested sequences and clip masks included).
    void PrepareAudioEmitters(CSequenceBaseTrack* track);
    // Makes or binds the instances of the instance tracks' keys; an object filter of -3 or a key's
    // object overrides those keys with the replacement (an object below 10000, else an instance id).
    void BindInstances(CSequenceBaseTrack* track, int32_t filter, int32_t replacement, int32_t layer);

    int32_t index = -1;
    TrackEvalNode* evalTree = nullptr;
    int32_t sequenceIndex = -1;
    float headPosition = 0.0f, previousHeadPosition = 0.0f;
    float headDirection = 1.0f, speedScale = 1.0f, volume = 1.0f;
    uint8_t paused = 0, finished = 0, started = 0, wrapped = 0;
    int32_t elementID = -1;
    SequenceAudioMap audioMap{8};
    SequenceInstanceMap instanceMap{8};
    IntIntMap particleMap{128};                 // particle track id -> particle system id
    IntPtrMapOf<void> particleDrawingMap{128};  // particle track id -> drawing record
    IntIntMap particleAssetMap{128};            // particle track id -> the asset its system was made from
};

// The evaluated state of one track (filled by track evaluation).
// Origin and image flags of a node: values given by a track or a script, not to be overridden.
enum : uint8_t { NODE_FLAG_XORIGIN = 1, NODE_FLAG_YORIGIN = 2, NODE_FLAG_IMAGE_SPEED = 4, NODE_FLAG_IMAGE_INDEX = 8 };

class TrackEvalNode : public CSequenceBaseClass {
public:
    TrackEvalNode();
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    bool Has(int32_t parameter) const { return (evaluatedMask & (1u << (parameter & 31))) != 0; }

    CSequenceBaseTrack* track = nullptr;
    float matrix[16] = {};
    float lastHead = -1.0f;
    uint8_t flags = 0;
    uint32_t creationMask = 0;
    uint32_t evaluatedMask = 0;
    float posx = 0.0f, posy = 0.0f;
    float rotation = 0.0f;
    float scalex = 1.0f, scaley = 1.0f;
    float colourMultiply[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // red, green, blue, alpha
    float colourAdd[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float xorigin = 0.0f, yorigin = 0.0f;
    float gain = 1.0f, pitch = 1.0f, falloff = 0.0f;
    float imageindex = 0.0f, imagespeed = 1.0f;
    float integratedFrame = 0.0f;  // image frames since the active key began; -1 when not computed
    // The kind-specific values, read by the evaluated track's type.
    int32_t spriteIndex = 0;
    int32_t emitterIndex = 0, soundIndex = 0;
    int32_t instanceID = 0;
    CSequence* nestedSequence = nullptr;
    int32_t sequenceID = 0;
    float frameSizeX = 0.0f, frameSizeY = 0.0f;
    float characterSpacing = 0.0f, lineSpacing = 0.0f, paragraphSpacing = 0.0f;
    TrackEvalNode* nextSibling = nullptr;
    TrackEvalNode* parentNode = nullptr;
    TrackEvalNode* firstChild = nullptr;
};

// ---- the evaluation stack

void SequenceEvalStack_Push(QPObjectBase* object);
void SequenceEvalStack_Pop();
int32_t SequenceEvalStack_Count();
int32_t SequenceEvalStack_Capacity();
SequencePath SequenceEvalStack_Copy();
// Pushes on construction and pops on every way out of the scope.
struct SequenceEvalScope {
    explicit SequenceEvalScope(QPObjectBase* object) { SequenceEvalStack_Push(object); }
    ~SequenceEvalScope() { SequenceEvalStack_Pop(); }
    SequenceEvalScope(const SequenceEvalScope&) = delete;
    SequenceEvalScope& operator=(const SequenceEvalScope&) = delete;
};

// result := a new array whose element i refers to objects[i] (the old content released).
void RValue_ArrayOfObjects(RValue& result, QPObjectBase* const* objects, int32_t count);

// ---- script classes (their property lists; accessors not built yet raise the not-built text)

void SequenceKeyframe_InitClass(QPObjectBase* object);
void SequenceKeyframeData_InitClass(QPObjectBase* object);
void SequenceAudioKeyframeData_InitClass(QPObjectBase* object);
void SequenceBoolKeyframeData_InitClass(QPObjectBase* object);
void SequenceColourKeyframeData_InitClass(QPObjectBase* object);
void SequenceGraphicKeyframeData_InitClass(QPObjectBase* object);
void SequenceInstanceKeyframeData_InitClass(QPObjectBase* object);
void SequenceMessageEventKeyframeData_InitClass(QPObjectBase* object);
void SequenceParticleKeyframeData_InitClass(QPObjectBase* object);
void SequenceRealKeyframeData_InitClass(QPObjectBase* object);
void SequenceSequenceKeyframeData_InitClass(QPObjectBase* object);
void SequenceSpriteFramesKeyframeData_InitClass(QPObjectBase* object);
void SequenceStringKeyframeData_InitClass(QPObjectBase* object);
void SequenceTextKeyframeData_InitClass(QPObjectBase* object);
void SequenceEvalNode_InitClass(QPObjectBase* object);

// The prototypes belong to the game whose variable names they use: dropped when a game ends.
void SequenceObjects_ResetPrototypes();
