// Frame pacing in whole runs: with pacing on, a game of speed N takes one second for every N steps
// whether the present paces the frame (a swap interval hint of 1 or more, which falls back to sleeping
// where no vertical blank can be timed) or the frame loop sleeps on its own (hint 0). The recording device's
// present returns at once, as presents do under Xvfb and on drivers that ignore the swap interval;
// the fake clock makes every sleep cost no real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "gfx/texture_groups.h"
#include "platform/gpu/recording_gpu.h"
#include "platform/os/os_clock.h"
#include "platform/window/scripted_window.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

std::vector<int64_t> g_stepTimes;

void PacedStep(CInstance*, CInstance*) { g_stepTimes.push_back(Platform_TimeMicros()); }

std::string WriteGame(const std::string& name, const CodeNameTable& code, int speed, uint32_t infoFlags) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord object;
    object.events = {Event(3, 0, "paced_step")};
    EXPECT_TRUE(objects.Add("obj_paced", object, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = 320;
    room.height = 240;
    room.speed = speed;
    room.instances = {Place("obj_paced", 0, 0)};
    EXPECT_TRUE(rooms.Add("rm_only", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = header.projectName = header.displayName = "frame-pacing";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.gameSpeed = float(speed);
    header.infoFlags = infoFlags;
    header.roomOrder = {0};
    const std::string dir = (std::filesystem::temp_directory_path() / ("frame-pacing-" + name)).string();
    std::filesystem::remove_all(dir);
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code);
}

class FramePacingRun : public testing::Test {
protected:
    void SetUp() override {
        window.displays = {PlatformRect{0, 0, 1920, 1080}};
        window.focused = true;
        m_previousWindow = Platform_SetWindow(&window);
        m_previousFactory = Gpu_SetDeviceFactory(Gpu_CreateRecordingDevice);
        Gpu_ResetRecording();
        TextureLoadManager_Destroy();
        g_stepTimes.clear();
    }
    void TearDown() override {
        Gpu_SetDeviceFactory(m_previousFactory);
        Platform_SetWindow(m_previousWindow);
        Gpu_ResetRecording();
    }

    ScriptedWindow window;

private:
    PlatformWindow* m_previousWindow = nullptr;
    GpuDeviceFactory m_previousFactory = nullptr;
};

const char* const kFallback =
    "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n";

int CountLines(const RunnerTestResult& run, const char* text) {
    int count = 0;
    for (const std::string& line : run.log) count += line == text ? 1 : 0;
    return count;
}

TEST_F(FramePacingRun, SixHundredStepsTakeSixHundredPeriodsWhateverPacesThePresent) {
    struct Case {
        const char* name;
        int speed;
        uint32_t infoFlags;  // 0x2: vsync on
        int fallbackLines;   // the vertical blank is only timed when the present paces the frame
    };
    // On a 60 Hz monitor, speeds 60 and 30 are whole multiples of the refresh period, so the present
    // paces the frame (hints 1 and 2): there is no vertical blank to time here, so the first frame logs
    // the fallback and sleeping paces the rest. Speed 45 is no multiple: the frame loop sleeps from the
    // start (hint 0) and the vertical blank is never timed.
    const Case cases[] = {
        {"speed-60-vsync", 60, 0x2, 1}, {"speed-30", 30, 0, 1}, {"speed-45", 45, 0, 0}};
    CompiledTestModule module({{"paced_step", PacedStep}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.refreshRates = {60};
        g_stepTimes.clear();
        RunnerTestOptions options;
        options.dataFile = WriteGame(c.name, module.CodeNames(), c.speed, c.infoFlags);
        options.frames = 601;
        options.pacing = true;
        const RunnerTestResult run = Runner_RunForTest(options);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        ASSERT_EQ(g_stepTimes.size(), 601u);
        const int64_t period = 1000000 / c.speed;
        const int64_t expected = 600 * 1000000LL / c.speed;
        const int64_t span = g_stepTimes[600] - g_stepTimes[0];
        EXPECT_GE(span, expected - period);
        EXPECT_LE(span, expected + period);
        // Every step after the first is one period after the one before.
        int uneven = 0;
        for (size_t i = 2; i < g_stepTimes.size(); ++i) {
            if (std::abs(g_stepTimes[i] - g_stepTimes[i - 1] - period) > 1) ++uneven;
        }
        EXPECT_EQ(uneven, 0);
        EXPECT_EQ(CountLines(run, kFallback), c.fallbackLines);
    }
}

// Without pacing (the test entry's default) the frame loop never sleeps: only the first present waits
// once, for the vertical blank it then finds it cannot time.
TEST_F(FramePacingRun, UnpacedRunsDoNotSleep) {
    CompiledTestModule module({{"paced_step", PacedStep}});
    RunnerTestOptions options;
    options.dataFile = WriteGame("unpaced", module.CodeNames(), 60, 0);
    options.frames = 30;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(g_stepTimes.size(), 30u);
    EXPECT_EQ(g_stepTimes.back(), g_stepTimes[1]);
}

}  // namespace
