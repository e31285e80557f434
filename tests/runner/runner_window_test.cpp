// Whole runs on a scripted window and the recording graphics device: what a run does to its window
// (shown at the first present of every game, focus at start), the splash and the texture filter,
// -headless, freezing while the window is inactive, and a game that ends before its first room.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "game_data_builder.h"
#include "gfx/render_state.h"
#include "object_room_records.h"
#include "objects/event_dispatch.h"
#include "platform/gpu/recording_gpu.h"
#include "platform/window/scripted_window.h"
#include "records.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// The compiled handlers below are plain functions, so they report to the tests through these
// globals. SetUp clears them once per test, not once per run: a test that plays several games has
// to reset what it counts.
int g_steps = 0;
int g_gameEnds = 0;
int g_roomStarts = 0;
bool g_endBeforeFirstRoom = false;
bool g_filterAtStart = false;

// Runs as the game's global script, before any room is entered. That makes it the place to sample
// the filter the game starts with, and to request the end early enough that no room start follows.
RValue& GlobalInit(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    g_filterAtStart = GR_D3D_GetTextureFilter();
    if (g_endBeforeFirstRoom) Run_RoomRequest() = -100;  // game_end from a global script
    return result;
}
void Step(CInstance*, CInstance*) { ++g_steps; }
void GameEnd(CInstance*, CInstance*) { ++g_gameEnds; }
void RoomStart(CInstance*, CInstance*) { ++g_roomStarts; }

// The order matters: FillModule and WriteGame pick entries by index, and the names go into the
// data file's code table in this same order.
const char* const kNames[] = {"cvx_GlobalScript_init", "cvx_Object_obj_a_Step_0", "cvx_Object_obj_a_Other_3",
                              "cvx_Object_obj_a_Other_4"};
// Static storage, because the descriptor keeps only a pointer to the table; a local array would be
// gone once FillModule returned.
CodeTableEntry g_codeTable[4];

int FillModule(CompiledCodeDescriptor* descriptor) {
    g_codeTable[0] = CodeTable_ScriptEntry(kNames[0], GlobalInit, nullptr);
    g_codeTable[1] = CodeTable_EventEntry(kNames[1], Step);
    g_codeTable[2] = CodeTable_EventEntry(kNames[2], GameEnd);
    g_codeTable[3] = CodeTable_EventEntry(kNames[3], RoomStart);
    descriptor->codeCount = 4;
    descriptor->codeTable = g_codeTable;
    return 0;
}

// The default option bits 4 and 9 make 0x210. Tests add bits with |= so that these two stay set.
struct GameSettings {
    uint32_t infoFlags = 0;
    uint64_t optionFlags = (1ull << 4) | (1ull << 9);
    bool splash = false;  // a "splash.png" beside the data file
};

// One object with Step, Game End and Room Start handlers, placed in the only room; a global script.
std::string WriteGame(const std::string& name, const GameSettings& settings) {
    // The folder is wiped first, so a splash.png from an earlier run can't leak into a game
    // written without one. Two games needed at the same time must have different names, or writing
    // the second deletes the first.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("window-run-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (settings.splash) std::ofstream(dir / "splash.png") << "not decoded until textures exist";

    CodeNameTable code;
    for (const char* n : kNames) code.Add(n);
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord object;
    // Type and subtype match the handler names: 3, 0 is Step_0, 7, 3 is Other_3 (Game End) and 7,
    // 4 is Other_4 (Room Start). Only the first element spells out std::tuple; the braced ones
    // take their type from it.
    for (const auto& [type, subtype, fn] : {std::tuple{3, 0, kNames[1]}, {7, 3, kNames[2]}, {7, 4, kNames[3]}}) {
        ObjectEventRecord event;
        event.type = type;
        event.subtype = subtype;
        event.code = fn;
        object.events.push_back(event);
    }
    EXPECT_TRUE(objects.Add("obj_a", object, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    RoomInstancePlacement placed;
    placed.object = "obj_a";
    room.instances.push_back(placed);
    EXPECT_TRUE(rooms.Add("rm_only", room, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Resolve(&error) && rooms.Resolve(&error)) << error;

    GameDataBuilder builder;
    HeaderRecord header;
    header.name = header.projectName = header.displayName = "window-run";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.infoFlags = settings.infoFlags;
    header.roomOrder = {0};
    uint32_t lastId = 0;
    // Comes before WriteHeader because it reports the last instance id, which the header has to
    // carry.
    EXPECT_TRUE(WriteRooms(builder, rooms, objects, code, &error, &lastId)) << error;
    header.lastInstanceId = lastId;
    WriteHeader(builder, header);
    OptionsRecord options;
    options.flags = settings.optionFlags;
    WriteOptions(builder, options);
    WriteScripts(builder, {});
    // 0 is the position of cvx_GlobalScript_init, the first name added to the code table.
    WriteGlobalScripts(builder, {0});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, 0, 0, {});
    WriteCodeNames(builder, code.Names());
    EXPECT_TRUE(WriteObjects(builder, objects, code, &error)) << error;
    const std::string path = (dir / "data.win").string();
    EXPECT_TRUE(builder.WriteFile(path, &error, {})) << error;
    return path;
}

// Replaces the process-wide window, device factory and code module for one test. The window is a
// member, so its log and focus state carry over between runs of the same test.
class WindowRun : public testing::Test {
protected:
    void SetUp() override {
        m_previousWindow = Platform_SetWindow(&window);
        m_previousFactory = Gpu_SetDeviceFactory(Gpu_CreateRecordingDevice);
        Gpu_ResetRecording();
        CompiledCode_SetModule(FillModule);
        g_steps = g_gameEnds = g_roomStarts = 0;
        g_endBeforeFirstRoom = false;
        g_filterAtStart = false;
    }
    // The previous window goes back before the fixture's own is destroyed, so no global pointer is
    // left dangling. The count of live devices is read before Gpu_ResetRecording clears the
    // recording.
    void TearDown() override {
        CompiledCode_SetModule(nullptr);
        CodeTable_Reset();
        Gpu_SetDeviceFactory(m_previousFactory);
        Platform_SetWindow(m_previousWindow);
        EXPECT_EQ(Gpu_Recording().devicesAlive, 0);
        Gpu_ResetRecording();
    }
    RunnerTestResult Run(const std::string& path, int frames, std::vector<std::string> arguments = {},
                         bool splash = false) {
        RunnerTestOptions options;
        options.dataFile = path;
        options.frames = frames;
        options.arguments = std::move(arguments);
        options.splash = splash;
        return Runner_RunForTest(options);
    }
    // Lines of the window's log from `from` on that start with `prefix`.
    int Count(const std::string& prefix, size_t from = 0) const {
        // rfind with position 0 can match only at the start of a line, so this tests for a prefix
        // without searching the rest.
        int n = 0;
        for (size_t i = from; i < window.log.size(); ++i) n += window.log[i].rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    ScriptedWindow window;

private:
    PlatformWindow* m_previousWindow = nullptr;
    GpuDeviceFactory m_previousFactory = nullptr;
};

TEST_F(WindowRun, EveryGameOfTheProcessShowsItsWindowAndTakesTheFocus) {
    const std::string first = WriteGame("first", {});
    const std::string next = WriteGame("next", {});
    // The path after -exit is played as a second game in the same process, hence two windows
    // created in one run.
    const RunnerTestResult run = Run(first, 2, {"-exit", next});
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(Count("Create "), 2);
    // The second game's window (after the first one's Destroy) is shown at its first present too.
    const auto destroyed = std::find(window.log.begin(), window.log.end(), "Destroy");
    ASSERT_NE(destroyed, window.log.end());
    const size_t second = size_t(destroyed - window.log.begin());
    // The total minus the count from Destroy on leaves the first game's lines. For Focus that is 2
    // - 1 = 1, one for each game.
    EXPECT_GT(Count("Show", 0) - Count("Show", second), 0);
    EXPECT_GT(Count("Show", second), 0);
    EXPECT_EQ(Count("Focus", 0) - Count("Focus", second), 1);
    EXPECT_EQ(Count("Focus", second), 1);
}

// The splash switches to linear filtering for its frames and puts back the filter the game starts
// with, whatever that is.
TEST_F(WindowRun, SplashLeavesTheTextureFilterAsTheGameSetsIt) {
    // Both values are needed: with linear alone, a splash that never restored the filter would
    // still pass.
    for (const bool linear : {true, false}) {
        SCOPED_TRACE(linear ? "linear" : "point");
        GameSettings settings;
        settings.infoFlags = linear ? 0x8 : 0;  // the display's linear-filtering flag
        settings.splash = true;
        // Without this, the Present calls of the first pass would count towards the second pass's
        // minimum of six.
        Gpu_ResetRecording();
        const RunnerTestResult run = Run(WriteGame("splash", settings), 1, {}, true);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_EQ(g_filterAtStart, linear);
        EXPECT_GE(Gpu_Recording().Count("Present"), 5 + 1);  // five splash frames, then the game's
    }
}

TEST_F(WindowRun, HeadlessSkipsTheSplashTheFramesAndTheGameEnd) {
    GameSettings settings;
    settings.splash = true;
    // Three frames and a splash are requested on purpose, so the zeros below come from -headless
    // and not from having nothing to run.
    const RunnerTestResult run = Run(WriteGame("headless", settings), 3, {"-headless"}, true);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_TRUE(run.Logged("Run_Start\n"));
    EXPECT_EQ(run.framesRun, 0);
    EXPECT_EQ(Gpu_Recording().Count("Present"), 0);
    EXPECT_EQ(g_roomStarts, 1);  // the first room was entered
    EXPECT_EQ(g_gameEnds, 0);    // Run_EndGame did not run
}

TEST_F(WindowRun, FreezeWhenInactiveSkipsTheFramesOfAWindowWithoutFocus) {
    struct Case {
        bool freeze;
        bool focused;
        int steps;
    };
    // The second and third cases show that neither the option nor the lost focus stops the steps
    // alone; only the two together do.
    for (const Case& c : {Case{true, false, 0}, Case{true, true, 3}, Case{false, false, 3}}) {
        SCOPED_TRACE(std::string(c.freeze ? "freeze" : "no freeze") + (c.focused ? ", focused" : ""));
        GameSettings settings;
        if (c.freeze) settings.optionFlags |= 1ull << 15;
        window.focused = c.focused;
        // SetUp doesn't run between cases; left alone, the third case would read 3 + 3 = 6 steps.
        g_steps = 0;
        const RunnerTestResult run = Run(WriteGame("freeze", settings), 3);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        // Frozen frames still count as run, so a frozen game reaches its frame limit and ends with
        // no step executed.
        EXPECT_EQ(run.framesRun, 3);
        EXPECT_EQ(g_steps, c.steps);
    }
}

TEST_F(WindowRun, GameEndedBeforeItsFirstRoomEntersNoRoom) {
    // Set after SetUp has cleared it and before the run, since GlobalInit reads it while the game
    // starts.
    g_endBeforeFirstRoom = true;
    const RunnerTestResult run = Run(WriteGame("ended", {}), 3);
    // Ending this early is a normal exit with status 0, not a failure.
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_TRUE(run.Logged("Game ended before loading first room\n")) << run.Text();
    EXPECT_EQ(g_roomStarts, 0);
    EXPECT_EQ(g_steps, 0);
}

}  // namespace
