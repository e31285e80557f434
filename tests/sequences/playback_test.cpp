// Sequence playback, track evaluation and the key searches: the head step and loop modes through
// SequenceManager::UpdateRoom on a stand-in room of sequence elements, pause and script head moves,
// the evaluation tree (creation-only tracks, inheritance, disabled tracks), the key lookups, the
// spans of message keys a step passed, and the image index of sprite-frames tracks.
#include <cmath>
#include <map>

#include "sequence_test_support.h"
#include "sequences/sequence_playback.h"

namespace {

// A room of sequence elements the playback reads through the host services.
struct FakeRoom {
    // The playback gets a pointer to this vector, not a copy, so elements that Play appends in the
    // middle of a test are seen by the next Step.
    std::vector<int32_t> ids;
    std::map<int32_t, SequenceElementRef> elements;
    // One force-update word per element id. The entries of a std::map keep their addresses when
    // others are added, so a pointer handed out earlier stays good for the whole test.
    std::map<int32_t, uint32_t> force;
};
// The fake services capture nothing, so they reach the room of the running test through this
// pointer. It is set in SetUp and null again after TearDown.
FakeRoom* g_room = nullptr;
// Only the address is used, as a room handle to pass around. The fake services ignore the CRoom
// they are given, so a test has exactly one room.
int g_roomToken = 0;

// Builds sequences, puts playing instances of them on elements of the fake room and steps that
// room by hand. Each test sees one fixed rate, 60 game frames per second, so the expected heads
// can be worked out on paper.
class Playback : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        // Saved before any change, both as the base for the faked table, which keeps the services
        // not replaced here, and for TearDown to put back.
        m_saved = Sequence_HostServices();
        SequenceHostServices host = m_saved;
        host.currentRoom = [] { return reinterpret_cast<CRoom*>(&g_roomToken); };
        host.sequenceElements = [](CRoom*) { return static_cast<const std::vector<int32_t>*>(&g_room->ids); };
        host.findSequenceElement = [](CRoom*, int32_t id, SequenceElementRef* out) {
            auto it = g_room->elements.find(id);
            if (it == g_room->elements.end()) return false;
            *out = it->second;
            // Must follow the copy above, which would overwrite the pointer. It aims at the map's
            // own value, created as 0 on the first lookup, so what the playback writes there can
            // be read back in m_room.force.
            out->forceUpdate = &g_room->force[id];
            return true;
        };
        // With this rate a sequence of speed 30 moves 0.5 frames a step and one of speed 60 moves
        // 1.
        host.gameSpeed = [] { return 60.0; };
        Sequence_SetHostServices(host);
        g_room = &m_room;
    }
    // The real services return before g_room is cleared, so no fake service can run on a null
    // room. Pending messages are dropped too, or they would count in the next test.
    void TearDown() override {
        Sequence_SetHostServices(m_saved);
        g_room = nullptr;
        Sequence_ClearPendingEvents();
        SequenceTest::TearDown();
    }
    // With speedType 0 the speed is frames per second and is divided by the game speed; with 1 it
    // is added as it stands on each step.
    CSequence* NewSequence(int32_t loop, float length, float speed = 30, int32_t speedType = 0) {
        CSequence* s = SequenceManager::CreateSequence();
        s->loopmode = loop;
        s->length = length;
        s->playbackSpeed = speed;
        s->playbackSpeedType = speedType;
        return s;
    }
    // A playing instance of the sequence on a new element.
    CSequenceInstance* Play(CSequence* sequence, float head = 0, float direction = 1) {
        CSequenceInstance* instance = SequenceManager::CreateInstance();
        instance->sequenceIndex = sequence->index;
        // Both positions start equal, so the first step covers only the way from this head onwards
        // and passes no earlier keys.
        instance->headPosition = instance->previousHeadPosition = head;
        instance->headDirection = direction;
        // Ids count up from 100 in order of creation, which is why a test can name its first
        // element's flag as m_room.force[100].
        const int32_t id = int32_t(m_room.ids.size()) + 100;
        SequenceElementRef e;
        e.id = id;
        e.instanceIndex = instance->index;
        m_room.ids.push_back(id);
        m_room.elements[id] = e;
        return instance;
    }
    // One step is one game frame for all the elements of the room, including those a test played
    // earlier.
    void Step(int n = 1) {
        for (int i = 0; i < n; ++i) SequenceManager::UpdateRoom(reinterpret_cast<CRoom*>(&g_roomToken));
    }
    // Adds a message key with a single event on channel 0. A failed assertion leaves only this
    // helper, and the calling test runs on.
    static void AddMessage(CSequence* s, float frame, float length = 1) {
        auto* key = new CMessageEventKey();
        key->events = {"m"};
        key->channel = 0;
        auto* map = new KeyframeChannelMap(1);
        map->Insert(0, key);
        ASSERT_TRUE(s->messageEventKeyframes->AddKeyframe(frame, length, false, false, map));
    }
    // A real parameter track under a parent, keyed at frame 0 with one value per channel.
    static CSequenceRealTrack* AddParameter(CSequenceBaseTrack* parent, int32_t parameter, std::vector<float> values,
                                            bool creationOnly = false) {
        auto* track = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(TRACK_REAL));
        // The subtype says which parameter of the parent's node the values go to.
        track->subType = parameter;
        track->trackFlag = creationOnly ? 1 : 0;
        auto* map = new KeyframeChannelMap(2);
        // The channel is both the map's key and a field of the data, and the two must agree. For a
        // position, {7, 9} gives channel 0 the x of 7 and channel 1 the y of 9.
        for (size_t c = 0; c < values.size(); ++c) {
            auto* key = new CRealTrackKey();
            key->value = values[c];
            key->channel = int32_t(c);
            map->Insert(int32_t(c), key);
        }
        // EXPECT and not ASSERT, as a fatal assertion can't be used in a function that returns a
        // value. The length of 1000 outlasts the sequences used here, so the value holds at every
        // head they reach.
        EXPECT_TRUE(track->GetStore()->AddKeyframe(0, 1000, false, false, map));
        parent->PushChildFront(track);
        return track;
    }
    // Tracks go in at the front, so the one added last becomes the first of the sequence.
    static CSequenceBaseTrack* AddTrack(CSequence* s, int32_t type) {
        CSequenceBaseTrack* t = SequenceTrack_Create(type);
        s->PushTrackFront(t);
        return t;
    }
    static void AddKeys(IKeyframeStore* store, std::vector<std::pair<float, float>> keys, bool stretch = false) {
        for (auto [frame, length] : keys) {
            auto* map = new KeyframeChannelMap(1);
            auto* data = new CSpriteFramesTrackKey();
            // The image is the start frame cut to a whole number, so a key at 9.5 gets image 9.
            // Tests that need another image overwrite it afterwards.
            data->imageIndex = int32_t(frame);
            data->channel = 0;
            map->Insert(0, data);
            ASSERT_TRUE(store->AddKeyframe(frame, length, stretch, false, map));
        }
    }

    FakeRoom m_room;
    SequenceHostServices m_saved;
};

TEST_F(Playback, LoopModesWrapTheHead) {
    CSequence* once = NewSequence(0, 10);
    CSequence* loop = NewSequence(1, 10);
    CSequence* pingpong = NewSequence(2, 10);
    // Worked cases on a length of 10: looping takes 10.5 to 0.5 and -0.5 to 9.5. Ping-pong
    // reflects as often as it must, so 25 becomes -5 at the far end, then 5 at the start, and two
    // turns leave the direction at 1. Direction 0 clamps a play-once head but neither finishes nor
    // wraps it.
    struct Case {
        CSequence* sequence;
        float head, direction;
        float wantHead, wantDirection;
        bool finished, wrapped;
    } cases[] = {
        {once, 5, 1, 5, 1, false, false},       {once, 10.5f, 1, 10, 1, true, true},
        {once, -1, -1, 0, -1, true, true},      {once, 12, 0, 10, 0, false, false},
        {once, -3, 0, 0, 0, false, false},      {loop, 10.5f, 1, 0.5f, 1, false, true},
        {loop, -0.5f, -1, 9.5f, -1, false, true}, {pingpong, 10.5f, 1, 9.5f, -1, false, true},
        {pingpong, -0.5f, -1, 0.5f, 1, false, true}, {pingpong, 25, 1, 5, 1, false, true},
    };
    for (const Case& c : cases) {
        // Copies, since the function writes the head and direction back through its pointers while
        // the case is still needed for the failure text.
        float head = c.head, direction = c.direction;
        // finished starts as true, so the cases that expect false show that the function clears it
        // and doesn't only set it.
        bool finished = true, wrapped = false;
        Sequence_WrapHeadPosition(c.sequence, &head, &direction, &finished, &wrapped);
        EXPECT_FLOAT_EQ(head, c.wantHead) << c.head;
        EXPECT_EQ(direction, c.wantDirection) << c.head;
        EXPECT_EQ(finished, c.finished) << c.head;
        EXPECT_EQ(wrapped, c.wrapped) << c.head;
    }
    // A length of 0 leaves a looping head alone.
    CSequence* empty = NewSequence(1, 0);
    float head = 3, direction = 1;
    bool finished = false, wrapped = false;
    Sequence_WrapHeadPosition(empty, &head, &direction, &finished, &wrapped);
    EXPECT_EQ(head, 3);
}

TEST_F(Playback, PlayOnceAdvancesByTheGameSpeedAndFinishesWithItsLastMessage) {
    // 60 frames at 0.5 a step take 120 steps, which are split below as 1, 118 and 1.
    CSequence* s = NewSequence(0, 60, 30);
    AddMessage(s, 59.5f, 0.5f);
    CSequenceInstance* instance = Play(s);
    Step(1);
    EXPECT_FLOAT_EQ(instance->headPosition, 0.5f);
    // 119 steps put the head at 59.5, exactly on the start of the message key. Landing on a start
    // doesn't fire it; the step that leaves from there does.
    Step(118);
    EXPECT_FALSE(instance->finished);
    EXPECT_EQ(Sequence_PendingMessageCount(), 0);
    Step(1);
    EXPECT_FLOAT_EQ(instance->headPosition, 60.0f);
    EXPECT_TRUE(instance->finished);
    EXPECT_TRUE(instance->wrapped);
    EXPECT_EQ(Sequence_PendingMessageCount(), 1);
    // Finished: not advanced any more.
    Step(1);
    // The message of the step before is gone as well, so the count covers the latest step and
    // doesn't pile up.
    EXPECT_EQ(Sequence_PendingMessageCount(), 0);
    EXPECT_FLOAT_EQ(instance->headPosition, 60.0f);
    // The previous position stays at the start of the finishing step, because a finished instance
    // is passed over and neither of its positions is touched.
    EXPECT_FLOAT_EQ(instance->previousHeadPosition, 59.5f);

    // Speed type 1 counts frames per game frame; direction 0 never finishes.
    CSequence* perFrame = NewSequence(0, 4, 1, 1);
    CSequenceInstance* a = Play(perFrame);
    // Starts on the very end, where direction 1 would finish at once.
    CSequenceInstance* still = Play(perFrame, 4, 0);
    Step(2);
    EXPECT_FLOAT_EQ(a->headPosition, 2.0f);
    // Seven steps in all would bring the first instance to 7, well past its length of 4.
    Step(5);
    EXPECT_TRUE(a->finished);
    EXPECT_FALSE(still->finished);
}

TEST_F(Playback, PauseHeadMovesAndPlayFromTheLayer) {
    // Speed 60 at 60 game frames a second gives whole frames, so heads can be compared exactly.
    CSequence* s = NewSequence(0, 60, 60);
    CSequenceBaseTrack* graphic = AddTrack(s, TRACK_GRAPHIC);
    AddParameter(graphic, SEQUENCE_PARAMETER_IMAGE_INDEX, {0});
    // Lies between frames 1 and 10, so the head move below jumps over it and would raise a message
    // if it counted as playing.
    AddMessage(s, 5);
    CSequenceInstance* instance = Play(s);
    Step(1);
    ASSERT_NE(instance->evalTree, nullptr);
    // lastHead is the head the tree was last evaluated at, which tells a new evaluation from a
    // head that merely moved.
    EXPECT_EQ(instance->evalTree->lastHead, 1.0f);

    SequenceInstance_Pause(instance);
    Step(3);
    EXPECT_EQ(instance->headPosition, 1.0f);
    // A script moves the head of the paused instance: evaluated there this frame, no events.
    SequenceInstance_SetHeadFromLayer(instance, 10, &m_room.force[100]);
    Step(1);
    EXPECT_EQ(instance->evalTree->lastHead, 10.0f);
    EXPECT_EQ(instance->headPosition, 10.0f);
    EXPECT_EQ(Sequence_PendingMessageCount(), 0);
    // The step uses up the request, so one head move forces one evaluation and not one in every
    // later frame.
    EXPECT_EQ(m_room.force[100], 0u);
    SequenceInstance_SetHeadFromLayer(instance, 1000, &m_room.force[100]);
    // Clamped to the length of 60 by the call itself, as no step has run since.
    EXPECT_EQ(instance->headPosition, 60.0f);

    // Backwards to the start finishes; play restarts it at length - 1.
    SequenceInstance_Play(instance);
    // One step of 1 backwards from 0.5 would give -0.5, which play-once clamps to 0 and finishes.
    instance->headPosition = instance->previousHeadPosition = 0.5f;
    instance->headDirection = -1;
    Step(1);
    EXPECT_TRUE(instance->finished);
    SequenceInstance_PlayFromLayer(instance);
    EXPECT_FALSE(instance->finished);
    EXPECT_EQ(instance->headPosition, 59.0f);
    // Both positions move together, so the next step doesn't take the jump for frames it has
    // played.
    EXPECT_EQ(instance->previousHeadPosition, 59.0f);

    // A speed scale of 0 re-evaluates no node: a value a script wrote stays.
    instance->speedScale = 0;
    // Lets the tree settle at the restarted head first, so that the value written next isn't
    // replaced by an evaluation still due.
    Step(1);
    // The track is keyed with 0, so another evaluation would show as 0 instead of 42.
    instance->evalTree->imageindex = 42;
    Step(3);
    EXPECT_EQ(instance->evalTree->imageindex, 42.0f);
}

TEST_F(Playback, EvaluationTreeInheritsCreationOnlyValuesHoldAndDisabledTracksGetNoNode) {
    CSequence* s = NewSequence(1, 100, 60);
    // Added first, so it ends up behind the group. A node for it would therefore appear as the
    // group node's next sibling.
    CSequenceBaseTrack* disabled = AddTrack(s, TRACK_GRAPHIC);
    disabled->SetTag(new TagDisable());
    CSequenceBaseTrack* group = AddTrack(s, TRACK_GROUP);
    CSequenceBaseTrack* withOwn = SequenceTrack_Create(TRACK_GRAPHIC);
    CSequenceBaseTrack* plain = SequenceTrack_Create(TRACK_GRAPHIC);
    // Pushed before withOwn, which makes withOwn the first child and this one its sibling. The
    // nodes below are told apart by that order.
    group->PushChildFront(plain);
    group->PushChildFront(withOwn);
    AddParameter(withOwn, SEQUENCE_PARAMETER_POSITION, {7, 9}, true);
    CSequenceInstance* instance = Play(s);

    // The group and one child multiply by about 0.5 in every channel.
    for (CSequenceBaseTrack* owner : {group, withOwn}) {
        auto* c = static_cast<CSequenceColorTrack*>(SequenceTrack_Create(TRACK_COLOUR));
        c->subType = SEQUENCE_PARAMETER_BLEND_MULTIPLY;
        auto* key = new CColorTrackKey();
        // Each of the four bytes is 0x80, so each channel reads 128 / 255, about 0.502, whatever
        // the byte order.
        key->colour = 0x80808080u;
        key->channel = 0;
        auto* map = new KeyframeChannelMap(1);
        map->Insert(0, key);
        ASSERT_TRUE(c->GetStore()->AddKeyframe(0, 1000, false, false, map));
        owner->PushChildFront(c);
    }
    Step(1);
    TrackEvalNode* groupNode = instance->evalTree;
    ASSERT_NE(groupNode, nullptr);
    EXPECT_EQ(groupNode->track, group);
    EXPECT_EQ(groupNode->nextSibling, nullptr);  // the disabled track got no node
    TrackEvalNode* own = groupNode->firstChild;
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->nextSibling, nullptr);
    TrackEvalNode* copied = own->nextSibling;
    // The factors multiply down the tree: the group has half, the child with a colour track of its
    // own about 0.252, and the child without one takes over the group's half unchanged.
    const float half = 128.0f / 255.0f;
    EXPECT_NEAR(groupNode->colourMultiply[0], half, 1e-6);
    EXPECT_NEAR(own->colourMultiply[1], half * half, 1e-6);
    EXPECT_NEAR(copied->colourMultiply[2], half, 1e-6);
    EXPECT_EQ(own->posx, 7.0f);
    EXPECT_EQ(own->posy, 9.0f);
    EXPECT_TRUE(own->Has(SEQUENCE_PARAMETER_POSITION));
    // The creation-only position holds on later evaluations and leaves its bit out.
    own->posx = 3;
    Step(1);
    EXPECT_EQ(own->posx, 3.0f);
    EXPECT_EQ(own->evaluatedMask & (1u << SEQUENCE_PARAMETER_POSITION), 0u);
    // The matrix is still built anew from the held position, and its element 12 is the x offset.
    EXPECT_EQ(own->matrix[12], 3.0f);
}

TEST_F(Playback, KeyLookupsFindTheKeyAtTheHead) {
    auto* stretch = static_cast<CSequenceBaseTrack*>(Keep(SequenceTrack_Create(TRACK_GRAPHIC), "s"));
    // The keys have a length of 1, but as stretch keys they leave no gaps: head 5 still belongs to
    // key 0 and head 25 to key 2.
    AddKeys(stretch->GetStore(), {{0, 1}, {10, 1}, {20, 1}}, true);
    EXPECT_EQ(KeyframeSearch::FindKeyAt(stretch->GetStore(), 25, 60), 2);
    EXPECT_EQ(KeyframeSearch::FindKeyAt(stretch->GetStore(), 5, 60), 0);
    // A stretch key lasts up to the next key's start, the last one up to the sequence's end.
    EXPECT_EQ(KeyframeSearch::GetKeySpan(stretch->GetStore(), 1, 60), 10.0f);
    EXPECT_EQ(KeyframeSearch::GetKeySpan(stretch->GetStore(), 2, 60), 40.0f);
    // There is no key 3, and an index past the last key has a span of 0.
    EXPECT_EQ(KeyframeSearch::GetKeySpan(stretch->GetStore(), 3, 60), 0.0f);
    EXPECT_EQ(KeyframeSearch::FindKeyAt(stretch->GetStore(), 9.5f, 60), 0);
    EXPECT_EQ(KeyframeSearch::FindKeyAt(stretch->GetStore(), 59.5f, 60), 2);
    EXPECT_EQ(KeyframeSearch::FindKeyAt(stretch->GetStore(), 60, 60), 2);
    EXPECT_EQ(KeyframeSearch::FindKeyAt(stretch->GetStore(), 61, 60), -1);

    auto* ends = static_cast<CSequenceBaseTrack*>(Keep(SequenceTrack_Create(TRACK_GRAPHIC), "e"));
    AddKeys(ends->GetStore(), {{0, 10}, {50, 10}});
    // The key covers 50 up to but not including 60, yet a head on the sequence's end still counts
    // as on it. With a length of 61 the same head is no longer the end and finds nothing.
    EXPECT_EQ(KeyframeSearch::FindKeyAt(ends->GetStore(), 60, 60), 1);
    EXPECT_EQ(KeyframeSearch::FindKeyAt(ends->GetStore(), 60.5f, 60), -1);
    EXPECT_EQ(KeyframeSearch::FindKeyAt(ends->GetStore(), 60, 61), -1);
    EXPECT_EQ(KeyframeSearch::FindKeyAt(ends->GetStore(), 30, 60), -1);

    // A store a script left unsorted is still searched within its bounds.
    IKeyframeStore* store = ends->GetStore();
    // The order is now 50, 0, which breaks the rising order a key search relies on.
    std::swap(store->keys[0], store->keys[1]);
    for (float head : {-5.0f, 0.0f, 55.0f, 100.0f}) {
        const int32_t k = KeyframeSearch::FindKeyAt(store, head, 60);
        // Which key is found is left open here; only an index outside the store would be wrong.
        EXPECT_TRUE(k >= -1 && k < 2);
        int32_t first[2], last[2];
        KeyframeSearch::GetKeysInRange(store, 1, 1, 60, head, head + 30, 1, first, last, true, true);
        for (int s = 0; s < 2; ++s) EXPECT_TRUE(first[s] >= -1 && first[s] < 2 && last[s] >= -1 && last[s] < 2);
    }
}

TEST_F(Playback, MessageSpansFireOnTheStepsThatReachTheirKeys) {
    auto* track = static_cast<CSequenceBaseTrack*>(Keep(SequenceTrack_Create(TRACK_GRAPHIC), "t"));
    IKeyframeStore* store = track->GetStore();
    // The keys cover 5 to 6, 9.5 to 10 and 60 to 61, and the last one starts right on the end of
    // the length of 60 used below.
    AddKeys(store, {{5, 1}, {9.5f, 0.5f}, {60, 1}});
    // A step that wraps has two spans, hence two pairs of first and last key, with -1 for none. A
    // step from 4 to 5 only arrives at key 0 and finds nothing, 5 to 6 finds it, and 59 to 60
    // finds key 2 because the end itself is included.
    struct Case {
        int32_t mode;
        float from, to, direction;
        bool wrapped;
        int32_t first0, last0, first1, last1;
    } cases[] = {
        {0, 58, 59, 1, false, -1, -1, -1, -1}, {0, 59, 60, 1, false, 2, 2, -1, -1},
        {0, 4, 5, 1, false, -1, -1, -1, -1},   {0, 5, 6, 1, false, 0, 0, -1, -1},
        {0, 6, 7, 1, false, 0, 0, -1, -1},     {0, 7, 5.5f, -1, false, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        int32_t first[2], last[2];
        const bool found =
            KeyframeSearch::GetKeysInRange(store, c.mode, 1, 60, c.from, c.to, c.direction, first, last, true, c.wrapped);
        EXPECT_EQ(found, c.first0 != -1) << c.from << " -> " << c.to;
        EXPECT_EQ(first[0], c.first0) << c.from << " -> " << c.to;
        EXPECT_EQ(last[0], c.last0) << c.from << " -> " << c.to;
        // None of these steps wraps, so the second pair must be cleared and not left as it was.
        EXPECT_EQ(first[1], c.first1);
        EXPECT_EQ(last[1], c.last1);
    }
    // Looping over the end of a length-10 sequence: [9, 10] first, then [0, 1].
    auto* loop = static_cast<CSequenceBaseTrack*>(Keep(SequenceTrack_Create(TRACK_GRAPHIC), "l"));
    AddKeys(loop->GetStore(), {{0.5f, 0.1f}, {9.5f, 0.1f}});
    int32_t first[2], last[2];
    // The step from 9 to 1 looks backwards by its numbers alone; the direction of 1 and the
    // wrapped flag mark it as passing the end.
    ASSERT_TRUE(KeyframeSearch::GetKeysInRange(loop->GetStore(), 1, 1, 10, 9, 1, 1, first, last, true, true));
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[1], 0);
    // Ping-pong bouncing at the end from 9.5 back to 9.5: up to the end, then down again.
    ASSERT_TRUE(KeyframeSearch::GetKeysInRange(loop->GetStore(), 2, 1, 10, 9.5f, 9.5f, -1, first, last, true, true));
    // Key 1 is met on the way up and again on the way down. The direction passed in is the one
    // after the bounce.
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(first[1], 1);
}

TEST_F(Playback, SpriteFramesTracksGiveTheImageAtTheHead) {
    auto* frames = static_cast<CSequenceBaseTrack*>(Keep(SequenceTrack_Create(TRACK_SPRITE_FRAMES), "f"));
    AddKeys(frames->GetStore(), {{0, 1}, {1, 1}, {2, 1}});
    // The result is the key's image plus how far the head is through the key: image 1 and half of
    // its length give 1.5. Past the last key it is -1.
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetFrameAt(frames, 1.5f), 1.5f);
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetFrameAt(frames, 2.5f), 2.5f);
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetFrameAt(frames, 3), -1.0f);

    auto* apart = static_cast<CSequenceBaseTrack*>(Keep(SequenceTrack_Create(TRACK_SPRITE_FRAMES), "a"));
    AddKeys(apart->GetStore(), {{0, 4}, {4, 4}});
    // AddKeys took image 4 from the start frame. The image is set to 1 here so that the two keys
    // show neighbouring images.
    static_cast<CSpriteFramesTrackKey*>(KeyframeChannels_FirstData(apart->GetStore()->keys[1]))->imageIndex = 1;
    // The way through a key is measured against its length, so 2 of 4 frames add 0.5 to image 0.
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetFrameAt(apart, 2), 0.5f);

    auto* zero = static_cast<CSequenceBaseTrack*>(Keep(SequenceTrack_Create(TRACK_SPRITE_FRAMES), "z"));
    AddKeys(zero->GetStore(), {{5, 0}});
    // A key without length has no way through it to measure, so the plain image 3 must come back
    // and no division by 0 may reach the result.
    static_cast<CSpriteFramesTrackKey*>(KeyframeChannels_FirstData(zero->GetStore()->keys[0]))->imageIndex = 3;
    EXPECT_FLOAT_EQ(SpriteFramesTrack_GetFrameAt(zero, 5), 3.0f);
}

}  // namespace
