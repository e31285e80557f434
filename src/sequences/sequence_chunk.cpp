/*
 * Turns sequence records of the game data into live CSequence objects, in two phases. Reading
 * builds tracks, keyframes and curves through a DataChunkReader whose error state sticks, so loops
 * test r.Ok() and callers check it once at the end. Event functions named in a record are resolved
 * at once where possible, and the rest wait in g_pendingEvents. Sequence_BindEventFunctions then
 * looks those up again and sets methods on the sequences and their moment keys, so it has to run
 * after loading and once the functions are known. Sprite blocks go through the same record reader,
 * but their sequences stay out of the table and are held as collector roots.
 */
#include "sequences/sequence_chunk.h"
#include "sequences/sequence_playback.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/script_method.h"
#include "sequences/anim_curves.h"
#include "sequences/chunk_fields.h"
#include "sequences/sequence_manager.h"
#include "sprites/sprite_services.h"

namespace {

// Event function names not yet resolved when their record was read, by sequence.
struct PendingEvents {
    // A bare pointer that owns nothing; BindSequence only compares it with the sequence being
    // bound.
    CSequence* sequence;
    std::vector<std::pair<int32_t, std::string>> names;
};
// Filled by Sequence_ReadRecord and emptied by Sequence_BindEventFunctions or
// Sequence_ForgetPendingEvents.
std::vector<PendingEvents> g_pendingEvents;

// Maps a model name, without its first two characters, to the track type that SequenceTrack_Create
// and ReadTrackChannel go by.
struct TrackKind {
    const char* model;
    int32_t type;
};
const TrackKind kTrackKinds[] = {
    {"GraphicTrack", TRACK_GRAPHIC},
    {"AudioTrack", TRACK_AUDIO},
    {"RealTrack", TRACK_REAL},
    {"ColourTrack", TRACK_COLOUR},
    {"BoolTrack", TRACK_BOOL},
    {"StringTrack", TRACK_STRING},
    {"SequenceTrack", TRACK_SEQUENCE},
    {"ClipMaskTrack", TRACK_CLIPMASK},
    {"ClipMask_Mask", TRACK_CLIPMASK_MASK},
    {"ClipMask_Subject", TRACK_CLIPMASK_SUBJECT},
    {"GroupTrack", TRACK_GROUP},
    {"SpriteFramesTrack", TRACK_SPRITE_FRAMES},
    {"InstanceTrack", TRACK_INSTANCE},
    {"TextTrack", TRACK_TEXT},
    {"ParticleTrack", TRACK_PARTICLE},
};

// The five 4-byte fields in front of each keyframe's channels, 20 bytes in all, which is the
// figure passed when keyframe counts are read.
struct KeyHeader {
    float key = 0.0f;
    float length = 0.0f;
    bool stretch = false;
    bool disabled = false;
    int32_t channels = 0;
};

// The reads follow the file order, so they must not be rearranged. Stretch and disabled are whole
// words in the file, and any nonzero value counts as true.
KeyHeader ReadKeyHeader(DataChunkReader& r) {
    KeyHeader h;
    h.key = r.F32("keyframe key");
    h.length = r.F32("keyframe length");
    h.stretch = r.I32("keyframe stretch") != 0;
    h.disabled = r.I32("keyframe disabled") != 0;
    h.channels = ChunkField_Count(r, 4, "keyframe channel count");
    return h;
}

// Inserts a filled keyframe; a refused one (its key repeats an earlier one) gives its map back.
bool Insert(IKeyframeStore* store, const KeyHeader& h, float length, KeyframeChannelMap* channels) {
    // On success the store holds the map and the caller may go on using it; on refusal the map is
    // deleted here, so the caller must not touch it after a false result.
    if (store->AddKeyframe(h.key, length, h.stretch, h.disabled, channels)) return true;
    delete channels;
    return false;
}

// Records the channel on the key and uses it as the map key too, so that the two agree.
void PutChannel(KeyframeChannelMap* map, CTrackKeyBase* key, int32_t channel) {
    key->channel = channel;
    map->Insert(channel, key);
}

// The sequence's own message and moment lists.
template <typename Key>
void ReadEventKeys(DataChunkReader& r, CSequence* sequence, IKeyframeStore* store, bool moments) {
    // The Key type decides how the events are parsed, while the moments flag only picks the
    // wording of errors.
    const int32_t count = ChunkField_Count(r, 20, moments ? "moment keyframe count" : "message keyframe count");
    for (int32_t k = 0; k < count && r.Ok(); ++k) {
        // The snap below needs sequence->length, which the record holds before both event lists.
        // With a length of 60, a key at 59.9999 becomes 60, while one at 59.9 is left alone.
        KeyHeader h = ReadKeyHeader(r);
        // A key within 0.0002 frames below the end is the end.
        if (sequence->length > h.key && h.key > sequence->length - 0.0002f) h.key = sequence->length;
        auto* map = new KeyframeChannelMap(1);
        for (int32_t c = 0; c < h.channels && r.Ok(); ++c) {
            const int32_t channel = r.I32("event channel");
            const int32_t n = ChunkField_Count(r, 4, "event count");
            auto* key = new Key();
            // Both kinds carry a count, but a moment key takes a single function name when it is
            // above zero, while a message key reads n strings.
            if constexpr (std::is_same_v<Key, CMomentEventKey>) {
                if (n > 0) key->eventFunctionName = ChunkField_OptionalString(r, "moment function name");
            } else {
                for (int32_t i = 0; i < n && r.Ok(); ++i) {
                    std::optional<std::string> text = ChunkField_OptionalString(r, "message");
                    // A missing string is kept as an empty message, so later messages keep their
                    // positions.
                    key->events.push_back(text ? *text : std::string());
                }
            }
            PutChannel(map, key, channel);
        }
        // A keyframe cut short by a read error never reaches the store; those inserted before it
        // stay there.
        if (!r.Ok()) {
            delete map;
            return;
        }
        // Event keyframes are stored with length zero, whatever length their header holds.
        Insert(store, h, 0.0f, map);
    }
}

// Reads the fields of one key in file order, by track kind. A key is returned even when a read
// failed midway; the caller puts it in the map and then drops the whole map on seeing the reader's
// error.
CTrackKeyBase* ReadTrackChannel(DataChunkReader& r, int32_t type, int32_t channel) {
    switch (type) {
        case TRACK_GRAPHIC: {
            auto* key = new CGraphicTrackKey();
            key->spriteIndex = r.I32("graphic key sprite");
            return key;
        }
        case TRACK_AUDIO: {
            auto* key = new CAudioTrackKey();
            key->soundIndex = r.I32("audio key sound");
            key->emitterIndex = r.I32("audio key emitter");
            key->playbackMode = r.I32("audio key playback mode");
            return key;
        }
        case TRACK_REAL: {
            auto* key = new CRealTrackKey();
            key->value = r.F32("real key value");
            // The flag tells whether a curve record follows, and the index is present in either
            // case, so it must be read before the curve. The write barrier tells the collector
            // about the new reference from key to curve.
            const bool embedded = r.I32("real key curve flag") != 0;
            key->curveIndex = r.I32("real key curve index");
            if (embedded && r.Ok()) {
                key->embeddedCurve = AnimCurve_LoadEmbedded(r, false);
                GC_WriteBarrier(key, key->embeddedCurve);
            }
            return key;
        }
        case TRACK_COLOUR: {
            auto* key = new CColorTrackKey();
            key->colour = r.U32("colour key colour");
            const bool embedded = r.I32("colour key curve flag") != 0;
            key->curveIndex = r.I32("colour key curve index");
            if (embedded && r.Ok()) {
                key->embeddedCurve = AnimCurve_LoadEmbedded(r, false);
                GC_WriteBarrier(key, key->embeddedCurve);
            }
            return key;
        }
        case TRACK_BOOL: {
            auto* key = new CBoolTrackKey();
            // Only the low byte is kept: a stored 0x101 becomes 1.
            key->value = uint8_t(r.U32("bool key value") & 0xFF);
            return key;
        }
        case TRACK_STRING: {
            auto* key = new CStringTrackKey();
            key->value = ChunkField_OptionalString(r, "string key value");
            return key;
        }
        case TRACK_SEQUENCE: {
            auto* key = new CSequenceTrackKey();
            key->sequence = r.I32("sequence key sequence");
            return key;
        }
        case TRACK_SPRITE_FRAMES: {
            auto* key = new CSpriteFramesTrackKey();
            key->imageIndex = r.I32("sprite frames key image");
            return key;
        }
        case TRACK_INSTANCE: {
            auto* key = new CInstanceTrackKey();
            key->objectIndex = r.I32("instance key object");
            return key;
        }
        case TRACK_TEXT: {
            auto* key = new CTextTrackKey();
            key->text = ChunkField_OptionalString(r, "text key text");
            // Only the exact value 1 turns wrapping on. The alignment keeps its low 16 bits, so
            // 0x10002 becomes 2.
            key->wrap = r.I32("text key wrap") == 1 ? 1 : 0;
            key->alignment = r.I32("text key alignment") & 0xFFFF;
            key->fontIndex = r.I32("text key font");
            return key;
        }
        case TRACK_PARTICLE: {
            auto* key = new CParticleTrackKey();
            key->particleSystemIndex = r.I32("particle key system");
            return key;
        }
        default:
            (void)channel;
            // Kinds without key data, such as groups, consume nothing after the channel number;
            // the caller skips the null and adds no entry.
            return nullptr;
    }
}

void SequenceTrack_LoadKeyframes(CSequenceBaseTrack* track, DataChunkReader& r) {
    const uint32_t at = r.Position();
    // Rounds the position up to a multiple of 4: 13 becomes 16, and 16 stays 16. Without this
    // step, keys after an unaligned record would be read from the wrong bytes.
    if (!r.Seek((at + 3u) & ~3u, "track keyframe data")) return;
    // A link to a track of the same kind takes the keys into the linked track's store; a link that
    // does not resolve (or names a track of another kind) leaves them with the track itself.
    CSequenceBaseTrack* target = SequenceTrack_FollowLinks(track);
    // The kinds must match because keys are created by track->type, and other code casts a store's
    // keys by kind.
    if (target == nullptr || target->type != track->type || target->GetStore() == nullptr) target = track;
    IKeyframeStore* store = target->GetStore();
    // These two kinds have one extra word before the keyframe count. It is set on the track being
    // read, even when its keys go to a linked track.
    if (track->type == TRACK_REAL || track->type == TRACK_COLOUR)
        static_cast<CSequenceParameterTrack*>(track)->interpolation = r.I32("track interpolation");
    const int32_t count = ChunkField_Count(r, 20, "track keyframe count");
    for (int32_t k = 0; k < count && r.Ok(); ++k) {
        const KeyHeader h = ReadKeyHeader(r);
        auto* map = new KeyframeChannelMap(1);
        for (int32_t c = 0; c < h.channels && r.Ok(); ++c) {
            const int32_t channel = r.I32("key channel");
            CTrackKeyBase* key = ReadTrackChannel(r, track->type, channel);
            if (key != nullptr) PutChannel(map, key, channel);
        }
        if (!r.Ok()) {
            delete map;
            return;
        }
        // The order of this test matters: a refused map is already deleted, so the walk below must
        // not run on it. The walk also casts entries to CRealTrackKey, which holds only for real
        // tracks.
        if (!Insert(store, h, h.length, map) || track->type != TRACK_REAL) continue;
        // Curves of the table that real keys name stay reachable from the store.
        for (int32_t i = 0; i < map->Capacity(); ++i) {
            const KeyframeChannelMap::Entry& e = map->Entries()[i];
            // A hash of zero or less marks a slot without an entry; the walk covers the whole
            // capacity, not just the used slots.
            if (e.hash <= 0) continue;
            if (CAnimCurve* curve = AnimCurveManager::GetCurve(static_cast<CRealTrackKey*>(e.value)->curveIndex))
                GC_WriteBarrier(store, curve);
        }
    }
}

}  // namespace

// Reads one track depth first: header, tags, owned curves, children, then its own keys. Null comes
// back when the model name cannot be read, names no known kind, or the nesting is too deep. After
// a later read error the partly filled track is still returned, so callers must check the reader
// and not just the pointer.
CSequenceBaseTrack* SequenceTrack_Load(DataChunkReader& r, int32_t depth) {
    const uint32_t at = r.Position();
    const std::optional<std::string> model = ChunkField_OptionalString(r, "track model name");
    if (!r.Ok()) return nullptr;
    int32_t type = -1;
    // The first two characters are skipped, so any two characters followed by "RealTrack" select
    // TRACK_REAL. The size test keeps compare from starting past the end of a shorter name, which
    // would throw.
    if (model && model->size() > 2) {
        for (const TrackKind& kind : kTrackKinds)
            if (model->compare(2, std::string::npos, kind.model) == 0) type = kind.type;
    }
    if (type < 0) {
        // The record's length depends on its kind: nothing after it can be read.
        r.Fail("track model name '" + model.value_or("") + "' at " + r.Where(at) + " names no track kind");
        return nullptr;
    }
    // Bounds the recursion on malformed data. Top-level tracks have depth 0, so depths 0 to 63 are
    // accepted and 64 fails.
    if (depth >= kSequenceMaxTrackDepth) {
        r.Fail("track at " + r.Where(at) + " nests deeper than " + std::to_string(kSequenceMaxTrackDepth) + " tracks");
        return nullptr;
    }
    CSequenceBaseTrack* track = SequenceTrack_Create(type);
    track->name = ChunkField_OptionalString(r, "track name");
    track->subType = r.I32("track sub-type");
    track->traits = r.I32("track traits");
    track->trackFlag = r.I32("track flag") != 0 ? 1 : 0;
    // All three counts stand together ahead of the lists they describe, so they are read before
    // the first tag.
    const int32_t tags = ChunkField_Count(r, 4, "track tag count");
    const int32_t resources = ChunkField_Count(r, 4, "track resource count");
    const int32_t children = ChunkField_Count(r, 32, "track child count");
    for (int32_t i = 0; i < tags && r.Ok(); ++i) {
        const int32_t kind = r.I32("track tag");
        // Only a link carries a second word, its target. Other tags are one word long, and an
        // unknown one is read and dropped.
        if (kind == TAG_LINK) {
            const int32_t target = r.I32("track link");
            if (r.Ok()) track->SetTag(new TagLink(target));
        } else if (kind == TAG_INVISIBLE) {
            track->SetTag(new TagInvisible());
        } else if (kind == TAG_DISABLE) {
            track->SetTag(new TagDisable());
        }
    }
    for (int32_t i = 0; i < resources && r.Ok(); ++i) {
        const std::optional<std::string> kind = ChunkField_OptionalString(r, "track resource type");
        // Any other type name, or a missing one, adds no curve and reads nothing further.
        if (kind && *kind == "CVAnimCurve" && r.Ok()) track->AddOwnedCurve(AnimCurve_LoadEmbedded(r, true));
    }
    // Children are pushed at the front, so records A, B, C end up as C, B, A counted from the
    // front. Sequence_ReadRecord does the same with top-level tracks.
    for (int32_t i = 0; i < children && r.Ok(); ++i) {
        CSequenceBaseTrack* child = SequenceTrack_Load(r, depth + 1);
        if (child != nullptr) track->PushChildFront(child);
    }
    if (r.Ok() && track->HasKeys()) SequenceTrack_LoadKeyframes(track, r);
    return track;
}

// Fields are read strictly in record order. On failure the sequence keeps whatever was filled in
// before the error, and the caller decides what becomes of it.
bool Sequence_ReadRecord(CSequence* sequence, DataChunkReader& r) {
    if (sequence == nullptr) return false;
    sequence->name = ChunkField_OptionalString(r, "sequence name");
    sequence->loopmode = r.I32("sequence loop mode");
    sequence->playbackSpeed = r.F32("sequence playback speed");
    sequence->playbackSpeedType = r.I32("sequence playback speed type");
    sequence->length = r.F32("sequence length");
    sequence->xorigin = float(r.I32("sequence x origin"));
    sequence->yorigin = float(r.I32("sequence y origin"));
    sequence->volume = r.F32("sequence volume");
    ReadEventKeys<CMessageEventKey>(r, sequence, sequence->messageEventKeyframes, false);
    const int32_t tracks = ChunkField_Count(r, 32, "sequence track count");
    for (int32_t i = 0; i < tracks && r.Ok(); ++i) {
        CSequenceBaseTrack* track = SequenceTrack_Load(r, 0);
        if (track != nullptr) sequence->PushTrackFront(track);
    }
    const int32_t events = ChunkField_Count(r, 8, "sequence event function count");
    // Collects this record's unresolved names, and joins the global list only if there are some.
    PendingEvents pending{sequence, {}};
    for (int32_t i = 0; i < events && r.Ok(); ++i) {
        const int32_t event = r.I32("sequence event index");
        const std::optional<std::string> name = ChunkField_OptionalString(r, "sequence event function");
        // Entries without a function name or with event index -1 are ignored, though both of their
        // words have been consumed.
        if (!name || name->empty() || event == -1) continue;
        int32_t id = -1;
        if (Builtin_FindId(name->c_str(), &id)) {
            // The map holds function ids by event index. The separate count is refreshed after the
            // insert so that it matches the map.
            sequence->eventFunctions.Insert(event, id);
            sequence->eventFunctionCount = sequence->eventFunctions.Count();
        } else {
            // Scripts and built-ins that are not known yet are looked up again when binding.
            pending.names.emplace_back(event, *name);
        }
    }
    if (!pending.names.empty()) g_pendingEvents.push_back(std::move(pending));
    ReadEventKeys<CMomentEventKey>(r, sequence, sequence->momentKeyframes, true);
    return r.Ok();
}

// Reads the whole offset table first, because seeking to a record moves the reader away from it.
// On failure the sequences created so far are not removed here.
bool Sequence_LoadChunk(const GameDataImage& image, const DataChunk& chunk, std::string* error) {
    DataChunkReader r(image, chunk);
    r.Skip(4, "sequence chunk version");
    const int32_t n = ChunkField_Count(r, 4, "sequence count");
    std::vector<uint32_t> offsets(static_cast<size_t>(n));
    for (uint32_t& offset : offsets) offset = r.U32("sequence offset");
    for (int32_t i = 0; i < n && r.Ok(); ++i) {
        CSequence* sequence = SequenceManager::CreateSequence();
        if (sequence == nullptr) break;
        sequence->fromDataFile = 1;
        // The sequence is created before this test so that ids keep matching chunk positions:
        // offsets 100, 0, 300 give ids 0, 1 and 2, with 1 left empty.
        if (offsets[size_t(i)] == 0) continue;  // an empty sequence
        if (r.Seek(offsets[size_t(i)], "sequence record")) Sequence_ReadRecord(sequence, r);
    }
    if (!r.Ok()) {
        *error = r.Error();
        return false;
    }
    return true;
}

namespace {

// Sets a property to the unbound method of a function id (what the `method` built-in makes).
void SetMethod(QPObjectBase* object, const char* name, int32_t functionId) {
    RValue method;
    RValue_InitUndefined(method);
    Method_ForFunctionIndex(method, nullptr, nullptr, functionId);
    // The property is left alone when no method object came back for the id.
    if (RValue_Kind(method) == VALUE_OBJECT) QPObjectBase::SetNamedValue(object, name, method, 0);
    RValue_Release(method);
}

// Works in three steps: retry the pending names, turn the id map into method properties, then do
// the same for moment keys. The retry must come first, because the second step reads the map it
// fills. A name that is still unknown is dropped without an error.
void BindSequence(CSequence* sequence) {
    for (const PendingEvents& pending : g_pendingEvents) {
        if (pending.sequence != sequence) continue;
        for (const auto& [event, name] : pending.names) {
            int32_t id = -1;
            if (Builtin_FindId(name.c_str(), &id)) sequence->eventFunctions.Insert(event, id);
        }
        sequence->eventFunctionCount = sequence->eventFunctions.Count();
    }
    IntIntMap& functions = sequence->eventFunctions;
    for (int32_t i = 0; i < functions.Capacity(); ++i) {
        const IntIntMap::Entry& e = functions.Entries()[i];
        // Skips unused slots and keeps the index into kSequenceEventNames within 0 to 7; an event
        // 8 stays in the map but gets no method.
        if (e.hash <= 0 || e.key < 0 || e.key > 7) continue;  // 7: event_broadcast_message
        SetMethod(sequence, kSequenceEventNames[e.key], e.value);
    }
    for (KeyframeBase* keyframe : sequence->momentKeyframes->keys) {
        // The method goes on the first key of the keyframe, whereas the loop below clears the
        // names on every channel.
        auto* key = static_cast<CMomentEventKey*>(KeyframeChannels_FirstData(keyframe));
        if (key != nullptr && key->eventFunctionName) {
            int32_t id = -1;
            if (Builtin_FindId(key->eventFunctionName->c_str(), &id)) SetMethod(key, "event", id);
        }
        // After binding no function names stay on the moment keys.
        for (int32_t i = 0; i < keyframe->channels->Capacity(); ++i) {
            const KeyframeChannelMap::Entry& e = keyframe->channels->Entries()[i];
            if (e.hash > 0 && e.value != nullptr) static_cast<CMomentEventKey*>(e.value)->eventFunctionName.reset();
        }
    }
}

}  // namespace

// Walks the table by capacity and skips empty slots. The pending list is cleared only after the
// loop, since each sequence searches it for its own names.
bool Sequence_BindEventFunctions() {
    for (int32_t i = 0; i < SequenceManager::SequenceCapacity(); ++i)
        if (CSequence* sequence = SequenceManager::GetSequence(i)) BindSequence(sequence);
    g_pendingEvents.clear();
    return true;
}

// Entries match by address, so a stale one could pass its names to a later sequence allocated at
// the same place.
void Sequence_ForgetPendingEvents() { g_pendingEvents.clear(); }

CSequence* Sequence_ReadSpriteBlock(const uint8_t* data, size_t size, uint32_t offset, std::string* error) {
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string walkError;
    image.WalkChunks(&chunks, &walkError);
    for (const DataChunk& chunk : chunks) {
        // The range is half open: a payload at 1000 with size 200 covers offsets 1000 to 1199.
        if (offset < chunk.payloadOffset || offset >= chunk.payloadOffset + chunk.size) continue;
        DataChunkReader r(image, chunk);
        r.Seek(offset, "sprite sequence block");
        r.Skip(4, "sprite sequence block");
        auto* sequence = new CSequence();
        // Rooted before reading, because no table refers to this sequence and the read creates
        // further objects that hang from it. Index -1 marks it as having no table id.
        GC_AddRoot(sequence);
        sequence->index = -1;
        if (r.Ok()) Sequence_ReadRecord(sequence, r);
        if (r.Ok()) return sequence;
        *error = r.Error();
        // A failed sequence is not deleted directly; without its root it is left to the collector.
        GC_RemoveRoot(sequence);
        return nullptr;
    }
    *error = "sprite sequence block at offset " + std::to_string(offset) + " lies in no chunk";
    return nullptr;
}

// Undoes the root taken by Sequence_ReadSpriteBlock, and the collector does the rest. Null is
// accepted.
void Sequence_ReleaseSpriteSequence(CSequence* sequence) {
    if (sequence != nullptr) GC_RemoveRoot(sequence);
}

namespace {

// The origin outputs are written only on success, so after a failure the caller's values are
// unchanged.
CSequence* ReadForSprite(const uint8_t* image, size_t size, uint32_t offset, int32_t* xOrigin, int32_t* yOrigin,
                         std::string* error) {
    CSequence* sequence = Sequence_ReadSpriteBlock(image, size, offset, error);
    if (sequence != nullptr) {
        *xOrigin = int32_t(sequence->xorigin);
        *yOrigin = int32_t(sequence->yorigin);
    }
    return sequence;
}

}  // namespace

const SpriteSequenceReader& Sequence_SpriteSequenceReader() {
    // Built once on the first call, and the returned reference stays valid until static objects
    // are destroyed at exit.
    static const SpriteSequenceReader reader = [] {
        SpriteSequenceReader r;
        r.read = &ReadForSprite;
        r.release = &Sequence_ReleaseSpriteSequence;
        r.timing = [](CSequence* sequence, float* speed, int32_t* speedType) {
            *speed = sequence->playbackSpeed;
            *speedType = sequence->playbackSpeedType;
        };
        r.describe = &SpriteSequence_Describe;
        r.advanceInstance = [](CInstance* instance) { SpriteSequence_AdvanceInstance(instance); };
        r.firstFrameKeyStart = &SpriteSequence_FirstFrameKeyStart;
        r.frameTrackKeyCount = &SpriteSequence_FrameTrackKeyCount;
        r.frameTrackKey = &SpriteSequence_FrameTrackKey;
        return r;
    }();
    return reader;
}
