// The room draw pass in a running game: a builder-made data file whose room has two views, a layer
// with a plain background colour, and an instance layer holding an instance with draw events and one
// without. The handlers record the order of the draw events per frame and read the application surface
// back after the views are drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "draw/draw_colour.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "draw/primitives.h"
#include "gfx/gfx_services.h"
#include "objects/event_dispatch.h"
#include "rooms/room_draw.h"
#include "runner/test_entry.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

constexpr int kWidth = 64, kHeight = 32;
constexpr uint32_t kRed = 0xFF0000FFu, kWhite = 0xFFFFFFFFu, kBlue = 0xFFFF0000u;

int g_frame = 0;
std::vector<std::string> g_order;  // the first frame's draw events
std::vector<uint32_t> g_pixels;    // read back in the first post-draw

void Note(const std::string& what) {
    if (g_frame == 1) g_order.push_back(what + " v" + std::to_string(Draw_CurrentView()));
}

void DrawerStep(CInstance*, CInstance*) { ++g_frame; }
void DrawerPre(CInstance*, CInstance*) { Note("pre"); }
void DrawerBegin(CInstance*, CInstance*) { Note("begin"); }
void DrawerDraw(CInstance*, CInstance*) {
    Note("draw");
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Rectangle(0, 0, 9, 9, false);
}
void DrawerEnd(CInstance*, CInstance*) { Note("end"); }
void DrawerPost(CInstance*, CInstance*) {
    Note("post");
    if (g_frame != 1) return;
    // The views were drawn into the application surface, which reaches the window after this event.
    GRTexture* surface = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(ApplicationSurface_Id()));
    uint8_t* bytes = GRTexture::ReadPixels(surface, 0, 0, kWidth, kHeight);
    if (bytes == nullptr) return;
    g_pixels.resize(size_t(kWidth * kHeight));
    std::memcpy(g_pixels.data(), bytes, g_pixels.size() * 4);
    MemoryManager_Deallocate(bytes);
}
void DrawerGuiBegin(CInstance*, CInstance*) { Note("gui-begin"); }
void DrawerGui(CInstance*, CInstance*) { Note("gui"); }
void DrawerGuiEnd(CInstance*, CInstance*) {
    Note("gui-end");
    if (g_frame >= 2) Run_RoomRequest() = -100;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord drawer;
    drawer.events = {Event(3, 0, "drawer_step"),     Event(8, 76, "drawer_pre"),      Event(8, 72, "drawer_begin"),
                     Event(8, 0, "drawer_draw"),     Event(8, 73, "drawer_end"),      Event(8, 77, "drawer_post"),
                     Event(8, 74, "drawer_guibegin"), Event(8, 64, "drawer_gui"), Event(8, 75, "drawer_guiend")};
    ObjectRecord block;
    block.sprite = 0;
    EXPECT_TRUE(objects.Add("obj_drawer", drawer, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_block", block, std::nullopt, &error)) << error;

    RoomSourceRecord room;
    room.width = 32;
    room.height = 32;
    room.showColour = false;
    room.viewsEnabled = true;
    for (int i = 0; i < 2; ++i) {
        RoomViewRecord view;
        view.enabled = true;
        view.width = view.height = 32;
        view.portX = 32 * i;
        view.portWidth = view.portHeight = 32;
        room.views.push_back(view);
    }
    room.instances = {Place("obj_drawer", 0, 0, "Things"), Place("obj_block", 16, 16, "Things")};
    room.layers = ThingsOverColourLayers(kBlue);
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_draw", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "roomdraw";
    header.projectName = "roomdraw-test";
    header.displayName = "Room draw";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    header.lastInstanceId = 100002;
    OptionsRecord options;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [](GameDataBuilder& builder) {
        SpriteSource sprite;
        sprite.record.name = "spr_block";
        sprite.record.width = sprite.record.height = 8;
        sprite.frames = {Image::Filled(8, 8, kWhite)};
        WriteSpritesWithFrames(builder, {sprite}, TextureEncoding::Raw, 64);
    });
}

class RoomDrawGame : public GameRunTest {};

TEST_F(RoomDrawGame, EventsPerViewLayersFromTheDeepestAndPixels) {
    const std::string dir = (std::filesystem::temp_directory_path() / "room-draw-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"drawer_step", DrawerStep},
                               {"drawer_pre", DrawerPre},
                               {"drawer_begin", DrawerBegin},
                               {"drawer_draw", DrawerDraw},
                               {"drawer_end", DrawerEnd},
                               {"drawer_post", DrawerPost},
                               {"drawer_guibegin", DrawerGuiBegin},
                               {"drawer_gui", DrawerGui},
                               {"drawer_guiend", DrawerGuiEnd}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g_frame = 0;
    g_order.clear();
    g_pixels.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // The view index stays at the last view drawn until the pass ends.
    const std::vector<std::string> expected = {"pre v0",  "begin v0", "draw v0",      "end v0", "begin v1",
                                               "draw v1", "end v1",   "post v1",      "gui-begin v1",
                                               "gui v1",  "gui-end v1"};
    EXPECT_EQ(g_order, expected) << run.Text();

    ASSERT_EQ(g_pixels.size(), size_t(kWidth * kHeight)) << run.Text();
    auto at = [](int x, int y) { return g_pixels[size_t(y * kWidth + x)]; };
    for (int port : {0, 32}) {
        // The draw event's rectangle, over the background layer's colour; the instance without a draw
        // event shows its sprite.
        EXPECT_EQ(at(port + 5, 5), kRed) << port;
        EXPECT_EQ(at(port + 28, 5), kBlue) << port;
        EXPECT_EQ(at(port + 20, 20), kWhite) << port;
    }
}

}  // namespace
