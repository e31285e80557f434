// Real and colour tracks: their point tables built from keys and curves, stepped and interpolated
// lookups, the hold points of plain and stretch keys, colour packing, the integral, and rebuilding
// only when a key, curve or point stamp moved.
#include "sequence_test_support.h"

namespace {

// The helpers put keys into a track's store and read the track back through Evaluate, so the tests
// see the point table mostly through its results.
class ParameterTracks : public SequenceTest {
protected:
    CSequenceRealTrack* Real(const char* keep) {
        return static_cast<CSequenceRealTrack*>(Keep(SequenceTrack_Create(TRACK_REAL), keep));
    }
    // The defaults make a plain key of length 1, with curve -1 for no curve. A failed ASSERT_TRUE
    // leaves only this helper, so the test goes on without the key.
    static void AddReal(CSequenceParameterTrack* track, float frame, float value, float length = 1,
                        bool stretch = false, int32_t curve = -1) {
        auto* key = new CRealTrackKey();
        key->value = value;
        key->curveIndex = curve;
        auto* map = new KeyframeChannelMap(1);
        map->Insert(0, key);
        key->channel = 0;
        ASSERT_TRUE(track->GetStore()->AddKeyframe(frame, length, stretch, false, map));
    }
    static void AddColour(CSequenceParameterTrack* track, float frame, uint32_t colour, bool stretch = false) {
        auto* key = new CColorTrackKey();
        key->colour = colour;
        auto* map = new KeyframeChannelMap(1);
        map->Insert(0, key);
        key->channel = 0;
        ASSERT_TRUE(track->GetStore()->AddKeyframe(frame, 1, stretch, false, map));
    }
    static float At(CSequenceParameterTrack* track, float head, int32_t channel = 0) {
        // None of the tests expects -999, so a lookup that fails or writes nothing stands out in
        // the comparison.
        float out = -999;
        EXPECT_TRUE(track->Evaluate(channel, head, 60, &out));
        return out;
    }
};

TEST_F(ParameterTracks, RealKeysStepOrInterpolateAndStretchKeysHoldUntilTheNext) {
    CSequenceRealTrack* plain = Real("plain");
    AddReal(plain, 0, 5);
    AddReal(plain, 10, 15);
    plain->interpolation = 1;
    // Frame 5 lies halfway between 5 and 15, which gives 10. Outside the keys the nearest value
    // holds: 5 before the first and 15 after the last.
    EXPECT_FLOAT_EQ(At(plain, 5), 10.0f);
    EXPECT_FLOAT_EQ(At(plain, -4), 5.0f);
    EXPECT_FLOAT_EQ(At(plain, 30), 15.0f);
    // The mode is switched after lookups have already been made, and the next lookup must follow
    // it.
    plain->interpolation = 0;
    EXPECT_FLOAT_EQ(At(plain, 5), 5.0f);

    CSequenceRealTrack* stretch = Real("stretch");
    AddReal(stretch, 0, 5, 1, true);
    AddReal(stretch, 10, 15, 1, true);
    stretch->interpolation = 1;
    // Even with interpolation on, a stretch real key still gives its own value at 9.9. Stretch
    // colour keys, tested below, differ in that they blend.
    EXPECT_FLOAT_EQ(At(stretch, 9.9f), 5.0f);
    EXPECT_FLOAT_EQ(At(stretch, 40), 15.0f);

    CSequenceRealTrack* empty = Real("empty");
    float out = 0;
    EXPECT_FALSE(empty->Evaluate(0, 1, 60, &out));
    // With a key in place, the second refusal can come only from the disable tag and not from an
    // empty store.
    AddReal(empty, 0, 1);
    empty->SetTag(new TagDisable());
    EXPECT_FALSE(empty->Evaluate(0, 1, 60, &out));
}

TEST_F(ParameterTracks, ColourKeysSplitIntoChannelsAndPackBack) {
    auto* colour = static_cast<CSequenceColorTrack*>(Keep(SequenceTrack_Create(TRACK_COLOUR), "c"));
    AddColour(colour, 0, 0x80FF0000u);  // alpha 128, blue 255
    float packed = 0;
    ASSERT_TRUE(colour->Evaluate(0, 0, 60, &packed));
    // The float from Evaluate stands for a whole packed colour, so it is converted back before it
    // is compared.
    EXPECT_EQ(SequenceColour_FromEvaluated(packed), 0x80FF0000u);
    // Channel 0 is alpha from the top byte, 1 is red from the lowest byte and 3 is blue. Each byte
    // is divided by 255, so 128 gives about 0.502.
    const float expected[4] = {128.0f / 255.0f, 0, 0, 1};
    for (int32_t c = 0; c < 4; ++c) {
        float v = -1;
        ASSERT_TRUE(colour->EvaluateChannel(c, 0, 60, &v));
        EXPECT_NEAR(v, expected[c], 1e-6) << c;
    }
    EXPECT_NEAR(expected[0], 0.502f, 0.001f);

    // Stretch colour keys blend over the frame before the next key.
    auto* blend = static_cast<CSequenceColorTrack*>(Keep(SequenceTrack_Create(TRACK_COLOUR), "b"));
    AddColour(blend, 0, 0xFF000000u, true);
    AddColour(blend, 10, 0xFF0000FFu, true);
    blend->interpolation = 1;
    float red = 0;
    // With the next key at 10, black holds up to frame 9 and red then rises from 0 to 1 within one
    // frame, so 9.5 gives 0.5.
    ASSERT_TRUE(blend->EvaluateChannel(1, 9, 60, &red));
    EXPECT_FLOAT_EQ(red, 0.0f);
    ASSERT_TRUE(blend->EvaluateChannel(1, 9.5f, 60, &red));
    EXPECT_FLOAT_EQ(red, 0.5f);
}

TEST_F(ParameterTracks, CurvesShapeKeysAndOnlyAChangedPointRebuildsTheTable) {
    CAnimCurve* curve = AnimCurveManager::CreateCurve();
    auto* channel = new CAnimCurveChannel();
    curve->channels.push_back(channel);
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 100.0f}}) {
        auto* point = new CCurvePoint();
        point->posx = x;
        point->value = y;
        channel->points.push_back(point);
    }
    CSequenceRealTrack* track = Real("curved");
    track->interpolation = 1;
    // The key's length of 10 frames is mapped onto the curve's x from 0 to 1, so frame 5 reads the
    // curve at 0.5 and gives 50.
    AddReal(track, 0, 0, 10, false, curve->index);
    EXPECT_FLOAT_EQ(At(track, 5), 50.0f);
    // The count is read after the first lookup, which has already built the table.
    const int32_t builds = track->tableBuilds;
    EXPECT_FLOAT_EQ(At(track, 2.5f), 25.0f);
    EXPECT_FLOAT_EQ(At(track, 7.5f), 75.0f);
    EXPECT_EQ(track->tableBuilds, builds);  // nothing changed: nothing rebuilt

    channel->points[1]->value = 10;
    // The mark is made on the point alone, yet the track must notice it through the curve and its
    // channel. The end value is now 10, so frame 5 gives 5.
    channel->points[1]->MarkChanged();
    EXPECT_FLOAT_EQ(At(track, 5), 5.0f);
    EXPECT_GT(track->tableBuilds, builds);

    // A key naming a curve that does not exist adds nothing and says so.
    CSequenceRealTrack* missing = Real("missing");
    AddReal(missing, 0, 3, 10, false, 40);
    float out = 0;
    EXPECT_FALSE(missing->Evaluate(0, 1, 60, &out));
    EXPECT_NE(AllLines().find("Could not find anim curve.\n"), std::string::npos);
}

TEST_F(ParameterTracks, IntegralFollowsStepsOrLines) {
    CSequenceRealTrack* track = Real("speed");
    AddReal(track, 0, 1);
    AddReal(track, 10, 3);
    At(track, 0);  // builds the table
    float out = 0;
    track->interpolation = 0;
    ASSERT_TRUE(SequenceParameterTrack_Integrate(track, 0, 0, 20, &out));
    // Stepped, the value is 1 for frames 0 to 10 and 3 for frames 10 to 20, so the sum is 10 + 30
    // = 40.
    EXPECT_FLOAT_EQ(out, 10 * 1 + 10 * 3);
    track->interpolation = 1;
    ASSERT_TRUE(SequenceParameterTrack_Integrate(track, 0, 0, 10, &out));
    // Interpolated, the value rises from 1 to 3 with a mean of 2, which over 10 frames gives 20.
    EXPECT_FLOAT_EQ(out, 20.0f);
    // An empty range succeeds with 0, while a channel the track does not have, such as 3, returns
    // false.
    ASSERT_TRUE(SequenceParameterTrack_Integrate(track, 0, 5, 5, &out));
    EXPECT_FLOAT_EQ(out, 0.0f);
    EXPECT_FALSE(SequenceParameterTrack_Integrate(track, 3, 0, 1, &out));
}

}  // namespace
