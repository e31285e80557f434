// A timeline in a running game: a builder-made data file whose object starts its timeline through
// the instance variables in its Create event. The moments run between Begin Step and Step, one a
// frame as the position passes them; a moment that sets timeline_position keeps it; a moment's
// script error names the timeline and the moment's time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/current_event.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_error.h"
#include "runner/test_entry.h"
#include "timeline_records.h"

using namespace gamedata;

namespace {

// Event handlers append lines to g_log, each tagged with g_frame, and the test compares that log
// with an expected sequence. RunnerCreate starts the timeline, RunnerBeginStep advances the frame
// counter, and the moments and RunnerStep then log under the new number, so the log shows both the
// frame and the order within it. The counter has to move before anything else logs in a frame. The
// test resets both globals, writes the data file, runs five frames and checks the log and the
// error text.
int g_frame = 0;
std::vector<std::string> g_log;

// Returns void because ASSERT_GE needs that; a failed lookup leaves only this helper, and the
// calling handler carries on.
void SetVariable(CInstance* self, const char* name, double value) {
    const int32_t id = BuiltinVar_FindByName(name);
    ASSERT_GE(id, 0) << name;
    RValue v;
    RValue_FromReal(v, value);
    EXPECT_TRUE(BuiltinVar_Set(self, id, ARRAY_INDEX_NONE, &v)) << name;
}

// Reads the real member directly, so it suits only variables that hold a real.
double GetVariable(CInstance* self, const char* name) {
    RValue v;
    RValue_InitUndefined(v);
    EXPECT_TRUE(BuiltinVar_Get(self, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &v)) << name;
    return v.real;
}

void Log(const std::string& what) { g_log.push_back("f" + std::to_string(g_frame) + " " + what); }

void RunnerCreate(CInstance* self, CInstance*) {
    SetVariable(self, "timeline_index", 0);
    SetVariable(self, "timeline_running", 1);
    SetVariable(self, "timeline_speed", 1);
}
void RunnerBeginStep(CInstance*, CInstance*) {
    ++g_frame;
    Log("begin");
}
void RunnerStep(CInstance* self, CInstance*) {
    Log("step at " + std::to_string(int(GetVariable(self, "timeline_position"))));
}
// One handler serves several moments: the current event's subtype carries the moment's time, so
// the moment at 3 logs "moment 3".
void Moment(CInstance*, CInstance*) { Log("moment " + std::to_string(CurrentEvent().subtype)); }
// Logs before the jump, so the entry still stands under the moment's own time, 3.
void MomentJump(CInstance* self, CInstance* other) {
    Moment(self, other);
    SetVariable(self, "timeline_position", 10);
}
// The entry goes in first because the raise leaves the handler.
void MomentFails(CInstance* self, CInstance* other) {
    Moment(self, other);
    Error_Raise("boom");
}

class TimelineGame : public GameRunTest {};

TEST_F(TimelineGame, MomentsRunInTheUpdateOrderAndErrorsNameTheTimeline) {
    const std::string dir = (std::filesystem::temp_directory_path() / "timeline-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"runner_create", RunnerCreate},
                               {"runner_begin_step", RunnerBeginStep},
                               {"runner_step", RunnerStep},
                               {"moment", Moment},
                               {"moment_jump", MomentJump},
                               {"moment_fails", MomentFails}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord runner;
    runner.events = {Event(0, 0, "runner_create"), Event(3, 1, "runner_begin_step"), Event(3, 0, "runner_step")};
    ASSERT_TRUE(objects.Add("obj_runner", runner, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = 64;
    room.height = 64;
    room.instances = {Place("obj_runner", 0, 0)};
    ASSERT_TRUE(rooms.Add("rm_timeline", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "timeline";
    header.projectName = "timeline-test";
    header.displayName = "Timeline";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    // The timeline is written by this callback while the data file is built. tl_main is added
    // first and so has index 0, the value RunnerCreate gives timeline_index.
    const std::string path = WriteObjectRoomGame(dir, header, {}, objects, rooms, code, [&](GameDataBuilder& builder) {
        AssetTable<TimelineRecord> timelines{"timeline"};
        TimelineRecord main;
        // The gap at 2 gives frame 3 no moment, and the jump from 3 to 10 skips the times between.
        main.moments = {{0, "moment"}, {1, "moment"}, {3, "moment_jump"}, {10, "moment_fails"}, {11, "moment"}};
        std::string writeError;
        EXPECT_TRUE(timelines.Add("tl_main", main, std::nullopt, &writeError));
        EXPECT_TRUE(timelines.Resolve(&writeError));
        EXPECT_TRUE(WriteTimelines(builder, timelines, code, &writeError)) << writeError;
    });
    // Globals outlive a run, so a repeated test would otherwise start with old entries and a wrong
    // frame number.
    g_frame = 0;
    g_log.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 5;
    const RunnerTestResult run = Runner_RunForTest(options);

    // At speed 1 the position a Step sees is one past the moment time just handled: 0 becomes 1,
    // then 2, then 3. In frame 4 the moment at 3 sets 10, which Step reads unchanged, and frame 5
    // therefore runs the moment at 10.
    const std::vector<std::string> expected = {
        "f1 begin", "f1 moment 0", "f1 step at 1",   // the moment at 0 runs in the first step
        "f2 begin", "f2 moment 1", "f2 step at 2",   //
        "f3 begin", "f3 step at 3",                  //
        "f4 begin", "f4 moment 3", "f4 step at 10",  // the moment's position is kept
        "f5 begin", "f5 moment 10",                  // and the error leaves the step
    };
    // Must stop the test when the log is short, since the range below would run past its end. Only
    // the leading entries are compared, so anything logged after the error is ignored.
    ASSERT_GE(g_log.size(), expected.size()) << run.Text();
    EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + ptrdiff_t(expected.size())), expected)
        << run.Text();
    EXPECT_NE(run.Text().find("at time step10\nof time line tl_main:"), std::string::npos) << run.Text();
}

}  // namespace
