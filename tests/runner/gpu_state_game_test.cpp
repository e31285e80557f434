// The gpu state built-ins in a running game: an object's draw event draws into a grey surface with
// the subtract blend kind and then the normal one, and a blend change made between a push and a pop
// of the state stack is gone on the next frame. Pixels are read back from the surface.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/room_request.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

using Rgba = std::array<int, 4>;

struct Seen {
    int frame = 0;
    double surface = -1;
    Rgba subtracted{}, normal{}, afterPop{};
    double kindInsidePush = -9, kindNextFrame = -9;
};
Seen g_seen;

double Call(const char* name, std::vector<double> args = {}) {
    std::vector<RValue> values;
    for (double v : args) {
        RValue r;
        RValue_FromReal(r, v);
        values.push_back(r);
    }
    RValue result = CallBuiltin(nullptr, name, std::move(values));
    const double out = RValue_Kind(result) == VALUE_REAL ? result.real : -1;
    RValue_Release(result);
    return out;
}
// A surface pixel as (red, green, blue, alpha).
Rgba Pixel(int x, int y) {
    const auto v =
        static_cast<uint32_t>(Call("surface_getpixel_ext", {g_seen.surface, double(x), double(y)}));
    return {int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)};
}

constexpr double kGrey = 0x808080, kRed = 0x0000FF;  // colours as blue-green-red numbers

// Fills the surface with opaque grey and makes it the target.
void StartGrey() {
    if (g_seen.surface < 0) g_seen.surface = Call("surface_create", {8, 8});
    Call("surface_set_target", {g_seen.surface});
    Call("draw_clear_alpha", {kGrey, 1});
    Call("draw_set_colour", {kRed});
}

void Draw(CInstance*, CInstance*) {
    ++g_seen.frame;
    if (g_seen.frame == 1) {
        StartGrey();
        Call("draw_set_alpha", {1});
        Call("gpu_set_blendmode", {3});
        Call("draw_rectangle", {0, 0, 3, 7, 0});
        Call("gpu_set_blendmode", {0});
        Call("draw_set_alpha", {0.5});
        Call("draw_rectangle", {4, 0, 7, 7, 0});
        Call("draw_set_alpha", {1});
        Call("surface_reset_target");
        g_seen.subtracted = Pixel(1, 1);
        g_seen.normal = Pixel(6, 1);
    } else if (g_seen.frame == 2) {
        StartGrey();
        Call("gpu_push_state");
        Call("gpu_set_blendmode", {3});
        g_seen.kindInsidePush = Call("gpu_get_blendmode");
        Call("draw_rectangle", {0, 0, 7, 7, 0});
        Call("gpu_pop_state");
        Call("surface_reset_target");
    } else if (g_seen.frame == 3) {
        g_seen.kindNextFrame = Call("gpu_get_blendmode");
        StartGrey();
        Call("draw_rectangle", {0, 0, 7, 7, 0});
        Call("surface_reset_target");
        g_seen.afterPop = Pixel(1, 1);
        Call("surface_free", {g_seen.surface});
        Run_RoomRequest() = -100;
    }
}

class GpuStateGame : public GameRunTest {};

TEST_F(GpuStateGame, SubtractBlendThenNormalAndAPoppedChangeIsGoneNextFrame) {
    const std::string dir = (std::filesystem::temp_directory_path() / "gpu-state-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"gpu_draw", Draw}});
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord painter;
    painter.events = {ObjectEvent(8, 0, "gpu_draw")};
    EXPECT_TRUE(objects.Add("obj_painter", painter, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = 64;
    room.height = 64;
    room.instances = {Place("obj_painter", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_gpu", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "gpustate";
    header.projectName = "gpu-state-test";
    header.displayName = "GPU state";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    const std::string path =
        WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames());

    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_GE(g_seen.frame, 3) << run.Text();

    // Zero times red plus the grey times one minus red: red and alpha gone, green and blue kept.
    EXPECT_EQ(g_seen.subtracted, (Rgba{0, 128, 128, 0}));
    // Half-transparent red over grey, colour and alpha by source alpha and its inverse.
    const Rgba want{191, 64, 64, 191};
    for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(g_seen.normal[i] - want[i]), 1) << "channel " << i;
    EXPECT_EQ(g_seen.kindInsidePush, 3);
    EXPECT_EQ(g_seen.kindNextFrame, 0);
    EXPECT_EQ(g_seen.afterPop, (Rgba{255, 0, 0, 255}));
}

}  // namespace
