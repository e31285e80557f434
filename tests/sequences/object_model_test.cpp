// The sequence object model: change stamps, path hashes, the evaluation stack, keyframe stores and
// the script classes of key data.
#include "sequence_test_support.h"

#include "core/runtime/variable_names.h"

namespace {

using ObjectModel = SequenceTest;

TEST_F(ObjectModel, StampsMoveTheCounterAndChangedSinceComparesWithTheObjectsStamp) {
    const int32_t before = SequenceChangeCounter();
    auto* a = Keep(new CCurvePoint(), "a");
    auto* b = Keep(new CCurvePoint(), "b");
    // Each new object takes one step of the shared counter, so nothing else that takes a stamp may
    // be created between the two readings.
    EXPECT_EQ(SequenceChangeCounter(), before + 2);
    EXPECT_EQ(b->changeStamp, a->changeStamp + 1);
    EXPECT_EQ(a->objectKind, OBJECT_KIND_CURVE_POINT);

    // An object has not changed since its own stamp, but it has since the one just below. A reader
    // can therefore store the stamp it saw and ask again later.
    EXPECT_FALSE(a->ChangedSince(a->changeStamp));
    EXPECT_TRUE(a->ChangedSince(a->changeStamp - 1));
    const int32_t old = a->changeStamp;
    // The return value is one more than the stamp the object has just been given, not that stamp
    // itself.
    const int32_t next = a->MarkChanged();
    EXPECT_EQ(next, a->changeStamp + 1);
    EXPECT_TRUE(a->ChangedSince(old));
}

TEST_F(ObjectModel, PathHashRotatesEachReferenceByItsPlace) {
    SequencePath one;
    // These addresses are made up. The test works only as long as hashing and comparing use the
    // pointer bits and never follow them.
    const uintptr_t x = 0x12345678u;
    one.items = {reinterpret_cast<QPObjectBase*>(x)};
    // For 0x12345678 the left shift leaves 0x78000000 in the low 32 bits and the right shift gives
    // 0x002468AC, so the hash is 0x782468AC.
    EXPECT_EQ(SequencePath_Hash(&one), uint32_t((x << 24) | (x >> 7)));
    EXPECT_TRUE(one.items.empty());  // the hash consumes its path

    SequencePath a, b, c;
    a.items = {reinterpret_cast<QPObjectBase*>(8), reinterpret_cast<QPObjectBase*>(16)};
    b.items = a.items;
    // The same two references in the other order must not compare equal.
    c.items = {a.items[1], a.items[0]};
    // The extra copy is taken before the first comparison, so the second does not depend on what
    // that one leaves in a.
    SequencePath a2 = a;
    EXPECT_TRUE(SequencePath_Equals(&a, &b));
    EXPECT_FALSE(SequencePath_Equals(&a2, &c));
}

TEST_F(ObjectModel, EvalStackDoublesAndNeverPopsBelowEmpty) {
    const int32_t start = SequenceEvalStack_Count();
    ASSERT_EQ(start, 0);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 4; ++i) {
        SequenceEvalStack_Push(m_global);
        capacities.push_back(SequenceEvalStack_Capacity());
    }
    // The capacity may be left over from earlier pushes in the same process, so the exact series
    // is checked only if the first push started from nothing. The fourth push fits into 4 and does
    // not grow it.
    if (capacities[0] == 1) EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4}));
    // Four pushes are met by five pops; the last one finds the stack empty and must leave the
    // count at 0, not -1.
    for (int i = 0; i < 5; ++i) SequenceEvalStack_Pop();
    EXPECT_EQ(SequenceEvalStack_Count(), 0);
    {
        // The scope pushes when it is made and pops at the closing brace, so the count is back to
        // 0 afterwards.
        SequenceEvalScope scope(m_global);
        EXPECT_EQ(SequenceEvalStack_Copy().items.size(), 1u);
    }
    EXPECT_EQ(SequenceEvalStack_Count(), 0);
}

// Wraps a key in a map of one entry and sets the key's own channel to the same 0. The map belongs
// to the caller until AddKeyframe accepts it.
KeyframeChannelMap* OneChannel(CTrackKeyBase* key) {
    auto* map = new KeyframeChannelMap(1);
    key->channel = 0;
    map->Insert(0, key);
    return map;
}

TEST_F(ObjectModel, StoreKeepsFramesSortedRefusesARepeatAndMarksItselfAfterTheKey) {
    auto* track = Keep(SequenceTrack_Create(TRACK_INSTANCE), "track");
    IKeyframeStore* store = track->GetStore();
    ASSERT_NE(store, nullptr);
    std::vector<int32_t> capacities;
    // The frames are added out of order, so the sorted result comes from the store and not from
    // the calls.
    for (float frame : {5.0f, 1.0f, 3.0f}) {
        ASSERT_TRUE(store->AddKeyframe(frame, 1, false, false, OneChannel(new CInstanceTrackKey())));
        capacities.push_back(store->keyCapacity);
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4}));
    KeyframeChannelMap* refused = OneChannel(new CInstanceTrackKey());
    EXPECT_FALSE(store->AddKeyframe(3.0f, 1, false, false, refused));
    // A refused map is not taken over by the store, so it has to be deleted here.
    delete refused;
    EXPECT_FALSE(store->AddKeyframe(5.0f, 1, false, false, nullptr));  // the last frame again
    ASSERT_TRUE(store->AddKeyframe(9.0f, 1, false, false, OneChannel(new CInstanceTrackKey())));
    std::vector<float> frames;
    for (KeyframeBase* key : store->keys) frames.push_back(key->frame);
    EXPECT_EQ(frames, (std::vector<float>{1, 3, 5, 9}));
    EXPECT_EQ(store->KeyCount(), 4);
    // Frame 9 is both the last in order and the last added, so this compares the store's stamp
    // with that of its newest key.
    EXPECT_GT(store->changeStamp, store->keys.back()->changeStamp);
    EXPECT_EQ(store->keys[0]->objectKind, OBJECT_KIND_KEYFRAME);
    EXPECT_STREQ(store->keys[0]->classText, "SequenceKeyframe");

    // A keyframe's own constructor makes its empty channel map.
    auto* lone = Keep(new Keyframe<CRealTrackKey>(), "lone");
    ASSERT_NE(lone->channels, nullptr);
    EXPECT_EQ(lone->channels->Count(), 0);
}

TEST_F(ObjectModel, EachKeyDataClassHasItsOwnPrototype) {
    auto* instanceKey = Keep(new CInstanceTrackKey(), "i");
    auto* particleKey = Keep(new CParticleTrackKey(), "p");
    auto* momentKey = Keep(new CMomentEventKey(), "m");
    EXPECT_STREQ(instanceKey->classText, "SequenceInstanceKeyframeData");
    EXPECT_STREQ(particleKey->classText, "SequenceParticleKeyframeData");
    EXPECT_STREQ(momentKey->classText, "SequenceKeyframeData");
    // A negative id means that the name has no slot, so it is tested before the search through the
    // object and its prototypes.
    auto has = [](QPObjectBase* o, const char* name) {
        const int32_t id = Variable_FindSlotId(name);
        return id >= 0 && QPObjectBase::FindSlotInChain(o, id) != nullptr;
    };
    EXPECT_TRUE(has(particleKey, "particleSystemIndex"));
    EXPECT_FALSE(has(particleKey, "objectIndex"));
    EXPECT_TRUE(has(instanceKey, "objectIndex"));
    RValue* event = QPObjectBase::FindSlotByName(momentKey, "event");
    ASSERT_NE(event, nullptr);
    // A new moment key starts with its event at -1.
    EXPECT_EQ(event->real, -1.0);
}

TEST_F(ObjectModel, TracksEnterTheTrackMapUntilCollected) {
    const int32_t next = SequenceTrackCounter();
    // The track is deliberately not kept, so the collection below can take it. After that only the
    // number may be used, not the pointer.
    auto* track = SequenceTrack_Create(TRACK_GROUP);
    EXPECT_EQ(track->trackId, next);
    EXPECT_EQ(SequenceTrackMap_Find(next), track);
    EXPECT_EQ(track->GetStore(), nullptr);
    GC_CollectAll();
    EXPECT_EQ(SequenceTrackMap_Find(next), nullptr);
}

TEST_F(ObjectModel, TrackNamesSelectTheirParameters) {
    // Several spellings lead to one parameter: case is ignored for Position, and frame_size and
    // frameSize agree. The name colour gives 0, the same as a track with no name.
    const struct {
        const char* name;
        int32_t subType;
    } cases[] = {{"Position", 14}, {"POSITION", 14}, {"position", 14}, {"rotation", 8},  {"image_angle", 8},
                 {"frame_size", 20}, {"frameSize", 20}, {"colour", 0},  {"blend_add", 9}, {"paragraph_spacing", 23}};
    auto* track = Keep(SequenceTrack_Create(TRACK_REAL), "t");
    for (const auto& c : cases) {
        track->name = c.name;
        // Setting the name does not update the sub type, so it has to be resolved after each
        // change.
        track->ResolveSubType();
        EXPECT_EQ(track->subType, c.subType) << c.name;
    }
    // The last case left 23 behind, so the 0 shows that resolving without a name resets the old
    // value.
    track->name.reset();
    track->ResolveSubType();
    EXPECT_EQ(track->subType, 0);
}

}  // namespace
