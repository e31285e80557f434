// Room changes and the game end in a running game: a builder-made data file with two rooms, a
// persistent controller whose Step event calls the room and game built-ins, and a game-end script
// list (one real script, one index naming no code entry).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "objects/room_transitions.h"
#include "rooms/room.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// Plays a two-room game for two frames and records what happens in g_events, which the test
// compares as one ordered list once the run is over. The Step handler branches on g_frame: the
// first frame requests a room change and queries the room order, the second ends the game twice
// and then requests another change. The end script and the Game End handler append to the same
// list, so their order after the steps is checked too.
int g_frame = 0;
int g_gameEndRuns = 0;
std::vector<std::string> g_events;

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

void ControllerStep(CInstance* self, CInstance*) {
    ++g_frame;
    g_events.push_back("step " + std::to_string(g_frame) + " in room " + std::to_string(Room_CurrentIndex()));
    if (g_frame == 1) {
        CallBuiltin(self, "room_goto", {Real(1)});
        g_events.push_back("after room_goto in room " + std::to_string(Room_CurrentIndex()));
        // Both queries start from the room passed in, not the current one: room 0 is still current
        // here, yet with the order {0, 1} room_next(1) runs off the end and room_previous(1) gives
        // 0.
        EXPECT_EQ(CallBuiltin(self, "room_next", {Real(1)}).real, -1.0) << "room_b is the last room";
        EXPECT_EQ(CallBuiltin(self, "room_previous", {Real(1)}).real, 0.0);
        EXPECT_EQ(CallBuiltin(self, "transition_exists", {Real(0)}).real, -1.0);
    } else if (g_frame == 2) {
        // Each call prints its own marker, but the end scripts must still run once. The room_goto
        // that follows has to be refused, since the game is already ending.
        CallBuiltin(self, "game_end", {Real(3)});
        CallBuiltin(self, "game_end", {Real(3)});
        CallBuiltin(self, "room_goto", {Real(0)});
    }
}

RValue& GameEndScript(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    ++g_gameEndRuns;
    g_events.push_back("game end script");
    return result;
}

void ControllerGameEnd(CInstance*, CInstance*) { g_events.push_back("Game End event"); }

ObjectEventRecord Event(int32_t type, int32_t subtype, const std::string& code) {
    ObjectEventRecord event;
    event.type = type;
    event.subtype = subtype;
    event.code = code;
    return event;
}

class RoomGameRun : public GameRunTest {};

TEST_F(RoomGameRun, RoomGotoActsAfterTheFrameAndGameEndRunsTheEndScriptsOnce) {
    CompiledTestModule module({{"cvx_Object_obj_ctl_Step_0", ControllerStep},
                               {"cvx_Object_obj_ctl_Other_3", ControllerGameEnd},
                               {"cvx_Script_on_game_end", GameEndScript}});
    const CodeNameTable code = module.CodeNames();
    const std::string dir = (std::filesystem::temp_directory_path() / "room-game-builtins").string();
    std::filesystem::remove_all(dir);
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord controller;
    // room_b places no instances, so the controller must be carried over for the second Step, and
    // with it game_end, to happen at all.
    controller.persistent = true;
    controller.events = {Event(3, 0, "cvx_Object_obj_ctl_Step_0"), Event(7, 3, "cvx_Object_obj_ctl_Other_3")};
    ASSERT_TRUE(objects.Add("obj_ctl", controller, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord roomA;
    roomA.instances = {Place("obj_ctl", 0, 0)};
    ASSERT_TRUE(rooms.Add("room_a", roomA, std::nullopt, &error)) << error;
    ASSERT_TRUE(rooms.Add("room_b", RoomSourceRecord{}, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "roomgame";
    header.projectName = "room-game-test";
    header.displayName = "Room game";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.roomOrder = {0, 1};
    // The dereference relies on the script being registered in the module above.
    const uint32_t script = *code.IndexOf("cvx_Script_on_game_end");
    const std::string path =
        WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code,
                            [&](GameDataBuilder& builder) { WriteGameEndScripts(builder, {script, 999}); });
    // The handlers are plain functions writing to file-level state, so a repeated run in the same
    // process would otherwise start at a later frame and skip both branches.
    g_frame = 0;
    g_gameEndRuns = 0;
    g_events.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    // Only an upper bound: the game is expected to stop itself in frame 2.
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);

    EXPECT_EQ(run.exitStatus, 3) << run.Text();
    EXPECT_EQ(run.framesRun, 2);
    const int first = run.IndexOf("###game_end###3\n");
    ASSERT_GE(first, 0) << run.Text();
    // Searching from first + 1 passes over the first match, so a hit proves a second marker.
    EXPECT_GE(run.IndexOf("###game_end###3\n", first + 1), 0) << "printed once per call";
    EXPECT_TRUE(run.Logged("Unable to change room when exiting the game\n")) << run.Text();
    EXPECT_TRUE(run.Logged("Game end script 999 names no code entry: skipped\n")) << run.Text();
    EXPECT_EQ(g_gameEndRuns, 1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"step 1 in room 0", "after room_goto in room 0", "step 2 in room 1",
                                                  "game end script", "Game End event"}));
}

}  // namespace
