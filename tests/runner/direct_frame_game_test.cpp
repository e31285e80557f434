// Frames drawn straight into the back buffer, as a running game makes them: a 64 x 32 window over a
// room with a blue background layer, an instance that draws a red square in its draw event (into the
// application surface) and a green bar in its GUI event (into the frame's own target). A room that
// clears the display lets every frame after the first skip the frame target; each case reads the
// window back and expects the same picture whichever way the frame went: a read of the last frame in
// a step event, one inside the GUI events, a GUI draw with the depth test on, a room that does not clear.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/room_request.h"
#include "draw/primitives.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/vertex_batch.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

constexpr int kWidth = 64, kHeight = 32;
constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u, kGreen = 0xFF00FF00u;
constexpr int kReadFrame = 5;

enum class Mode { ReadLastFrameInStep, ReadInGui, DepthTestInGui, RoomKeepsDisplay };

struct Seen {
    int frame = 0;
    std::vector<bool> directAtDraw;    // each frame, at its instance's draw event
    std::vector<bool> directAfterGui;  // each frame, at its GUI end event
    std::vector<uint32_t> window;
};
Mode g_mode = Mode::ReadLastFrameInStep;
Seen g_seen;

std::vector<uint32_t> ReadWindow() {
    std::vector<uint8_t> bytes;
    GpuFormat format = GpuFormat::Unknown;
    if (!GR_Screen_ReadPixels(0, 0, kWidth, kHeight, bytes, format) || format != GpuFormat::R8G8B8A8_Unorm) return {};
    std::vector<uint32_t> words(size_t(kWidth * kHeight));
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

void Step(CInstance*, CInstance*) {
    ++g_seen.frame;
    // The frame target holds the last frame until this frame draws.
    if (g_mode != Mode::ReadInGui && g_seen.frame == kReadFrame + 1) g_seen.window = ReadWindow();
    if (g_seen.frame > kReadFrame + 2) Run_RoomRequest() = -100;
}

void Draw(CInstance*, CInstance*) {
    g_seen.directAtDraw.push_back(GR_D3D_FrameIsDirect());
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Rectangle(0, 0, 9, 9, false);
}

void Gui(CInstance* self, CInstance*) {
    if (g_mode == Mode::DepthTestInGui) CallBuiltin(self, "gpu_set_ztestenable", {ScriptReal(1)});
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_Rectangle(40, 2, 49, 7, false);
    if (g_mode == Mode::DepthTestInGui) CallBuiltin(self, "gpu_set_ztestenable", {ScriptReal(0)});
}

void GuiEnd(CInstance*, CInstance*) {
    VertexBatch_Flush();  // the GUI's draws reach the device
    g_seen.directAfterGui.push_back(GR_D3D_FrameIsDirect());
    if (g_mode == Mode::ReadInGui && g_seen.frame == kReadFrame) g_seen.window = ReadWindow();
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code, bool clearDisplay) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord drawer;
    drawer.events = {Event(3, 0, "direct_step"), Event(8, 0, "direct_draw"), Event(8, 64, "direct_gui"),
                     Event(8, 75, "direct_guiend")};
    EXPECT_TRUE(objects.Add("obj_drawer", drawer, std::nullopt, &error)) << error;

    RoomSourceRecord room;
    room.width = kWidth;
    room.height = kHeight;
    room.showColour = false;
    room.clearDisplayBuffer = clearDisplay;
    room.instances = {Place("obj_drawer", 0, 0, "Things")};
    room.layers = ThingsOverColourLayers(kBlue);
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_direct", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "directframe";
    header.projectName = "directframe-test";
    header.displayName = "Direct frames";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code);
}

class DirectFrameGame : public GameRunTest {
protected:
    RunnerTestResult Run(Mode mode) {
        const std::string dir = (std::filesystem::temp_directory_path() / "direct-frame-game").string();
        std::filesystem::remove_all(dir);
        CompiledTestModule module({{"direct_step", Step},
                                   {"direct_draw", Draw},
                                   {"direct_gui", Gui},
                                   {"direct_guiend", GuiEnd}});
        g_mode = mode;
        g_seen = Seen{};
        RunnerTestOptions options;
        options.dataFile = WriteGame(dir, module.CodeNames(), mode != Mode::RoomKeepsDisplay);
        options.frames = kReadFrame + 4;
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        return run;
    }
};

TEST_F(DirectFrameGame, TheWindowShowsTheSamePictureWhicheverTargetTheFrameWentTo) {
    struct Case {
        const char* name;
        Mode mode;
        bool directAtDraw;    // frames 2 to the read frame start straight in the back buffer
        bool directAfterGui;  // ... and are still there after the GUI events
    };
    const Case cases[] = {
        {"a read of the last frame in a step event", Mode::ReadLastFrameInStep, true, true},
        {"a read inside the GUI events", Mode::ReadInGui, true, true},
        {"a GUI draw with the depth test on", Mode::DepthTestInGui, true, false},
        {"a room that keeps the display", Mode::RoomKeepsDisplay, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunnerTestResult run = Run(c.mode);
        ASSERT_GE(g_seen.directAtDraw.size(), size_t(kReadFrame + 1)) << run.Text();
        for (int f = 1; f < kReadFrame - 1; ++f) {
            EXPECT_EQ(g_seen.directAtDraw[size_t(f)], c.directAtDraw) << "frame " << f + 1;
            EXPECT_EQ(g_seen.directAfterGui[size_t(f)], c.directAfterGui) << "frame " << f + 1;
        }
        ASSERT_EQ(g_seen.window.size(), size_t(kWidth * kHeight)) << run.Text();
        auto at = [&](int x, int y) { return g_seen.window[size_t(y * kWidth + x)]; };
        EXPECT_EQ(at(0, 0), kRed);
        EXPECT_EQ(at(9, 9), kRed);
        EXPECT_EQ(at(10, 10), kBlue);
        EXPECT_EQ(at(63, 31), kBlue);
        EXPECT_EQ(at(40, 2), kGreen);
        EXPECT_EQ(at(49, 7), kGreen);
        EXPECT_EQ(at(50, 8), kBlue);
        // The picture is the right way up: the red square at the top left, nowhere at the bottom.
        EXPECT_EQ(at(0, 31), kBlue);
    }
    // A read of the last frame keeps the frame target from then on; one of the frame being drawn does not.
    Run(Mode::ReadLastFrameInStep);
    EXPECT_FALSE(g_seen.directAtDraw.back());
    Run(Mode::ReadInGui);
    EXPECT_TRUE(g_seen.directAtDraw.back());
}

}  // namespace
