// Cameras in a running game: a builder-made data file whose room (2000 x 1000) has one view that
// follows the player with 32-pixel borders. The player walks right 100 pixels a frame; the post-draw
// event reads the view's camera through the registered built-ins, makes a camera of its own and
// checks the window's record of the drawn port.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/instance.h"
#include "objects/event_dispatch.h"
#include "runner/test_entry.h"
#include "runner/window.h"

using namespace gamedata;

namespace {

struct Seen {
    std::vector<float> playerX, viewX;
    double createdX = 0, createdWidth = 0, createdTarget = 0, movedX = 0;
    int recordedPorts = 0, portCamera = -2;
    int roomX = -1;
};
Seen g_seen;
float g_playerX = 0;

// A built-in called with numbers, its result as a real (-998 when it is not one).
double CallReal(const char* name, std::vector<double> numbers) {
    std::vector<RValue> args(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i) RValue_FromReal(args[i], numbers[i]);
    RValue result = CallBuiltin(nullptr, name, std::move(args));
    const double real = RValue_Kind(result) == VALUE_REAL ? result.real : -998;
    RValue_ReleaseIfCounted(result);
    return real;
}

void PlayerStep(CInstance* self, CInstance*) {
    self->x += 100;
    g_playerX = self->x;
}

void WatcherPost(CInstance*, CInstance*) {
    const double camera = CallReal("view_get_camera", {0});
    g_seen.playerX.push_back(g_playerX);
    g_seen.viewX.push_back(float(CallReal("camera_get_view_x", {camera})));
    if (g_seen.viewX.size() == 1) {
        const double made = CallReal("camera_create_view", {0, 0, 640, 360});
        g_seen.createdWidth = CallReal("camera_get_view_width", {made});
        g_seen.createdTarget = CallReal("camera_get_view_target", {made});
        CallReal("camera_set_view_pos", {made, 50, 60});
        g_seen.movedX = CallReal("camera_get_view_x", {made});
        CallReal("camera_destroy", {made});
        g_seen.createdX = CallReal("camera_get_view_x", {made});
    }
    // The window's record of the port drawn this frame, and a conversion through its camera.
    g_seen.recordedPorts = View_RecordedPortCount();
    if (const DrawnViewPort* port = View_GetPort(0)) g_seen.portCamera = port->cameraId;
    int roomY = 0;
    if (!View_WindowToRoom(0, 0, 0, g_seen.roomX, roomY)) g_seen.roomX = -1;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord player;
    player.events = {Event(3, 0, "player_step")};
    ObjectRecord watcher;
    watcher.events = {Event(8, 77, "watcher_post")};
    EXPECT_TRUE(objects.Add("obj_player", player, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_watcher", watcher, std::nullopt, &error)) << error;

    RoomSourceRecord room;
    room.width = 2000;
    room.height = 1000;
    room.viewsEnabled = true;
    RoomViewRecord view;
    view.enabled = true;
    view.width = 640;
    view.height = 360;
    view.portWidth = 640;
    view.portHeight = 360;
    view.object = "obj_player";
    room.views.push_back(view);
    room.instances = {Place("obj_player", 100, 50, "Things"), Place("obj_watcher", 100, 50, "Things")};
    RoomLayerRecord things;
    things.name = "Things";
    things.id = 3;
    room.layers = {things};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_follow", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "cameras";
    header.projectName = "cameras-test";
    header.displayName = "Cameras";
    header.windowWidth = 640;
    header.windowHeight = 360;
    header.roomOrder = {0};
    header.lastInstanceId = 100002;
    OptionsRecord options;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [](GameDataBuilder&) {});
}

class CameraGame : public GameRunTest {};

TEST_F(CameraGame, ViewFollowsThePlayerAndScriptsDriveCameras) {
    const std::string dir = (std::filesystem::temp_directory_path() / "camera-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"player_step", PlayerStep}, {"watcher_post", WatcherPost}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 22;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // Stays at 0 until the player passes 608, then keeps it 32 pixels from the right edge, and stops
    // at the room's end (2000 - 640).
    ASSERT_GE(g_seen.viewX.size(), 20u) << run.Text();
    for (size_t i = 0; i < g_seen.viewX.size(); ++i) {
        const float expected = std::clamp(g_seen.playerX[i] + 32 - 640, 0.0f, 1360.0f);
        EXPECT_EQ(g_seen.viewX[i], expected) << "player at " << g_seen.playerX[i];
    }
    EXPECT_EQ(g_seen.viewX.back(), 1360);

    EXPECT_EQ(g_seen.createdWidth, 640);
    EXPECT_EQ(g_seen.createdTarget, -1);
    EXPECT_EQ(g_seen.movedX, 50);
    EXPECT_EQ(g_seen.createdX, -1);  // destroyed

    EXPECT_EQ(g_seen.recordedPorts, 1);
    EXPECT_GE(g_seen.portCamera, 0);
    EXPECT_EQ(g_seen.roomX, 1360);  // the port's left edge shows the camera's left edge
}

}  // namespace
