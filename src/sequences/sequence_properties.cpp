// The script views of sequences, tracks, keyframe stores, keyframes, key data, sequence instances and
// evaluation nodes: the accessor properties their prototypes carry, with the conversions, clamps and
// refusals each setter applies.
#include "sequences/sequence_properties.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "collections/async_load.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "sequences/anim_curves.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequence_property_support.h"
#include "sequences/sequence_variables.h"

// Gives the accessors below their shared call shape: self is the object the property belongs to,
// result is filled and handed back, and args carries the optional subscript plus, for a setter,
// the new value in args[0]. An accessor that turns down its arguments returns result as it found
// it, so a caller gets a reference back on the error paths too.
#define ACCESSOR(name) RValue& name(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args)

namespace {

// Getters and setters find the subscript through different helpers, because a setter's args also
// hold the value being written. Both give ARRAY_INDEX_NONE when the script named the property
// without a subscript, so a getter must not call SetIndex, nor a setter GetIndex.
int64_t GetIndex(RValue** args) { return SequenceProperty_GetterIndex(args); }
int64_t SetIndex(RValue** args) { return SequenceProperty_SetterIndex(args); }
// Used by properties that hold a single value or are handed over whole. A true return means a
// subscript was given where none is accepted, and the accessor must then stop before it reads or
// writes anything.
bool Refuse(int64_t index) { return SequenceProperty_RefuseIndex(index); }

// Tells classes apart within one object kind: a parameter track and a clip mask track share the
// track kind, and the key data classes share theirs, so objectKind alone would not prove that the
// cast is right. A null self gives null, as dynamic_cast does, and callers test for it.
template <typename T>
T* As(QPObjectBase* self) {
    return dynamic_cast<T*>(self);
}

// result := a new array of n undefined elements.
void NewArray(RValue& result, int32_t n) {
    // Whatever result held is released before its fields are overwritten, since the reference to
    // it would be lost afterwards. The kind is set together with the array pointer, so a caller
    // can fill result.array through ElementAt straight away.
    RValue_Release(result);
    RefDynamicArrayOfRValue* array = Array_New();
    array->SetLength(n);
    result.array = array;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
}

// Script sees -1 where there is no object, so getters for optional links (a linked track, a parent
// node, a curve) can pass a null pointer here without a test of their own.
void ObjectOrMinusOne(RValue& result, QPObjectBase* object) {
    if (object != nullptr) {
        RValue_FromObject(result, object);
    } else {
        RValue_FromReal(result, -1.0);
    }
}

// An array of objects, or the element at an index ("trying to access index ..." when outside).
RValue& ObjectList(RValue& result, const std::vector<QPObjectBase*>& list, int64_t index) {
    // No subscript means the script wants the whole list. This is tested before the range check
    // because ARRAY_INDEX_NONE is a marker and not a position.
    if (index == ARRAY_INDEX_NONE) {
        RValue_ArrayOfObjects(result, list.data(), int32_t(list.size()));
        return result;
    }
    // A list of 3 accepts 0 to 2, and an empty list refuses any subscript. The comparison stays in
    // 64 bits, so a large index is refused before it could be narrowed to a valid one; the
    // narrowing casts below serve the message alone.
    if (index < 0 || index >= int64_t(list.size())) {
        Error_Raise("trying to access index %d from an array with %d elements", int(index), int(list.size()));
        return result;
    }
    RValue_FromObject(result, list[size_t(index)]);
    return result;
}

// The elements of an array value, checked to be objects of one kind; false (the error raised) at the
// first that is not, or when the value is ignored (not an array).
bool CheckedObjects(const RValue& value, int32_t kind, const char* invalidArray, const char* wrongEntry,
                    std::vector<QPObjectBase*>* out, bool* ignored) {
    *ignored = false;
    // A value that is not an array raises no error, so a script assigning a number to a list
    // property changes nothing. The ignored flag separates this from a false that follows a raised
    // error.
    if (RValue_Kind(value) != VALUE_ARRAY || value.array == nullptr) {
        *ignored = true;
        return false;
    }
    RefDynamicArrayOfRValue* array = value.array;
    const int32_t n = array->Length();
    // A length without storage behind it would make ElementAt read through null. An empty array
    // may have no storage, which is why n is tested first: it passes, and the caller's list ends
    // up empty.
    if (n > 0 && array->elements == nullptr) {
        Error_Raise("%s", invalidArray);
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        const RValue& e = *array->ElementAt(i);
        // The kind test is what lets callers static_cast the collected pointers later. When entry
        // 2 fails, entries 0 and 1 are already in out, so callers must drop out on a false return
        // and not apply part of the array.
        if (RValue_Kind(e) != VALUE_OBJECT || e.object == nullptr || e.object->objectKind != kind) {
            Error_Raise(wrongEntry, int(i));
            return false;
        }
        out->push_back(e.object);
    }
    return true;
}

// ---------------------------------------------------------------- keyframe lists

std::vector<QPObjectBase*> KeysOf(const IKeyframeStore* store) {
    std::vector<QPObjectBase*> keys;
    for (KeyframeBase* key : store->keys) keys.push_back(key);
    return keys;
}

// The shared read path for a store's own property, a track's keyframes, and a sequence's messages
// and moments. An owner without a store reads as -1 whatever the subscript, while an empty store
// reads as an empty array.
RValue& StoreGet(RValue& result, IKeyframeStore* store, int64_t index) {
    if (store == nullptr) {
        RValue_FromReal(result, -1.0);
        return result;
    }
    return ObjectList(result, KeysOf(store), index);
}

// Replaces a store's keyframes with an array's, in array order (the caller keeps them ascending).
void StoreSet(RValue** args, IKeyframeStore* store, const char* corrupted) {
    // The list can be replaced only as a whole. The subscript is checked here, so the sequence and
    // track setters that forward to this function need no Refuse call of their own.
    if (SetIndex(args) != ARRAY_INDEX_NONE) {
        Error_Raise("Can't currently set an individual element of the keyframes property");
        return;
    }
    if (store == nullptr) {
        Error_Raise("%s", corrupted);
        return;
    }
    std::vector<QPObjectBase*> keys;
    bool ignored = false;
    // The array is checked in full before the store is touched, so a bad entry leaves the old
    // keyframes in place. Neither message uses the entry number that CheckedObjects passes along.
    if (!CheckedObjects(*args[0], OBJECT_KIND_KEYFRAME, "Invalid value found in keyframe array passed to keyframes property",
                        "Invalid value found in keyframe array passed to keyframes property", &keys, &ignored))
        return;
    const auto n = int32_t(keys.size());
    // Capacity grows to the next power of two that holds n and does not shrink: 5 keys in a store
    // with capacity 4 give 8, and a later array of 2 keeps the 8.
    if (n > store->keyCapacity) {
        int32_t capacity = 1;
        while (capacity < n) capacity *= 2;
        store->keyCapacity = capacity;
        store->keys.reserve(size_t(capacity));
    }
    // Clearing keeps the reserved storage, and the new pointers were gathered in a separate list,
    // so assigning a store's own keyframes back to it works.
    store->keys.clear();
    for (QPObjectBase* key : keys) {
        store->keys.push_back(static_cast<KeyframeBase*>(key));
        // The collector has to learn that the store now refers to this key; without the barrier a
        // key reachable through the store alone could be missed during a collection.
        GC_WriteBarrier(store, key);
    }
    // The count is kept beside the vector and must be set along with it, so that code reading
    // either one sees the same number of keys.
    store->keyCount = n;
}

ACCESSOR(StoreKeyframesGet) {
    auto* store = As<IKeyframeStore>(self);
    return StoreGet(result, store, GetIndex(args));
}
ACCESSOR(StoreKeyframesSet) {
    StoreSet(args, As<IKeyframeStore>(self), "Track data is corrupted");
    return result;
}

// ---------------------------------------------------------------- track lists

// Takes a track out of whatever list holds it (a parent track's children or a sequence's tracks).
void UnlinkTrack(CSequenceBaseTrack* track) {
    // The neighbours are joined while the track's own links are still intact. The head and tail
    // updates below also read next and prev, so those two are cleared at the very end.
    if (track->prev != nullptr) track->prev->next = track->next;
    if (track->next != nullptr) track->next->prev = track->prev;
    // With a parent, the parent's ends are the only head and tail that can name this track. For an
    // only child both links are null, so firstChild and lastChild both become null.
    if (CSequenceBaseTrack* parent = track->parent) {
        if (parent->firstChild == track) parent->firstChild = track->next;
        if (parent->lastChild == track) parent->lastChild = track->prev;
    } else {
        // A top-level track has no link back to its sequence here, so the sequences are searched
        // for one that starts or ends with it. Empty slots in the manager are skipped. A track in
        // the middle of a list matches neither end, and joining its neighbours is enough.
        for (int32_t i = 0; i < SequenceManager::SequenceCapacity(); ++i) {
            CSequence* s = SequenceManager::GetSequence(i);
            if (s == nullptr) continue;
            if (s->firstTrack == track) s->firstTrack = track->next;
            if (s->lastTrack == track) s->lastTrack = track->prev;
        }
    }
    // Leaves the track belonging to no list, which the push functions that follow in the setters
    // can build on. Calling UnlinkTrack on such a track again changes nothing.
    track->next = track->prev = nullptr;
    track->parent = nullptr;
}

// Walks the next links into a list, with null giving an empty one. The walk stops when a track
// turns up a second time, so a chain that loops back on itself still ends: a, b, a gives a, b.
// Because the list is a snapshot, callers can clear the links while going through it.
std::vector<QPObjectBase*> TracksFrom(CSequenceBaseTrack* first) {
    std::vector<QPObjectBase*> list;
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        if (std::find(list.begin(), list.end(), t) != list.end()) break;
        list.push_back(t);
    }
    return list;
}

// The tracks of an array for a list: checked, each once (a repeat would link a track to itself).
bool TracksForList(RValue** args, std::vector<QPObjectBase*>* tracks) {
    if (SetIndex(args) != ARRAY_INDEX_NONE) {
        Error_Raise("Can't currently set an individual element of the tracks property");
        return false;
    }
    std::vector<QPObjectBase*> all;
    bool ignored = false;
    // Non-array values and bad entries both end the assignment here, before the setters have
    // detached any track, so the old list survives a refused one.
    if (!CheckedObjects(*args[0], OBJECT_KIND_SEQUENCE_TRACK, "Invalid array passed to tracks property",
                        "Entry %d in array passed to tracks property is not a track", &all, &ignored))
        return false;
    // The first appearance decides a track's place: [a, b, a] becomes [a, b].
    for (QPObjectBase* t : all)
        if (std::find(tracks->begin(), tracks->end(), t) == tracks->end()) tracks->push_back(t);
    return true;
}

// ---------------------------------------------------------------- sequences

CSequence* Seq(QPObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_SEQUENCE ? static_cast<CSequence*>(self) : nullptr;
}

ACCESSOR(SeqNameGet) {
    CSequence* s = Seq(self);
    if (Refuse(GetIndex(args)) || s == nullptr) return result;
    // The name is optional, and an unset one reads as an empty string, so script can't tell it
    // from a name set to one.
    RValue_FromText(result, s->name ? s->name->c_str() : "");
    return result;
}
ACCESSOR(SeqNameSet) {
    CSequence* s = Seq(self);
    if (Refuse(SetIndex(args)) || s == nullptr) return result;
    // Text is copied into the sequence, which leaves the name independent of the script string. If
    // the argument yields no text, the old name stays.
    if (const char* text = Arg_GetString(args[0], 0)) s->name = std::string(text);
    return result;
}

template <int32_t CSequence::*Field, int32_t Max>
ACCESSOR(SeqIntGet) {
    CSequence* s = Seq(self);
    if (Refuse(GetIndex(args)) || s == nullptr) return result;
    RValue_FromReal(result, s->*Field);
    return result;
}
// Stores an integer property that must lie in 0 to max, both ends included: loopmode takes 0, 1 or
// 2 and playbackSpeedType 0 or 1. A value outside is reported on the console and dropped; no
// script error is raised, so the script runs on with the old value.
void SeqRangedSet(QPObjectBase* self, RValue** args, int32_t CSequence::*field, int32_t max, const char* name) {
    CSequence* s = Seq(self);
    if (Refuse(SetIndex(args)) || s == nullptr) return;
    const int32_t v = RValue_GetInt32(*args[0]);
    if (v < 0 || v > max) {
        DebugConsole().Output("Trying to set %s property of sequence to out-of-bounds value %f\n", name, double(v));
        return;
    }
    s->*field = v;
}
ACCESSOR(SeqLoopSet) {
    SeqRangedSet(self, args, &CSequence::loopmode, 2, "loopmode");
    return result;
}
ACCESSOR(SeqSpeedTypeSet) {
    SeqRangedSet(self, args, &CSequence::playbackSpeedType, 1, "playbackSpeedType");
    return result;
}

// How SeqFloatSet treats low values. None stores the number as given, while the other two store 0
// in place of a negative. AboveZero is written as a negated comparison, so NaN, which fails any
// comparison, also becomes 0.
enum class Clamp { None, AtLeastZero, AboveZero };
template <float CSequence::*Field>
ACCESSOR(SeqFloatGet) {
    CSequence* s = Seq(self);
    if (Refuse(GetIndex(args)) || s == nullptr) return result;
    RValue_FromReal(result, double(s->*Field));
    return result;
}
// The clamp is a template argument, so a table row states its own rule: length and volume are held
// at 0 or more, while playbackSpeed and the origins may be negative. The script's double is
// narrowed to float before the clamp is applied.
template <float CSequence::*Field, Clamp C>
ACCESSOR(SeqFloatSet) {
    CSequence* s = Seq(self);
    if (Refuse(SetIndex(args)) || s == nullptr) return result;
    auto v = float(RValue_GetReal(*args[0]));
    if (C == Clamp::AtLeastZero && v < 0.0f) v = 0.0f;
    if (C == Clamp::AboveZero && !(v > 0.0f)) v = 0.0f;
    s->*Field = v;
    return result;
}

// Messages and moments are read as a whole, since a subscript is refused here. StoreGet is
// therefore told that there is none, and args is not looked at again.
ACCESSOR(SeqMessagesGet) {
    CSequence* s = Seq(self);
    if (Refuse(GetIndex(args)) || s == nullptr) return result;
    return StoreGet(result, s->messageEventKeyframes, ARRAY_INDEX_NONE);
}
// The index check is left to StoreSet, which raises its own message for a subscript. The second
// text is raised when the sequence has no store to fill.
ACCESSOR(SeqMessagesSet) {
    CSequence* s = Seq(self);
    if (s != nullptr) StoreSet(args, s->messageEventKeyframes, "Sequence data is corrupted");
    return result;
}
ACCESSOR(SeqMomentsGet) {
    CSequence* s = Seq(self);
    if (Refuse(GetIndex(args)) || s == nullptr) return result;
    return StoreGet(result, s->momentKeyframes, ARRAY_INDEX_NONE);
}
ACCESSOR(SeqMomentsSet) {
    CSequence* s = Seq(self);
    if (s != nullptr) StoreSet(args, s->momentKeyframes, "Sequence data is corrupted");
    return result;
}
ACCESSOR(SeqTracksGet) {
    CSequence* s = Seq(self);
    if (s == nullptr) return result;
    // The list is collected afresh on each read, so reading tracks[i] in a loop walks the whole
    // chain every time.
    return ObjectList(result, TracksFrom(s->firstTrack), GetIndex(args));
}
ACCESSOR(SeqTracksSet) {
    CSequence* s = Seq(self);
    std::vector<QPObjectBase*> tracks;
    // Both tests come before the first change: a null sequence or a refused array leaves the
    // current tracks linked as they were.
    if (s == nullptr || !TracksForList(args, &tracks)) return result;
    // Detaches the current tracks first, so one that is missing from the new array does not stay
    // linked to former neighbours. TracksFrom has already copied the list, which makes it possible
    // to clear next inside the loop.
    for (QPObjectBase* old : TracksFrom(s->firstTrack)) {
        auto* t = static_cast<CSequenceBaseTrack*>(old);
        t->next = t->prev = nullptr;
    }
    // Both ends are emptied before the pushes; otherwise the first new track would be joined to a
    // list whose tracks were just detached.
    s->firstTrack = s->lastTrack = nullptr;
    for (QPObjectBase* o : tracks) {
        auto* t = static_cast<CSequenceBaseTrack*>(o);
        // A track in the array may still belong to another sequence or sit under a parent track.
        // It has to leave that list first, since a track has one pair of sibling links and can
        // stand in one list at a time.
        UnlinkTrack(t);
        s->PushTrackFront(t);
    }
    return result;
}

// ---------------------------------------------------------------- tracks

CSequenceBaseTrack* Track(QPObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_SEQUENCE_TRACK ? static_cast<CSequenceBaseTrack*>(self)
                                                                             : nullptr;
}

ACCESSOR(TrackTypeGet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    RValue_FromReal(result, t->type);
    return result;
}
ACCESSOR(TrackNameGet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    RValue_FromText(result, t->name ? t->name->c_str() : "");
    return result;
}
ACCESSOR(TrackNameSet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(SetIndex(args)) || t == nullptr) return result;
    // A value that yields no string leaves both the name and the subtype alone.
    const char* text = Arg_GetStringOnly(args[0], 0);
    if (text == nullptr) return result;
    t->name = std::string(text);
    // The subtype is resolved again after the new name is stored, so what script reads from
    // subType is up to date with the rename. Code that sets the name elsewhere needs the same pair
    // of steps.
    t->ResolveSubType();
    return result;
}
ACCESSOR(TrackSubTypeGet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    RValue_FromReal(result, t->subType);
    return result;
}
ACCESSOR(TrackTraitsGet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    RValue_FromInt32(result, t->traits);
    return result;
}
ACCESSOR(TrackTraitsSet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(SetIndex(args)) || t == nullptr) return result;
    t->traits = RValue_GetInt32(*args[0]);
    return result;
}
// Child tracks are found from firstChild through the next links, the same way as a sequence's
// top-level tracks. A track without children gives an empty array.
ACCESSOR(TrackTracksGet) {
    CSequenceBaseTrack* t = Track(self);
    if (t == nullptr) return result;
    return ObjectList(result, TracksFrom(t->firstChild), GetIndex(args));
}
ACCESSOR(TrackTracksSet) {
    CSequenceBaseTrack* t = Track(self);
    std::vector<QPObjectBase*> tracks;
    if (t == nullptr || !TracksForList(args, &tracks)) return result;
    // Unlike the sequence setter, this also clears parent. A dropped child that still named this
    // track as its parent would make a later UnlinkTrack search this track's ends in place of the
    // sequences.
    for (QPObjectBase* old : TracksFrom(t->firstChild)) {
        auto* c = static_cast<CSequenceBaseTrack*>(old);
        c->next = c->prev = nullptr;
        c->parent = nullptr;
    }
    // The list must be empty before the pushes below, as the old children have already lost their
    // links to each other.
    t->firstChild = t->lastChild = nullptr;
    // Pushed at the front from the last, so the list order is the array order.
    for (auto it = tracks.rbegin(); it != tracks.rend(); ++it) {
        auto* child = static_cast<CSequenceBaseTrack*>(*it);
        if (child == t) continue;  // a track cannot be its own child
        // Takes the child out of its present list, be it another parent's or a sequence's, before
        // it gets new links. A child that was in this track's old list is already detached and
        // passes through unharmed.
        UnlinkTrack(child);
        t->PushChildFront(child);
    }
    return result;
}

// Visible and enabled are stored inverted, as the presence of a tag: no TagInvisible means
// visible, no TagDisable means enabled. Turning the property on therefore removes a tag, and
// turning it off adds one.
void SetTagState(QPObjectBase* self, RValue** args, int32_t kind) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(SetIndex(args)) || t == nullptr) return;
    const bool on = RValue_GetBool(*args[0]);
    // Compares with the present state first, so writing the same value twice neither allocates a
    // second tag nor looks for one that is not there.
    const bool current = t->FindTag(kind) == nullptr;
    if (on == current) return;
    if (on) {
        if (TrackTagMap::Entry* e = t->tags->Find(kind)) {
            // The tag is deleted through the map entry before the entry is removed, since the
            // entry holds the pointer to it. The map is searched again here because removal needs
            // the tag's own entry on this track.
            delete e->value;
            t->tags->Remove(kind);
        }
    } else if (kind == TAG_INVISIBLE) {
        t->SetTag(new TagInvisible());
    } else {
        t->SetTag(new TagDisable());
    }
}
ACCESSOR(TrackVisibleGet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    RValue_FromReal(result, t->IsVisible() ? 1.0 : 0.0);
    return result;
}
ACCESSOR(TrackVisibleSet) {
    SetTagState(self, args, TAG_INVISIBLE);
    return result;
}
ACCESSOR(TrackEnabledGet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    RValue_FromReal(result, t->IsEnabled() ? 1.0 : 0.0);
    return result;
}
ACCESSOR(TrackEnabledSet) {
    SetTagState(self, args, TAG_DISABLE);
    return result;
}
// Shares its lookup with linkedTrack, so the two agree: linked reads 1 exactly when linkedTrack
// gives an object and not -1.
ACCESSOR(TrackLinkedGet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    RValue_FromReal(result, SequenceTrack_GetLinkedTrack(t) != nullptr ? 1.0 : 0.0);
    return result;
}
ACCESSOR(TrackLinkedTrackGet) {
    CSequenceBaseTrack* t = Track(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    ObjectOrMinusOne(result, SequenceTrack_GetLinkedTrack(t));
    return result;
}
ACCESSOR(TrackKeyframesGet) {
    CSequenceBaseTrack* t = Track(self);
    if (t == nullptr) return result;
    return StoreGet(result, SequenceTrack_GetKeyframeStore(t), GetIndex(args));
}
// Works for the track classes in general because the store is looked up from the track. If the
// lookup gives none, StoreSet raises the corrupted-data message and nothing changes.
ACCESSOR(TrackKeyframesSet) {
    CSequenceBaseTrack* t = Track(self);
    if (t != nullptr) StoreSet(args, SequenceTrack_GetKeyframeStore(t), "Track data is corrupted");
    return result;
}
ACCESSOR(TrackInterpolationGet) {
    auto* t = As<CSequenceParameterTrack>(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    RValue_FromReal(result, t->interpolation);
    return result;
}
ACCESSOR(TrackInterpolationSet) {
    auto* t = As<CSequenceParameterTrack>(self);
    if (Refuse(SetIndex(args)) || t == nullptr) return result;
    const int32_t v = RValue_GetInt32(*args[0]);
    // The value is an integer 0 or 1. Anything else is reported on the console and the old setting
    // is kept, in the same way as the ranged sequence properties.
    if (v != 0 && v != 1) {
        DebugConsole().Output("Trying to set interpolation property of track to out-of-bounds value %f\n", double(v));
        return result;
    }
    t->interpolation = v;
    return result;
}
template <CSequenceBaseTrack* CSequenceClipMaskTrack::*Field>
ACCESSOR(ClipPartnerGet) {
    auto* t = As<CSequenceClipMaskTrack>(self);
    if (Refuse(GetIndex(args)) || t == nullptr) return result;
    ObjectOrMinusOne(result, t->*Field);
    return result;
}
// One setter serves both halves of a clip mask track, with Type naming the track type that the
// half must have. The partner must be a track object of that type; a number is refused as well,
// including the -1 that the getter returns for a missing partner.
template <CSequenceBaseTrack* CSequenceClipMaskTrack::*Field, int32_t Type>
ACCESSOR(ClipPartnerSet) {
    auto* t = As<CSequenceClipMaskTrack>(self);
    if (Refuse(SetIndex(args)) || t == nullptr) return result;
    const RValue& v = *args[0];
    // The object pointer is read only when the value's kind says it holds one, and Track then
    // rejects null and objects of other kinds. Whatever fails ends as a null partner, so one test
    // covers the lot.
    CSequenceBaseTrack* partner = RValue_Kind(v) == VALUE_OBJECT ? Track(v.object) : nullptr;
    if (partner == nullptr || partner->type != Type) {
        Error_Raise(Type == TRACK_CLIPMASK_MASK ? "Attempting to set mask track to an invalid value"
                                                : "Attempting to set subject track to an invalid value");
        return result;
    }
    t->*Field = partner;
    // The partner is now held through a plain pointer field, so the collector must be told about
    // the reference from this track.
    GC_WriteBarrier(t, partner);
    return result;
}

// ---------------------------------------------------------------- keyframes

KeyframeBase* Key(QPObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_KEYFRAME ? static_cast<KeyframeBase*>(self) : nullptr;
}

template <float KeyframeBase::*Field>
ACCESSOR(KeyFloatGet) {
    KeyframeBase* k = Key(self);
    if (Refuse(GetIndex(args)) || k == nullptr) return result;
    RValue_FromReal(result, double(k->*Field));
    return result;
}
// Writes the one field. Giving a key a new frame does not move it within the store that holds it,
// so the ascending order stays the script's responsibility.
template <float KeyframeBase::*Field>
ACCESSOR(KeyFloatSet) {
    KeyframeBase* k = Key(self);
    if (Refuse(SetIndex(args)) || k == nullptr) return result;
    k->*Field = float(RValue_GetReal(*args[0]));
    return result;
}
template <uint8_t KeyframeBase::*Field>
ACCESSOR(KeyBoolGet) {
    KeyframeBase* k = Key(self);
    if (Refuse(GetIndex(args)) || k == nullptr) return result;
    RValue_FromReal(result, k->*Field != 0 ? 1.0 : 0.0);
    return result;
}
// Flags are stored as a byte that is exactly 0 or 1, whatever truthy value the script passed.
template <uint8_t KeyframeBase::*Field>
ACCESSOR(KeyBoolSet) {
    KeyframeBase* k = Key(self);
    if (Refuse(SetIndex(args)) || k == nullptr) return result;
    k->*Field = RValue_GetBool(*args[0]) ? 1 : 0;
    return result;
}
ACCESSOR(KeyChannelsGet) {
    KeyframeBase* k = Key(self);
    if (k == nullptr) return result;
    std::vector<CTrackKeyBase*> entries;
    // The channel map is scanned slot by slot over its whole capacity and not its count, since
    // used and free slots are mixed. A slot is in use when its hash is above 0 and it has a value.
    for (int32_t i = 0; i < k->channels->Capacity(); ++i) {
        const KeyframeChannelMap::Entry& e = k->channels->Entries()[i];
        if (e.hash > 0 && e.value != nullptr) entries.push_back(e.value);
    }
    const int64_t index = GetIndex(args);
    if (index == ARRAY_INDEX_NONE) {
        // Slot order follows the hash, which means nothing to a script, so the full array is
        // sorted by channel: keys for channels 2, 0 and 1 come out as 0, 1, 2.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const CTrackKeyBase* a, const CTrackKeyBase* b) { return a->channel < b->channel; });
    }
    return ObjectList(result, std::vector<QPObjectBase*>(entries.begin(), entries.end()), index);
}
ACCESSOR(KeyChannelsSet) {
    KeyframeBase* k = Key(self);
    if (k == nullptr) return result;
    if (SetIndex(args) != ARRAY_INDEX_NONE) {
        Error_Raise("Can't currently set an individual element of the channels property");
        return result;
    }
    std::vector<QPObjectBase*> data;
    bool ignored = false;
    // Checked before the Clear below, so one bad entry leaves the keyframe with the channels it
    // had. An empty array is valid and clears them.
    if (!CheckedObjects(*args[0], OBJECT_KIND_KEY_DATA, "Invalid array passed to channels property",
                        "Entry %d in array passed to channels property is not an keyframe channel", &data, &ignored))
        return result;
    k->channels->Clear();
    for (QPObjectBase* o : data) {
        auto* d = static_cast<CTrackKeyBase*>(o);
        // Filed under the channel stored in the key data itself, so the position in the script's
        // array does not matter: an entry whose channel is 3 goes under 3 even when it comes
        // first.
        k->channels->Insert(d->channel, d);
        GC_WriteBarrier(k, d);
    }
    return result;
}

// ---------------------------------------------------------------- key data

template <typename K, int32_t K::*Field>
ACCESSOR(DataIntGet) {
    K* d = As<K>(self);
    if (Refuse(GetIndex(args)) || d == nullptr) return result;
    RValue_FromReal(result, d->*Field);
    return result;
}
template <typename K, int32_t K::*Field>
ACCESSOR(DataIntSet) {
    K* d = As<K>(self);
    if (Refuse(SetIndex(args)) || d == nullptr) return result;
    d->*Field = RValue_GetInt32(*args[0]);
    return result;
}
template <typename K, uint8_t K::*Field>
ACCESSOR(DataBoolGet) {
    K* d = As<K>(self);
    if (Refuse(GetIndex(args)) || d == nullptr) return result;
    RValue_FromReal(result, d->*Field != 0 ? 1.0 : 0.0);
    return result;
}
template <typename K, uint8_t K::*Field>
ACCESSOR(DataBoolSet) {
    K* d = As<K>(self);
    if (Refuse(SetIndex(args)) || d == nullptr) return result;
    d->*Field = RValue_GetBool(*args[0]) ? 1 : 0;
    return result;
}
// Text fields are optional; an unset one reads as an empty string, as with sequence and track
// names.
template <typename K, std::optional<std::string> K::*Field>
ACCESSOR(DataTextGet) {
    K* d = As<K>(self);
    if (Refuse(GetIndex(args)) || d == nullptr) return result;
    RValue_FromText(result, (d->*Field) ? (d->*Field)->c_str() : "");
    return result;
}
template <typename K, std::optional<std::string> K::*Field>
ACCESSOR(DataTextSet) {
    K* d = As<K>(self);
    if (Refuse(SetIndex(args)) || d == nullptr) return result;
    // Takes strings and leaves the field unchanged when the value yields none, so assigning a
    // wrong type does not clear the text.
    if (const char* text = Arg_GetStringOnly(args[0], 0)) d->*Field = std::string(text);
    return result;
}

// Forgets a key's curve in both forms it can take: embedded, marked by reserved and held by
// pointer, or named by its index in the curve table. The three fields belong together; clearing
// just some of them could leave CurveGet finding the old curve.
template <typename K>
void DropCurve(K* key) {
    key->reserved = 0;
    key->embeddedCurve = nullptr;
    key->curveIndex = -1;
}
ACCESSOR(RealValueGet) {
    auto* d = As<CRealTrackKey>(self);
    if (Refuse(GetIndex(args)) || d == nullptr) return result;
    RValue_FromReal(result, double(d->value));
    return result;
}
ACCESSOR(RealValueSet) {
    auto* d = As<CRealTrackKey>(self);
    if (Refuse(SetIndex(args)) || d == nullptr) return result;
    d->value = float(RValue_GetReal(*args[0]));
    // A plain value replaces a curve: after this, the curve property no longer reports the one
    // that was set before.
    DropCurve(d);
    return result;
}
template <typename K>
ACCESSOR(CurveGet) {
    K* d = As<K>(self);
    if (Refuse(GetIndex(args)) || d == nullptr) return result;
    // An embedded curve wins over the index, and both the flag and the pointer must be set for it
    // to count. Otherwise the table is asked, and the script reads -1 when it has no curve there.
    if (d->reserved != 0 && d->embeddedCurve != nullptr) {
        RValue_FromObject(result, d->embeddedCurve);
    } else {
        ObjectOrMinusOne(result, AnimCurveManager::GetCurve(d->curveIndex));
    }
    return result;
}
template <typename K>
ACCESSOR(CurveSet) {
    K* d = As<K>(self);
    if (Refuse(SetIndex(args)) || d == nullptr) return result;
    const RValue& v = *args[0];
    if (RValue_Kind(v) == VALUE_OBJECT && v.object != nullptr && v.object->objectKind == OBJECT_KIND_ANIMCURVE) {
        auto* curve = static_cast<CAnimCurve*>(v.object);
        d->curveIndex = curve->index;
        // The curve's index is trusted only if the table really holds this same object in that
        // slot. A curve with index -1, or one whose slot holds a different curve, is kept by
        // pointer, because its index would later lead to nothing or to the wrong curve.
        if (curve->index == -1 || AnimCurveManager::GetCurve(curve->index) != curve) {
            d->curveIndex = -1;
            d->embeddedCurve = curve;
            d->reserved = 1;
        } else {
            // A curve in the table is referred to by its index, so a pointer left over from an
            // earlier embedded curve has to go; CurveGet would otherwise keep returning it.
            d->embeddedCurve = nullptr;
            d->reserved = 0;
        }
        GC_WriteBarrier(d, curve);
        return result;
    }
    // A number names a curve of the curve table.
    const bool number = RValue_Kind(v) == VALUE_REAL || RValue_Kind(v) == VALUE_INT32 || RValue_Kind(v) == VALUE_INT64;
    // Other kinds, strings and undefined among them, are not converted and end in the error below.
    // The table is consulted for real numbers only, as !number is tested first.
    const int32_t index = number ? RValue_GetInt32(v) : -1;
    if (!number || AnimCurveManager::GetCurve(index) == nullptr) {
        Error_Raise("Invalid curve passed to curve property of keyframe channel");
        return result;
    }
    // Reached once the table has confirmed a curve at this index. The embedded form is cleared in
    // the same step, so that CurveGet goes on to use the index.
    d->curveIndex = index;
    d->embeddedCurve = nullptr;
    d->reserved = 0;
    return result;
}

ACCESSOR(ColourGet) {
    auto* d = As<CColorTrackKey>(self);
    if (d == nullptr) return result;
    const uint32_t c = d->colour;
    // The packed colour holds alpha in the top byte, then blue, green, and red in the lowest;
    // script sees [alpha, red, green, blue] from 0 to 1. For example 0xFF0000FF reads as [1, 1, 0,
    // 0], opaque red.
    const double values[4] = {double((c >> 24) & 0xFF) / 255.0, double(c & 0xFF) / 255.0,
                              double((c >> 8) & 0xFF) / 255.0, double((c >> 16) & 0xFF) / 255.0};
    const int64_t index = GetIndex(args);
    if (index == ARRAY_INDEX_NONE) {
        NewArray(result, 4);
        for (int32_t i = 0; i < 4; ++i) RValue_FromReal(*result.array->ElementAt(i), values[i]);
        return result;
    }
    if (index < 0 || index > 3) {
        Error_Raise("trying to access index %d from an array with 4 elements", int(index));
        return result;
    }
    RValue_FromReal(result, values[index]);
    return result;
}
ACCESSOR(ColourSet) {
    auto* d = As<CColorTrackKey>(self);
    if (Refuse(SetIndex(args)) || d == nullptr) return result;
    const RValue& v = *args[0];
    if (RValue_Kind(v) == VALUE_ARRAY) {
        // Exactly four entries are needed, because the loop below reads positions 0 to 3 without a
        // further check. The message is raised before the key is changed.
        if (v.array == nullptr || v.array->elements == nullptr || v.array->Length() != 4) {
            Error_Raise("Invalid array passed to color property");
            return result;
        }
        // Bit positions in script order, the inverse of the getter's unpacking: alpha to 24, red
        // to 0, green to 8, blue to 16.
        static const int kShift[4] = {24, 0, 8, 16};
        uint32_t packed = 0;
        for (int32_t i = 0; i < 4; ++i) {
            // Scales to a byte and drops the fraction, so 0.5 gives 127 and reads back as about
            // 0.498. The array [1, 0.5, 0, 0] packs to 0xFF00007F.
            const auto byte = uint32_t(int64_t(RValue_GetReal(*v.array->ElementAt(i)) * 255.0)) & 0xFFu;
            packed |= byte << kShift[i];
        }
        d->colour = packed;
    } else {
        // A value that is not an array is taken as a colour already packed in the key's own layout
        // and stored without reordering.
        d->colour = uint32_t(RValue_GetInt32(v));
    }
    // As with real keys, a fixed colour takes the place of a curve. The refused array above
    // returns earlier and so keeps the curve.
    DropCurve(d);
    return result;
}

ACCESSOR(EventsGet) {
    auto* d = As<CMessageEventKey>(self);
    if (d == nullptr) return result;
    const int64_t index = GetIndex(args);
    if (index == ARRAY_INDEX_NONE) {
        NewArray(result, int32_t(d->events.size()));
        // Copies the event texts into a new script array, so changing that array does not alter
        // the key until it is assigned back to events.
        for (size_t i = 0; i < d->events.size(); ++i) RValue_FromText(*result.array->ElementAt(int32_t(i)), d->events[i].c_str());
        return result;
    }
    if (index < 0 || index >= int64_t(d->events.size())) {
        Error_Raise("Trying to access entry %d in an array with %d elements", int(index), int(d->events.size()));
        return result;
    }
    RValue_FromText(result, d->events[size_t(index)].c_str());
    return result;
}
ACCESSOR(EventsSet) {
    auto* d = As<CMessageEventKey>(self);
    if (d == nullptr) return result;
    if (SetIndex(args) != ARRAY_INDEX_NONE) {
        Error_Raise("Can't currently set an individual element of the events property");
        return result;
    }
    const RValue& v = *args[0];
    // Values that are not arrays are passed over without an error, in line with the object list
    // properties.
    if (RValue_Kind(v) != VALUE_ARRAY || v.array == nullptr) return result;
    const int32_t n = v.array->Length();
    if (n > 0 && v.array->elements == nullptr) {
        Error_Raise("Invalid array passed to events property");
        return result;
    }
    // Texts are gathered on the side and moved in at the end, so an entry that is not a string
    // leaves the old events as they were. An empty array ends with no events.
    std::vector<std::string> texts;
    for (int32_t i = 0; i < n; ++i) {
        const RValue& e = *v.array->ElementAt(i);
        if (RValue_Kind(e) != VALUE_STRING || RValue_TextOrNull(e) == nullptr) {
            Error_Raise("Entry %d in array passed to events property is not a string", int(i));
            return result;
        }
        texts.emplace_back(RValue_TextOrNull(e));
    }
    d->events = std::move(texts);
    return result;
}

ACCESSOR(KeySequenceGet) {
    auto* d = As<CSequenceTrackKey>(self);
    if (Refuse(GetIndex(args)) || d == nullptr) return result;
    // The key stores an index, so the sequence is looked up on each read; if the manager has none
    // at that index, the script gets -1.
    ObjectOrMinusOne(result, SequenceManager::GetSequence(d->sequence));
    return result;
}
ACCESSOR(KeySequenceSet) {
    auto* d = As<CSequenceTrackKey>(self);
    if (Refuse(SetIndex(args)) || d == nullptr) return result;
    const RValue& v = *args[0];
    if (RValue_Kind(v) == VALUE_OBJECT) {
        // An object that is not a sequence falls out of this branch to the error at the end, as
        // does a number with no sequence behind it. The successful paths return early, so reaching
        // the end means nothing was stored.
        if (CSequence* s = Seq(v.object)) {
            d->sequence = s->index;
            return result;
        }
    } else if (RValue_Kind(v) == VALUE_REAL || RValue_Kind(v) == VALUE_INT32 || RValue_Kind(v) == VALUE_INT64) {
        const int32_t index = RValue_GetInt32(v);
        if (SequenceManager::GetSequence(index) != nullptr) {
            d->sequence = index;
            return result;
        }
    }
    Error_Raise("Invalid sequence passed to sequence property of keyframe channel");
    return result;
}

// Both alignments share one integer: the horizontal one in the low byte, the vertical one above
// it. Horizontal 1 with vertical 2 is 0x201, or 513.
ACCESSOR(AlignHGet) {
    auto* d = As<CTextTrackKey>(self);
    if (Refuse(GetIndex(args)) || d == nullptr) return result;
    RValue_FromInt32(result, d->alignment & 0xFF);
    return result;
}
ACCESSOR(AlignHSet) {
    auto* d = As<CTextTrackKey>(self);
    if (Refuse(SetIndex(args)) || d == nullptr) return result;
    // Replaces the low byte and keeps the rest, so setting one alignment does not disturb the
    // other. Masking the new value stops it from spilling into the vertical part.
    d->alignment = (d->alignment & ~0xFF) | (RValue_GetInt32(*args[0]) & 0xFF);
    return result;
}
ACCESSOR(AlignVGet) {
    auto* d = As<CTextTrackKey>(self);
    if (Refuse(GetIndex(args)) || d == nullptr) return result;
    RValue_FromInt32(result, d->alignment >> 8);
    return result;
}
ACCESSOR(AlignVSet) {
    auto* d = As<CTextTrackKey>(self);
    if (Refuse(SetIndex(args)) || d == nullptr) return result;
    // Keeps the horizontal byte and puts the low 8 bits of the value above it: with 513 stored,
    // writing 0 leaves 1.
    d->alignment = (d->alignment & 0xFF) | ((RValue_GetInt32(*args[0]) & 0xFF) << 8);
    return result;
}

// ---------------------------------------------------------------- sequence instances

CSequenceInstance* Inst(QPObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_SEQUENCE_INSTANCE ? static_cast<CSequenceInstance*>(self)
                                                                                : nullptr;
}

ACCESSOR(InstSequenceGet) {
    CSequenceInstance* i = Inst(self);
    if (Refuse(GetIndex(args)) || i == nullptr) return result;
    // If the stored index no longer leads to a sequence, script receives the bare index in place
    // of an object, so it can still see which one was meant.
    if (CSequence* s = SequenceManager::GetSequence(i->sequenceIndex)) {
        RValue_FromObject(result, s);
    } else {
        RValue_FromReal(result, i->sequenceIndex);
    }
    return result;
}
ACCESSOR(InstSequenceSet) {
    CSequenceInstance* i = Inst(self);
    if (Refuse(SetIndex(args)) || i == nullptr) return result;
    const RValue& v = *args[0];
    int32_t index = -1;
    if (RValue_Kind(v) == VALUE_OBJECT) {
        // The problems in this setter go to the console and leave the instance on its old
        // sequence; none of them raises a script error.
        if (v.object == nullptr) {
            DebugConsole().Output("sequence property - invalid sequence specified\n");
            return result;
        }
        CSequence* s = Seq(v.object);
        if (s == nullptr) {
            DebugConsole().Output("sequence property - specified object is not a sequence\n");
            return result;
        }
        index = s->index;
    } else {
        // A number must name an existing sequence, so an instance cannot be detached by writing an
        // index that has none.
        index = RValue_GetInt32(v);
        if (SequenceManager::GetSequence(index) == nullptr) {
            DebugConsole().Output("sequence property - specified sequence does not exist\n");
            return result;
        }
    }
    i->sequenceIndex = index;
    // The instance stores just an index, yet the barrier is still given for the sequence it names,
    // when the manager finds one.
    if (CSequence* s = SequenceManager::GetSequence(index)) GC_WriteBarrier(i, s);
    DebugConsole().Output("setting sequence ID %d!!!\n", index);
    return result;
}
template <float CSequenceInstance::*Field>
ACCESSOR(InstFloatGet) {
    CSequenceInstance* i = Inst(self);
    if (Refuse(GetIndex(args)) || i == nullptr) return result;
    RValue_FromReal(result, double(i->*Field));
    return result;
}
ACCESSOR(InstHeadSet) {
    CSequenceInstance* i = Inst(self);
    if (Refuse(SetIndex(args)) || i == nullptr) return result;
    auto v = float(RValue_GetReal(*args[0]));
    // Negative positions and NaN become 0, the latter because it fails the comparison. The upper
    // limit applies when the instance's sequence exists: with a length of 60, writing 75 gives 60.
    if (!(v > 0.0f)) v = 0.0f;
    if (const CSequence* s = SequenceManager::GetSequence(i->sequenceIndex); s != nullptr && v > s->length) v = s->length;
    // Both positions take the new value, so a jump made by script leaves no distance between the
    // previous and the current position.
    i->headPosition = i->previousHeadPosition = v;
    return result;
}
ACCESSOR(InstDirectionSet) {
    CSequenceInstance* i = Inst(self);
    if (Refuse(SetIndex(args)) || i == nullptr) return result;
    const double v = RValue_GetReal(*args[0]);
    // Only the sign counts, so the stored direction is 1 or -1: writing 5 gives 1. Zero and NaN
    // pass both tests and leave the direction unchanged.
    if (v > 0.0) i->headDirection = 1.0f;
    if (v < 0.0) i->headDirection = -1.0f;
    return result;
}
ACCESSOR(InstSpeedScaleSet) {
    CSequenceInstance* i = Inst(self);
    if (Refuse(SetIndex(args)) || i == nullptr) return result;
    i->speedScale = float(RValue_GetReal(*args[0]));
    return result;
}
ACCESSOR(InstVolumeSet) {
    CSequenceInstance* i = Inst(self);
    if (Refuse(SetIndex(args)) || i == nullptr) return result;
    const auto v = float(RValue_GetReal(*args[0]));
    // Negative values and NaN become 0; there is no upper limit, so a volume above 1 is stored as
    // given.
    i->volume = v > 0.0f ? v : 0.0f;
    return result;
}
template <uint8_t CSequenceInstance::*Field>
ACCESSOR(InstFlagGet) {
    CSequenceInstance* i = Inst(self);
    if (Refuse(GetIndex(args)) || i == nullptr) return result;
    RValue_FromReal(result, i->*Field != 0 ? 1.0 : 0.0);
    return result;
}
// Gathers a node and its later siblings, not their children. The instance passes the head of its
// evaluation tree and a node passes its first child, so script walks down one level per
// activeTracks read. Null gives an empty array.
std::vector<QPObjectBase*> NodesFrom(TrackEvalNode* first) {
    std::vector<QPObjectBase*> nodes;
    for (TrackEvalNode* n = first; n != nullptr; n = n->nextSibling) nodes.push_back(n);
    return nodes;
}
ACCESSOR(InstActiveTracksGet) {
    CSequenceInstance* i = Inst(self);
    if (i == nullptr) return result;
    return ObjectList(result, NodesFrom(i->evalTree), GetIndex(args));
}
ACCESSOR(InstElementIdGet) {
    CSequenceInstance* i = Inst(self);
    if (Refuse(GetIndex(args)) || i == nullptr) return result;
    RValue_FromReal(result, SequenceInstance_ElementId(i));
    return result;
}
// Does not look at self: the value is the map current at the time of the read, the same for any
// instance it is read from. The same holds for event_data below.
ACCESSOR(InstAsyncLoadGet) {
    if (Refuse(GetIndex(args))) return result;
    RValue_FromReal(result, AsyncEvent_CurrentMap());
    return result;
}
ACCESSOR(InstEventDataGet) {
    if (Refuse(GetIndex(args))) return result;
    RValue_FromReal(result, SequenceEvent_CurrentMap());
    return result;
}

// ---------------------------------------------------------------- evaluation nodes

TrackEvalNode* Node(QPObjectBase* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_EVAL_NODE ? static_cast<TrackEvalNode*>(self) : nullptr;
}
// A node may have no track, in which case 0 is returned, and the kind-dependent accessors can
// compare types without testing the track pointer themselves.
int32_t NodeType(const TrackEvalNode* n) { return n->track != nullptr ? n->track->type : 0; }

// Resets the matrix to identity before building, so nothing of its earlier contents is there when
// the node's position, rotation, scale and origin are applied. That includes values a script wrote
// through the matrix property, which are lost when one of the rebuilding properties is set.
void RebuildMatrix(TrackEvalNode* n) {
    const Matrix44 identity = Matrix_Identity();
    std::copy(identity.m, identity.m + 16, n->matrix);
    TrackEvalNode_BuildMatrix(n);
}

template <float TrackEvalNode::*Field>
ACCESSOR(NodeFloatGet) {
    TrackEvalNode* n = Node(self);
    if (Refuse(GetIndex(args)) || n == nullptr) return result;
    RValue_FromReal(result, double(n->*Field));
    return result;
}
// Stores a value; then the node flags gain `flags` and the matrix is rebuilt when asked.
template <float TrackEvalNode::*Field, uint8_t Flags, bool Rebuild>
ACCESSOR(NodeFloatSet) {
    TrackEvalNode* n = Node(self);
    if (Refuse(SetIndex(args)) || n == nullptr) return result;
    n->*Field = float(RValue_GetReal(*args[0]));
    n->flags |= Flags;
    // Must come after the field is stored, or the matrix would be built from the old value.
    // Properties that do not shape the matrix, such as gain and pitch, are given Rebuild as false
    // and leave it alone.
    if (Rebuild) RebuildMatrix(n);
    return result;
}
// Text properties are meaningful on text tracks alone: on a node of another type they read as -1,
// and the matching setter ignores writes without an error.
template <float TrackEvalNode::*Field>
ACCESSOR(TextNodeGet) {
    TrackEvalNode* n = Node(self);
    if (Refuse(GetIndex(args)) || n == nullptr) return result;
    RValue_FromReal(result, NodeType(n) == TRACK_TEXT ? double(n->*Field) : -1.0);
    return result;
}
template <float TrackEvalNode::*Field, int32_t Bit>
ACCESSOR(TextNodeSet) {
    TrackEvalNode* n = Node(self);
    if (Refuse(SetIndex(args)) || n == nullptr || NodeType(n) != TRACK_TEXT) return result;
    n->*Field = float(RValue_GetReal(*args[0]));
    // Marks the parameter as evaluated on this node. frameSizeX and frameSizeY share one bit, so
    // writing either marks the frame size as a whole.
    n->evaluatedMask |= 1u << Bit;
    return result;
}
// Reads a field that belongs to one track type and gives Otherwise on nodes of any other type, so
// a value left in the field is not shown for the wrong type. The table uses -4 for instanceID and
// -1 for the rest.
template <int32_t TrackEvalNode::*Field, int32_t Type, int32_t Otherwise>
ACCESSOR(NodeKindGet) {
    TrackEvalNode* n = Node(self);
    if (Refuse(GetIndex(args)) || n == nullptr) return result;
    RValue_FromReal(result, NodeType(n) == Type ? n->*Field : Otherwise);
    return result;
}
ACCESSOR(NodeSequenceGet) {
    TrackEvalNode* n = Node(self);
    if (Refuse(GetIndex(args)) || n == nullptr) return result;
    ObjectOrMinusOne(result, NodeType(n) == TRACK_SEQUENCE ? n->nestedSequence : nullptr);
    return result;
}
ACCESSOR(NodeTrackGet) {
    TrackEvalNode* n = Node(self);
    if (Refuse(GetIndex(args)) || n == nullptr) return result;
    ObjectOrMinusOne(result, n->track);
    return result;
}
ACCESSOR(NodeParentGet) {
    TrackEvalNode* n = Node(self);
    if (Refuse(GetIndex(args)) || n == nullptr) return result;
    ObjectOrMinusOne(result, n->parentNode);
    return result;
}
ACCESSOR(NodeChildrenGet) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr) return result;
    return ObjectList(result, NodesFrom(n->firstChild), GetIndex(args));
}
ACCESSOR(NodeMatrixGet) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr) return result;
    const int64_t index = GetIndex(args);
    if (index == ARRAY_INDEX_NONE) {
        // The full read is a copy: changing an element of that array does not touch the node,
        // whereas writing matrix[i] through the setter does.
        NewArray(result, 16);
        for (int32_t i = 0; i < 16; ++i) RValue_FromReal(*result.array->ElementAt(i), double(n->matrix[i]));
        return result;
    }
    if (index < 0 || index > 15) {
        Error_Raise("trying to access index %d from an array with 16 elements", int(index));
        return result;
    }
    RValue_FromReal(result, double(n->matrix[index]));
    return result;
}
// The parameters that a directly written matrix stands in for. NodeMatrixSet marks the three
// together, since a finished matrix does not keep them apart.
constexpr uint32_t kMatrixBits = (1u << SEQUENCE_PARAMETER_ROTATION) | (1u << SEQUENCE_PARAMETER_POSITION) |
                                 (1u << SEQUENCE_PARAMETER_SCALE);
ACCESSOR(NodeMatrixSet) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr) return result;
    const int64_t index = SetIndex(args);
    const RValue& v = *args[0];
    if (index != ARRAY_INDEX_NONE) {
        const int32_t i = int32_t(index);
        if (i < 0 || i > 15) {
            Error_Raise("Trying to access index %d from an array with 16 elements", i);
            return result;
        }
        // A single element is written in place and the other 15 stay. The mask below is set in
        // this case too, in the same way as for a full array.
        n->matrix[i] = float(RValue_GetReal(v));
    } else {
        // Requires an array of exactly 16 entries; the copy starts after the check, so a refused
        // array leaves the matrix and the mask untouched.
        if (RValue_Kind(v) != VALUE_ARRAY || v.array == nullptr || v.array->elements == nullptr ||
            v.array->Length() != 16) {
            Error_Raise("Invalid array passed to matrix property");
            return result;
        }
        for (int32_t i = 0; i < 16; ++i) n->matrix[i] = float(RValue_GetReal(*v.array->ElementAt(i)));
    }
    n->evaluatedMask |= kMatrixBits;
    return result;
}
// Colours read and written as [alpha, red, green, blue].
template <float (TrackEvalNode::*Field)[4], int32_t Bit>
ACCESSOR(NodeColourGet) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr) return result;
    const float* c = n->*Field;
    // The node keeps red, green, blue, alpha in memory, while script expects alpha first: a stored
    // {1, 0, 0, 0.5} reads as [0.5, 1, 0, 0].
    const double values[4] = {c[3], c[0], c[1], c[2]};
    const int64_t index = GetIndex(args);
    if (index == ARRAY_INDEX_NONE) {
        NewArray(result, 4);
        for (int32_t i = 0; i < 4; ++i) RValue_FromReal(*result.array->ElementAt(i), values[i]);
        return result;
    }
    if (index < 0 || index > 3) {
        Error_Raise("trying to access index %d from an array with 4 elements", int(index));
        return result;
    }
    RValue_FromReal(result, values[index]);
    return result;
}
// Accepts one component by subscript, an array of four, or a packed number, and marks the
// parameter bit after any of them. The error paths return before the mask is set. Bit also decides
// which property the array error names.
template <float (TrackEvalNode::*Field)[4], int32_t Bit>
ACCESSOR(NodeColourSet) {
    TrackEvalNode* n = Node(self);
    if (n == nullptr) return result;
    float* c = n->*Field;
    // Maps a script position to the place in memory, so script index 0 writes c[3]. Both the
    // subscript and the array path go through it, which keeps them in step with the getter.
    static const int kComponent[4] = {3, 0, 1, 2};  // alpha, red, green, blue
    const int64_t index = SetIndex(args);
    const RValue& v = *args[0];
    if (index != ARRAY_INDEX_NONE) {
        const int32_t i = int32_t(index);
        if (i < 0 || i > 3) {
            Error_Raise("Trying to access index %d from an array with 4 elements", i);
            return result;
        }
        c[kComponent[i]] = float(RValue_GetReal(v));
    } else if (RValue_Kind(v) == VALUE_ARRAY) {
        if (v.array == nullptr || v.array->elements == nullptr || v.array->Length() != 4) {
            Error_Raise(Bit == SEQUENCE_PARAMETER_BLEND_MULTIPLY ? "Invalid array passed to colorMultiply property"
                                                                 : "Invalid array passed to colorAdd property");
            return result;
        }
        for (int32_t i = 0; i < 4; ++i) c[kComponent[i]] = float(RValue_GetReal(*v.array->ElementAt(i)));
    } else {
        // A plain number is split with alpha in the top byte, then red, green, and blue in the
        // lowest: 0x80FF0000 gives red 1, green and blue 0, and alpha 128/255, about 0.502.
        const auto packed = uint32_t(RValue_GetInt32(v));
        c[3] = float((packed >> 24) & 0xFF) / 255.0f;
        c[0] = float((packed >> 16) & 0xFF) / 255.0f;
        c[1] = float((packed >> 8) & 0xFF) / 255.0f;
        c[2] = float(packed & 0xFF) / 255.0f;
    }
    n->evaluatedMask |= 1u << Bit;
    return result;
}

// ---------------------------------------------------------------- tables

using P = QPObjectBase::NativeProperty;

// Rows are name, getter, setter. Names are what scripts write, so changing one breaks scripts that
// use it. The clamp or range of a property is fixed by the template argument or the setter named
// in its row.
const P kSequence[] = {
    {"name", SeqNameGet, SeqNameSet},
    {"loopmode", SeqIntGet<&CSequence::loopmode, 2>, SeqLoopSet},
    {"playbackSpeed", SeqFloatGet<&CSequence::playbackSpeed>, SeqFloatSet<&CSequence::playbackSpeed, Clamp::None>},
    {"playbackSpeedType", SeqIntGet<&CSequence::playbackSpeedType, 1>, SeqSpeedTypeSet},
    {"length", SeqFloatGet<&CSequence::length>, SeqFloatSet<&CSequence::length, Clamp::AtLeastZero>},
    {"xorigin", SeqFloatGet<&CSequence::xorigin>, SeqFloatSet<&CSequence::xorigin, Clamp::None>},
    {"yorigin", SeqFloatGet<&CSequence::yorigin>, SeqFloatSet<&CSequence::yorigin, Clamp::None>},
    {"volume", SeqFloatGet<&CSequence::volume>, SeqFloatSet<&CSequence::volume, Clamp::AboveZero>},
    {"messageEventKeyframes", SeqMessagesGet, SeqMessagesSet},
    {"momentKeyframes", SeqMomentsGet, SeqMomentsSet},
    {"tracks", SeqTracksGet, SeqTracksSet},
};

// Shared by the three track tables, so a property added here reaches all of them. The text ends
// without a comma, which lets a table either stop there or add its own rows after one. Rows with
// nullptr have no setter.
#define COMMON_TRACK_PROPERTIES                                                                                   \
    {"type", TrackTypeGet, nullptr}, {"name", TrackNameGet, TrackNameSet}, {"subType", TrackSubTypeGet, nullptr}, \
        {"traits", TrackTraitsGet, TrackTraitsSet}, {"tracks", TrackTracksGet, TrackTracksSet},                   \
        {"visible", TrackVisibleGet, TrackVisibleSet}, {"enabled", TrackEnabledGet, TrackEnabledSet},             \
        {"linked", TrackLinkedGet, nullptr}, {"linkedTrack", TrackLinkedTrackGet, nullptr},                       \
        {"keyframes", TrackKeyframesGet, TrackKeyframesSet}

const P kTrack[] = {COMMON_TRACK_PROPERTIES};
const P kParameterTrack[] = {COMMON_TRACK_PROPERTIES, {"interpolation", TrackInterpolationGet, TrackInterpolationSet}};
// Each partner row repeats the track type its setter demands, and the field and the type must
// match: swapping the types would let a subject track be stored as the mask.
const P kClipMaskTrack[] = {
    COMMON_TRACK_PROPERTIES,
    {"mask", ClipPartnerGet<&CSequenceClipMaskTrack::maskTrack>,
     ClipPartnerSet<&CSequenceClipMaskTrack::maskTrack, TRACK_CLIPMASK_MASK>},
    {"subject", ClipPartnerGet<&CSequenceClipMaskTrack::subjectTrack>,
     ClipPartnerSet<&CSequenceClipMaskTrack::subjectTrack, TRACK_CLIPMASK_SUBJECT>},
};
#undef COMMON_TRACK_PROPERTIES

const P kKeyframe[] = {
    {"frame", KeyFloatGet<&KeyframeBase::frame>, KeyFloatSet<&KeyframeBase::frame>},
    {"length", KeyFloatGet<&KeyframeBase::length>, KeyFloatSet<&KeyframeBase::length>},
    {"stretch", KeyBoolGet<&KeyframeBase::stretch>, KeyBoolSet<&KeyframeBase::stretch>},
    {"disabled", KeyBoolGet<&KeyframeBase::disabled>, KeyBoolSet<&KeyframeBase::disabled>},
    {"channels", KeyChannelsGet, KeyChannelsSet},
};

// Every key data table starts with this row. It names the base class, so the cast in the accessor
// succeeds for the derived key classes as well.
#define CHANNEL {"channel", DataIntGet<CTrackKeyBase, &CTrackKeyBase::channel>, DataIntSet<CTrackKeyBase, &CTrackKeyBase::channel>}
// Builds a row for an integer field of key class K. The accessors behind it store the number as
// given, without checking that the sound, sprite, font or other index exists.
#define INT_FIELD(name, K, F) {name, DataIntGet<K, &K::F>, DataIntSet<K, &K::F>}

const P kKeyData[] = {CHANNEL};
const P kAudioKey[] = {CHANNEL, INT_FIELD("soundIndex", CAudioTrackKey, soundIndex),
                       INT_FIELD("emitterIndex", CAudioTrackKey, emitterIndex),
                       INT_FIELD("playbackMode", CAudioTrackKey, playbackMode)};
const P kBoolKey[] = {CHANNEL, {"value", DataBoolGet<CBoolTrackKey, &CBoolTrackKey::value>,
                                DataBoolSet<CBoolTrackKey, &CBoolTrackKey::value>}};
// The two spellings share the same accessors, so either one reads and writes the same stored
// colour. The node table does this too for its multiply and add colours.
const P kColourKey[] = {CHANNEL,
                        {"color", ColourGet, ColourSet},
                        {"colour", ColourGet, ColourSet},
                        {"curve", CurveGet<CColorTrackKey>, CurveSet<CColorTrackKey>}};
const P kGraphicKey[] = {CHANNEL, INT_FIELD("spriteIndex", CGraphicTrackKey, spriteIndex)};
const P kInstanceKey[] = {CHANNEL, INT_FIELD("objectIndex", CInstanceTrackKey, objectIndex)};
const P kMessageKey[] = {CHANNEL, {"events", EventsGet, EventsSet}};
const P kParticleKey[] = {CHANNEL, INT_FIELD("particleSystemIndex", CParticleTrackKey, particleSystemIndex)};
const P kRealKey[] = {CHANNEL, {"value", RealValueGet, RealValueSet}, {"curve", CurveGet<CRealTrackKey>, CurveSet<CRealTrackKey>}};
const P kSequenceKey[] = {CHANNEL, {"sequence", KeySequenceGet, KeySequenceSet}};
const P kSpriteFramesKey[] = {CHANNEL, INT_FIELD("imageIndex", CSpriteFramesTrackKey, imageIndex)};
const P kStringKey[] = {CHANNEL, {"value", DataTextGet<CStringTrackKey, &CStringTrackKey::value>,
                                  DataTextSet<CStringTrackKey, &CStringTrackKey::value>}};
const P kTextKey[] = {CHANNEL,
                      {"text", DataTextGet<CTextTrackKey, &CTextTrackKey::text>, DataTextSet<CTextTrackKey, &CTextTrackKey::text>},
                      {"wrap", DataBoolGet<CTextTrackKey, &CTextTrackKey::wrap>, DataBoolSet<CTextTrackKey, &CTextTrackKey::wrap>},
                      {"alignmentV", AlignVGet, AlignVSet},
                      {"alignmentH", AlignHGet, AlignHSet},
                      INT_FIELD("fontIndex", CTextTrackKey, fontIndex)};
#undef CHANNEL
#undef INT_FIELD

// The rows from paused down have no setter here; the playing state is reported to script, while
// position, direction, speed and volume can be written.
const P kInstance[] = {
    {"sequence", InstSequenceGet, InstSequenceSet},
    {"headPosition", InstFloatGet<&CSequenceInstance::headPosition>, InstHeadSet},
    {"headDirection", InstFloatGet<&CSequenceInstance::headDirection>, InstDirectionSet},
    {"speedScale", InstFloatGet<&CSequenceInstance::speedScale>, InstSpeedScaleSet},
    {"volume", InstFloatGet<&CSequenceInstance::volume>, InstVolumeSet},
    {"paused", InstFlagGet<&CSequenceInstance::paused>, nullptr},
    {"finished", InstFlagGet<&CSequenceInstance::finished>, nullptr},
    {"activeTracks", InstActiveTracksGet, nullptr},
    {"elementID", InstElementIdGet, nullptr},
    {"async_load", InstAsyncLoadGet, nullptr},
    {"event_data", InstEventDataGet, nullptr},
};

// FLAGS is or-ed into the node's flags on a write, and REBUILD says whether the field shapes the
// matrix. A new position, scale or origin property needs true, or the matrix would keep the old
// value until something else rebuilt it.
#define NODE_FLOAT(name, F, FLAGS, REBUILD) \
    {name, NodeFloatGet<&TrackEvalNode::F>, NodeFloatSet<&TrackEvalNode::F, FLAGS, REBUILD>}
#define TEXT_FLOAT(name, F, BIT) {name, TextNodeGet<&TrackEvalNode::F>, TextNodeSet<&TrackEvalNode::F, BIT>}
const P kEvalNode[] = {
    NODE_FLOAT("posx", posx, 0, true),
    NODE_FLOAT("posy", posy, 0, true),
    NODE_FLOAT("rotation", rotation, 0, true),
    NODE_FLOAT("scalex", scalex, 0, true),
    NODE_FLOAT("scaley", scaley, 0, true),
    NODE_FLOAT("xorigin", xorigin, NODE_FLAG_XORIGIN, true),
    NODE_FLOAT("yorigin", yorigin, NODE_FLAG_YORIGIN, true),
    NODE_FLOAT("gain", gain, 0, false),
    NODE_FLOAT("pitch", pitch, 0, false),
    NODE_FLOAT("falloff", falloff, 0, false),
    NODE_FLOAT("imageindex", imageindex, NODE_FLAG_IMAGE_INDEX, false),
    NODE_FLOAT("imagespeed", imagespeed, NODE_FLAG_IMAGE_SPEED, false),
    {"matrix", NodeMatrixGet, NodeMatrixSet},
    {"colormultiply", NodeColourGet<&TrackEvalNode::colourMultiply, SEQUENCE_PARAMETER_BLEND_MULTIPLY>,
     NodeColourSet<&TrackEvalNode::colourMultiply, SEQUENCE_PARAMETER_BLEND_MULTIPLY>},
    {"colourmultiply", NodeColourGet<&TrackEvalNode::colourMultiply, SEQUENCE_PARAMETER_BLEND_MULTIPLY>,
     NodeColourSet<&TrackEvalNode::colourMultiply, SEQUENCE_PARAMETER_BLEND_MULTIPLY>},
    {"coloradd", NodeColourGet<&TrackEvalNode::colourAdd, SEQUENCE_PARAMETER_BLEND_ADD>,
     NodeColourSet<&TrackEvalNode::colourAdd, SEQUENCE_PARAMETER_BLEND_ADD>},
    {"colouradd", NodeColourGet<&TrackEvalNode::colourAdd, SEQUENCE_PARAMETER_BLEND_ADD>,
     NodeColourSet<&TrackEvalNode::colourAdd, SEQUENCE_PARAMETER_BLEND_ADD>},
    {"spriteIndex", NodeKindGet<&TrackEvalNode::spriteIndex, TRACK_GRAPHIC, -1>, nullptr},
    {"emitterIndex", NodeKindGet<&TrackEvalNode::emitterIndex, TRACK_AUDIO, -1>, nullptr},
    {"soundIndex", NodeKindGet<&TrackEvalNode::soundIndex, TRACK_AUDIO, -1>, nullptr},
    {"instanceID", NodeKindGet<&TrackEvalNode::instanceID, TRACK_INSTANCE, -4>, nullptr},
    {"sequenceID", NodeKindGet<&TrackEvalNode::sequenceID, TRACK_SEQUENCE, -1>, nullptr},
    {"sequence", NodeSequenceGet, nullptr},
    TEXT_FLOAT("frameSizeX", frameSizeX, SEQUENCE_PARAMETER_FRAME_SIZE),
    TEXT_FLOAT("frameSizeY", frameSizeY, SEQUENCE_PARAMETER_FRAME_SIZE),
    TEXT_FLOAT("characterSpacing", characterSpacing, SEQUENCE_PARAMETER_CHARACTER_SPACING),
    TEXT_FLOAT("lineSpacing", lineSpacing, SEQUENCE_PARAMETER_LINE_SPACING),
    TEXT_FLOAT("paragraphSpacing", paragraphSpacing, SEQUENCE_PARAMETER_PARAGRAPH_SPACING),
    {"track", NodeTrackGet, nullptr},
    {"parent", NodeParentGet, nullptr},
    {"activeTracks", NodeChildrenGet, nullptr},
};
#undef NODE_FLOAT
#undef TEXT_FLOAT

// The row count is deduced from the array type, so adding a row to a table needs no change
// elsewhere.
template <size_t N>
SequencePropertyTable Table(const P (&items)[N]) {
    return {items, int(N)};
}

}  // namespace

// Finds the room element that plays this instance and keeps its id in elementID, so later reads
// can skip the search. The room and its elements are reached through host callbacks, and without a
// current room or either element callback the answer is -1 and the kept id is dropped.
int32_t SequenceInstance_ElementId(CSequenceInstance* instance) {
    const SequenceHostServices& host = Sequence_HostServices();
    CRoom* room = host.currentRoom != nullptr ? host.currentRoom() : nullptr;
    if (room == nullptr || host.findSequenceElement == nullptr || host.sequenceElements == nullptr) {
        instance->elementID = -1;
        return -1;
    }
    SequenceElementRef e;
    // The kept id is checked again on each call: the element must still exist in the current room
    // and still play this instance. After a room change the same id may be gone or belong to
    // another instance.
    if (instance->elementID != -1 && host.findSequenceElement(room, instance->elementID, &e) &&
        e.instanceIndex == instance->index)
        return instance->elementID;
    // Reset before the search, so that an instance no element plays ends up with -1 and not the
    // outdated id. The first match in the room's order wins.
    instance->elementID = -1;
    if (const std::vector<int32_t>* ids = host.sequenceElements(room)) {
        for (const int32_t id : *ids) {
            if (host.findSequenceElement(room, id, &e) && e.instanceIndex == instance->index) {
                instance->elementID = id;
                break;
            }
        }
    }
    return instance->elementID;
}

// Installs keyframes on one store object by name, through an accessor object, while the other
// properties in this file are handed out as tables. The local value is released once the property
// has been set.
void SequenceKeyframeStore_AddKeyframesProperty(QPObjectBase* store) {
    QPObjectBase* accessor = Accessor_New(store, StoreKeyframesGet, StoreKeyframesSet);
    RValue value;
    RValue_FromObject(value, accessor);
    QPObjectBase::SetNamedValue(store, "keyframes", value, 0);
    RValue_Release(value);
}

// These functions are the way to the tables from outside, as the tables themselves sit in the
// unnamed namespace. A new table needs a function here as well as its rows above.
SequencePropertyTable SequenceProperties_Sequence() { return Table(kSequence); }
SequencePropertyTable SequenceProperties_Track() { return Table(kTrack); }
SequencePropertyTable SequenceProperties_ParameterTrack() { return Table(kParameterTrack); }
SequencePropertyTable SequenceProperties_ClipMaskTrack() { return Table(kClipMaskTrack); }
SequencePropertyTable SequenceProperties_Keyframe() { return Table(kKeyframe); }
SequencePropertyTable SequenceProperties_KeyData() { return Table(kKeyData); }
SequencePropertyTable SequenceProperties_AudioKey() { return Table(kAudioKey); }
SequencePropertyTable SequenceProperties_BoolKey() { return Table(kBoolKey); }
SequencePropertyTable SequenceProperties_ColourKey() { return Table(kColourKey); }
SequencePropertyTable SequenceProperties_GraphicKey() { return Table(kGraphicKey); }
SequencePropertyTable SequenceProperties_InstanceKey() { return Table(kInstanceKey); }
SequencePropertyTable SequenceProperties_MessageKey() { return Table(kMessageKey); }
SequencePropertyTable SequenceProperties_ParticleKey() { return Table(kParticleKey); }
SequencePropertyTable SequenceProperties_RealKey() { return Table(kRealKey); }
SequencePropertyTable SequenceProperties_SequenceKey() { return Table(kSequenceKey); }
SequencePropertyTable SequenceProperties_SpriteFramesKey() { return Table(kSpriteFramesKey); }
SequencePropertyTable SequenceProperties_StringKey() { return Table(kStringKey); }
SequencePropertyTable SequenceProperties_TextKey() { return Table(kTextKey); }
SequencePropertyTable SequenceProperties_Instance() { return Table(kInstance); }
SequencePropertyTable SequenceProperties_EvalNode() { return Table(kEvalNode); }
