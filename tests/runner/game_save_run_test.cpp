// Saving and loading a running game through the test entry: an object's Step event saves, changes
// the score and a global, and loads twice in one step; the next frame has both back, the second
// load was refused with its warning and no buffer is left. Then a saved buffer whose tag is not 852
// is loaded and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance.h"
#include "core/runtime/room_request.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variables.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

int g_step = 0;
std::vector<double> g_scores;   // the score at the start of each step
std::vector<double> g_globals;  // global slot 0 at the start of each step
std::vector<int32_t> g_buffers; // buffers in use at the end of each step

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

RValue Text(const char* text) {
    RValue r;
    RValue_FromText(r, text);
    return r;
}

double Score(CInstance* self) {
    RValue out;
    BuiltinVar_Get(self, BuiltinVar_FindByName("score"), ARRAY_INDEX_NONE, &out);
    return RValue_Kind(out) == VALUE_REAL ? out.real : -999.0;
}

void SetScore(CInstance* self, double v) {
    RValue value = Real(v);
    BuiltinVar_Set(self, BuiltinVar_FindByName("score"), ARRAY_INDEX_NONE, &value);
}

double Global() {
    RValue out;
    Globals_GetVariable(0, ARRAY_INDEX_NONE, &out, false, false);
    return RValue_Kind(out) == VALUE_REAL ? out.real : -999.0;
}

void SetGlobal(double v) {
    RValue value = Real(v);
    Globals_SetVariable(0, ARRAY_INDEX_NONE, &value);
}

int32_t g_tagged = -1;

void SaverStep(CInstance* self, CInstance*) {
    ++g_step;
    g_scores.push_back(Score(self));
    g_globals.push_back(Global());
    if (g_step == 1) {
        SetScore(self, 10);
        SetGlobal(1);
        CallBuiltin(self, "game_save", {Text("run.sav")});
        SetScore(self, 20);
        SetGlobal(2);
        CallBuiltin(self, "game_load", {Text("run.sav")});
        CallBuiltin(self, "game_load", {Text("run.sav")});
    } else if (g_step == 2) {
        RValue b = CallBuiltin(self, "buffer_create", {Real(64), Real(buffer_grow), Real(1)});
        g_tagged = int32_t(b.real);
        CallBuiltin(self, "game_save_buffer", {Real(g_tagged)});
        CallBuiltin(self, "buffer_poke", {Real(g_tagged), Real(0), Real(buffer_s32), Real(851)});
        SetScore(self, 30);
        SetGlobal(3);
        CallBuiltin(self, "game_load_buffer", {Real(g_tagged)});
    } else if (g_step == 3) {
        CallBuiltin(self, "buffer_delete", {Real(g_tagged)});
    }
    g_buffers.push_back(Buffer_CountInUse(nullptr, nullptr));
}

class GameSaveRun : public GameRunTest {};

TEST_F(GameSaveRun, LoadRestoresScoreAndGlobalNextFrameOnceAndAWrongTagChangesNothing) {
    const std::string dir = (std::filesystem::temp_directory_path() / "game-save-run").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"cvx_Object_obj_saver_Step_0", SaverStep}}, 1);
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord saver;
    saver.events = {Event(3, 0, "cvx_Object_obj_saver_Step_0")};
    ASSERT_TRUE(objects.Add("obj_saver", saver, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.instances = {Place("obj_saver", 16, 16)};
    ASSERT_TRUE(rooms.Add("room_a", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "game-save-run";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    const std::string path =
        WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames(), {}, 1);

    g_step = 0;
    g_scores.clear();
    g_globals.clear();
    g_buffers.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 3;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(g_step, 3) << run.Text();

    // Step 2 sees the saved score and global; step 3 what step 2 set (the tagged load was refused).
    EXPECT_EQ(g_scores, (std::vector<double>{0, 10, 30})) << run.Text();
    EXPECT_EQ(g_globals[1], 1);
    EXPECT_EQ(g_globals[2], 3);
    int warnings = 0;
    for (const std::string& line : run.log)
        warnings += line == "WARNING: Load game being ignored due to load game already queued\n";
    EXPECT_EQ(warnings, 1) << run.Text();
    // Step 1 ends with the queued file's buffer alone; after the load neither file buffer is left
    // (step 2 ends with its own buffer only).
    EXPECT_EQ(g_buffers, (std::vector<int32_t>{1, 1, 0})) << run.Text();
}

// ---- a stored room read back from a saved game keeps its deactivated instances findable by id

constexpr uint32_t kSleeperId = 100100;
std::vector<double> g_sleeperExists;  // instance_exists(sleeper) at the start of each step

void TravellerStep(CInstance* self, CInstance*) {
    ++g_step;
    g_sleeperExists.push_back(CallBuiltin(self, "instance_exists", {Real(kSleeperId)}).real);
    switch (g_step) {
        case 1:  // in the persistent room: put the sleeper away and leave
            CallBuiltin(self, "instance_deactivate_object", {Real(kSleeperId)});
            CallBuiltin(self, "room_goto", {Real(1)});
            break;
        case 2:  // elsewhere: save and load, so the stored room comes back from the file
            CallBuiltin(self, "game_save", {Text("rooms.sav")});
            CallBuiltin(self, "game_load", {Text("rooms.sav")});
            break;
        case 3:
            CallBuiltin(self, "room_goto", {Real(0)});
            break;
        case 4:  // back in the stored room: wake the sleeper by its id
            CallBuiltin(self, "instance_activate_object", {Real(kSleeperId)});
            break;
        default:
            Run_RoomRequest() = -100;
    }
}

TEST_F(GameSaveRun, ADeactivatedInstanceOfAStoredRoomIsFoundByIdAfterALoad) {
    const std::string dir = (std::filesystem::temp_directory_path() / "game-save-stored-room").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"traveller_step", TravellerStep}});
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord traveller, sleeper;
    traveller.persistent = true;
    traveller.events = {Event(3, 0, "traveller_step")};
    ASSERT_TRUE(objects.Add("obj_traveller", traveller, std::nullopt, &error)) << error;
    ASSERT_TRUE(objects.Add("obj_sleeper", sleeper, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord keep;
    keep.persistent = true;
    RoomInstancePlacement placed = Place("obj_sleeper", 8, 8);
    placed.id = kSleeperId;
    keep.instances = {Place("obj_traveller", 16, 16), placed};
    ASSERT_TRUE(rooms.Add("room_keep", keep, std::nullopt, &error)) << error;
    ASSERT_TRUE(rooms.Add("room_other", RoomSourceRecord{}, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "game-save-stored-room";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0, 1};
    const std::string path = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames());

    g_step = 0;
    g_sleeperExists.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 8;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_sleeperExists, (std::vector<double>{1, 0, 0, 0, 1})) << run.Text();
}

}  // namespace
