// The display and window built-ins in whole runs on a scripted window (two monitors) and the recording
// graphics device: the game's full-screen call in every Draw GUI End acts only on a change, a
// display reset rebuilds the display in the next frame, and the window requests, queries and fixed
// answers of the group reach the window as a game's calls do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/instance.h"
#include "core/runtime/room_request.h"
#include "gfx/display_device.h"
#include "gfx/frame_pacing.h"
#include "gfx/texture_groups.h"
#include "platform/gpu/recording_gpu.h"
#include "platform/os/os_clock.h"
#include "platform/window/scripted_window.h"
#include "runner/test_entry.h"
#include "runner/window.h"

using namespace gamedata;

namespace {

double CallReal(const char* name, std::vector<RValue> args = {}) {
    return CallBuiltinReal(nullptr, name, std::move(args));
}

std::vector<double> CallReals(const char* name, std::vector<RValue> args) {
    return ArrayReals(CallBuiltin(nullptr, name, std::move(args)));
}

ScriptedWindow* g_window = nullptr;
int g_frame = 0;

// One game: obj_w in the only room, with Create, Step and Draw GUI End handlers.
std::string WriteGame(const std::string& name, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord object;
    object.events = {Event(0, 0, "w_create"), Event(3, 0, "w_step"), Event(8, 75, "w_guiend")};
    EXPECT_TRUE(objects.Add("obj_w", object, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    room.width = 320;
    room.height = 240;
    room.instances = {Place("obj_w", 0, 0)};
    EXPECT_TRUE(rooms.Add("rm_only", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = header.projectName = header.displayName = "window-builtins";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.roomOrder = {0};
    OptionsRecord options;
    options.flags = (1ull << 4) | (1ull << 9);  // show the cursor; Alt+Enter
    const std::string dir = (std::filesystem::temp_directory_path() / ("window-builtins-" + name)).string();
    std::filesystem::remove_all(dir);
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code);
}

class WindowBuiltinsRun : public testing::Test {
protected:
    void SetUp() override {
        window.displays = {PlatformRect{0, 0, 1920, 1080}, PlatformRect{1920, 0, 1280, 1024}};
        window.focused = true;
        g_window = &window;
        g_frame = 0;
        m_previousWindow = Platform_SetWindow(&window);
        m_previousFactory = Gpu_SetDeviceFactory(Gpu_CreateRecordingDevice);
        Gpu_ResetRecording();
        m_sleepMargin = Platform_GetSleepMargin();
        // The texture load manager outlives a run and keeps the requests of an earlier game of this
        // process (whose textures are freed); start from a fresh one.
        TextureLoadManager_Destroy();
    }
    void TearDown() override {
        Platform_SetSleepMargin(m_sleepMargin);
        Display_SetSleepTimingMethod(false);
        Gpu_SetDeviceFactory(m_previousFactory);
        Platform_SetWindow(m_previousWindow);
        EXPECT_EQ(Gpu_Recording().devicesAlive, 0);
        Gpu_ResetRecording();
        g_window = nullptr;
    }
    RunnerTestResult Run(const std::string& path, int frames) {
        RunnerTestOptions options;
        options.dataFile = path;
        options.frames = frames;
        return Runner_RunForTest(options);
    }

    ScriptedWindow window;

private:
    PlatformWindow* m_previousWindow = nullptr;
    GpuDeviceFactory m_previousFactory = nullptr;
    int m_sleepMargin = 0;
};

// ---------------------------------------------------------------- full screen and display reset

struct FrameSeen {
    int frame = 0;
    int countdown = 0;  // after the Draw GUI End's call
    int presents = 0;   // presents recorded before this frame's own
    int resizes = 0;    // swap-chain resizes so far
    double fullscreen = -1;
    bool inForce = false;  // full screen as the display put it in force
};
std::vector<FrameSeen> g_seen;
bool g_wantFullscreen = false;
bool g_vsyncAfterReset = false;

void ModeCreate(CInstance*, CInstance*) {}

void ModeStep(CInstance*, CInstance*) {
    ++g_frame;
    if (g_frame == 4) g_wantFullscreen = true;
    if (g_frame == 20) {
        CallReal("display_reset", {ScriptReal(0), ScriptReal(1)});
        g_vsyncAfterReset = Display_State().vsync;
    }
}

// As the game does: the full-screen setting is handed over in every Draw GUI End.
void ModeGuiEnd(CInstance*, CInstance*) {
    CallReal("window_set_fullscreen", {ScriptReal(g_wantFullscreen ? 1 : 0)});
    FrameSeen seen;
    seen.frame = g_frame;
    seen.countdown = Window_GetDisplayResetCountdown();
    seen.presents = Gpu_Recording().Count("Present ");
    seen.resizes = Gpu_Recording().Count("ResizeBuffers ");
    seen.fullscreen = CallReal("window_get_fullscreen");
    seen.inForce = Window_GetFullscreenInForce();
    g_seen.push_back(seen);
}

TEST_F(WindowBuiltinsRun, FullscreenActsOnlyOnAChangeAndDisplayResetRebuildsTheNextFrame) {
    CompiledTestModule module({{"w_create", ModeCreate}, {"w_step", ModeStep}, {"w_guiend", ModeGuiEnd}});
    g_seen.clear();
    g_wantFullscreen = false;
    g_vsyncAfterReset = false;
    const RunnerTestResult run = Run(WriteGame("mode", module.CodeNames()), 24);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(g_seen.size(), 24u) << run.Text();

    // Frames 1..3: false every frame starts no countdown, and every frame presents.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_seen[i].countdown, 0) << g_seen[i].frame;
        EXPECT_EQ(g_seen[i].fullscreen, 0) << g_seen[i].frame;
        EXPECT_EQ(g_seen[i + 1].presents - g_seen[i].presents, 1) << g_seen[i].frame;
    }
    EXPECT_EQ(g_seen[2].resizes, g_seen[0].resizes);
    // Frame 4 asks once: the countdown starts at 10 and runs down one a frame while the same value is
    // handed over again; the mode is applied in the tenth frame after the request, frame 14, and
    // window_get_fullscreen reads 1 from the request on.
    EXPECT_EQ(g_seen[3].countdown, 10);
    EXPECT_EQ(g_seen[3].fullscreen, 1);
    for (int i = 4; i < 13; ++i) {
        EXPECT_EQ(g_seen[i].countdown, 10 - (i - 3)) << g_seen[i].frame;
        EXPECT_FALSE(g_seen[i].inForce) << g_seen[i].frame;
        EXPECT_EQ(g_seen[i].resizes, g_seen[0].resizes) << g_seen[i].frame;
    }
    EXPECT_EQ(g_seen[13].countdown, 0);
    EXPECT_GT(g_seen[13].resizes, g_seen[12].resizes);
    for (int i = 13; i < 19; ++i) {
        EXPECT_TRUE(g_seen[i].inForce) << g_seen[i].frame;
        EXPECT_EQ(g_seen[i].countdown, 0) << g_seen[i].frame;
        EXPECT_EQ(g_seen[i].fullscreen, 1) << g_seen[i].frame;
        EXPECT_EQ(g_seen[i].resizes, g_seen[13].resizes) << g_seen[i].frame;
    }

    // display_reset in frame 20's Step: vsync on at once, the display rebuilt in frame 21 only.
    EXPECT_TRUE(g_vsyncAfterReset);
    EXPECT_EQ(g_seen[19].countdown, 1);
    EXPECT_EQ(g_seen[19].resizes, g_seen[18].resizes);
    EXPECT_GT(g_seen[20].resizes, g_seen[19].resizes);
    EXPECT_EQ(g_seen[20].countdown, 0);
    EXPECT_EQ(g_seen[23].resizes, g_seen[20].resizes);
    EXPECT_EQ(g_seen[23].fullscreen, 1);
    EXPECT_TRUE(g_seen[23].inForce);
    EXPECT_EQ(Gpu_Recording().Count("SetFullscreenState 1"), 2);  // the switch and the rebuild
}

// ---------------------------------------------------------------- requests, queries, fixed answers

bool g_casesRan = false;

void CasesCreate(CInstance*, CInstance*) {
    ScriptedWindow& w = *g_window;
    g_casesRan = true;

    // Timing method: 2 changes nothing; 0 and 1 read back.
    EXPECT_EQ(CallReal("display_get_timing_method"), 1);
    CallReal("display_set_timing_method", {ScriptReal(0)});
    CallReal("display_set_timing_method", {ScriptReal(2)});
    EXPECT_EQ(CallReal("display_get_timing_method"), 0);
    CallReal("display_set_timing_method", {ScriptReal(1)});
    EXPECT_EQ(CallReal("display_get_timing_method"), 1);
    // Sleep margin: a negative one counts as 0.
    CallReal("display_set_sleep_margin", {ScriptReal(-5)});
    EXPECT_EQ(CallReal("display_get_sleep_margin"), 0);
    CallReal("display_set_sleep_margin", {ScriptReal(7)});
    EXPECT_EQ(CallReal("display_get_sleep_margin"), 7);

    // Fixed answers and the names that do nothing.
    const size_t before = w.log.size();
    const double visible = CallReal("window_get_visible");
    EXPECT_EQ(visible, 1);
    CallReal("window_set_visible", {ScriptReal(0)});
    CallReal("window_set_showborder", {ScriptReal(1)});
    CallReal("window_set_stayontop", {ScriptReal(1)});
    EXPECT_EQ(w.log.size(), before);
    EXPECT_EQ(CallReal("window_get_visible"), visible);
    EXPECT_EQ(CallReal("window_get_showborder"), 0);
    EXPECT_EQ(CallReal("window_get_stayontop"), 0);
    EXPECT_EQ(CallReal("display_get_orientation"), 0);
    EXPECT_EQ(CallReal("display_get_width"), 1920);
    EXPECT_EQ(CallReal("display_get_height"), 1080);
    EXPECT_EQ(CallReal("display_get_frequency"), 60);

    // Monitors: a rectangle off both gives zero overlaps; one across the seam is cut in two.
    EXPECT_EQ(CallReals("window_get_visible_rects",
                        {ScriptReal(-500), ScriptReal(-400), ScriptReal(-100), ScriptReal(-50)}),
              (std::vector<double>{0, 0, 0, 0, 0, 0, 1920, 1080, 0, 0, 0, 0, 1920, 0, 3200, 1024}));
    EXPECT_EQ(CallReals("window_get_visible_rects",
                        {ScriptReal(1800.5), ScriptReal(100), ScriptReal(2000), ScriptReal(1050)}),
              (std::vector<double>{1800.5, 100, 1920, 1050, 0, 0, 1920, 1080, 1920, 100, 2000, 1024, 1920, 0,
                                   3200, 1024}));
    // Touching edges do not overlap.
    EXPECT_EQ(CallReals("window_get_visible_rects",
                        {ScriptReal(3200), ScriptReal(0), ScriptReal(3300), ScriptReal(10)})[0],
              0);

    // Caption, cursor, colour, place, size and limits.
    RValue caption = ScriptText("Lost in the dunes");
    CallReal("window_set_caption", {caption});
    EXPECT_TRUE(w.Logged("SetTitle Lost in the dunes"));
    RValue read = CallBuiltin(nullptr, "window_get_caption", {});
    ASSERT_EQ(RValue_Kind(read), VALUE_STRING);
    EXPECT_STREQ(read.str->text, "Lost in the dunes");
    RValue_ReleaseIfCounted(read);
    CallReal("window_set_cursor", {ScriptReal(-3)});  // the cross
    // The cross reaches the window as "SetCursor 2" in a fresh process; after an earlier input game of
    // the same process the request is held back (state that outlives a run), so only the read-back
    // is checked here.
    EXPECT_EQ(CallReal("window_get_cursor"), -3);
    CallReal("window_set_colour", {ScriptReal(0x123456)});
    EXPECT_EQ(CallReal("window_get_color"), 0x123456);
    CallReal("window_set_position", {ScriptReal(100), ScriptReal(60)});
    EXPECT_EQ(w.log.back(), "SetClientPosition 100 60");
    EXPECT_EQ(CallReal("window_get_x"), 100);
    EXPECT_EQ(CallReal("window_get_y"), 60);
    CallReal("window_set_size", {ScriptReal(400), ScriptReal(300)});
    EXPECT_TRUE(w.Logged("SetClientSize 400 300"));
    EXPECT_EQ(CallReal("window_get_width"), 400);
    EXPECT_EQ(CallReal("window_get_height"), 300);
    // Sizes the frame targets could not follow are ignored like sizes of 0.
    const size_t beforeHuge = w.log.size();
    CallReal("window_set_size", {ScriptReal(100000), ScriptReal(300)});
    CallReal("window_set_size", {ScriptReal(0), ScriptReal(300)});
    EXPECT_EQ(w.log.size(), beforeHuge);
    EXPECT_EQ(CallReal("window_get_width"), 400);
    CallReal("window_set_rectangle", {ScriptReal(10), ScriptReal(20), ScriptReal(500), ScriptReal(350)});
    EXPECT_TRUE(w.Logged("SetClientPosition 10 20"));
    EXPECT_TRUE(w.Logged("SetClientSize 500 350"));
    CallReal("window_center");
    EXPECT_EQ(w.log.back(), "SetClientPosition 710 365");  // on the first monitor
    CallReal("window_set_min_width", {ScriptReal(200)});
    CallReal("window_set_min_height", {ScriptReal(150)});
    CallReal("window_set_max_width", {ScriptReal(1000)});
    CallReal("window_set_max_height", {ScriptReal(800)});
    EXPECT_EQ(w.log.back(), "SetSizeLimits 200 150 1000 800");

    // The cursor on the desktop, and where the desktop does not tell it: the window's place.
    w.cursorScreenX = 777;
    w.cursorScreenY = 555;
    EXPECT_EQ(CallReal("display_mouse_get_x"), 777);
    EXPECT_EQ(CallReal("display_mouse_get_y"), 555);
    w.cursorReadable = false;
    EXPECT_EQ(CallReal("display_mouse_get_x"), CallReal("window_get_x") + CallReal("window_mouse_get_x"));
    EXPECT_EQ(CallReal("display_mouse_get_y"), CallReal("window_get_y") + CallReal("window_mouse_get_y"));
    CallReal("display_mouse_set", {ScriptReal(900), ScriptReal(600)});
    EXPECT_EQ(w.log.back(), "WarpMouse 190 235");  // desktop to client
    CallReal("window_mouse_set", {ScriptReal(5), ScriptReal(6)});
    EXPECT_EQ(w.log.back(), "WarpMouse 5 6");

    // display_reset with one argument keeps the vsync setting.
    CallReal("display_reset", {ScriptReal(0), ScriptReal(1)});
    CallReal("display_reset", {ScriptReal(0)});
    EXPECT_TRUE(Display_State().vsync);
    CallReal("display_reset", {ScriptReal(0), ScriptReal(0)});
    CallReal("display_reset", {ScriptReal(0)});
    EXPECT_FALSE(Display_State().vsync);
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 1);
}

void CasesStep(CInstance*, CInstance*) {}
void CasesGuiEnd(CInstance*, CInstance*) {}

TEST_F(WindowBuiltinsRun, RequestsQueriesAndFixedAnswersReachTheWindow) {
    CompiledTestModule module({{"w_create", CasesCreate}, {"w_step", CasesStep}, {"w_guiend", CasesGuiEnd}});
    g_casesRan = false;
    WindowEvent focus;
    focus.kind = WindowEventKind::FocusGained;
    window.Queue(focus);
    const RunnerTestResult run = Run(WriteGame("cases", module.CodeNames()), 2);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_TRUE(g_casesRan) << run.Text();
}

}  // namespace
