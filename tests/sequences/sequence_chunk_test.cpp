// The SEQN chunk through the builder and the loader: every track kind and its keys, tags, owned and
// embedded curves, children, message and moment keys, event functions; the table and its lookups;
// malformed records.
#include "sequence_test_support.h"

using namespace gamedata;

namespace {

// The defaults make a key one frame long and not stretched, so a case that tests neither gives
// only the frame and the channels.
KeyframeRecord Key(float key, std::vector<KeyChannelRecord> channels, float length = 1, bool stretch = false) {
    KeyframeRecord k;
    k.key = key;
    k.length = length;
    k.stretch = stretch;
    k.channels = std::move(channels);
    return k;
}
// Fills only the channel and the integer. The kind of track decides what that integer means: a
// truth value in bool keys, an object index in instance keys, a sequence index in sequence keys.
KeyChannelRecord Number(int32_t channel, int32_t number) {
    KeyChannelRecord c;
    c.channel = channel;
    c.number = number;
    return c;
}
// The loader picks the kind of track by the model string, so the kind passed here must match a
// known one once "QP" stands before it; otherwise the load fails, which the malformed test relies
// on.
SequenceTrackRecord Track(const char* kind, const char* name, std::vector<KeyframeRecord> keys = {}) {
    SequenceTrackRecord t;
    t.model = std::string("QP") + kind;
    t.name = name;
    t.keys = std::move(keys);
    return t;
}

class SequenceChunk : public SequenceTest {
protected:
    // Returns false with error untouched when the image can't be built or has no SEQN chunk;
    // otherwise result and message are the loader's. A std::nullopt entry still takes a slot, so
    // positions in the list equal sequence indices.
    bool Load(const std::vector<std::optional<SequenceRecord>>& sequences, std::string* error) {
        GameDataBuilder builder;
        WriteSequences(builder, sequences);
        if (!m_data.Build(builder)) return false;
        const DataChunk* chunk = m_data.Find("SEQN");
        return chunk != nullptr && Sequence_Load(m_data.image, *chunk, error);
    }
    // Follows next only, so it lists one level of siblings in list order and leaves out their
    // children.
    static std::vector<std::string> Names(CSequenceBaseTrack* first) {
        std::vector<std::string> names;
        for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) names.push_back(t->name.value_or("?"));
        return names;
    }
    // Kept beyond Load because the malformed test patches the built bytes and loads again from the
    // same image.
    BuiltGameData m_data;
};

TEST_F(SequenceChunk, RecordsFillSequencesTracksAndKeysInTheirOrders) {
    SequenceRecord s;
    s.name = "intro";
    s.loopMode = 2;
    s.playbackSpeed = 12.5f;
    s.playbackSpeedType = 1;
    s.length = 100;
    s.xOrigin = -7;
    s.yOrigin = 9;
    s.volume = 0.5f;
    KeyChannelRecord hello;
    hello.messages = {"hello", "there"};
    // The later key is written first, so this also checks the sorting by frame. A gap of 0.0001 to
    // the length of 100 is closed, a gap of 0.1 is not: 99.9 ends up as key 0 and 99.9999, as 100,
    // as key 1.
    s.messages = {Key(99.9999f, {hello}, 5), Key(99.9f, {hello})};
    KeyChannelRecord moment;
    moment.function = "no_such_function";
    KeyChannelRecord second = moment;
    second.channel = 1;
    second.function = "other";
    s.moments = {Key(3, {moment, second}), Key(4, {KeyChannelRecord{}})};

    SequenceTrackRecord group = Track("GroupTrack", "group");
    group.children = {Track("BoolTrack", "x"), Track("BoolTrack", "y"), Track("BoolTrack", "z")};
    SequenceTrackRecord real = Track("RealTrack", "rotation");
    real.subType = 8;
    real.traits = 1;
    real.flag = true;
    real.interpolation = 1;
    KeyChannelRecord curved;
    curved.value = 2.5f;
    // The key names a curve by index and also carries one of its own, to show that loading keeps
    // both side by side.
    curved.curveIndex = 4;
    curved.embeddedCurve = AnimCurveRecord{};
    curved.embeddedCurve->channels = {ChannelOf("e", 0, {{0, 1}, {1, 2}})};
    // Frame 10 is written before frame 0, yet the store must hold them by frame. Only the key at 0
    // has length 3 and the stretch flag, so the checks on keys[0] would fail if the record order
    // were kept.
    real.keys = {Key(10, {curved}), Key(0, {curved}, 3, true)};
    real.ownedCurves = {AnimCurveRecord{"owned", {ChannelOf("o", 1, {{0, 0}, {1, 1}})}}};
    real.otherResources = {"Unknown"};
    // With these three tags the loaded track must be neither enabled nor visible.
    real.tags = {{2, 0}, {1, 0}, {7, 0}};
    KeyChannelRecord text;
    text.text = "words";
    text.number = 2;  // wrap: only 1 is true
    text.alignment = 0x0201;
    text.font = 3;
    KeyChannelRecord colour;
    colour.colour = 0x80FF0000u;
    // The order here fixes the pointer steps below: each track read goes to the front of the list,
    // so "A" becomes lastTrack and "D" firstTrack. In "B", 256 is 0x100 with a low byte of 0, and
    // 257 is 0x101 with a low byte of 1. Both keys of "D" start at frame 2, so the second must be
    // turned away.
    s.tracks = {Track("TextTrack", "A", {Key(0, {text})}),
                Track("BoolTrack", "B", {Key(0, {Number(0, 256)}), Key(1, {Number(0, 257)})}), group, real,
                Track("ColourTrack", "C", {Key(0, {colour})}),
                Track("InstanceTrack", "D", {Key(2, {Number(0, 5)}), Key(2, {Number(0, 6)})})};
    // The other entries each break one condition: -1 is no valid index though its function exists,
    // 1 has an empty name, 4 has none, and 5 names an unknown function.
    s.eventFunctions = {{3, "animcurve_exists"}, {-1, "animcurve_get"}, {1, ""}, {4, std::nullopt}, {5, "nope"}};
    std::string error;
    ASSERT_TRUE(Load({std::nullopt, s}, &error)) << error;

    ASSERT_EQ(SequenceManager::SequenceCount(), 2);
    CSequence* empty = SequenceManager::GetSequence(0);
    ASSERT_NE(empty, nullptr);  // offset 0: an empty, unnamed sequence
    EXPECT_FALSE(empty->name.has_value());
    EXPECT_EQ(empty->firstTrack, nullptr);
    CSequence* seq = SequenceManager::GetSequence(1);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->index, 1);
    EXPECT_TRUE(seq->fromDataFile);
    EXPECT_EQ(*seq->name, "intro");
    EXPECT_EQ(seq->loopmode, 2);
    EXPECT_EQ(seq->playbackSpeed, 12.5f);
    EXPECT_EQ(seq->playbackSpeedType, 1);
    EXPECT_EQ(seq->xorigin, -7.0f);
    EXPECT_EQ(seq->yorigin, 9.0f);
    EXPECT_EQ(seq->volume, 0.5f);
    EXPECT_EQ(Sequence_FindIndexByName("intro"), 1);
    EXPECT_STREQ(Sequence_GetName(1), "intro");
    EXPECT_FALSE(Sequence_Exists(2));

    // Message keys: the end snaps to the length, length always 0.
    ASSERT_EQ(seq->messageEventKeyframes->keys.size(), 2u);
    EXPECT_EQ(seq->messageEventKeyframes->keys[0]->frame, 99.9f);
    EXPECT_EQ(seq->messageEventKeyframes->keys[1]->frame, 100.0f);
    EXPECT_EQ(seq->messageEventKeyframes->keys[1]->length, 0.0f);
    auto* messages = static_cast<CMessageEventKey*>(seq->messageEventKeyframes->keys[1]->Channel(0));
    ASSERT_NE(messages, nullptr);
    EXPECT_EQ(messages->events, (std::vector<std::string>{"hello", "there"}));

    // Tracks in the reverse of their record order, children too.
    EXPECT_EQ(Names(seq->firstTrack), (std::vector<std::string>{"D", "C", "rotation", "group", "B", "A"}));
    // Three steps from the front lead past "D", "C" and "rotation" to the group. A track added to
    // the record list after the group would shift this and the other walks from firstTrack.
    CSequenceBaseTrack* g = seq->firstTrack->next->next->next;
    EXPECT_EQ(Names(g->firstChild), (std::vector<std::string>{"z", "y", "x"}));
    EXPECT_EQ(g->firstChild->parent, g);
    EXPECT_EQ(g->type, TRACK_GROUP);

    // The cast is unchecked, so it is right only while the third track from the front is the
    // RealTrack record.
    auto* r = static_cast<CSequenceRealTrack*>(seq->firstTrack->next->next);
    EXPECT_EQ(r->type, TRACK_REAL);
    EXPECT_EQ(r->subType, 8);
    EXPECT_EQ(r->traits, 1);
    EXPECT_EQ(r->trackFlag, 1);
    EXPECT_EQ(r->interpolation, 1);
    EXPECT_FALSE(r->IsEnabled());
    EXPECT_FALSE(r->IsVisible());
    ASSERT_EQ(r->ownedCurves.size(), 1u);
    // An owned curve is entered in the manager's table, where it gets the index that FindAnimCurve
    // resolves. The embedded curve below is the opposite case, with index -1 and no entry.
    EXPECT_TRUE(AnimCurveManager::ContainsCurve(r->ownedCurves[0]));
    EXPECT_EQ(r->FindAnimCurve(r->ownedCurves[0]->index), r->ownedCurves[0]);
    ASSERT_EQ(r->GetStore()->keys.size(), 2u);
    EXPECT_EQ(r->GetStore()->keys[0]->frame, 0.0f);
    EXPECT_TRUE(r->GetStore()->keys[0]->stretch);
    EXPECT_EQ(r->GetStore()->keys[0]->length, 3.0f);
    auto* rk = static_cast<CRealTrackKey*>(r->GetStore()->keys[1]->Channel(0));
    EXPECT_EQ(rk->value, 2.5f);
    EXPECT_EQ(rk->curveIndex, 4);
    ASSERT_NE(rk->embeddedCurve, nullptr);
    EXPECT_FALSE(AnimCurveManager::ContainsCurve(rk->embeddedCurve));  // embedded curves are free
    EXPECT_EQ(rk->embeddedCurve->index, -1);
    // The curve runs from 1 at position 0 to 2 at position 1, so halfway it gives 1.5.
    EXPECT_FLOAT_EQ(rk->embeddedCurve->channels[0]->Evaluate(0.5f), 1.5f);

    auto* colourKey = static_cast<CColorTrackKey*>(seq->firstTrack->next->GetStore()->keys[0]->Channel(0));
    EXPECT_EQ(colourKey->colour, 0x80FF0000u);
    // Bool keys keep the low byte; a repeated key keeps the first.
    CSequenceBaseTrack* b = seq->lastTrack->prev;
    EXPECT_EQ(static_cast<CBoolTrackKey*>(b->GetStore()->keys[0]->Channel(0))->value, 0);
    EXPECT_EQ(static_cast<CBoolTrackKey*>(b->GetStore()->keys[1]->Channel(0))->value, 1);
    IKeyframeStore* instances = seq->firstTrack->GetStore();
    ASSERT_EQ(instances->keys.size(), 1u);
    EXPECT_EQ(static_cast<CInstanceTrackKey*>(instances->keys[0]->Channel(0))->objectIndex, 5);
    auto* t = static_cast<CTextTrackKey*>(seq->lastTrack->GetStore()->keys[0]->Channel(0));
    EXPECT_EQ(*t->text, "words");
    EXPECT_EQ(t->wrap, 0);
    EXPECT_EQ(t->alignment, 0x0201);
    EXPECT_EQ(t->fontIndex, 3);

    // Event functions: only index 3 names a known function with a valid index and name.
    EXPECT_EQ(seq->eventFunctions.Count(), 1);
    EXPECT_NE(seq->eventFunctions.Find(3), nullptr);

    // Moments: the names stay until binding, which releases them; unknown names keep "event" at -1.
    ASSERT_EQ(seq->momentKeyframes->keys.size(), 2u);
    auto* m = static_cast<CMomentEventKey*>(KeyframeChannels_FirstData(seq->momentKeyframes->keys[0]));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->eventFunctionName.has_value());
    // Binding is a pass of its own after the load, so the name must be looked at on both sides of
    // this call. An unknown function does not make it fail.
    EXPECT_TRUE(Sequence_Prepare());
    EXPECT_FALSE(m->eventFunctionName.has_value());
    EXPECT_EQ(QPObjectBase::FindSlotByName(m, "event")->real, -1.0);
    auto* none = static_cast<CMomentEventKey*>(KeyframeChannels_FirstData(seq->momentKeyframes->keys[1]));
    EXPECT_FALSE(none->eventFunctionName.has_value());  // a count of 0 has no name
}

TEST_F(SequenceChunk, LinkedTracksPutTheirKeysInTheLinkedStore) {
    SequenceRecord s;
    SequenceTrackRecord source = Track("InstanceTrack", "source", {Key(0, {Number(0, 1)})});
    SequenceTrackRecord linked = Track("InstanceTrack", "linked", {Key(5, {Number(0, 2)})});
    // Track ids come from a running counter, so this must be read before the load: the first track
    // read then gets exactly this id. Track() builds only records and uses up no ids. The
    // assertion on src->trackId below confirms the guess before the links are judged.
    const int32_t firstId = SequenceTrackCounter();
    linked.tags = {{0, firstId}};  // the first track read
    SequenceTrackRecord forward = Track("InstanceTrack", "forward", {Key(7, {Number(0, 3)})});
    // Three tracks are read, so their ids end at firstId + 2 and this one can't be found.
    forward.tags = {{0, firstId + 50}};  // a track not made yet: keys stay here
    s.tracks = {source, linked, forward};
    std::string error;
    ASSERT_TRUE(Load({s}, &error)) << error;
    CSequence* seq = SequenceManager::GetSequence(0);
    // The source is read first and so ends up last in the list, with the linked track just before
    // it.
    CSequenceBaseTrack* src = seq->lastTrack;
    CSequenceBaseTrack* lnk = src->prev;
    ASSERT_EQ(src->trackId, firstId);
    EXPECT_EQ(SequenceTrack_GetLinkedTrack(lnk), src);
    // The linked track's own store stays empty, and its key at frame 5 joins the source's key at
    // frame 0.
    EXPECT_EQ(lnk->GetStore()->KeyCount(), 0);
    EXPECT_EQ(src->GetStore()->KeyCount(), 2);
    EXPECT_EQ(SequenceTrack_GetKeyframeStore(lnk), src->GetStore());
    EXPECT_EQ(seq->firstTrack->GetStore()->KeyCount(), 1);

    // The walk begins at firstTrack, the forward track, so 3 comes first. Objects 1 and 2 lie in
    // the shared store in frame order and are listed once, although two tracks lead to that store.
    EXPECT_EQ(seq->GetObjects(), (std::vector<int32_t>{3, 1, 2}));
}

TEST_F(SequenceChunk, GetObjectsListsEachObjectOnceThroughNestingAndClipMasks) {
    SequenceRecord inner;
    inner.tracks = {Track("InstanceTrack", "i", {Key(0, {Number(0, 4), Number(1, 7)})})};
    SequenceRecord outer;
    // The numbers are sequence indices: inner is loaded into slot 0 and outer into slot 1, so the
    // second key points back at the sequence that holds it.
    SequenceTrackRecord nested = Track("SequenceTrack", "n", {Key(0, {Number(0, 0)}), Key(1, {Number(0, 1)})});
    SequenceTrackRecord clip = Track("ClipMaskTrack", "c");
    clip.children = {Track("InstanceTrack", "ci", {Key(0, {Number(0, 7), Number(1, 9)})})};
    // The walk goes in reverse record order. Track "o" skips -1 and gives 4; "n" enters inner,
    // where 4 is known already and 7 is new; "c" goes down to its child, where 7 is known and 9 is
    // new. The result is 4, 7, 9.
    outer.tracks = {clip, nested, Track("InstanceTrack", "o", {Key(0, {Number(0, -1), Number(1, 4)})})};
    std::string error;
    ASSERT_TRUE(Load({inner, outer}, &error)) << error;
    // The outer sequence names itself (index 1) through its sequence track: walked once.
    EXPECT_EQ(SequenceManager::GetSequence(1)->GetObjects(), (std::vector<int32_t>{4, 7, 9}));
}

TEST_F(SequenceChunk, MalformedRecordsFailTheLoadNamingTheChunk) {
    SequenceRecord unknown;
    unknown.tracks = {Track("NoSuchTrack", "x")};
    std::string error;
    EXPECT_FALSE(Load({unknown}, &error));
    ExpectChunkOffsetError(error, "SEQN", "names no track kind");

    // The tables are emptied between loads, so that nothing from one attempt reaches the next.
    Sequence_FreeAll();
    SequenceTrackRecord deep = Track("GroupTrack", "leaf");
    // Wraps the leaf in one parent more than the limit. With a limit of 64 that makes 65 parents
    // and 66 levels, too deep whether the levels are counted from 0 or from 1.
    for (int i = 0; i < kSequenceMaxTrackDepth + 1; ++i) {
        SequenceTrackRecord parent = Track("GroupTrack", "p");
        parent.children = {deep};
        deep = parent;
    }
    SequenceRecord tooDeep;
    tooDeep.tracks = {deep};
    EXPECT_FALSE(Load({tooDeep}, &error));
    EXPECT_NE(error.find("nests deeper than 64"), std::string::npos) << error;

    Sequence_FreeAll();
    // One bool track and no message keys keep the layout fixed: the track count follows the
    // message count directly, at 36 after 32, and the first track record starts at 40. Adding
    // messages here would move the offsets used below.
    SequenceRecord s;
    s.tracks = {Track("BoolTrack", "b", {Key(0, {Number(0, 1)})})};
    GameDataBuilder builder;
    WriteSequences(builder, {s});
    ASSERT_TRUE(m_data.Build(builder));
    // A copy, so the patched images are loaded with the chunk bounds of the good one.
    const DataChunk chunk = *m_data.Find("SEQN");
    const std::vector<uint8_t> good = m_data.bytes;
    // The table holds offsets from the start of the image, not of the chunk, so record can be used
    // below as it stands.
    const uint32_t record = m_data.GetU32(chunk.payloadOffset + 8);
    // Each case spoils one word. The large counts stay positive as signed numbers, since a
    // negative one would pass as an empty list, and the record offset is 4 because 0 would mean an
    // empty sequence. The last string is the part of the message that tells which check stopped
    // the load.
    const CorruptWordCase cases[] = {
        {"sequence count", chunk.payloadOffset + 4, 0x10000000u, "sequence count"},
        {"record offset", chunk.payloadOffset + 8, 4, "sequence record"},
        {"name", record, 0xFFFFFF00u, "sequence name"},
        {"message count", record + 32, 0x01000000u, "message keyframe count"},
        {"track count", record + 36, 0x00100000u, "sequence track count"},
        {"tag count", record + 40 + 20, 0x00400000u, "track tag count"},
    };
    for (const CorruptWordCase& c : cases) {
        Sequence_FreeAll();
        // Starts again from the good bytes, so damage from earlier cases doesn't add up.
        m_data.CorruptFrom(good, c.offset, c.value);
        // Calls the loader directly, because Load would build a new image and lose the patched
        // word.
        EXPECT_FALSE(Sequence_Load(m_data.image, chunk, &error)) << c.what;
        ExpectChunkOffsetError(error, "SEQN", c.expect);
    }
    // Negative counts are empty lists.
    Sequence_FreeAll();
    m_data.CorruptFrom(good, record + 36, 0xFFFFFFFFu);
    EXPECT_FALSE(Sequence_Load(m_data.image, chunk, &error));  // the track record is then read as events
    Sequence_FreeAll();
    m_data.CorruptFrom(good, chunk.payloadOffset + 4, 0xFFFFFFFFu);
    EXPECT_TRUE(Sequence_Load(m_data.image, chunk, &error)) << error;
    EXPECT_EQ(SequenceManager::SequenceCount(), 0);
}

TEST_F(SequenceChunk, TablesReuseTheLowestSlotAndDoubleTheirCapacity) {
    std::vector<int32_t> capacities;
    CSequence* made[3];
    for (CSequence*& s : made) {
        s = SequenceManager::CreateSequence();
        capacities.push_back(SequenceManager::SequenceCapacity());
    }
    // The table grows only when it is full: the second sequence takes it from 1 to 2, the third
    // from 2 to 4, which leaves slot 3 free.
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4}));
    made[0]->name = "twin";
    made[2]->name = "twin";
    // Two sequences share the name, and the one in the lower slot is found. The next check shows
    // that case matters.
    EXPECT_EQ(SequenceManager::FindSequenceByName("twin"), made[0]);
    EXPECT_EQ(SequenceManager::FindSequenceByName("TWIN"), nullptr);
    SequenceManager::DestroySequence(made[1]);
    // Slots 1 and 3 are both free here, and the lower one must be taken.
    EXPECT_EQ(SequenceManager::CreateSequence()->index, 1);
    EXPECT_EQ(SequenceManager::GetSequence(-1), nullptr);
    // The capacity is 4, so 4 is the first index past the table.
    EXPECT_EQ(SequenceManager::GetSequence(4), nullptr);
    auto* stray = new CSequence();
    SequenceManager::DestroySequence(stray);  // not in the table: the count stays
    EXPECT_EQ(SequenceManager::SequenceCount(), 3);
}

}  // namespace
