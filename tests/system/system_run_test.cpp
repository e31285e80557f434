// The system built-ins in a running game: a builder-made data file with objects, rooms, a script,
// asset tags and language data, run through the runner's test entry. The Step event of "obj_main" is
// a test function that calls the built-ins as compiled game code does; time moves by at least a
// quarter of a second each frame (the event sleeps on the test entry's fake clock).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "platform/os/os_clock.h"
#include "runner/compiled_game_support.h"
#include "runner/test_entry.h"
#include "system/asset_lookup.h"
#include "system/language_data.h"
#include "system/tag_manager.h"
#include "system_records.h"

using namespace gamedata;

namespace {

constexpr int64_t kFrameMicros = 250000;

struct Seen {
    int frame = 0;
    double scriptIndex = -2, scriptType = -2, sharedIndex = -2, sharedType = -2, roomIndex = -2, roomType = -2;
    double missing = -2;
    double added = -2;
    int argumentsInside = -1;
    int argumentsAfter = -1;
    int userEvents = 0;
    int userSubtype = -1;
    double alarm12 = -2;
    double speedMicros = -2, speedFps = -2;
    std::vector<int> frameSourceFrames;  // frames in which the frames-based source fired
    std::vector<int> callLaterFrames;
    std::vector<std::string> tags;
    int languages = -1;
    int entries = -1;
};
Seen g_seen;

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

double CallReal(CInstance* self, const char* name, std::vector<RValue> args) {
    RValue r = CallBuiltin(self, name, std::move(args));
    const double value = RValue_Kind(r) == VALUE_REAL ? r.real : -999;
    RValue_Release(r);
    return value;
}

RValue& FramesSourceFired(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    g_seen.frameSourceFrames.push_back(g_seen.frame);
    return result;
}

RValue& CallLaterFired(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    g_seen.callLaterFrames.push_back(g_seen.frame);
    return result;
}

// scr_add(a, b): a + b; notes the argument count it saw.
RValue& ScriptAdd(QPObjectBase*, QPObjectBase*, RValue& result, int argc, RValue** args) {
    g_seen.argumentsInside = Arguments_CurrentCount();
    RValue_AssignReal(result, argc >= 2 ? args[0]->real + args[1]->real : -1);
    return result;
}

void UserEvent(CInstance*, CInstance*) {
    ++g_seen.userEvents;
    g_seen.userSubtype = 13;
}

void Step(CInstance* self, CInstance*) {
    ++g_seen.frame;
    if (g_seen.frame == 1) {
        g_seen.scriptIndex = CallReal(self, "asset_get_index", {Text("scr_add")});
        g_seen.scriptType = CallReal(self, "asset_get_type", {Text("scr_add")});
        g_seen.sharedIndex = CallReal(self, "asset_get_index", {Text("shared")});
        g_seen.sharedType = CallReal(self, "asset_get_type", {Text("shared")});
        g_seen.roomIndex = CallReal(self, "asset_get_index", {Text("rm_only")});
        g_seen.roomType = CallReal(self, "asset_get_type", {Text("rm_only")});
        g_seen.missing = CallReal(self, "asset_get_index", {Text("no_such_asset")});
        const int before = Arguments_CurrentCount();
        g_seen.added = CallReal(self, "script_execute", {Real(g_seen.scriptIndex), Real(2), Real(3)});
        g_seen.argumentsAfter = Arguments_CurrentCount() == before ? before : -99;
        CallBuiltin(self, "event_user", {Real(3)});
        g_seen.alarm12 = CallReal(self, "alarm_get", {Real(12)});
        CallBuiltin(self, "alarm_set", {Real(12), Real(5)});
        CallBuiltin(self, "game_set_speed", {Real(30), Real(0)});
        g_seen.speedMicros = CallReal(self, "game_get_speed", {Real(1)});
        CallBuiltin(self, "game_set_speed", {Real(16666), Real(1)});
        g_seen.speedFps = CallReal(self, "game_get_speed", {Real(0)});
        CallBuiltin(self, "game_set_speed", {Real(4), Real(0)});  // a quarter of a second a frame

        RValue frames, later;
        Method_NewForFunction(frames, &FramesSourceFired, nullptr);
        Method_NewForFunction(later, &CallLaterFired, nullptr);
        RValue none;
        none.array = Array_New();
        none.kind = VALUE_ARRAY;
        none.flags = 0;
        const double id = CallReal(self, "time_source_create", {Real(1), Real(3), Real(1), frames, none, Real(-1)});
        CallBuiltin(self, "time_source_start", {Real(id)});
        CallReal(self, "call_later", {Real(1), Real(0), later});

        RValue tags = CallBuiltin(self, "asset_get_tags", {Text("obj_main")});
        for (int32_t i = 0; RValue_Kind(tags) == VALUE_ARRAY && i < tags.array->Length(); ++i)
            g_seen.tags.emplace_back(RValue_TextOrEmpty(*tags.array->ElementAt(i)));
        RValue_Release(tags);
        g_seen.languages = Language_Count();
        g_seen.entries = Language_EntryCount();
    }
    // Time moves on: the fake clock advances while the event sleeps.
    Platform_ClockSource().SleepMicros(kFrameMicros);
}

std::vector<CodeTableEntry>& Table() {
    static std::vector<CodeTableEntry> table;
    return table;
}

int FillModule(CompiledCodeDescriptor* descriptor) {
    Table() = {CodeTable_EventEntry("cvx_Object_obj_main_Step_0", Step),
               CodeTable_EventEntry("cvx_Object_obj_main_Other_13", UserEvent),
               CodeTable_ScriptEntry("cvx_Script_scr_add", ScriptAdd, nullptr)};
    descriptor->codeCount = static_cast<int32_t>(Table().size());
    descriptor->codeTable = Table().data();
    return 0;
}

std::string WriteGame(const std::string& dir) {
    std::string error;
    CodeNameTable code;
    for (const char* name : {"cvx_Object_obj_main_Step_0", "cvx_Object_obj_main_Other_13", "cvx_Script_scr_add"})
        code.Add(name);
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord main;
    ObjectEventRecord step;
    step.type = 3;
    step.code = "cvx_Object_obj_main_Step_0";
    ObjectEventRecord user;
    user.type = 7;
    user.subtype = 13;
    user.code = "cvx_Object_obj_main_Other_13";
    main.events = {step, user};
    EXPECT_TRUE(objects.Add("obj_main", main, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("shared", ObjectRecord{}, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord start;
    RoomInstancePlacement placement;
    placement.object = "obj_main";
    placement.id = 100000;
    start.instances = {placement};
    EXPECT_TRUE(rooms.Add("rm_start", start, std::nullopt, &error)) << error;
    EXPECT_TRUE(rooms.Add("shared", RoomSourceRecord{}, std::nullopt, &error)) << error;
    EXPECT_TRUE(rooms.Add("rm_only", RoomSourceRecord{}, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Resolve(&error)) << error;
    EXPECT_TRUE(rooms.Resolve(&error)) << error;

    GameDataBuilder builder;
    uint32_t lastId = 0;
    EXPECT_TRUE(WriteRooms(builder, rooms, objects, code, &error, &lastId)) << error;
    HeaderRecord header;
    header.name = "system";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0, 1, 2};
    header.lastInstanceId = lastId;
    WriteHeader(builder, header);
    WriteOptions(builder, OptionsRecord{});
    LanguagesRecord languages;
    languages.entries = {"title", "quit"};
    languages.languages = {{"English", "GB", {"Vosk", "Quit"}}};
    WriteLanguages(builder, languages);
    TagsRecord tags;
    tags.tags = {"player", "solid"};
    tags.assets = {{AssetKey_Make(0, ASSET_OBJECT), {"player"}}, {AssetKey_Make(1, ASSET_OBJECT), {"solid"}}};
    WriteTags(builder, tags);
    WriteScripts(builder, {{"cvx_Script_scr_add", 2}});
    WriteGlobalScripts(builder, {});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, 0, 0, {});
    WriteCodeNames(builder, code.Names());
    EXPECT_TRUE(WriteObjects(builder, objects, code, &error)) << error;
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/data.win";
    EXPECT_TRUE(builder.WriteFile(path, &error, {})) << error;
    return path;
}

class SystemRunTest : public GameRunTest {};

TEST_F(SystemRunTest, ScriptsFindAssetsRunScriptsAndFireTimeSourcesFromTheFrameLoop) {
    const std::string dir = (std::filesystem::temp_directory_path() / "system-run").string();
    const std::string path = WriteGame(dir);
    g_seen = Seen{};
    CompiledCode_SetModule(FillModule);
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_GE(g_seen.frame, 9) << run.Text();

    // Lookup by name across the kinds, in kind order: the object named like a room wins.
    EXPECT_EQ(g_seen.scriptIndex, 100000);
    EXPECT_EQ(g_seen.scriptType, ASSET_SCRIPT);
    EXPECT_EQ(g_seen.sharedIndex, 1);
    EXPECT_EQ(g_seen.sharedType, ASSET_OBJECT);
    EXPECT_EQ(g_seen.roomIndex, 2);
    EXPECT_EQ(g_seen.roomType, ASSET_ROOM);
    EXPECT_EQ(g_seen.missing, -1);
    // The script ran with its two arguments; the count was put back afterwards.
    EXPECT_EQ(g_seen.added, 5);
    EXPECT_EQ(g_seen.argumentsInside, 2);
    EXPECT_GE(g_seen.argumentsAfter, 0);
    // event_user(3) is the other event 13 of self's object.
    EXPECT_EQ(g_seen.userEvents, 1);
    EXPECT_EQ(g_seen.alarm12, -1);
    EXPECT_NEAR(g_seen.speedMicros, 1000000.0 / 30.0, 1e-9);
    EXPECT_NEAR(g_seen.speedFps, 1000000.0 / 16666.0, 1e-9);
    // The frames source made in frame 1 fires in every third Update stage from then on; it fires
    // before the Step event, which counts the frames.
    ASSERT_GE(g_seen.frameSourceFrames.size(), 2u);
    EXPECT_EQ(g_seen.frameSourceFrames[1] - g_seen.frameSourceFrames[0], 3);
    // call_later(1, seconds) fires once, from a later Update stage. (The engine's threads sleep on
    // the test entry's fake clock too, so how much wall-clock time a frame takes is not fixed here;
    // the timing itself is covered by the time-source tests.)
    EXPECT_EQ(g_seen.callLaterFrames.size(), 1u);
    // The TAGS and LANG chunks were read at start-up.
    EXPECT_EQ(g_seen.tags, std::vector<std::string>{"player"});
    EXPECT_EQ(g_seen.languages, 1);
    EXPECT_EQ(g_seen.entries, 2);
    // The game's end forgot them.
    EXPECT_EQ(Language_Count(), 0);
    EXPECT_EQ(TagManager_AssetCount(), 0);
}

}  // namespace
