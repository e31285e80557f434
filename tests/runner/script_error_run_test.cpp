// A run that ends in an unhandled script error: a builder-made data file whose objects raise a
// script error in their Create, Step or Draw event, one room each. The error text reaches the log,
// the run ends with exit status 1 and no further event runs, and the run shuts down as a normal one
// does: the job workers are stopped and the graphics and window are gone, so the next run in the
// process starts afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "platform/os/job_worker_pool.h"
#include "core/runtime/script_error.h"
#include "gfx/display_device.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

std::map<std::string, int> g_calls;

void FailsCreate(CInstance*, CInstance*) {
    ++g_calls["create"];
    Error_Raise("failed in create");
}
void FailsStep(CInstance*, CInstance*) {
    ++g_calls["step"];
    Error_Raise("failed in step");
}
void FailsDraw(CInstance*, CInstance*) {
    ++g_calls["draw"];
    Error_Raise("failed in draw");
}
void FineStep(CInstance*, CInstance*) { ++g_calls["fine"]; }

class ScriptErrorRun : public GameRunTest {
protected:
    void SetUp() override { Build({3, 0, 1, 2}); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // The four rooms, one object each, in the given room order.
    void Build(const std::vector<uint32_t>& roomOrder) {
        m_dir = (std::filesystem::temp_directory_path() / "script-error-run").string();
        std::filesystem::remove_all(m_dir);
        const CodeNameTable code = m_module.CodeNames();
        std::string error;
        AssetTable<ObjectRecord> objects{"object"};
        ObjectRecord create, step, draw, fine;
        create.events = {Event(0, 0, "fails_create")};
        step.events = {Event(3, 0, "fails_step")};
        draw.events = {Event(8, 0, "fails_draw")};
        fine.events = {Event(3, 0, "fine_step")};
        ASSERT_TRUE(objects.Add("obj_create", create, std::nullopt, &error)) << error;
        ASSERT_TRUE(objects.Add("obj_step", step, std::nullopt, &error)) << error;
        ASSERT_TRUE(objects.Add("obj_draw", draw, std::nullopt, &error)) << error;
        ASSERT_TRUE(objects.Add("obj_fine", fine, std::nullopt, &error)) << error;
        AssetTable<RoomSourceRecord> rooms{"room"};
        for (const char* name : {"create", "step", "draw", "fine"}) {
            RoomSourceRecord room;
            room.width = 64;
            room.height = 64;
            room.instances = {Place(std::string("obj_") + name, 8, 8)};
            ASSERT_TRUE(rooms.Add(std::string("rm_") + name, room, std::nullopt, &error)) << error;
        }
        HeaderRecord header;
        header.name = "errors";
        header.projectName = "script-error-run";
        header.windowWidth = 64;
        header.windowHeight = 64;
        header.roomOrder = roomOrder;
        m_path = WriteObjectRoomGame(m_dir, header, {}, objects, rooms, code);
    }

    RunnerTestResult Run(const std::string& room) {
        g_calls.clear();
        RunnerTestOptions options;
        options.dataFile = m_path;
        options.frames = 4;
        options.firstRoom = room;  // empty: the room order's first
        return Runner_RunForTest(options);
    }

    CompiledTestModule m_module{{"fails_create", FailsCreate},
                                {"fails_step", FailsStep},
                                {"fails_draw", FailsDraw},
                                {"fine_step", FineStep}};
    std::string m_dir;
    std::string m_path;
};

TEST_F(ScriptErrorRun, AnUnhandledErrorEndsTheRunWithItsStatusAndShutsItDown) {
    struct Case {
        const char* event;
        const char* header;  // the error text names the event
    };
    for (const Case& c : {Case{"create", "of Create Event"}, Case{"step", "Step Event"},
                          Case{"draw", "of Draw Event"}}) {
        SCOPED_TRACE(c.event);
        const RunnerTestResult run = Run(std::string("rm_") + c.event);
        EXPECT_EQ(run.exitStatus, 1) << run.Text();
        EXPECT_EQ(run.framesRun, 0);
        EXPECT_EQ(g_calls[c.event], 1) << "no event runs after the error";
        EXPECT_TRUE(run.Logged("ERROR!!! :: ", true)) << run.Text();
        EXPECT_TRUE(run.Logged(std::string("failed in ") + c.event, true)) << run.Text();
        EXPECT_TRUE(run.Logged(c.header, true)) << run.Text();
        // Shut down as a normal run: no worker is left polling the run's clock, the device is gone.
        EXPECT_EQ(JobWorkerPool_Instance().WorkerCount(), 0);
        EXPECT_FALSE(Display_State().device);
        EXPECT_EQ(Error_LastText()[0], '\0') << "the error state goes with the run";
        EXPECT_FALSE(run.Logged("A further error", true)) << run.Text();
    }
    // The next run in the process plays as if nothing had failed.
    const RunnerTestResult fine = Run("rm_fine");
    EXPECT_EQ(fine.exitStatus, 0) << fine.Text();
    EXPECT_EQ(fine.framesRun, 4);
    EXPECT_EQ(g_calls["fine"], 4);
    EXPECT_FALSE(fine.Logged("ERROR!!! :: ", true)) << fine.Text();
}

// The room order's first room raises the error in its Create event as the game starts: the
// shutdown frees that instance, which was never placed in the room's lists, without reading the
// object table it came from after the table is gone.
TEST_F(ScriptErrorRun, AnErrorInTheFirstRoomsCreateEventShutsDownCleanly) {
    Build({0, 3, 1, 2});
    const RunnerTestResult run = Run("");
    EXPECT_EQ(run.exitStatus, 1) << run.Text();
    EXPECT_EQ(run.framesRun, 0);
    EXPECT_EQ(g_calls["create"], 1);
    EXPECT_TRUE(run.Logged("failed in create", true)) << run.Text();
    EXPECT_FALSE(run.Logged("A further error", true)) << run.Text();
    EXPECT_EQ(JobWorkerPool_Instance().WorkerCount(), 0);
    EXPECT_FALSE(Display_State().device);
    // The next run in the process plays as if nothing had failed.
    Build({3, 0, 1, 2});
    const RunnerTestResult fine = Run("");
    EXPECT_EQ(fine.exitStatus, 0) << fine.Text();
    EXPECT_EQ(g_calls["fine"], 4);
}

}  // namespace
