// The application surface and the GUI layer in a running game: a 640 x 480 room without views in a
// 1280 x 720 window that keeps the aspect ratio. The room reaches the window letterboxed; GUI drawing
// lands in the margins; a device loss frees every surface and the application surface comes back on
// the next frame; the mouse and the screen save find the picture where it is drawn.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "datafile/game_data_records.h"
#include "core/base/memory_manager.h"
#include "draw/draw_colour.h"
#include "draw/draw_variables.h"
#include "draw/primitives.h"
#include "draw/surfaces.h"
#include "files/load_save.h"
#include "gfx/display_services.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_blob.h"
#include "objects/event_dispatch.h"
#include "rooms/room_draw.h"
#include "runner/test_entry.h"
#include "runner/window.h"

using namespace gamedata;

namespace {

constexpr int kWindowWidth = 1280, kWindowHeight = 720;

struct Seen {
    int frame = 0;
    std::vector<uint32_t> row;  // window row 100 after the GUI events of the first frame
    ViewBounds gui;
    int32_t appWidth = 0, appHeight = 0;
    int32_t scriptSurface = -1;
    bool scriptSurfaceAfterLoss = true;
    int32_t appAfterLoss = 0;
    int32_t appNextFrame = APPLICATION_SURFACE_INVALID;
    int32_t appNextFrameWidth = 0;
    double mouseX = -1, mouseY = -1;
    std::string saveArea;
};
Seen g_seen;

void Step(CInstance* self, CInstance*) {
    ++g_seen.frame;
    if (g_seen.frame == 3) {
        // The window pixel (400, 180) lies 240 pixels into the 960-wide picture: room (160, 120).
        g_seen.mouseX = Mouse_GetRoomX(0);
        g_seen.mouseY = Mouse_GetRoomY(0);
        g_seen.saveArea = Win32_GetSaveDirectory();
        CallBuiltin(self, "screen_save", {ScriptText("shots/letterboxed.png")});
    }
    if (g_seen.frame == 2) {
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.x = 400;
        move.motion.y = 180;
        SDL_PushEvent(&move);
        // The device is lost and rebuilt: it frees every surface.
        g_seen.scriptSurface = GR_Surface_Create(16, 16, -1, 6);
        Display_Services().freeSurfaces();
        g_seen.scriptSurfaceAfterLoss = GR_Surface_Exists(g_seen.scriptSurface);
        g_seen.appAfterLoss = ApplicationSurface_Id();
    }
}

void Post(CInstance*, CInstance*) {
    if (g_seen.frame == 1) {
        g_seen.appWidth = GR_Surface_GetWidth(ApplicationSurface_Id());
        g_seen.appHeight = GR_Surface_GetHeight(ApplicationSurface_Id());
    }
    if (g_seen.frame == 2) {
        g_seen.appNextFrame = ApplicationSurface_Id();
        g_seen.appNextFrameWidth = GR_Surface_GetWidth(ApplicationSurface_Id());
    }
}

void Gui(CInstance*, CInstance*) {
    if (g_seen.frame != 1) return;
    g_seen.gui = Draw_ViewBounds();
    // Left of the surface, in the margin: GUI x -100 is window x 160 - 150.
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_Rectangle(-100, 60, -90, 70, false);
}

void GuiEnd(CInstance*, CInstance*) {
    if (g_seen.frame == 1) {
        std::vector<uint8_t> bytes;
        GpuFormat format = GpuFormat::Unknown;
        if (GR_Screen_ReadPixels(0, 100, kWindowWidth, 1, bytes, format)) {
            g_seen.row.resize(kWindowWidth);
            std::memcpy(g_seen.row.data(), bytes.data(), g_seen.row.size() * 4);
        }
    }
    if (g_seen.frame >= 3) Run_RoomRequest() = -100;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord watcher;
    watcher.events = {ObjectEvent(3, 0, "surf_step"), ObjectEvent(8, 77, "surf_post"),
                      ObjectEvent(8, 64, "surf_gui"), ObjectEvent(8, 75, "surf_guiend")};
    EXPECT_TRUE(objects.Add("obj_watcher", watcher, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = 640;
    room.height = 480;
    room.colour = 0x0000FF;  // red
    room.showColour = true;
    RoomInstancePlacement p;
    p.object = "obj_watcher";
    room.instances = {p};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_surfaces", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "surfaces";
    header.projectName = "surfaces-test";
    header.displayName = "Surfaces";
    header.windowWidth = kWindowWidth;
    header.windowHeight = kWindowHeight;
    header.infoFlags = kInfoKeepAspect;
    header.roomOrder = {0};
    header.lastInstanceId = 100001;
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code);
}

class SurfacesGame : public GameRunTest {};

TEST_F(SurfacesGame, RoomLetterboxedGuiInTheMarginsAndTheSurfaceBackAfterADeviceLoss) {
    const std::string dir = (std::filesystem::temp_directory_path() / "surfaces-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module(
        {{"surf_step", Step}, {"surf_post", Post}, {"surf_gui", Gui}, {"surf_guiend", GuiEnd}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // The room's size, not the window's.
    EXPECT_EQ(g_seen.appWidth, 640);
    EXPECT_EQ(g_seen.appHeight, 480);
    ASSERT_EQ(g_seen.row.size(), size_t(kWindowWidth)) << run.Text();
    const uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u;
    auto rgb = [](uint32_t p) { return p & 0xFFFFFFu; };
    // 960 wide between 160-pixel margins.
    EXPECT_EQ(g_seen.row[160], red);
    EXPECT_EQ(g_seen.row[1119], red);
    EXPECT_EQ(rgb(g_seen.row[1120]), 0u);
    EXPECT_EQ(rgb(g_seen.row[159]), 0u);
    EXPECT_EQ(rgb(g_seen.row[100]), 0u);
    // The GUI region reaches into the margins, and drawing there shows.
    EXPECT_LT(g_seen.gui.left, 0.0f);
    EXPECT_GT(g_seen.gui.right, 640.0f);
    EXPECT_EQ(g_seen.row[15], green);

    EXPECT_GE(g_seen.scriptSurface, 0);
    EXPECT_FALSE(g_seen.scriptSurfaceAfterLoss);
    EXPECT_EQ(g_seen.appAfterLoss, APPLICATION_SURFACE_INVALID);
    EXPECT_NE(g_seen.appNextFrame, APPLICATION_SURFACE_INVALID);
    EXPECT_EQ(g_seen.appNextFrameWidth, 640);

    // The mouse and the screen save see the letterboxed picture, not the window's start size.
    EXPECT_EQ(g_seen.mouseX, 160);
    EXPECT_EQ(g_seen.mouseY, 120);
    int width = 0, height = 0;
    std::ifstream png(g_seen.saveArea + "shots/letterboxed.png", std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(png), {}};
    if (uint8_t* decoded = ReadPNG_DecodeNew(file.data(), uint32_t(file.size()), &width, &height)) {
        MemoryManager_Deallocate(decoded);
    }
    EXPECT_EQ(width, 960) << run.Text();
    EXPECT_EQ(height, 720);
    std::filesystem::remove_all(g_seen.saveArea + "shots");
}

}  // namespace
