// The sequence built-ins of the resource list called by name, over sequences made by script and
// sequences read from a builder-made SEQN chunk: settings, the table, tracks, keyframe maps and the
// three constructors.
#include <algorithm>

#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "core/runtime/script_array.h"
#include "sequence_test_support.h"

using namespace gamedata;

namespace {

// Calls the sequence built-ins by name, as a script would, and checks their results, their error
// texts and the objects behind them. Sequences come in two ways: records put together with Key and
// Track, which Load writes into a data image and reads back through the normal loader, and objects
// made by the built-ins themselves. Loaded sequences take the first indexes, so a test calls Load
// before it creates its own. Keyframe maps are handed out by id, and MapKeys both reads and
// destroys the map it is given.
KeyframeRecord Key(float key, std::vector<KeyChannelRecord> channels) {
    KeyframeRecord k;
    k.key = key;
    k.length = 2;
    k.channels = std::move(channels);
    return k;
}
// The model is the kind with its prefix, so "RealTrack" becomes "QPRealTrack". Without keys the
// track is written with an empty list.
SequenceTrackRecord Track(const char* kind, const char* name, std::vector<KeyframeRecord> keys = {}) {
    SequenceTrackRecord t;
    t.model = std::string("QP") + kind;
    t.name = name;
    t.keys = std::move(keys);
    return t;
}

// Adds loading and result readers to the shared sequence fixture. The tests here load at most
// once.
class SequenceBuiltins : public SequenceTest {
protected:
    void Load(const std::vector<std::optional<SequenceRecord>>& sequences) {
        GameDataBuilder builder;
        WriteSequences(builder, sequences);
        // A failed assertion in here leaves only Load, and the test then goes on without its
        // sequences.
        ASSERT_TRUE(m_data.Build(builder));
        const DataChunk* chunk = m_data.Find("SEQN");
        ASSERT_NE(chunk, nullptr);
        std::string error;
        ASSERT_TRUE(Sequence_Load(m_data.image, *chunk, &error)) << error;
    }
    static std::vector<double> Reals(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, std::move(args));
        std::vector<double> out;
        // The kind is tested before the array pointer is used, so any other result skips the loop.
        for (int32_t i = 0; RValue_Kind(r) == VALUE_ARRAY && i < r.array->Length(); ++i) {
            out.push_back(r.array->ElementAt(i)->real);
        }
        // Tells a result that is no array from an empty array, which gives an empty list.
        if (RValue_Kind(r) != VALUE_ARRAY) out.push_back(-99999);
        RValue_Release(r);
        return out;
    }
    // The keys of a keyframe map in order of their names, and the map destroyed.
    static std::vector<std::string> MapKeys(int32_t id, std::string* value = nullptr) {
        std::vector<std::string> keys;
        CDS_Map* map = DsMap_Find(id);
        if (map == nullptr) return {"<no map>"};
        for (MapEntry* e = map->FirstEntry(); e != nullptr; e = map->NextEntry(e->key)) {
            keys.emplace_back(RValue_TextOrEmpty(e->key));
            // The text is copied out here, because the entry is gone once the map is destroyed
            // below.
            if (value != nullptr && keys.back() == "value") *value = RValue_TextOrEmpty(e->value);
        }
        // A map doesn't list its entries by name, and the tests compare against sorted names.
        std::sort(keys.begin(), keys.end());
        // The id is dead from here on, so a test that wants to look into the map has to do so
        // before it calls MapKeys.
        DsMap_Destroy(id);
        return keys;
    }
    // Kept as a member so that the built image lives as long as the test and not only as long as
    // Load.
    BuiltGameData m_data;
};

TEST_F(SequenceBuiltins, SettingsAndTheTableOfSequences) {
    SequenceRecord intro;
    intro.name = "intro";
    intro.length = 60;
    Load({intro});
    RValue made = Call("sequence_create", {});
    ASSERT_EQ(RValue_Kind(made), VALUE_OBJECT);
    ASSERT_EQ(made.object->objectKind, OBJECT_KIND_SEQUENCE);
    const int32_t index = static_cast<CSequence*>(made.object)->index;
    // The loaded sequence holds index 0.
    EXPECT_EQ(index, 1);

    // Setters by struct, getters by index; lengths are whole frames, never below 0.
    const struct {
        const char* setter;
        double value;
        const char* getter;
        double expected;
    } settings[] = {
        {"sequence_length", 2.7, "sequence_get_length", 2}, {"sequence_length", -5, "sequence_get_length", 0},
        {"sequence_fps", -1, "sequence_get_fps", 0},        {"sequence_fps", 24, "sequence_get_fps", 24},
        {"sequence_loopmode", 7, "sequence_get_loopmode", 7},
    };
    // A length of 2.7 is cut to 2, and negative lengths and speeds become 0, but the loop mode 7
    // is stored as given, without the range check of the loopmode property. Setting through the
    // object and reading by index shows that both forms reach the same sequence.
    for (const auto& c : settings) {
        EXPECT_EQ(CallReal(c.setter, {Object(made.object), Real(c.value)}), -1) << c.setter;
        EXPECT_EQ(CallReal(c.getter, {Real(index)}), c.expected) << c.setter << " " << c.value;
    }
    EXPECT_EQ(CallText("sequence_get_name", {Object(made.object)}), "");
    Call("sequence_name", {Real(index), Text("made")});
    // The new name works as a key at once: the sequence is found by it and not only shown with it.
    EXPECT_EQ(CallText("sequence_get_name", {Text("made")}), "made");
    EXPECT_EQ(CallText("sequence_get_name", {Real(0)}), "intro");
    EXPECT_EQ(CallReal("sequence_get_length", {Real(9)}), -1);  // nothing there: the first result

    // sequence_exists reads a string as a number; sequence_get finds it by name.
    EXPECT_EQ(CallReal("sequence_exists", {Text("1")}), 1);
    EXPECT_EQ(CallReal("sequence_exists", {Object(made.object)}), 1);
    RValue byName = Call("sequence_get", {Text("intro")});
    ASSERT_EQ(RValue_Kind(byName), VALUE_OBJECT);
    EXPECT_EQ(byName.object, SequenceManager::GetSequence(0));

    // A data-file sequence stays; one made by script goes.
    Errors().clear();
    EXPECT_EQ(CallReal("sequence_destroy", {Text("intro")}), -1);
    // The name was resolved, so the refusal is about where the sequence comes from and not about
    // finding it.
    EXPECT_EQ(Errors(), std::vector<std::string>{"sequence_destroy() - can't delete a sequence created in the IDE"});
    EXPECT_EQ(CallReal("sequence_exists", {Real(0)}), 1);
    Call("sequence_destroy", {Object(made.object)});
    EXPECT_EQ(CallReal("sequence_exists", {Real(index)}), 0);
    // The local value still holds the object, so its memory is valid, but being in the table is
    // what counts as existing.
    EXPECT_EQ(CallReal("sequence_exists", {Object(made.object)}), 0);

    const Text nothing("nothing");
    const struct {
        const char* name;
        std::vector<RValue> args;
        const char* error;
    } errors[] = {
        {"sequence_destroy", {}, "sequence_destroy() - requires a sequence ID or object"},
        {"sequence_destroy", {Real(9)}, "sequence_destroy() - specified sequence not valid"},
        {"sequence_exists", {Real(0), Real(1)}, "sequence_exists() - requires a sequence ID or struct"},
        {"sequence_get", {}, "sequence_get() - requires a sequence ID"},
        {"sequence_get", {nothing}, "sequence_get() - specified sequence not valid"},
        {"sequence_length", {Real(0)}, "sequence_length() - wrong number of arguments"},
        {"sequence_get_tracks", {}, "sequence_get_tracks() - wrong number of arguments"},
        {"sequence_track_get_tracks", {}, "sequence_track_get_tracks() - wrong number of arguments"},
        {"sequence_track_new", {}, "sequencetrack_new() - requires a type parameter"},
        {"sequence_track_new", {Real(12)}, "Unsupported track type"},
        {"sequence_keyframe_new", {Real(8)}, "Unsupported keyframe type"},
        {"sequence_keyframedata_new", {Real(19)}, "Unsupported keyframe type"},
        {"sequence_instance_override_object", {Real(0), Real(1), Real(2)},
         "sequence_instance_override_object() - specified sequence instance is not valid"},
    };
    for (const auto& c : errors) {
        // Cleared for each case, so the list compared below has exactly the one error of this
        // call.
        Errors().clear();
        RValue r = Call(c.name, c.args);
        // The texts are compared to the letter, including sequence_track_new, which reports itself
        // as sequencetrack_new().
        EXPECT_EQ(Errors(), std::vector<std::string>{c.error}) << c.name;
        RValue_Release(r);
    }
    // Released only now, since the checks after sequence_destroy still pass this object as an
    // argument.
    RValue_Release(made);
    RValue_Release(byName);
}

TEST_F(SequenceBuiltins, TracksCurvesAndKeyframeMaps) {
    SequenceRecord s;
    s.name = "level";
    SequenceTrackRecord group = Track("GroupTrack", "group");
    // Two children, so the first and last child together are the whole list that
    // sequence_track_get_tracks must return.
    group.children = {Track("BoolTrack", "x"), Track("BoolTrack", "y")};
    SequenceTrackRecord real = Track("RealTrack", "rotation");
    // Three curves with different values, so that the order of the returned indexes is checked and
    // not just their number.
    real.ownedCurves = {AnimCurveRecord{"a", {ChannelOf("c", 0, {{0, 0}, {1, 1}})}},
                        AnimCurveRecord{"b", {ChannelOf("c", 0, {{0, 1}, {1, 0}})}},
                        AnimCurveRecord{"c", {ChannelOf("c", 0, {{0, 2}, {1, 2}})}}};
    KeyChannelRecord words;
    words.text = "words";
    KeyChannelRecord nested;
    // Comes back below as the sequence_index entry of the keyframe map.
    nested.number = 4;
    KeyChannelRecord object;
    object.number = 5;
    // A key that owns its curve names it among its track's own curves: curve 0 (the first of
    // "rotation") is no curve of "spin".
    SequenceTrackRecord spin = Track("RealTrack", "spin");
    spin.ownedCurves = {AnimCurveRecord{"d", {ChannelOf("c", 0, {{0, 3}, {1, 3}})}}};
    KeyChannelRecord owning;
    // Curve 0 does exist in the table, so a plain lookup by index would find one. It isn't among
    // the curves "spin" owns, and the map must therefore say -1.
    owning.curveIndex = 0;
    owning.embeddedCurve = AnimCurveRecord{};
    owning.embeddedCurve->channels = {ChannelOf("e", 0, {{0, 1}, {1, 2}})};
    spin.keys = {Key(0, {owning})};
    s.tracks = {group,
                real,
                Track("StringTrack", "say", {Key(0, {words})}),
                Track("SequenceTrack", "inner", {Key(3, {nested}), Key(8, {})}),
                Track("SpriteFramesTrack", "frames", {Key(0, {object})}),
                spin};
    Load({s});
    const CSequence* sequence = SequenceManager::GetSequence(0);
    std::vector<CSequenceBaseTrack*> tracks;
    for (CSequenceBaseTrack* t = sequence->firstTrack; t != nullptr; t = t->next) tracks.push_back(t);
    // Only the top level is counted; x and y hang under the group.
    ASSERT_EQ(tracks.size(), 6u);
    std::vector<double> ids;
    // Taken in list order, which is the order the built-in has to return.
    for (const CSequenceBaseTrack* t : tracks) ids.push_back(t->trackId);
    // The tracks by name, whatever order the list keeps them in.
    auto named = [&](const char* name) {
        for (CSequenceBaseTrack* t : tracks) {
            if (t->name == name) return t;
        }
        // The lambda has to return a track, so it notes the failure and gives the first one, which
        // keeps the later uses from crashing.
        ADD_FAILURE() << name;
        return tracks[0];
    };
    CSequenceBaseTrack* const say = named("say");
    CSequenceBaseTrack* const inner = named("inner");
    CSequenceBaseTrack* const frames = named("frames");
    EXPECT_EQ(Reals("sequence_get_tracks", {Text("level")}), ids);
    CSequenceBaseTrack* groupTrack = named("group");
    EXPECT_EQ(Reals("sequence_track_get_tracks", {Object(groupTrack)}),
              (std::vector<double>{double(groupTrack->firstChild->trackId), double(groupTrack->lastChild->trackId)}));
    EXPECT_EQ(CallText("sequence_track_get_name", {Real(say->trackId)}), "say");
    EXPECT_EQ(CallReal("sequence_track_get_type", {Object(inner)}), TRACK_SEQUENCE);
    EXPECT_EQ(CallReal("sequence_track_get_numkeyframes", {Object(inner)}), 2);
    // An id that belongs to no track gives 0 keys here and not the -1 of the other lookups.
    EXPECT_EQ(CallReal("sequence_track_get_numkeyframes", {Real(-7)}), 0);

    const CSequenceBaseTrack* realTrack = named("rotation");
    ASSERT_EQ(realTrack->ownedCurves.size(), 3u);
    std::vector<double> curves;
    for (const CAnimCurve* curve : realTrack->ownedCurves) curves.push_back(curve->index);
    EXPECT_EQ(Reals("sequence_track_get_animcurves", {Object(named("rotation"))}), curves);
    // Shows that the -1 expected below doesn't come from an empty curve table.
    ASSERT_TRUE(AnimCurveManager::GetCurve(0) != nullptr);
    const double owningMap = CallReal("sequence_track_get_keyframe", {Object(named("spin")), Real(0)});
    const CDS_Map* curveMap = DsMap_Find(int32_t(owningMap));
    ASSERT_NE(curveMap, nullptr);
    RValue curveKey;
    RValue_FromText(curveKey, "curve_index");
    ASSERT_NE(curveMap->Find(curveKey), nullptr);
    EXPECT_EQ(curveMap->Find(curveKey)->value.real, -1);
    RValue_Release(curveKey);

    // Keyframe maps: a string key's text under "value"; a sequence key's map has exactly five
    // entries; the count itself, a key without channels and a sprite-frames key describe nothing.
    std::string text;
    EXPECT_EQ(MapKeys(int32_t(CallReal("sequence_track_get_keyframe", {Object(say), Real(0)})), &text),
              (std::vector<std::string>{"disabled", "key", "length", "stretch", "value"}));
    EXPECT_EQ(text, "words");
    const double nestedMap = CallReal("sequence_track_get_keyframe", {Object(inner), Real(0)});
    ASSERT_GE(nestedMap, 0);
    // The map is looked into first, as the MapKeys call further down destroys it.
    const CDS_Map* map = DsMap_Find(int32_t(nestedMap));
    ASSERT_NE(map, nullptr);
    RValue key;
    RValue_FromText(key, "sequence_index");
    ASSERT_NE(map->Find(key), nullptr);
    EXPECT_EQ(map->Find(key)->value.real, 4);
    RValue_Release(key);
    EXPECT_EQ(MapKeys(int32_t(nestedMap)),
              (std::vector<std::string>{"disabled", "key", "length", "sequence_index", "stretch"}));
    // Keys count from 0, so with two keys index 2 is already past the end. Index 1 is a real key
    // but has no channels.
    const struct {
        CSequenceBaseTrack* track;
        double index;
    } none[] = {{inner, 2}, {inner, -1}, {inner, 1}, {frames, 0}};
    for (const auto& c : none) {
        EXPECT_EQ(CallReal("sequence_track_get_keyframe", {Object(c.track), Real(c.index)}), -1) << c.index;
    }
}

TEST_F(SequenceBuiltins, NewTracksKeyframesAndKeyData) {
    RValue track = Call("sequence_track_new", {Real(TRACK_REAL)});
    ASSERT_EQ(RValue_Kind(track), VALUE_OBJECT);
    ASSERT_EQ(track.object->objectKind, OBJECT_KIND_SEQUENCE_TRACK);
    const auto* real = static_cast<CSequenceBaseTrack*>(track.object);
    EXPECT_EQ(real->type, TRACK_REAL);
    // A group only holds children, so it gets no key store, while a real track has one from the
    // start. Code that adds keys has to allow for the null.
    EXPECT_NE(real->keyframeStore, nullptr);
    RValue group = Call("sequence_track_new", {Real(TRACK_GROUP)});
    EXPECT_EQ(static_cast<CSequenceBaseTrack*>(group.object)->keyframeStore, nullptr);

    RValue keyframe = Call("sequence_keyframe_new", {Real(16)});
    ASSERT_EQ(RValue_Kind(keyframe), VALUE_OBJECT);
    EXPECT_EQ(keyframe.object->objectKind, OBJECT_KIND_KEYFRAME);
    // A new keyframe starts at frame 0 and belongs to no track yet.
    EXPECT_EQ(static_cast<KeyframeBase*>(keyframe.object)->frame, 0.0f);

    RValue data = Call("sequence_keyframedata_new", {Real(TRACK_PARTICLE)});
    ASSERT_EQ(RValue_Kind(data), VALUE_OBJECT);
    EXPECT_STREQ(data.object->classText, "SequenceParticleKeyframeData");
    const auto* particle = static_cast<CParticleTrackKey*>(data.object);
    // -1 marks both the channel and the particle system as not set, as 0 would be a valid value
    // for either.
    EXPECT_EQ(particle->channel, -1);
    EXPECT_EQ(particle->particleSystemIndex, -1);

    // An instance whose sequence is gone: nothing is bound.
    CSequenceInstance* instance = SequenceManager::CreateInstance();
    // The table is empty in this test, so 5 names no sequence.
    instance->sequenceIndex = 5;
    Errors().clear();
    // The instance itself is valid, so the call ends quietly with -1. An argument that is no
    // instance raises an error instead, as the table of errors above shows.
    EXPECT_EQ(CallReal("sequence_instance_override_object", {Object(instance), Real(1), Real(2)}), -1);
    EXPECT_TRUE(Errors().empty());
    SequenceManager::DestroyInstance(instance);
    for (RValue* v : {&track, &group, &keyframe, &data}) RValue_Release(*v);
}

}  // namespace
