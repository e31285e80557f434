// Paths: the polyline and curve built from the control points, position lookup, the table, the
// PATH chunk from the builder's source form back through the loader, and instances following paths
// with each end action.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "datafile/game_data_container.h"
#include "game_data_builder.h"
#include "objects/path.h"
#include "objects_test_support.h"
#include "path_records.h"
#include "records.h"

using namespace gamedata;

namespace {

// The settings go in before the points, by the same setters that scripts' changes would need, so
// the returned path is already computed for its final kind, closing and precision.
CPath Make(std::vector<PathPoint> points, int32_t kind, bool closed, int32_t precision = 4) {
    CPath path;
    path.SetKind(kind);
    path.SetClosed(closed);
    path.SetPrecision(precision);
    for (const PathPoint& p : points) path.AddPoint(p.x, p.y, p.speed);
    return path;
}

// Leaves out the speed, so that expected shapes can be written as bare coordinates and compared
// exactly.
std::vector<std::pair<float, float>> Computed(const CPath& path) {
    std::vector<std::pair<float, float>> out;
    for (const PathComputedPoint& p : path.ComputedPoints()) out.emplace_back(p.x, p.y);
    return out;
}

using Points = std::vector<std::pair<float, float>>;

TEST(Path, StraightClosedPathIsThePolylineBackToItsStart) {
    // A closed path gets its start appended to the computed points, so three control points give
    // four. The length is 100 + 100 plus the diagonal back, about 341.42.
    const CPath path = Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, kPathStraight, true);
    EXPECT_EQ(Computed(path), (Points{{0, 0}, {100, 0}, {100, 100}, {0, 0}}));
    EXPECT_NEAR(path.GetLength(), 200.0 + 100.0 * std::sqrt(2.0), 1e-3);
    // Half of 341.42 is 170.71: 70.71 into the second segment.
    const PathPoint half = path.GetPosition(0.5f);
    EXPECT_FLOAT_EQ(half.x, 100.0f);
    EXPECT_NEAR(half.y, 70.71, 1e-2);
    // Positions outside 0 to 1 are clamped: -3 reads the start, and 7 reads the end.
    EXPECT_EQ(path.GetX(-3.0f), 0.0f);
    EXPECT_EQ(path.GetY(7.0f), 0.0f) << "t = 1 is the closing point";
}

TEST(Path, SmoothCurvesAndTheirPrecision) {
    struct Case {
        const char* what;
        std::vector<PathPoint> points;
        bool closed;
        int32_t precision;
        Points expected;
    };
    // For precision 1 the curve's middle weighs its ends once and the control point twice: x is
    // (20 + 2 * 40 + 60) / 4 = 40 and y is (20 + 2 * 40 + 20) / 4 = 30. The open path's own first
    // and last points are added around it.
    const std::vector<Case> cases = {
        {"two points, open: a straight segment", {{0, 0, 100}, {50, 0, 100}}, false, 4, {{0, 0}, {50, 0}}},
        {"one point, open: that point twice", {{7, 9, 100}}, false, 4, {{7, 9}, {7, 9}}},
        {"precision 0, open: first and last", {{0, 0, 100}, {40, 40, 100}, {80, 0, 100}}, false, 0, {{0, 0}, {80, 0}}},
        {"precision 0, closed: nothing", {{0, 0, 100}, {40, 40, 100}, {80, 0, 100}}, true, 0, {}},
        // One level: the curve's middle between the midpoints (20, 20) and (60, 20) around (40, 40).
        {"precision 1, open", {{0, 0, 100}, {40, 40, 100}, {80, 0, 100}}, false, 1, {{0, 0}, {40, 30}, {80, 0}}},
    };
    for (const Case& c : cases) {
        const CPath path = Make(c.points, kPathSmooth, c.closed, c.precision);
        EXPECT_EQ(Computed(path), c.expected) << c.what;
    }
    // A closed smooth path ends on its first computed point.
    const CPath loop = Make({{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, kPathSmooth, true, 3);
    // More points than the four controls shows that the curve was really subdivided, and a
    // non-empty result is needed before front and back are read.
    ASSERT_GT(loop.ComputedPoints().size(), 4u);
    EXPECT_EQ(Computed(loop).front(), Computed(loop).back());
    // Precision is clamped as the setter clamps it; kind 5 from script is straight.
    CPath clamp = Make({{0, 0, 100}}, kPathSmooth, false, 99);
    EXPECT_EQ(clamp.GetPrecision(), kPathMaxPrecision);
    clamp.SetKind(5);
    EXPECT_EQ(clamp.GetKind(), kPathStraight);
}

TEST(Path, PointEditsAndTransformsRebuildAtOnce) {
    CPath path = Make({{0, 0, 100}, {10, 0, 100}}, kPathStraight, false);
    // The points are now (0, 0), (5, 5) and (10, 0). The later steps are worked out from these
    // three.
    path.InsertPoint(1, 5, 5, 50);
    path.InsertPoint(9, 1, 1, 1);  // past the end: ignored
    path.DeletePoint(-1);
    EXPECT_EQ(path.GetPointCount(), 3);
    EXPECT_EQ(path.GetPoint(1).speed, 50.0f);
    EXPECT_EQ(path.GetPoint(3).x, 0.0f) << "outside: a zero point";
    path.Reverse();
    EXPECT_EQ(path.GetPoint(0).x, 10.0f);
    // Reversing put (10, 0) first; mirroring maps x to 10 - x, so the first point is back at 0.
    path.Mirror();  // about the centre x = 5
    EXPECT_EQ(path.GetPoint(0).x, 0.0f);
    // Source and destination are the same path. It must double from 3 to 6 points, not keep
    // reading the points it is adding.
    path.Append(&path);
    EXPECT_EQ(path.GetPointCount(), 6);
    float cx = 0, cy = 0;
    // The centre is that of the bounding box: x runs from 0 to 10 and y from 0 to 5, giving (5,
    // 2.5). The average of the points would have y at about 1.67.
    path.GetCentre(&cx, &cy);
    EXPECT_EQ(cx, 5.0f);
    EXPECT_EQ(cy, 2.5f);
    path.Rotate(90);  // counter-clockwise on screen: (+x) goes to (-y)
    // The first point (0, 0) lies at (-5, -2.5) from the centre. A quarter turn makes that (-2.5,
    // 5), which is (2.5, 7.5) on the path.
    EXPECT_NEAR(path.GetPoint(0).x, 2.5, 1e-5);
    EXPECT_NEAR(path.GetPoint(0).y, 7.5, 1e-5);
    path.Clear();
    EXPECT_EQ(path.GetLength(), 0.0f);
    EXPECT_EQ(path.GetPosition(0.5f).speed, 100.0f) << "no points: the default position";
}

// Gives each test a fresh path table and collects script errors in place of the handler that was
// installed, which is put back afterwards.
class PathTable : public testing::Test {
protected:
    void SetUp() override {
        Path_Init();
        // The handler is a plain function pointer, so the lambda cannot capture anything. That is
        // why s_errors is static and has to be cleared for each test.
        m_previous = Error_SetHandler([](const char* message) { s_errors.push_back(message); });
        s_errors.clear();
    }
    void TearDown() override {
        Error_SetHandler(m_previous);
        Path_FreeAll();
    }
    static inline std::vector<std::string> s_errors;

private:
    ScriptErrorHandler m_previous = nullptr;
};

TEST_F(PathTable, IndicesAreNeverReusedAndEmptySlotsAnswerNothing) {
    EXPECT_EQ(Path_Add(), 0);
    EXPECT_EQ(Path_Add(), 1);
    Path_Get(0)->AddPoint(1, 2, 100);
    EXPECT_STREQ(Path_GetName(1), "__newpath1");
    EXPECT_TRUE(Path_Delete(1));
    EXPECT_FALSE(Path_Delete(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_EQ(Path_Duplicate(1), -1) << "an empty slot";
    EXPECT_EQ(Path_TableLength(), 2) << "a failed duplicate leaves the table";
    // Slot 1 is empty by now, yet the copy goes to a new index at the end. A script that still
    // holds the old index 1 cannot meet a different path there by accident.
    EXPECT_EQ(Path_Duplicate(0), 2);
    EXPECT_STREQ(Path_GetName(2), "__newpath2");
    EXPECT_EQ(Path_Get(2)->GetPoint(0).y, 2.0f);
    EXPECT_EQ(Path_Add(), 3);
    // Paths 0, 2 and 3 are alive. The table length would be 4, as it counts the empty slot.
    EXPECT_EQ(Path_Count(), 3);
    EXPECT_EQ(Path_FindByName("__newpath3"), 3);
    EXPECT_EQ(Path_FindByName("__newpath1"), -1);

    EXPECT_TRUE(Path_Assign(1, 0)) << "an empty destination gets a new path";
    EXPECT_EQ(Path_Get(1)->GetPointCount(), 1);
    // Index 5 is past the end of the table, unlike the empty slot 1, and is refused without an
    // error message. Assigning a path to itself is refused with one.
    EXPECT_FALSE(Path_Assign(5, 0));
    EXPECT_TRUE(s_errors.empty());
    EXPECT_FALSE(Path_Assign(0, 0));
    EXPECT_EQ(s_errors, std::vector<std::string>{"ERROR: Can not assign a path to itself!"});
}

// The PATH chunk: the builder writes the source form, the loader reads it back.
class PathChunk : public PathTable {
protected:
    // Builds a complete image in memory and remembers where its PATH payload lies. Returns false
    // when the image has no such chunk.
    bool Build(GameDataBuilder& builder) {
        // The image gets a header record besides the chunk under test.
        WriteHeader(builder, HeaderRecord{});
        std::string error;
        EXPECT_TRUE(builder.Build(&image, &error)) << error;
        GameDataImage view(image.data(), image.size());
        std::vector<DataChunk> chunks;
        EXPECT_TRUE(view.WalkChunks(&chunks, &error)) << error;
        for (const DataChunk& c : chunks) {
            if (c.tag != DataTag("PATH")) continue;
            chunkAt = c.payloadOffset;
            chunkSize = c.size;
            return true;
        }
        return false;
    }
    // The loader receives the chunk and the whole image, because the offsets stored in the chunk
    // count from the start of the image.
    bool Load() { return Path_Load(image.data() + chunkAt, chunkSize, image.data(), image.size()); }

    std::vector<uint8_t> image;
    uint32_t chunkAt = 0, chunkSize = 0;
};

TEST_F(PathChunk, SourceFormRoundTripsThroughTheLoader) {
    // The looped path asks for index 2 and the other names none, so the line takes 0 and slot 1
    // remains empty. The loader has to bring that hole back.
    AssetTable<PathRecord> paths{"path"};
    std::string error;
    ASSERT_TRUE(SourceTree_ParsePath(R"({"index": 2, "kind": "smooth", "closed": true, "precision": 8,
                                         "points": [[0, 0], [64, 0, 50], [64, 64]]})",
                                     "paths/pth_loop.json", "pth_loop", &paths, &error))
        << error;
    ASSERT_TRUE(SourceTree_ParsePath(R"({"points": [[0, 0], [10, 0]]})", "paths/pth_line.json", "pth_line",
                                     &paths, &error))
        << error;
    // Bad source is refused naming the file and key.
    AssetTable<PathRecord> bad{"path"};
    // A point needs at least two numbers. The message names the file and the exact element, here
    // points[0].
    EXPECT_FALSE(SourceTree_ParsePath(R"({"points": [[0]]})", "paths/p.json", "p", &bad, &error));
    EXPECT_NE(error.find("paths/p.json: points[0]"), std::string::npos) << error;
    // The source form refuses a precision of 9, whereas the setter and the loader clamp a value
    // that is too large.
    EXPECT_FALSE(SourceTree_ParsePath(R"({"precision": 9})", "paths/p.json", "p", &bad, &error));

    GameDataBuilder builder;
    ASSERT_TRUE(WritePaths(builder, paths, &error)) << error;
    ASSERT_TRUE(Build(builder));
    ASSERT_TRUE(Load());
    // The length includes the empty slot 1; the count below does not.
    EXPECT_EQ(Path_TableLength(), 3);
    EXPECT_EQ(Path_Count(), 2);
    EXPECT_STREQ(Path_GetName(0), "pth_line");
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_FindByName("pth_loop"), 2);
    const CPath* loop = Path_Get(2);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetKind(), kPathSmooth);
    EXPECT_TRUE(loop->IsClosed());
    EXPECT_EQ(loop->GetPrecision(), 8);
    // The second point gave its speed as a third number. The others left it out and get 100.
    EXPECT_EQ(loop->GetPoint(1).speed, 50.0f);
    EXPECT_EQ(loop->GetPoint(2).speed, 100.0f);
    EXPECT_FALSE(Path_Get(0)->IsClosed());
    EXPECT_EQ(Path_Get(0)->GetLength(), 10.0f);
    EXPECT_EQ(Path_Add(), 3) << "script paths follow the loaded ones";
}

TEST_F(PathChunk, MalformedRecordsAreRefusedAndPrecisionIsClamped) {
    std::string console;
    // The capture callback is a plain function pointer too, so it reaches the local string through
    // this static pointer.
    static std::string* s_console;
    s_console = &console;
    Console_SetCapture([](const char* text) { *s_console += text; });
    PathRecord wild;
    wild.kind = 7;         // stored, drawn straight
    wild.precision = 100;  // a file's precision is clamped like the setter's
    wild.points = {{0, 0, 100}, {30, 40, 100}};
    AssetTable<PathRecord> paths{"path"};
    std::string error;
    ASSERT_TRUE(paths.Add("pth_wild", wild, std::nullopt, &error));
    GameDataBuilder builder;
    ASSERT_TRUE(WritePaths(builder, paths, &error)) << error;
    ASSERT_TRUE(Build(builder));
    ASSERT_TRUE(Load());
    // The loader keeps the kind as stored, while SetKind turns an unknown kind into straight. The
    // length of 50, from a 30 by 40 step, shows that it is still drawn as a straight line.
    EXPECT_EQ(Path_Get(0)->GetKind(), 7);
    EXPECT_EQ(Path_Get(0)->GetPrecision(), kPathMaxPrecision);
    EXPECT_EQ(Path_Get(0)->GetLength(), 50.0f);

    const uint32_t record = chunkAt + 8;  // count, one offset, then the record
    struct Case {
        const char* what;
        uint32_t at;
        uint32_t value;
        const char* message;
    };
    // Each case replaces one 32-bit word. In the record the name offset comes first and the point
    // count is 16 bytes in.
    const Case cases[] = {
        {"path count", chunkAt, 1000, "path count"},
        {"record offset", chunkAt + 4, uint32_t(image.size()), "path record"},
        {"name offset", record, uint32_t(image.size() + 5), "path name"},
        {"point count", record + 16, 0x10000000, "path point count"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> saved = image;
        std::memcpy(image.data() + c.at, &c.value, 4);
        console.clear();
        // The earlier good load left a path in the table. It is emptied first, so that a length of
        // 0 afterwards shows the failed load added nothing.
        Path_Init();
        EXPECT_FALSE(Load()) << c.what;
        EXPECT_NE(console.find(c.message), std::string::npos) << c.what << ": " << console;
        EXPECT_NE(console.find("PATH"), std::string::npos) << console;
        EXPECT_EQ(Path_TableLength(), 0) << c.what;
        // Puts the intact image back, so the next case has one wrong word only.
        image = saved;
    }
    // The capture must end before the function returns, since it writes into a local string.
    Console_SetCapture(nullptr);
}

// ------------------------------------------------------------------ following

class PathFollowing : public InstanceFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, as it makes the room and registers the built-ins that
        // path_start and the path variables need. TearDown runs in the opposite order.
        InstanceFixture::SetUp();
        Path_Init();
        Define(1);
        Link();
        // Path 0: an open straight line 100 long from (10, 20) to (110, 20).
        line = Path_Add();
        // A closed path would run back to its start and be 200 long, which would upset the
        // positions worked out in these tests.
        Path_Get(line)->SetClosed(false);
        Path_Get(line)->AddPoint(10, 20, 100);
        Path_Get(line)->AddPoint(110, 20, 100);
    }
    void TearDown() override {
        Path_FreeAll();
        InstanceFixture::TearDown();
    }
    // Hides the base fixture's static run hook of the same name. The base's SetUp still installs
    // its own function, as the name is looked up in its own class there.
    const CInstancePathTimeline& Record(const CInstance* i) { return i->PathTimeline(); }

    int32_t line = -1;
};

TEST_F(PathFollowing, StartingPlacesAbsolutePathsAndRefusesBadOnes) {
    CInstance* a = Make(0, 500, 500);
    // The arguments are the path, the speed, the end action and whether the path is absolute.
    // Absolute means the instance is moved onto the path from (500, 500).
    Call("path_start", a, {Num(line), Num(-2), Num(0), Num(1)});
    EXPECT_EQ(Record(a).pathPosition, 1.0f) << "a negative speed starts at the end";
    EXPECT_EQ(a->x, 110.0f);
    EXPECT_EQ(a->y, 20.0f);
    // The origin is the path's first point even though the instance was placed at its end.
    EXPECT_EQ(Record(a).pathOriginX, 10.0f);

    CInstance* b = Make(0, 500, 500);
    // The path index stays -1, which is how a refused start shows. The same goes for the empty
    // path next, whose length of 0 could not be divided by.
    b->StartPath(line, 1, -1, 0, true, 0);
    EXPECT_EQ(Record(b).pathIndex, -1) << "a negative scale";
    b->StartPath(Path_Add(), 1, 1, 0, true, 0);
    EXPECT_EQ(Record(b).pathIndex, -1) << "a path of length 0";
    b->StartPath(line, 4, 1, 0, true, 0);
    EXPECT_EQ(b->x, 500.0f) << "relative: the instance stays";
    EXPECT_TRUE(b->StepPath() == false);
    // A speed of 4 on a path 100 long advances the position by 0.04, which is 4 pixels at scale 1.
    EXPECT_EQ(b->x, 504.0f);
    // The path moves the instance directly; its ordinary speed stays 0, so normal movement does
    // not add to the step.
    EXPECT_EQ(b->hspeed, 0.0f);
    EXPECT_EQ(b->speed, 0.0f);
    EXPECT_EQ(b->direction, 0.0f) << "the direction follows the step";
    Call("path_end", b, {});
    EXPECT_EQ(Get(b, "path_index"), -1.0);
}

TEST_F(PathFollowing, EndActionsAtTheEnds) {
    struct Case {
        const char* what;
        int32_t action;
        float speed;
        bool ends;  // path index -1 afterwards
        float position;
        float pathSpeed;
        float x;
    };
    // Speed 30 on a 100-long line from the relative origin (0, 0): the fourth step passes the end.
    const Case cases[] = {
        {"stop", 0, 30, true, 1.0f, 30, 100},
        {"restart", 1, 30, false, 0.0f, 30, 0},
        {"continue", 2, 30, false, 0.0f, 30, 100},
        {"reverse", 3, 30, false, 1.0f, -30, 100},
        {"7 is stop at the end", 7, 30, true, 1.0f, 30, 100},
        {"7 from the start too", 7, -30, true, 1.0f, -30, 100},
    };
    for (const Case& c : cases) {
        CInstance* self = Make(0, 0, 0);
        self->StartPath(line, c.speed, 1, 0, true, c.action);
        // Starting at 0.2, the first step of -0.3 passes the beginning. Action 7 is still expected
        // to leave the instance at the far end, position 1.
        if (c.speed < 0) self->SetPathPosition(0.2f);
        bool ended = false;
        // StepPath returns true on the step that meets an end. At 0.3 a step the positions are
        // 0.3, 0.6 and 0.9, and the fourth passes 1; the loop stops there so the end action is
        // seen before any further movement.
        for (int i = 0; i < 4 && !ended; ++i) ended = self->StepPath();
        EXPECT_TRUE(ended) << c.what;
        EXPECT_EQ(Record(self).pathIndex == -1, c.ends) << c.what;
        EXPECT_FLOAT_EQ(Record(self).pathPosition, c.position) << c.what;
        EXPECT_EQ(Record(self).pathSpeed, c.pathSpeed) << c.what;
        // Restart and continue both return to position 0, and x tells them apart: restart goes
        // back to 0, while continue stays at 100 because its origin has moved.
        EXPECT_FLOAT_EQ(self->x, c.x) << c.what;
    }
    // Continue moves the origin by the start-to-end offset each lap.
    CInstance* lap = Make(0, 0, 0);
    lap->StartPath(line, 50, 1, 0, true, 2);
    for (int i = 0; i < 3; ++i) lap->StepPath();
    // The second step lands exactly on the end and already counts as a finished lap. The origin
    // moves to 100, and the third step adds 50 to reach 150.
    EXPECT_EQ(Record(lap).pathOriginX, 100.0f);
    EXPECT_FLOAT_EQ(lap->x, 150.0f);
}

TEST_F(PathFollowing, ZeroSpeedOrScaleHoldsAndScaleAndOrientationPlace) {
    CInstance* held = Make(0, 0, 0);
    held->StartPath(line, 10, 1, 0, true, 0);
    held->StepPath();
    Set(held, "path_speed", 0);
    const float x = held->x;
    EXPECT_FALSE(held->StepPath());
    EXPECT_EQ(held->x, x);
    // The speed is restored first, so that only the zero scale can be what holds the instance in
    // the next step.
    Set(held, "path_speed", 10);
    Set(held, "path_scale", 0);
    EXPECT_FALSE(held->StepPath());
    EXPECT_EQ(held->x, x) << "scale 0 holds without dividing by it";

    // Scale 2 halves the advance and doubles the offset; orientation 90 turns right into up.
    CInstance* turned = Make(0, 0, 0);
    turned->StartPath(line, 20, 2, 90, true, 0);
    turned->StepPath();
    // A speed of 20 over a length of 100 is 0.2, halved by the scale to 0.1. That is 10 along the
    // line, doubled to 20, and y is negative because up on the screen is towards smaller y.
    EXPECT_FLOAT_EQ(Record(turned).pathPosition, 0.1f);
    EXPECT_NEAR(turned->x, 0.0f, 1e-4);
    EXPECT_FLOAT_EQ(turned->y, -20.0f);
    EXPECT_FLOAT_EQ(turned->direction, 90.0f);
}

}  // namespace
