// Paths in a running game: a builder-made data file with three paths. One instance starts an
// absolute path backwards, one loops a closed path with horizontal legs (End of Path once a lap),
// one is held by a path speed of 0 and taken off its path, and a draw event draws a closed path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance.h"
#include "gfx/vertex_batch.h"
#include "objects/path.h"
#include "path_records.h"
#include "runner/test_entry.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

struct Seen {
    float absX = 0, absY = 0, absPosition = 0;
    std::vector<std::pair<float, float>> loop;  // the looping instance's place after each step
    std::vector<int> endOfPath;                 // frames of its End of Path events
    std::vector<float> heldX;
    double heldIndex = 0;
    int drawKind = 0, drawCount = 0;
    int loopFrame = 0, heldFrame = 0;
};
Seen g;

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

double Variable(CInstance* self, const char* name) {
    RValue v;
    BuiltinVar_Get(self, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &v);
    return v.real;
}

void AbsCreate(CInstance* self, CInstance*) {
    CallBuiltin(self, "path_start", {Real(0), Real(-2), Real(0), Real(1)});
    g.absX = self->x;
    g.absY = self->y;
    g.absPosition = float(Variable(self, "path_position"));
}

void LoopCreate(CInstance* self, CInstance*) { CallBuiltin(self, "path_start", {Real(2), Real(3), Real(2), Real(0)}); }
// Step runs before the motion pass: the place recorded is that of the frame before.
void LoopStep(CInstance* self, CInstance*) {
    ++g.loopFrame;
    g.loop.emplace_back(self->x, self->y);
}
void LoopEnd(CInstance*, CInstance*) { g.endOfPath.push_back(g.loopFrame); }

void HeldCreate(CInstance* self, CInstance*) { CallBuiltin(self, "path_start", {Real(2), Real(3), Real(0), Real(0)}); }
void HeldStep(CInstance* self, CInstance*) {
    ++g.heldFrame;
    g.heldX.push_back(self->x);
    if (g.heldFrame == 2) {
        RValue zero = Real(0);
        BuiltinVar_Set(self, BuiltinVar_FindByName("path_speed"), ARRAY_INDEX_NONE, &zero);
    }
    if (g.heldFrame == 5) {
        CallBuiltin(self, "path_end", {});
        g.heldIndex = Variable(self, "path_index");
    }
}

void DrawerDraw(CInstance* self, CInstance*) {
    CallBuiltin(self, "draw_path", {Real(1), Real(0), Real(0), Real(1)});
    g.drawKind = VertexBatch_State().kind;
    g.drawCount = VertexBatch_State().count;
}

PathRecord Straight(std::vector<PathPointRecord> points, bool closed) {
    PathRecord path;
    path.closed = closed;
    path.points = std::move(points);
    return path;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord abs, loop, held, drawer;
    abs.events = {Event(0, 0, "abs_create")};
    loop.events = {Event(0, 0, "loop_create"), Event(3, 0, "loop_step"), Event(7, 8, "loop_end")};
    held.events = {Event(0, 0, "held_create"), Event(3, 0, "held_step")};
    drawer.events = {Event(8, 0, "drawer_draw")};
    for (const auto& [name, record] : {std::pair{"obj_abs", abs}, std::pair{"obj_loop", loop},
                                       std::pair{"obj_held", held}, std::pair{"obj_drawer", drawer}}) {
        EXPECT_TRUE(objects.Add(name, record, std::nullopt, &error)) << error;
    }
    RoomSourceRecord room;
    room.width = 320;
    room.height = 240;
    room.instances = {Place("obj_abs", 200, 200), Place("obj_loop", 100, 100), Place("obj_held", 50, 50),
                      Place("obj_drawer", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_paths", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "paths";
    header.projectName = "paths-test";
    header.displayName = "Paths";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.roomOrder = {0};
    OptionsRecord options;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [](GameDataBuilder& builder) {
        AssetTable<PathRecord> paths{"path"};
        std::string error;
        EXPECT_TRUE(paths.Add("pth_back", Straight({{10, 20}, {60, 20}, {60, 80}}, false), std::nullopt, &error));
        EXPECT_TRUE(paths.Add("pth_square", Straight({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true),
                              std::nullopt, &error));
        EXPECT_TRUE(paths.Add("pth_loop", Straight({{0, 0}, {20, 0}, {20, 10}, {0, 10}}, true), std::nullopt, &error));
        EXPECT_TRUE(WritePaths(builder, paths, &error)) << error;
    });
}

class PathsGame : public GameRunTest {};

TEST_F(PathsGame, InstancesFollowLoadedPathsAndDrawThem) {
    const std::string dir = (std::filesystem::temp_directory_path() / "paths-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"abs_create", AbsCreate},
                               {"loop_create", LoopCreate},
                               {"loop_step", LoopStep},
                               {"loop_end", LoopEnd},
                               {"held_create", HeldCreate},
                               {"held_step", HeldStep},
                               {"drawer_draw", DrawerDraw}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 45;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // Speed -2 on an absolute path starts at its end.
    EXPECT_EQ(g.absX, 60.0f);
    EXPECT_EQ(g.absY, 80.0f);
    EXPECT_EQ(g.absPosition, 1.0f);

    // The 60-long loop at speed 3 takes 20 frames a lap: two End of Path events in 45 frames, and
    // y stays exactly on the horizontal legs.
    ASSERT_EQ(g.loop.size(), 45u);
    EXPECT_EQ(g.loop[0], std::make_pair(100.0f, 100.0f));
    EXPECT_EQ(g.loop[1], std::make_pair(103.0f, 100.0f));
    EXPECT_EQ(g.endOfPath.size(), 2u) << run.Text();
    if (g.endOfPath.size() == 2u) EXPECT_NEAR(g.endOfPath[1] - g.endOfPath[0], 20, 1);
    int onLegs = 0;
    for (const auto& [x, y] : g.loop) {
        if (x > 100.0f && x < 120.0f) {
            ++onLegs;
            EXPECT_TRUE(y == 100.0f || y == 110.0f) << x << ", " << y;
        }
    }
    EXPECT_GT(onLegs, 20);

    // Path speed 0 holds the instance where it was; path_end leaves path_index -1.
    ASSERT_GE(g.heldX.size(), 5u);
    EXPECT_EQ(g.heldX[1], 53.0f);
    EXPECT_EQ(g.heldX[2], 53.0f);
    EXPECT_EQ(g.heldX[4], 53.0f);
    EXPECT_EQ(g.heldIndex, -1.0);

    // A closed path 400 long is one strip of 400 / 4 + 1 vertices.
    EXPECT_EQ(g.drawKind, kPrimLineStrip);
    EXPECT_EQ(g.drawCount, 101);
}

}  // namespace
