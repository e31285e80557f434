// Animation curves: sampled tables of the three interpolations, channel evaluation, the curve table,
// the ACRV chunk through the builder and the loader, and the animcurve built-ins as scripts call them.
#include "sequence_test_support.h"

#include "core/runtime/script_array.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variables.h"

using namespace gamedata;

namespace {

// The fixture gives the tests two sources of curves. Channel assembles one in memory, so that its
// sampling can be tested alone, while LoadCurves sends records through the builder and the loader.
// The built image is a member because a test may overwrite words in it and load it again.
class AnimCurves : public SequenceTest {
protected:
    // Points go in exactly as listed and nothing here sorts them, so callers give them by rising
    // x.
    CAnimCurveChannel* Channel(int32_t type, std::vector<std::pair<float, float>> points, int32_t iterations = 16) {
        // The counter makes each keep name different (channel0, channel1, ...), which lets one
        // test hold several channels at once.
        auto* channel = Keep(new CAnimCurveChannel(), ("channel" + std::to_string(m_kept++)).c_str());
        channel->type = type;
        channel->iterations = iterations;
        for (auto [x, y] : points) {
            auto* point = new CCurvePoint();
            point->posx = x;
            point->value = y;
            channel->points.push_back(point);
        }
        return channel;
    }
    // Builds a file with these ACRV records and loads the chunk.
    bool LoadCurves(const std::vector<std::optional<AnimCurveRecord>>& curves, std::string* error) {
        GameDataBuilder builder;
        WriteAnimCurves(builder, curves);
        // A failed build, like a chunk that is not found, returns false with the error string
        // untouched, so an empty message can mean that AnimCurve_Load was never reached.
        if (!m_data.Build(builder)) return false;
        const DataChunk* chunk = m_data.Find("ACRV");
        return chunk != nullptr && AnimCurve_Load(m_data.image, *chunk, error);
    }
    int m_kept = 0;
    BuiltGameData m_data;
};

TEST_F(AnimCurves, LinearChannelsInterpolateAndClampXIntoZeroToOne) {
    // This line is y = 10x, so 0.5 gives 5. The inputs -3 and 7 are clamped to 0 and 1 and give
    // the end values 0 and 10, not -30 and 70.
    CAnimCurveChannel* line = Channel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(line->Evaluate(0.5f), 5.0f);
    EXPECT_FLOAT_EQ(line->Evaluate(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(line->Evaluate(7.0f), 10.0f);
    // The search ends on the last pair, whose x values are equal: its first y.
    EXPECT_FLOAT_EQ(Channel(ANIMCURVE_LINEAR, {{0, 0}, {0.5f, 10}, {0.5f, 20}})->Evaluate(0.7f), 10.0f);
    // Under two samples: the one y, or 0.
    EXPECT_FLOAT_EQ(Channel(ANIMCURVE_LINEAR, {{0.3f, 4}})->Evaluate(0.9f), 4.0f);
    EXPECT_FLOAT_EQ(Channel(ANIMCURVE_LINEAR, {})->Evaluate(0.5f), 0.0f);
}

// The expected counts follow from segments, which are points minus one. Smooth takes segments *
// iterations + 1 samples, so 3 points at 4 iterations give 2 * 4 + 1 = 9. Bezier takes twice as
// many steps: 2 points at 16 give 2 * 16 + 1 = 33. Linear keeps one sample per point and ignores
// iterations.
TEST_F(AnimCurves, SmoothAndBezierTablesHoldTheirSampleCounts) {
    const struct {
        int32_t type;
        size_t points;
        int32_t iterations;
        size_t samples;
    } cases[] = {
        {ANIMCURVE_BEZIER, 2, 16, 33},     {ANIMCURVE_BEZIER, 3, 16, 65}, {ANIMCURVE_SMOOTH, 2, 16, 17},
        {ANIMCURVE_SMOOTH, 3, 4, 9},       {ANIMCURVE_LINEAR, 3, 16, 3},
        {ANIMCURVE_SMOOTH, 2, 1000000000, 1025},  // iterations clamp to 1024
        {ANIMCURVE_BEZIER, 2, -5, 3},             // and to 1
    };
    for (const auto& c : cases) {
        std::vector<std::pair<float, float>> points;
        // The points are spread evenly from 0 to 1 (three points give 0, 0.5 and 1), which is what
        // the checks on the first and last sample rely on. A case needs at least two points, since
        // one would divide by zero.
        for (size_t i = 0; i < c.points; ++i) points.push_back({float(i) / float(c.points - 1), float(i)});
        CAnimCurveChannel* channel = Channel(c.type, points, c.iterations);
        // The result is dropped: the call is made because evaluating is what fills the sample
        // table.
        channel->Evaluate(0.5f);
        EXPECT_EQ(channel->samples.size(), c.samples) << c.type << " " << c.points << " " << c.iterations;
        EXPECT_FLOAT_EQ(channel->samples.front().x, 0.0f);
        EXPECT_FLOAT_EQ(channel->samples.back().x, 1.0f);
    }
}

TEST_F(AnimCurves, SmoothChannelsComeBackInThePointsScaleAndNeverGoBackInX) {
    // The middle value of 3 lies well outside 0 to 1, so a table left in a normalised scale would
    // fail the checks on the maximum and on Evaluate.
    CAnimCurveChannel* smooth = Channel(ANIMCURVE_SMOOTH, {{0, 0}, {0.5f, 3}, {1, 0}});
    smooth->Evaluate(0.0f);
    // lastX starts below the smallest possible x, so the first sample passes. Equal neighbours
    // pass too; only a step backwards fails.
    float maxY = 0, lastX = -1;
    for (const auto& s : smooth->samples) {
        EXPECT_GE(s.x, lastX);
        lastX = s.x;
        maxY = std::max(maxY, s.y);
        EXPECT_GE(s.y, -0.01f);
    }
    EXPECT_NEAR(maxY, 3.0f, 0.01f);
    EXPECT_FLOAT_EQ(smooth->Evaluate(0.5f), 3.0f);
    // Index 16 depends on the default of 16 iterations in Channel: the first segment fills samples
    // 0 to 15 and the joint comes next. Another default would move it. The comparison is exact
    // because the curve must pass through its point.
    EXPECT_EQ(smooth->samples[16].y, 3.0f);  // the middle point, at the end of the first segment

    // A smooth channel with one point gives 0 and logs a line, whereas a linear channel with one
    // point gives that point's y.
    CAnimCurveChannel* tooFew = Channel(ANIMCURVE_SMOOTH, {{0, 1}});
    EXPECT_FLOAT_EQ(tooFew->Evaluate(0.2f), 0.0f);
    EXPECT_NE(AllLines().find("Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required"),
              std::string::npos);
}

TEST_F(AnimCurves, ChangedPointsRebuildTheTableOnceAndSettersEmptyIt) {
    CAnimCurveChannel* line = Channel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(line->Evaluate(0.5f), 5.0f);
    // The value is written straight to the field, so MarkChanged has to follow: it moves the
    // point's stamp, by which the channel learns that its table is out of date. The rebuilt line
    // ends at 20 and gives 20 * 0.5 = 10.
    line->points[1]->value = 20;
    line->points[1]->MarkChanged();
    EXPECT_FLOAT_EQ(line->Evaluate(0.5f), 10.0f);
    // The stamp is read after the rebuild. If it is still the same after another evaluation, the
    // table was reused and not built again.
    const int32_t stamp = line->changeStamp;
    EXPECT_FLOAT_EQ(line->Evaluate(0.25f), 5.0f);
    EXPECT_EQ(line->changeStamp, stamp);

    // "iterations" empties the table; the next evaluation builds it with the new count.
    line->type = ANIMCURVE_SMOOTH;
    RValue four = Real(4);
    Variable_SetOnObject(line, Variable_SlotIdForName("iterations"), ARRAY_INDEX_NONE, &four);
    EXPECT_TRUE(line->samples.empty());
    line->Evaluate(0.5f);
    // Two points make one segment, so four iterations give 4 + 1 = 5 samples.
    EXPECT_EQ(line->samples.size(), 5u);
}

TEST_F(AnimCurves, AcrvRecordsTakeTheirSlotsAndCurvesReadEarlierMoveAbove) {
    // This curve is made before the load and so holds index 0, the very slot that the first record
    // must get.
    CAnimCurve* earlier = AnimCurveManager::CreateCurve();  // as a track-owned curve read before
    earlier->name = "owned";
    ASSERT_EQ(earlier->index, 0);
    AnimCurveRecord fade;
    fade.name = "fade";
    fade.channels = {ChannelOf("alpha", ANIMCURVE_LINEAR, {{0, 0}, {1, 1}}),
                     ChannelOf("size", ANIMCURVE_BEZIER, {{0, 2}, {1, 4}}, 8)};
    // One outgoing and one incoming handle are set, on different points and axes, so a loader that
    // swaps the fields is noticed. Both values are exact in binary, which allows EXPECT_EQ after
    // the load.
    fade.channels[1].points[0].outX = 0.25f;
    fade.channels[1].points[1].inY = -1.5f;
    std::string error;
    // A missing record still uses up its slot: the two entries take 0 and 1, and the earlier curve
    // moves to 2.
    ASSERT_TRUE(LoadCurves({fade, std::nullopt}, &error)) << error;

    CAnimCurve* loaded = AnimCurveManager::GetCurve(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->index, 0);
    EXPECT_TRUE(loaded->fromDataFile);
    EXPECT_EQ(*loaded->name, "fade");
    ASSERT_EQ(loaded->channels.size(), 2u);
    EXPECT_EQ(*loaded->channels[1]->name, "size");
    EXPECT_EQ(loaded->channels[1]->type, ANIMCURVE_BEZIER);
    EXPECT_EQ(loaded->channels[1]->iterations, 8);
    EXPECT_EQ(loaded->channels[1]->points[0]->outHandleX, 0.25f);
    EXPECT_EQ(loaded->channels[1]->points[1]->inHandleY, -1.5f);
    EXPECT_FLOAT_EQ(loaded->channels[0]->Evaluate(0.25f), 0.25f);

    CAnimCurve* empty = AnimCurveManager::GetCurve(1);  // record offset 0: an empty curve
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->channels.empty());
    EXPECT_EQ(earlier->index, 2);
    EXPECT_EQ(AnimCurveManager::GetCurve(2), earlier);
    EXPECT_EQ(AnimCurveManager::FindByName("owned"), 2);
    EXPECT_EQ(AnimCurveManager::FindByName("fade"), 0);
    EXPECT_STREQ(AnimCurve_GetName(0), "fade");
    // Lookup by name is case sensitive, and a miss gives -1.
    EXPECT_EQ(AnimCurve_FindByName("FADE"), -1);
}

TEST_F(AnimCurves, MalformedChunksFailWithTheChunkAndOffset) {
    AnimCurveRecord curve;
    curve.channels = {ChannelOf("a", 0, {{0, 0}, {1, 1}})};
    GameDataBuilder builder;
    WriteAnimCurves(builder, {curve});
    ASSERT_TRUE(m_data.Build(builder));
    // The chunk is copied by value, so the same offsets serve every load while the bytes of the
    // image are replaced.
    const DataChunk chunk = *m_data.Find("ACRV");
    const std::vector<uint8_t> good = m_data.bytes;
    // The word at payload + 4 is the curve count and the one at payload + 8 is the offset of the
    // first record. Within the record, the cases use + 0 for the name, + 8 for the channel count
    // and + 24 for the first channel's point count.
    const uint32_t record = m_data.GetU32(chunk.payloadOffset + 8);
    // Each case spoils one word and names the text that the error must contain. The values are
    // chosen by size: 0x40000000 offsets of four bytes come to 2^32, which would wrap to 0 in
    // 32-bit arithmetic.
    const CorruptWordCase cases[] = {
        {"curve count", chunk.payloadOffset + 4, 0x40000000u, "curve count"},
        {"record offset", chunk.payloadOffset + 8, 0xFFFFFF00u, "curve record"},
        {"channel count", record + 8, 100000, "curve channel count"},
        {"point count", record + 24, 0x7FFFFFFF, "curve point count"},
        {"name", record, 0xFFFFFFF0u, "curve name"},
    };
    for (const CorruptWordCase& c : cases) {
        // Freeing first keeps anything a failed load left behind out of the next case. CorruptFrom
        // then starts again from the good bytes, so only one word is wrong at a time.
        Sequence_FreeAll();
        m_data.CorruptFrom(good, c.offset, c.value);
        std::string error;
        EXPECT_FALSE(AnimCurve_Load(m_data.image, chunk, &error)) << c.what;
        ExpectChunkOffsetError(error, "ACRV", c.expect);
    }
    // A negative count is an empty chunk.
    Sequence_FreeAll();
    // 0xFFFFFFFF reads as -1 when the count is signed. The load succeeds and adds no curve.
    m_data.CorruptFrom(good, chunk.payloadOffset + 4, 0xFFFFFFFFu);
    std::string error;
    EXPECT_TRUE(AnimCurve_Load(m_data.image, chunk, &error)) << error;
    EXPECT_EQ(AnimCurveManager::Count(), 0);
}

TEST_F(AnimCurves, BuiltinsFindEvaluateAndRefuseAsScriptsSee) {
    AnimCurveRecord ramp;
    ramp.name = "ramp";
    ramp.channels = {ChannelOf("x", ANIMCURVE_LINEAR, {{0, 0}, {1, 100}})};
    std::string error;
    ASSERT_TRUE(LoadCurves({ramp}, &error)) << error;

    RValue channel = Call("animcurve_get_channel", {Real(0), Text("x")});
    ASSERT_EQ(RValue_Kind(channel), VALUE_OBJECT);
    EXPECT_DOUBLE_EQ(CallReal("animcurve_channel_evaluate", {channel, Real(0.25)}), 25.0);
    EXPECT_DOUBLE_EQ(CallReal("animcurve_get_channel_index", {Real(0), Text("x")}), 0.0);
    EXPECT_DOUBLE_EQ(CallReal("animcurve_get_channel_index", {Real(0), Text("y")}), -1.0);
    EXPECT_DOUBLE_EQ(CallReal("animcurve_get_channel", {Real(7), Text("x")}), -1.0);  // no curve, no error
    EXPECT_DOUBLE_EQ(CallReal("animcurve_exists", {Real(0)}), 1.0);
    // The -1 results above are ordinary answers: an unknown channel name or curve number has
    // raised no error up to here.
    EXPECT_TRUE(Errors().empty());

    RValue made = Call("animcurve_create", {});
    ASSERT_EQ(RValue_Kind(made), VALUE_OBJECT);
    EXPECT_EQ(static_cast<CAnimCurve*>(made.object)->index, 1);
    // The struct is kept because it is used again after animcurve_destroy, when both the struct
    // and its old number 1 must be reported as gone.
    Keep(made.object, "made");
    EXPECT_DOUBLE_EQ(CallReal("animcurve_exists", {made}), 1.0);
    Call("animcurve_destroy", {made});
    EXPECT_DOUBLE_EQ(CallReal("animcurve_exists", {made}), 0.0);
    EXPECT_DOUBLE_EQ(CallReal("animcurve_exists", {Real(1)}), 0.0);

    // A point is a real object of the wrong class, so it reaches the type checks that a plain
    // number would not.
    RValue point = Call("animcurve_point_new", {});
    // The texts are compared exactly, and the function they name is not always the one called:
    // animcurve_get_channel_index reports as animcurve_get_channel() or animcurve_get(). An
    // unknown curve number is an error for that built-in, while animcurve_get_channel just returns
    // -1.
    const ErrorCase cases[] = {
        {"animcurve_destroy", {Real(0)}, "animcurve_destroy() - can't delete a curve created in the IDE"},
        {"animcurve_destroy", {Real(9)}, "animcurve_destroy() - specified curve not valid"},
        {"animcurve_destroy", {}, "animcurve_destroy() - requires a curve ID or object"},
        {"animcurve_exists", {}, "animcurve_exists() - requires an animcurve ID or struct"},
        {"animcurve_get", {Real(9)}, "animcurve_get() - specified curve not valid"},
        {"animcurve_get_channel", {point, Real(0)},
         "animcurve_get_channel() - invalid object specified as curve object (either null or wrong type)"},
        {"animcurve_get_channel", {Real(0), Real(3)}, "animcurve_get_channel() - specified channel index out of range"},
        {"animcurve_get_channel", {Real(0)}, "animcurve_get_channel() - wrong number of arguments"},
        {"animcurve_get_channel_index", {Real(0), Real(0)},
         "animcurve_get_channel() - second parameter must be channel name"},
        {"animcurve_get_channel_index", {Real(5), Text("x")}, "animcurve_get() - specified curve not valid"},
        {"animcurve_channel_evaluate", {point, Real(0)},
         "animcurvechannel_evaluate() - first parameter is not valid animation curve channel"},
        {"animcurve_channel_evaluate", {Real(0)}, "animcurvechannel_evaluate() - wrong number of arguments"},
    };
    for (const ErrorCase& c : cases) {
        // Clearing before each call means that the single expected entry can come only from this
        // case.
        Errors().clear();
        RValue r = Call(c.name, c.args);
        ASSERT_EQ(Errors().size(), 1u) << c.name;
        EXPECT_EQ(Errors()[0], c.error);
        RValue_Release(r);
    }
    EXPECT_NE(AnimCurveManager::GetCurve(0), nullptr);  // the data file's curve stays
}

TEST_F(AnimCurves, ScriptPropertiesReadAndReplaceChannelsAndPoints) {
    RValue curve = Call("animcurve_create", {});
    auto* c = Keep(static_cast<CAnimCurve*>(curve.object), "curve");
    RValue channel = Call("animcurve_channel_new", {});
    RValue p0 = Call("animcurve_point_new", {});
    RValue p1 = Call("animcurve_point_new", {});
    const int32_t posx = Variable_SlotIdForName("posx"), value = Variable_SlotIdForName("value");
    RValue one = Real(1), eight = Real(8);
    // Only p1 is set. p0 keeps the values it was created with, and the result of 4 below shows
    // that it counts as the point (0, 0): halfway to (1, 8).
    Variable_SetOnObject(p1.object, posx, ARRAY_INDEX_NONE, &one);
    Variable_SetOnObject(p1.object, value, ARRAY_INDEX_NONE, &eight);

    RefDynamicArrayOfRValue* points = Array_New();
    points->SetLength(2);
    *points->ElementAt(0) = p0;
    *points->ElementAt(1) = p1;
    // The value refers to the same array as the points variable, so an element replaced later is
    // seen when this value is assigned again.
    RValue pointArray;
    pointArray.array = points;
    pointArray.flags = 0;
    pointArray.kind = VALUE_ARRAY;
    Variable_SetOnObject(channel.object, Variable_SlotIdForName("points"), ARRAY_INDEX_NONE, &pointArray);
    RefDynamicArrayOfRValue* channels = Array_New();
    channels->SetLength(1);
    *channels->ElementAt(0) = channel;
    RValue channelArray;
    channelArray.array = channels;
    channelArray.flags = 0;
    channelArray.kind = VALUE_ARRAY;
    Variable_SetOnObject(c, Variable_SlotIdForName("channels"), ARRAY_INDEX_NONE, &channelArray);
    ASSERT_EQ(c->channels.size(), 1u);
    EXPECT_DOUBLE_EQ(CallReal("animcurve_channel_evaluate", {channel, Real(0.5)}), 4.0);

    // A point setter marks the point; the next evaluation rebuilds.
    Variable_SetOnObject(p1.object, value, ARRAY_INDEX_NONE, &one);
    // With p1 lowered to 1, halfway gives 0.5; a stale table would still give 4.
    EXPECT_DOUBLE_EQ(CallReal("animcurve_channel_evaluate", {channel, Real(0.5)}), 0.5);

    // An array with a wrong entry changes nothing.
    *points->ElementAt(1) = Real(3);
    Errors().clear();
    // Entries are counted from 0, so the message names the second one. The channel must still hold
    // both of its old points, not just the valid first entry.
    Variable_SetOnObject(channel.object, Variable_SlotIdForName("points"), ARRAY_INDEX_NONE, &pointArray);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Entry 1 in array passed to points property is not a point");
    EXPECT_EQ(static_cast<CAnimCurveChannel*>(channel.object)->points.size(), 2u);
    RValue_Release(pointArray);
    RValue_Release(channelArray);
}

}  // namespace
