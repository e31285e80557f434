/*
 * Script natives that create, find, read and change sequences, tracks, keyframes and key data.
 * Apart from sequence creation, which ignores its arguments, a native presets its result and
 * checks the argument count through Begin before it touches the arguments. The first argument is
 * then resolved to an object where one is needed, and SequenceFor and TrackFor join these steps
 * for the simple getters and setters. Those leave the preset as the answer when nothing is found,
 * while other natives raise an error. Tracks and curves go back to scripts as numbers, and new
 * objects as structs.
 */
#include "sequences/sequence_builtins.h"

#include <string>
#include <vector>

#include "collections/collections_entry.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "sequences/anim_curves.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequence_objects.h"

namespace {

// Key types beyond the track types: the two event keys of a sequence.
constexpr int32_t kKeyMessageEvent = 15;
constexpr int32_t kKeyMomentEvent = 16;

// Gives the natives one common signature. The two instance parameters are unnamed because no
// native here uses them.
#define NATIVE(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// The start every native shares: the result preset (-1 unless given), then the argument count, whose
// error is the native's own text: "<name>() - <usage>" where it has one, else "<name>() - wrong
// number of arguments". False when the native ends there.
bool Begin(RValue& result, int argc, int want, const char* builtin, const char* usage = nullptr,
           double preset = -1.0) {
    // The preset is written before the count is checked, so the result holds a defined value on
    // the error path too.
    RValue_FromReal(result, preset);
    if (argc == want) return true;
    // With the usage text "requires a sequence ID", sequence_get reports "sequence_get() -
    // requires a sequence ID".
    Error_Raise("%s() - %s", builtin, usage != nullptr ? usage : "wrong number of arguments");
    return false;
}

// This test must pass before an object is cast to a concrete class, since the static casts that
// follow check nothing themselves. A null object pointer counts as the wrong kind.
bool IsObjectOfKind(const RValue& value, int32_t kind) {
    return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr && value.object->objectKind == kind;
}

// A sequence argument: a name, a sequence struct, or an index into the sequence table.
CSequence* Sequence_FromValue(const RValue& value) {
    if (RValue_Kind(value) == VALUE_STRING) return SequenceManager::FindSequenceByName(RValue_TextOrEmpty(value));
    // A struct of another kind resolves to null here and does not fall through to the numeric
    // lookup below.
    if (RValue_Kind(value) == VALUE_OBJECT) {
        return IsObjectOfKind(value, OBJECT_KIND_SEQUENCE) ? static_cast<CSequence*>(value.object) : nullptr;
    }
    return SequenceManager::GetSequence(RValue_GetInt32(value));
}

// A track argument: a track struct, or a track id of the track map.
CSequenceBaseTrack* Track_FromValue(const RValue& value) {
    // Unlike a sequence, a track has no lookup by name: whatever is not a struct is read as a
    // number and looked up as a track id.
    if (RValue_Kind(value) == VALUE_OBJECT) {
        return IsObjectOfKind(value, OBJECT_KIND_SEQUENCE_TRACK) ? static_cast<CSequenceBaseTrack*>(value.object)
                                                                 : nullptr;
    }
    return SequenceTrackMap_Find(RValue_GetInt32(value));
}

// The getters and setters of one sequence: the count checked, the sequence resolved.
CSequence* SequenceFor(RValue& result, int argc, int want, RValue* args, const char* builtin) {
    // Null covers two cases, a wrong count, for which Begin has raised the error, and a sequence
    // that was not found, which raises nothing here. Callers treat both alike and leave the result
    // at -1.
    if (!Begin(result, argc, want, builtin)) return nullptr;
    return Sequence_FromValue(args[0]);
}
// Works as SequenceFor does, but lets the caller choose the preset, since some track getters
// answer 0 and not -1 when there is no track.
CSequenceBaseTrack* TrackFor(RValue& result, int argc, int want, RValue* args, const char* builtin,
                             double preset = -1.0) {
    if (!Begin(result, argc, want, builtin, nullptr, preset)) return nullptr;
    return Track_FromValue(args[0]);
}

// Follows the sibling links from the given track, so it lists one level and does not descend into
// children. A null first track gives an array of length 0.
void TrackIds(RValue& result, const CSequenceBaseTrack* first) {
    std::vector<double> ids;
    for (const CSequenceBaseTrack* track = first; track != nullptr; track = track->next) ids.push_back(track->trackId);
    Array_FromReals(result, int32_t(ids.size()), ids.data());
}

// ---- keyframe maps

// The index of a real key's curve: an embedded curve is looked for among the track's own curves,
// any other in the curve table; -1 when none is found.
double RealKeyCurve(const CSequenceBaseTrack* track, const CRealTrackKey* key) {
    // An index of -1 ends the search at once, even if the key carries an embedded curve.
    if (key->curveIndex == -1) return -1;
    const bool embedded = key->reserved != 0 || key->embeddedCurve != nullptr;
    const CAnimCurve* curve =
        embedded ? track->FindAnimCurve(key->curveIndex) : AnimCurveManager::GetCurve(key->curveIndex);
    // The number reported is the index stored in the curve that was found, so a key naming a
    // missing curve reads as -1 and not as its stale index.
    return curve != nullptr ? curve->index : -1;
}

// A text that was never set reads as an empty string. The pointer refers to the optional's own
// storage, so it must be used before that text is changed or destroyed.
const char* TextOf(const std::optional<std::string>& text) { return text ? text->c_str() : ""; }

// The entries a track type adds after the four every keyframe map has; false for the types that
// give no map.
bool HasKeyframeMap(int32_t type) {
    // This list and the cases of AddKeyEntries must stay in step: a type added here alone would
    // give a map with just the four common entries. Sprite frame tracks have a key class but give
    // no map.
    switch (type) {
        case TRACK_GRAPHIC:
        case TRACK_AUDIO:
        case TRACK_REAL:
        case TRACK_COLOUR:
        case TRACK_BOOL:
        case TRACK_STRING:
        case TRACK_SEQUENCE:
        case TRACK_INSTANCE:
        case TRACK_TEXT:
        case TRACK_PARTICLE: return true;
        default: return false;
    }
}

// The track type alone decides which class the data is cast to, so the data must come from a
// keyframe of that same track.
void AddKeyEntries(int32_t map, const CSequenceBaseTrack* track, const CTrackKeyBase* data) {
    switch (track->type) {
        case TRACK_GRAPHIC:
            DsMap_AddReal(map, "sprite_index", static_cast<const CGraphicTrackKey*>(data)->spriteIndex);
            break;
        case TRACK_AUDIO: {
            const auto* key = static_cast<const CAudioTrackKey*>(data);
            DsMap_AddReal(map, "sound_index", key->soundIndex);
            DsMap_AddReal(map, "emitter_index", key->emitterIndex);
            DsMap_AddReal(map, "mode", key->playbackMode);
            break;
        }
        case TRACK_REAL: {
            const auto* key = static_cast<const CRealTrackKey*>(data);
            DsMap_AddReal(map, "value", key->value);
            // The value is added even when a curve drives the key; a curve_index other than -1
            // tells the script that there is a curve.
            DsMap_AddReal(map, "curve_index", RealKeyCurve(track, key));
            break;
        }
        case TRACK_COLOUR:
            DsMap_AddReal(map, "value", static_cast<const CColorTrackKey*>(data)->colour);
            break;
        case TRACK_BOOL:
            DsMap_AddReal(map, "value", static_cast<const CBoolTrackKey*>(data)->value != 0 ? 1 : 0);
            break;
        case TRACK_STRING:
            DsMap_AddString(map, "value", TextOf(static_cast<const CStringTrackKey*>(data)->value));
            break;
        case TRACK_SEQUENCE:
            DsMap_AddReal(map, "sequence_index", static_cast<const CSequenceTrackKey*>(data)->sequence);
            break;
        case TRACK_INSTANCE:
            DsMap_AddReal(map, "object_index", static_cast<const CInstanceTrackKey*>(data)->objectIndex);
            break;
        case TRACK_TEXT: {
            const auto* key = static_cast<const CTextTrackKey*>(data);
            DsMap_AddString(map, "text", TextOf(key->text));
            DsMap_AddReal(map, "wrap", key->wrap == 1 ? 1 : 0);
            // Both alignments share one number, the vertical in the second byte and the horizontal
            // in the lowest. An alignment of 0x0102 gives alignmentV 1 and alignmentH 2.
            DsMap_AddReal(map, "alignmentV", (key->alignment >> 8) & 0xFF);
            DsMap_AddReal(map, "alignmentH", key->alignment & 0xFF);
            DsMap_AddReal(map, "font_index", key->fontIndex);
            break;
        }
        case TRACK_PARTICLE:
            DsMap_AddReal(map, "particle_index", static_cast<const CParticleTrackKey*>(data)->particleSystemIndex);
            break;
        default: break;
    }
}

// ---- constructors

// The keyframe and key-data classes by key type; null for a type without one.
KeyframeBase* NewKeyframe(int32_t type) {
    // Clip mask and group tracks have no case here, so asking for a keyframe of those types gives
    // null and the native raises an error. The two event keys are the reverse: they have keyframes
    // but are not accepted by IsTrackType.
    switch (type) {
        case TRACK_GRAPHIC: return new Keyframe<CGraphicTrackKey>();
        case TRACK_AUDIO: return new Keyframe<CAudioTrackKey>();
        case TRACK_REAL: return new Keyframe<CRealTrackKey>();
        case TRACK_COLOUR: return new Keyframe<CColorTrackKey>();
        case TRACK_BOOL: return new Keyframe<CBoolTrackKey>();
        case TRACK_STRING: return new Keyframe<CStringTrackKey>();
        case TRACK_SEQUENCE: return new Keyframe<CSequenceTrackKey>();
        case TRACK_SPRITE_FRAMES: return new Keyframe<CSpriteFramesTrackKey>();
        case TRACK_INSTANCE: return new Keyframe<CInstanceTrackKey>();
        case kKeyMessageEvent: return new Keyframe<CMessageEventKey>();
        case kKeyMomentEvent: return new Keyframe<CMomentEventKey>();
        case TRACK_TEXT: return new Keyframe<CTextTrackKey>();
        case TRACK_PARTICLE: return new Keyframe<CParticleTrackKey>();
        default: return nullptr;
    }
}

// Covers the same types as NewKeyframe. The two must be extended together, or a script could
// create a keyframe for which it cannot create the data.
CTrackKeyBase* NewKeyData(int32_t type) {
    switch (type) {
        case TRACK_GRAPHIC: return new CGraphicTrackKey();
        case TRACK_AUDIO: return new CAudioTrackKey();
        case TRACK_REAL: return new CRealTrackKey();
        case TRACK_COLOUR: return new CColorTrackKey();
        case TRACK_BOOL: return new CBoolTrackKey();
        case TRACK_STRING: return new CStringTrackKey();
        case TRACK_SEQUENCE: return new CSequenceTrackKey();
        case TRACK_SPRITE_FRAMES: return new CSpriteFramesTrackKey();
        case TRACK_INSTANCE: return new CInstanceTrackKey();
        case kKeyMessageEvent: return new CMessageEventKey();
        case kKeyMomentEvent: return new CMomentEventKey();
        case TRACK_TEXT: return new CTextTrackKey();
        case TRACK_PARTICLE: return new CParticleTrackKey();
        default: return nullptr;
    }
}

bool IsTrackType(int32_t type) {
    // Guards SequenceTrack_Create against numbers that are not track types. The event key types
    // are left out on purpose of the check: 15 and 16 are accepted by the keyframe constructors
    // and not here unless a listed track type has that value.
    switch (type) {
        case TRACK_GRAPHIC:
        case TRACK_AUDIO:
        case TRACK_REAL:
        case TRACK_COLOUR:
        case TRACK_BOOL:
        case TRACK_STRING:
        case TRACK_SEQUENCE:
        case TRACK_CLIPMASK:
        case TRACK_CLIPMASK_MASK:
        case TRACK_CLIPMASK_SUBJECT:
        case TRACK_GROUP:
        case TRACK_SPRITE_FRAMES:
        case TRACK_INSTANCE:
        case TRACK_TEXT:
        case TRACK_PARTICLE: return true;
        default: return false;
    }
}

}  // namespace

// ---- sequences

NATIVE(F_SequenceCreate) {
    (void)argc, (void)args;
    // The count is not checked, so extra arguments are ignored. The result is preset to -1 for the
    // case where no sequence could be created.
    RValue_FromReal(result, -1.0);
    CSequence* sequence = SequenceManager::CreateSequence();
    if (sequence == nullptr) {
        Error_Raise("sequence_create() - could not create new sequence");
        return;
    }
    RValue_FromObject(result, sequence);
}

NATIVE(F_SequenceDestroy) {
    if (!Begin(result, argc, 1, "sequence_destroy", "requires a sequence ID or object")) return;
    CSequence* sequence = Sequence_FromValue(args[0]);
    if (sequence == nullptr) {
        Error_Raise("sequence_destroy() - specified sequence not valid");
        return;
    }
    // Sequences loaded with the game's data are refused before anything is destroyed. The result
    // stays -1 after a successful destroy as well, so a script cannot tell the outcome from it.
    if (sequence->fromDataFile != 0) {
        Error_Raise("sequence_destroy() - can't delete a sequence created in the IDE");
        return;
    }
    SequenceManager::DestroySequence(sequence);
}

// A struct must be a sequence of the table; anything else is read as a number (a name is not looked up).
NATIVE(F_SequenceExists) {
    if (!Begin(result, argc, 1, "sequence_exists", "requires a sequence ID or struct")) return;
    bool exists = false;
    if (RValue_Kind(args[0]) == VALUE_OBJECT) {
        // Being of the right kind is not enough: the struct must also be in the table, so one that
        // is no longer listed there reports 0. The kind test runs first because the cast depends
        // on it.
        exists = IsObjectOfKind(args[0], OBJECT_KIND_SEQUENCE) &&
                 SequenceManager::ContainsSequence(static_cast<CSequence*>(args[0].object));
    } else {
        exists = SequenceManager::GetSequence(Arg_GetInt32(args, 0)) != nullptr;
    }
    RValue_FromReal(result, exists ? 1.0 : 0.0);
}

NATIVE(F_SequenceGet) {
    if (!Begin(result, argc, 1, "sequence_get", "requires a sequence ID")) return;
    // Accepts whatever Sequence_FromValue does, so a name or a sequence struct works as well as an
    // index. A failed lookup raises an error here, whereas sequence_exists answers 0.
    CSequence* sequence = Sequence_FromValue(args[0]);
    if (sequence == nullptr) {
        Error_Raise("sequence_get() - specified sequence not valid");
        return;
    }
    RValue_FromObject(result, sequence);
}

NATIVE(F_SequenceGetName) {
    // On success the text replaces the preset. A sequence that exists but has no name gives an
    // empty string, which a script can tell apart from the -1 of a sequence that was not found.
    if (const CSequence* sequence = SequenceFor(result, argc, 1, args, "sequence_get_name")) {
        RValue_AssignText(result, TextOf(sequence->name));
    }
}

NATIVE(F_SequenceName) {
    if (CSequence* sequence = SequenceFor(result, argc, 2, args, "sequence_name")) {
        // A null text is stored as an empty name, because building a std::string from a null
        // pointer is undefined. Like the other setters, this one leaves the result at -1 even when
        // it succeeds.
        const char* name = Arg_GetString(args, 1);
        sequence->name = std::string(name != nullptr ? name : "");
    }
}

NATIVE(F_SequenceGetLength) {
    if (const CSequence* sequence = SequenceFor(result, argc, 1, args, "sequence_get_length")) {
        RValue_FromReal(result, sequence->length);
    }
}

// The length is a whole number of frames, 0 when it is not positive.
NATIVE(F_SequenceLength) {
    if (CSequence* sequence = SequenceFor(result, argc, 2, args, "sequence_length")) {
        const int32_t frames = Arg_GetInt32(args, 1);
        // A request for 12 stores 12.0, while 0 or -3 stores 0.
        sequence->length = frames > 0 ? float(frames) : 0.0f;
    }
}

NATIVE(F_SequenceGetFps) {
    if (const CSequence* sequence = SequenceFor(result, argc, 1, args, "sequence_get_fps")) {
        RValue_FromReal(result, sequence->playbackSpeed);
    }
}

NATIVE(F_SequenceFps) {
    if (CSequence* sequence = SequenceFor(result, argc, 2, args, "sequence_fps")) {
        const float speed = Arg_GetFloat(args, 1);
        // Written as a test for greater than zero, so that a NaN fails it and becomes 0 just as a
        // negative speed does.
        sequence->playbackSpeed = speed > 0.0f ? speed : 0.0f;
    }
}

NATIVE(F_SequenceGetLoopmode) {
    if (const CSequence* sequence = SequenceFor(result, argc, 1, args, "sequence_get_loopmode")) {
        RValue_FromReal(result, sequence->loopmode);
    }
}

NATIVE(F_SequenceLoopmode) {
    if (CSequence* sequence = SequenceFor(result, argc, 2, args, "sequence_loopmode")) {
        sequence->loopmode = Arg_GetInt32(args, 1);
    }
}

NATIVE(F_SequenceGetTracks) {
    if (const CSequence* sequence = SequenceFor(result, argc, 1, args, "sequence_get_tracks")) {
        // Lists the top-level tracks only; the tracks nested under one of them are read with
        // sequence_track_get_tracks.
        TrackIds(result, sequence->firstTrack);
    }
}

NATIVE(F_SequenceGetObjects) {
    if (const CSequence* sequence = SequenceFor(result, argc, 1, args, "sequence_get_objects")) {
        const std::vector<int32_t> objects = sequence->GetObjects();
        // The object indices are widened to doubles because the array is built from reals; a
        // double holds every 32-bit integer exactly.
        const std::vector<double> reals(objects.begin(), objects.end());
        Array_FromReals(result, int32_t(reals.size()), reals.data());
    }
}

// ---- tracks

NATIVE(F_SequenceTrackGetName) {
    if (const CSequenceBaseTrack* track = TrackFor(result, argc, 1, args, "sequence_track_get_name")) {
        RValue_AssignText(result, TextOf(track->name));
    }
}

NATIVE(F_SequenceTrackGetType) {
    if (const CSequenceBaseTrack* track = TrackFor(result, argc, 1, args, "sequence_track_get_type")) {
        RValue_FromReal(result, track->type);
    }
}

NATIVE(F_SequenceTrackGetNumkeyframes) {
    // The preset of 0 makes a track that was not found look like one without keyframes.
    if (CSequenceBaseTrack* track = TrackFor(result, argc, 1, args, "sequence_track_get_numkeyframes", 0.0)) {
        RValue_FromReal(result, SequenceTrack_GetKeyframeCount(track));
    }
}

NATIVE(F_SequenceTrackGetTracks) {
    // A track that was not found gives the number 0 and a track without children an empty array,
    // so a script can tell the two apart.
    if (const CSequenceBaseTrack* track = TrackFor(result, argc, 1, args, "sequence_track_get_tracks", 0.0)) {
        TrackIds(result, track->firstChild);
    }
}

NATIVE(F_SequenceTrackGetAnimcurves) {
    if (const CSequenceBaseTrack* track = TrackFor(result, argc, 1, args, "sequence_track_get_animcurves")) {
        std::vector<double> indices;
        // A null entry becomes -1 and is not skipped, so positions in the array match positions in
        // the track's own list.
        for (const CAnimCurve* curve : track->ownedCurves) indices.push_back(curve != nullptr ? curve->index : -1);
        Array_FromReals(result, int32_t(indices.size()), indices.data());
    }
}

// A ds_map describing one keyframe: "key", "length", "stretch", "disabled" and the entries of the
// track's type, read from the key data of the keyframe's first used channel. A keyframe without any
// channel describes nothing.
NATIVE(F_SequenceTrackGetKeyframe) {
    if (!Begin(result, argc, 2, "sequence_track_get_keyframe")) return;
    const int32_t index = Arg_GetInt32(args, 1);
    // Negative indices are turned away first, which makes the later casts to an unsigned size
    // valid. This and the following refusals raise no error and leave the result at -1.
    if (index < 0) return;
    CSequenceBaseTrack* track = Track_FromValue(args[0]);
    if (track == nullptr || index >= SequenceTrack_GetKeyframeCount(track) || !HasKeyframeMap(track->type)) return;
    const IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    // The index is checked again against the key list itself, since that list is what gets indexed
    // on the next line.
    if (store == nullptr || size_t(index) >= store->keys.size()) return;
    KeyframeBase* key = store->keys[size_t(index)];
    const CTrackKeyBase* data = key != nullptr ? KeyframeChannels_FirstData(key) : nullptr;
    if (data == nullptr) return;
    // The entries go in groups of three, a name, a number and a null, and the leading 4 must match
    // the number of groups. The map is created after the last early return, so no refused call
    // leaves one behind. Its id becomes the result, and nothing here destroys it.
    const int32_t map = DsMap_CreateWith(4, "key", double(key->frame), nullptr, "length", double(key->length),
                                         nullptr, "stretch", key->stretch != 0 ? 1.0 : 0.0, nullptr, "disabled",
                                         key->disabled != 0 ? 1.0 : 0.0, nullptr);
    AddKeyEntries(map, track, data);
    RValue_FromReal(result, map);
}

NATIVE(F_SequenceTrackNew) {
    if (!Begin(result, argc, 1, "sequencetrack_new", "requires a type parameter")) return;
    const int32_t type = Arg_GetInt32(args, 0);
    // The type is checked before creation, so an unsupported number raises an error and leaves the
    // result at -1.
    if (!IsTrackType(type)) {
        Error_Raise("Unsupported track type");
        return;
    }
    RValue_FromObject(result, SequenceTrack_Create(type));
}

NATIVE(F_SequenceKeyframeNew) {
    if (!Begin(result, argc, 1, "sequencekeyframe_new", "requires a type parameter")) return;
    // The number is a key type and not strictly a track type, so the two event keys can be made
    // here although no track can be created from them in sequencetrack_new.
    KeyframeBase* keyframe = NewKeyframe(Arg_GetInt32(args, 0));
    if (keyframe == nullptr) {
        Error_Raise("Unsupported keyframe type");
        return;
    }
    RValue_FromObject(result, keyframe);
}

NATIVE(F_SequenceKeyframedataNew) {
    if (!Begin(result, argc, 1, "sequencekeyframedata_new", "requires a type parameter")) return;
    // Makes the data object on its own, not attached to a keyframe; joining the two is left to the
    // script.
    CTrackKeyBase* data = NewKeyData(Arg_GetInt32(args, 0));
    if (data == nullptr) {
        Error_Raise("Unsupported keyframe type");
        return;
    }
    RValue_FromObject(result, data);
}

// ---- sequence instances

NATIVE(F_SequenceInstanceOverrideObject) {
    if (!Begin(result, argc, 3, "sequence_instance_override_object")) return;
    // Only a sequence instance struct is accepted, with no lookup by number or name. The check
    // also makes the cast below valid.
    if (!IsObjectOfKind(args[0], OBJECT_KIND_SEQUENCE_INSTANCE)) {
        Error_Raise("sequence_instance_override_object() - specified sequence instance is not valid");
        return;
    }
    auto* instance = static_cast<CSequenceInstance*>(args[0].object);
    CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    // The instance refers to its sequence by index, and that index may no longer resolve. The call
    // then ends without an error, the result still being -1.
    if (sequence == nullptr) return;
    const int32_t object = Arg_GetInt32(args, 1);
    const int32_t replacement = Arg_GetInt32(args, 2);
    // The scope object must be constructed before the binding and stay alive during it. As a local
    // it lasts until the function returns, so it must not be reduced to an unnamed temporary,
    // which would end on the same line.
    SequenceEvalScope scope(sequence);
    // Binding starts at the sequence's first track and passes the object to be replaced before its
    // replacement; swapping the two would reverse the override.
    instance->BindInstances(sequence->firstTrack, object, replacement, -1);
}

#undef NATIVE
