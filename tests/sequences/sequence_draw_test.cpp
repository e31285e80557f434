// Sequence drawing on layers, unit by unit: the active key of a track at a head, the frame a graphic
// key shows, the node colour under an element's blend, which nested keys a step of the head plays,
// and walks that must end cleanly (a sequence nesting itself, a clip mask without its subject, clip
// masks nested two deep) with the evaluation stack, the render state stack and the clip depth back
// where they were.
#include "rooms/sequence_draw.h"

#include <cmath>

#include "gfx/render_state.h"
#include "rooms/layers.h"
#include "rooms/room_draw.h"
#include "sequence_test_support.h"
#include "sequences/sequence_playback.h"
#include "sprites/sprite.h"

namespace {

// Fixture for sequences built directly in memory, without a data image. The helpers hand back raw
// pointers, so a test can go on setting fields after the object is in its table or store.
class SequenceDraw : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        Sprite_Init();
    }
    // Undoes SetUp in reverse: sprites are freed before the base fixture takes down what was set
    // up ahead of them.
    void TearDown() override {
        Sprite_FreeAll();
        SequenceTest::TearDown();
    }
    // By default a sequence runs at 60 frames a second; speed type 1 would count in game frames
    // instead.
    static CSequence* NewSequence(float length, float speed = 60, int32_t speedType = 0) {
        CSequence* s = SequenceManager::CreateSequence();
        s->length = length;
        s->playbackSpeed = speed;
        s->playbackSpeedType = speedType;
        return s;
    }
    // Puts one data object on channel 0 of a new key. Neither the map nor the data is freed here;
    // both go with the key into the track's store. The returned pointer lets the caller fill in
    // the data afterwards, and a key the store refuses is reported as a test failure.
    template <typename Data>
    static Data* AddKey(CSequenceBaseTrack* track, float frame, float length, bool stretch = false) {
        auto* data = new Data();
        data->channel = 0;
        auto* map = new KeyframeChannelMap(1);
        map->Insert(0, data);
        EXPECT_TRUE(track->GetStore()->AddKeyframe(frame, length, stretch, false, map));
        return data;
    }
    // Makes a 4 by 4 sprite with a frame count and a speed but no images, which is enough for the
    // frame arithmetic. The static counter runs on across tests, so no name is used twice.
    static int32_t MakeSprite(int32_t frames, float speed, int32_t speedType) {
        auto* s = new CSprite;
        s->width = s->height = 4;
        s->frameCount = frames;
        s->playbackSpeed = speed;
        s->playbackSpeedType = speedType;
        static int made = 0;
        return Sprite_Add(s, ("spr_test" + std::to_string(made++)).c_str());
    }
    // Evaluates the instance's tree at its head and draws it on a stand-in layer.
    static void EvaluateAndDraw(CSequenceInstance* instance, CSequence* sequence) {
        Matrix44 world = Matrix_Identity();
        SequenceEvalContext context;
        context.sequence = sequence;
        context.instance = instance;
        {
            // The scope ends with this block, before the draw, so evaluation and drawing are
            // separate steps and the tree in the instance is what passes between them.
            const SequenceEvalScope scope(sequence);
            SequenceTrack_EvaluateList(context, instance, &instance->evalTree, nullptr, world, nullptr,
                                       sequence->firstTrack, instance->headPosition,
                                       instance->previousHeadPosition, 1, true);
        }
        CRoomLayer layer;
        LayerElementSequence element;
        // The draw gets no pointer to the instance, only its index, so the instance must be in the
        // manager's table.
        element.instanceId = instance->index;
        Layer_DrawSequence(ViewBounds{}, &layer, &element);
    }
};

TEST_F(SequenceDraw, ActiveKeyByStartLengthStretchAndTheEnd) {
    CSequence* s = Keep(NewSequence(10), "s");
    CSequenceBaseTrack* plain = SequenceTrack_Create(TRACK_GRAPHIC);
    s->PushTrackFront(plain);
    // Active over frames 0 up to 2 and 5 up to 10, the end excluded, with a gap between. At head
    // 10 the second key still counts, because its end, 5 + 5, reaches the sequence's length.
    AddKey<CGraphicTrackKey>(plain, 0, 2);
    AddKey<CGraphicTrackKey>(plain, 5, 5);
    CSequenceBaseTrack* stretched = SequenceTrack_Create(TRACK_GRAPHIC);
    s->PushTrackFront(stretched);
    // A stretched key ignores its length of 1: the first holds from 1 until the next begins at 4,
    // and the second until the sequence ends. Before frame 1 there is none.
    AddKey<CGraphicTrackKey>(stretched, 1, 1, true);
    AddKey<CGraphicTrackKey>(stretched, 4, 1, true);
    CSequenceBaseTrack* early = SequenceTrack_Create(TRACK_GRAPHIC);
    s->PushTrackFront(early);
    // Ends at 9, one frame short of the sequence, so the exception at the end must not bring it
    // back at head 10.
    AddKey<CGraphicTrackKey>(early, 0, 9);
    const struct {
        CSequenceBaseTrack* track;
        float head;
        int32_t key;
    } cases[] = {
        {plain, 0, 0},         {plain, 1.99f, 0},    {plain, 2, -1},    {plain, 4.99f, -1},
        {plain, 5, 1},         {plain, 9.5f, 1},     {plain, 10, 1},    {plain, 10.5f, -1},
        {stretched, 0.5f, -1}, {stretched, 3.9f, 0}, {stretched, 4, 1}, {stretched, 9.9f, 1},
        {stretched, 10, 1},    {stretched, 10.5f, -1},
        {early, 9, -1},        {early, 10, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SequenceDraw_ActiveKey(c.track, c.head, s->length), c.key) << c.head;
}

TEST_F(SequenceDraw, GraphicFrameFromSpeedTimeAndOverrides) {
    CSequence* s = Keep(NewSequence(100, 60, 0), "s");
    const int32_t four = MakeSprite(4, 1, 1);  // one frame a game frame
    const int32_t one = MakeSprite(1, 1, 1);
    const int32_t perSecond = MakeSprite(4, 30, 0);  // 30 frames a second in a 60-a-second sequence
    // Entered 5.5 frames ago: frame 1.
    EXPECT_EQ(SequenceDraw_GraphicFrame(four, nullptr, s, 10, 20, 15.5f, 15), 1);
    // The time in the key stops at its end; a key before the head gives its first frame.
    EXPECT_EQ(SequenceDraw_GraphicFrame(four, nullptr, s, 10, 2, 15.5f, 15), 2);
    EXPECT_EQ(SequenceDraw_GraphicFrame(four, nullptr, s, 10, 20, 5, 5), 0);
    // 7 sequence frames at 60 a second, played at 30 sprite frames a second, give 3.5, so frame 3.
    EXPECT_EQ(SequenceDraw_GraphicFrame(perSecond, nullptr, s, 0, 50, 7, 6), 3);
    TrackEvalNode* node = TrackEvalNode_Create();
    // A value in the node counts only when its bit is set in the mask.
    node->evaluatedMask |= 1u << SEQUENCE_PARAMETER_IMAGE_INDEX;
    node->imageindex = 9;
    // Index 9 is held at the last frame, 3. Wrapping, as the running time does, would give 1.
    EXPECT_EQ(SequenceDraw_GraphicFrame(four, node, s, 0, 50, 1, 0), 3);  // clamped into the frames
    EXPECT_EQ(SequenceDraw_GraphicFrame(one, node, s, 0, 50, 7, 6), 0);   // one frame: always 0
    // Assigned, not or-ed, so the image index bit is dropped and the 9 still in the node no longer
    // counts.
    node->evaluatedMask = 1u << SEQUENCE_PARAMETER_IMAGE_SPEED;
    node->integratedFrame = 2.5f;
    // The 2.5 integrated frames give 2. Computed from the head, 40 frames would wrap to 0, so the
    // two ways can't be confused.
    EXPECT_EQ(SequenceDraw_GraphicFrame(four, node, s, 0, 50, 40, 39), 2);  // the integrated frames stand
    EXPECT_EQ(SequenceDraw_GraphicFrame(-1, nullptr, s, 0, 50, 3, 2), 0);
}

TEST_F(SequenceDraw, NodeColourMultipliesAddsAndCaps) {
    TrackEvalNode* node = TrackEvalNode_Create();
    // The entries are red, green, blue and alpha in that order, and red is the low byte of a
    // colour.
    const float multiply[4] = {0.5f, 1, 1, 0.5f}, add[4] = {0, 0.25f, 0, 0};
    std::copy(multiply, multiply + 4, node->colourMultiply);
    std::copy(add, add + 4, node->colourAdd);
    int32_t colour = 0;
    float alpha = 0;
    // The add joins the multiply before the element's colour is applied: green is (1 + 0.25) x 128
    // = 160, or 0xA0. Added afterwards as a share of 255 it would come to about 0xC0. Alpha is 0.5
    // x 0.5.
    SequenceDraw_NodeColour(node, 0xFF8040, 0.5f, &colour, &alpha);
    EXPECT_EQ(colour, 0xFFA020);  // red 0.5 x 0x40, green 1.25 x 0x80, blue capped at 255
    EXPECT_FLOAT_EQ(alpha, 0.25f);
    // Alpha becomes 0.5 + 2 = 2.5 before the cap brings it to 1.
    node->colourAdd[3] = 2;
    SequenceDraw_NodeColour(node, -1, 1, &colour, &alpha);
    EXPECT_EQ(alpha, 1.0f);
}

// A plain TEST, since the function works on numbers alone. The frame is 10 by 10: a size of
// exactly 12 is still let through, one dimension beyond it is enough to clip, and without the clip
// flag even 50 by 50 is not clipped.
TEST(SequenceDrawText, ClipsOnlyPastTwoPixelsOverItsFrame) {
    const struct {
        bool clip;
        float width, height;
        bool clipped;
    } cases[] = {
        {true, 12, 10, false},    {true, 12.5f, 10, true}, {true, 10, 12, false},
        {true, 10, 12.01f, true}, {false, 50, 50, false},  {true, 5, 5, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SequenceDraw_TextNeedsClip(c.clip, c.width, c.height, 10, 10), c.clipped)
            << c.width << " " << c.height;
}

TEST_F(SequenceDraw, WalksThatStopEndWithEverythingUndone) {
    // A sequence that nests itself, and a clip mask with a mask but no subject.
    CSequence* s = Keep(NewSequence(10), "s");
    CSequenceBaseTrack* nest = SequenceTrack_Create(TRACK_SEQUENCE);
    s->PushTrackFront(nest);
    // The key covers the whole sequence and points at the sequence it lies in, so only a guard in
    // the walk can end it.
    AddKey<CSequenceTrackKey>(nest, 0, 10)->sequence = s->index;
    CSequenceBaseTrack* clip = SequenceTrack_Create(TRACK_CLIPMASK);
    s->PushTrackFront(clip);
    clip->PushChildFront(SequenceTrack_Create(TRACK_CLIPMASK_MASK));
    // Clip masks two deep, each with a mask and a subject.
    CSequence* d = Keep(NewSequence(10), "d");
    CSequenceBaseTrack* outer = SequenceTrack_Create(TRACK_CLIPMASK);
    d->PushTrackFront(outer);
    CSequenceBaseTrack* subject = SequenceTrack_Create(TRACK_CLIPMASK_SUBJECT);
    // Children are pushed to the front, so the subject goes in first to leave the mask ahead of
    // it.
    outer->PushChildFront(subject);
    outer->PushChildFront(SequenceTrack_Create(TRACK_CLIPMASK_MASK));
    // The second clip mask sits inside the first one's subject, so it is reached while the outer
    // one is still open.
    CSequenceBaseTrack* inner = SequenceTrack_Create(TRACK_CLIPMASK);
    subject->PushChildFront(inner);
    inner->PushChildFront(SequenceTrack_Create(TRACK_CLIPMASK_SUBJECT));
    inner->PushChildFront(SequenceTrack_Create(TRACK_CLIPMASK_MASK));

    // Gives the states known values before the snapshot. Both sequences are compared with this one
    // snapshot, so a state the first leaves changed also shows in the second.
    RenderStateManager::SetDefaults();
    const int32_t depth = RenderStateManager::Data().stackDepth;
    uint32_t before[kRenderStateCount];
    for (int i = 0; i < kRenderStateCount; ++i) before[i] = RenderStateManager::GetState(i);
    for (CSequence* sequence : {s, d}) {
        CSequenceInstance* instance = Keep(SequenceManager::CreateInstance(), "i");
        instance->sequenceIndex = sequence->index;
        // Equal heads mean no step. Frame 2 lies inside the nested key, so the self-nesting is
        // really reached.
        instance->headPosition = instance->previousHeadPosition = 2;
        EvaluateAndDraw(instance, sequence);
        EXPECT_EQ(SequenceEvalStack_Count(), 0);
        EXPECT_EQ(SequenceDraw_ClipMaskDepth(), 0);
        EXPECT_EQ(SequenceDraw_TextClipLevels(), 0);
        EXPECT_EQ(RenderStateManager::Data().stackDepth, depth);
        for (int i = 0; i < kRenderStateCount; ++i)
            EXPECT_EQ(RenderStateManager::GetState(i), before[i]) << i;
    }
}

TEST_F(SequenceDraw, NestedKeysPlayFromTheirFirstFrameAndNotAcrossABackwardStepOverTwo) {
    // The inner sequence has the same speed as the outer, so its head is simply the outer head
    // minus the key's start. Its graphic track is there to produce a child node, from which the
    // test reads that head.
    CSequence* inner = Keep(NewSequence(20), "inner");
    inner->PushTrackFront(SequenceTrack_Create(TRACK_GRAPHIC));
    CSequence* outer = Keep(NewSequence(60), "outer");
    CSequenceBaseTrack* nest = SequenceTrack_Create(TRACK_SEQUENCE);
    outer->PushTrackFront(nest);
    // The two keys cover 10 up to 15 and 20 up to 25. Thus 11.5 gives 1.5 and a head of 15 finds
    // nothing, while a step back from 13 to 12 stays within the first key and gives 2.
    AddKey<CSequenceTrackKey>(nest, 10, 5)->sequence = inner->index;
    AddKey<CSequenceTrackKey>(nest, 20, 5)->sequence = inner->index;
    const struct {
        float previous, head;
        float localHead;  // the nested sequence's head; -1 when it is not evaluated
    } cases[] = {
        {9, 9.99f, -1}, {9, 10, 0},  {10, 10, 0}, {10, 11.5f, 1.5f}, {14, 15, -1},
        {19, 20, 0},    {13, 12, 2}, {24, 12, -1},  // backwards over both keys: neither
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.previous) + " -> " + std::to_string(c.head));
        // A new instance for each case, so no evaluation tree carries over from the case before.
        CSequenceInstance* instance = Keep(SequenceManager::CreateInstance(), ("i" + std::to_string(n++)).c_str());
        instance->sequenceIndex = outer->index;
        Matrix44 world = Matrix_Identity();
        SequenceEvalContext context;
        context.sequence = outer;
        context.instance = instance;
        {
            const SequenceEvalScope scope(outer);
            // The direction argument must agree with the heads: -1 when the head moves back, 1
            // otherwise, also when it stands still.
            SequenceTrack_EvaluateList(context, instance, &instance->evalTree, nullptr, world, nullptr,
                                       outer->firstTrack, c.head, c.previous, c.head < c.previous ? -1.0f : 1.0f,
                                       true);
        }
        const TrackEvalNode* node = instance->evalTree;
        ASSERT_NE(node, nullptr);
        // Leaves before the child node is read, because a nested sequence that was not evaluated
        // need not have one.
        if (c.localHead < 0) {
            EXPECT_EQ(node->nestedSequence, nullptr);
            continue;
        }
        EXPECT_EQ(node->nestedSequence, inner);
        ASSERT_NE(node->firstChild, nullptr);
        EXPECT_FLOAT_EQ(node->firstChild->lastHead, c.localHead);
    }
}

}  // namespace
