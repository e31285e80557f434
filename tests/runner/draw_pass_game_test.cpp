// The draw stage of a running game as the window shows it: a 64 x 32 window over two 32 x 32 views of
// the same room area (ports side by side), an instance that draws a red square in its draw event over
// a blue background layer. Each case runs the game with its own steps and reads pixels back: a view
// given a surface, the cursor sprite at the mouse, an outlined rectangle in the GUI, and surface
// targets nested inside a draw event.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/builtin_globals.h"
#include "core/base/memory_manager.h"
#include "draw/draw_colour.h"
#include "draw/draw_variables.h"
#include "draw/primitives.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "input/io_input.h"
#include "objects/event_dispatch.h"
#include "rooms/room_draw.h"
#include "runner/test_entry.h"
#include "sprite_records.h"
#include "sprites/sprite.h"

using namespace gamedata;

namespace {

constexpr int kWidth = 64, kHeight = 32;
constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u, kGreen = 0xFF00FF00u;

enum class Mode { ViewSurface, Cursor, Outline, NestedTargets };

struct Seen {
    int frame = 0;
    int32_t surface = -1;
    std::vector<uint32_t> surfacePixels;  // the view's surface after the GUI events
    std::vector<uint32_t> window;         // the window after the GUI events (or the frame before)
    int nestedAccepted = 0;
    std::vector<int32_t> nested;
};
Mode g_mode = Mode::ViewSurface;
Seen g_seen;

std::vector<uint32_t> Words(const uint8_t* bytes, size_t count) {
    std::vector<uint32_t> words(count);
    std::memcpy(words.data(), bytes, count * 4);
    return words;
}

std::vector<uint32_t> ReadWindow() {
    std::vector<uint8_t> bytes;
    GpuFormat format = GpuFormat::Unknown;
    if (!GR_Screen_ReadPixels(0, 0, kWidth, kHeight, bytes, format)) return {};
    return Words(bytes.data(), size_t(kWidth * kHeight));
}

void Step(CInstance* self, CInstance*) {
    ++g_seen.frame;
    if (g_seen.frame == 1) {
        switch (g_mode) {
            case Mode::ViewSurface:
                g_seen.surface = GR_Surface_Create(32, 32, -1, 6);
                CallBuiltin(self, "view_set_surface_id", {ScriptReal(0), ScriptReal(g_seen.surface)});
                break;
            case Mode::Cursor:
                BuiltinVars_Globals().cursorSprite = Sprite_Find("spr_cursor");
                IO_SetPendingMousePosition(40, 12);
                break;
            case Mode::NestedTargets:
                for (int i = 0; i < 7; ++i) g_seen.nested.push_back(GR_Surface_Create(4, 4, -1, 6));
                break;
            case Mode::Outline: break;
        }
    }
    // The frame target still holds the last frame, cursor included, until this frame draws.
    if (g_mode == Mode::Cursor && g_seen.frame == 3) g_seen.window = ReadWindow();
    if (g_seen.frame >= 3) Run_RoomRequest() = -100;
}

void Draw(CInstance*, CInstance*) {
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Rectangle(0, 0, 9, 9, false);
    if (g_mode == Mode::NestedTargets && g_seen.frame == 2 && Draw_CurrentView() == 0) {
        // The application surface holds one of the device's pushes; each of these changes the target.
        for (int32_t id : g_seen.nested) {
            if (!GR_Surface_PushTarget(0, id)) break;
            ++g_seen.nestedAccepted;
        }
        while (GR_Surface_StackDepth() > 1) GR_Surface_PopTarget();
    }
}

void Gui(CInstance*, CInstance*) {
    if (g_mode != Mode::Outline) return;
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_Rectangle(2, 2, 7, 7, true);
}

void GuiEnd(CInstance*, CInstance*) {
    if (g_mode == Mode::Cursor || g_seen.frame != 2) return;
    g_seen.window = ReadWindow();
    if (g_mode != Mode::ViewSurface) return;
    GRTexture* texture = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(g_seen.surface));
    if (uint8_t* bytes = GRTexture::ReadPixels(texture, 0, 0, 32, 32)) {
        g_seen.surfacePixels = Words(bytes, 32 * 32);
        MemoryManager_Deallocate(bytes);
    }
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord drawer;
    drawer.events = {Event(3, 0, "pass_step"), Event(8, 0, "pass_draw"),
                     Event(8, 64, "pass_gui"), Event(8, 75, "pass_guiend")};
    EXPECT_TRUE(objects.Add("obj_drawer", drawer, std::nullopt, &error)) << error;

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
    room.instances = {Place("obj_drawer", 0, 0, "Things")};
    room.layers = ThingsOverColourLayers(kBlue);
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_pass", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "drawpass";
    header.projectName = "drawpass-test";
    header.displayName = "Draw pass";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code, [](GameDataBuilder& builder) {
        SpriteSource cursor;
        cursor.record.name = "spr_cursor";
        cursor.record.width = cursor.record.height = 4;
        cursor.frames = {Image::Filled(4, 4, kGreen)};
        WriteSpritesWithFrames(builder, {cursor}, TextureEncoding::Raw, 64);
    });
}

class DrawPassGame : public GameRunTest {
protected:
    RunnerTestResult Run(Mode mode) {
        const std::string dir = (std::filesystem::temp_directory_path() / "draw-pass-game").string();
        std::filesystem::remove_all(dir);
        CompiledTestModule module({{"pass_step", Step},
                                   {"pass_draw", Draw},
                                   {"pass_gui", Gui},
                                   {"pass_guiend", GuiEnd}});
        g_mode = mode;
        g_seen = Seen{};
        RunnerTestOptions options;
        options.dataFile = WriteGame(dir, module.CodeNames());
        options.frames = 10;
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        return run;
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, int width, int x, int y) {
        return pixels[size_t(y * width + x)];
    }
};

TEST_F(DrawPassGame, AViewGivenASurfaceDrawsIntoItAndNotIntoItsPort) {
    const RunnerTestResult run = Run(Mode::ViewSurface);
    ASSERT_EQ(g_seen.surfacePixels.size(), size_t(32 * 32)) << run.Text();
    ASSERT_EQ(g_seen.window.size(), size_t(kWidth * kHeight)) << run.Text();
    // The surface holds view 0's picture of the room.
    EXPECT_EQ(At(g_seen.surfacePixels, 32, 5, 5), kRed);
    EXPECT_EQ(At(g_seen.surfacePixels, 32, 20, 20), kBlue);
    // Nothing reaches view 0's port; view 1 still draws into its own.
    EXPECT_EQ(At(g_seen.window, kWidth, 5, 5) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(g_seen.window, kWidth, 20, 20) & 0xFFFFFFu, 0u);
    EXPECT_EQ(At(g_seen.window, kWidth, 32 + 5, 5), kRed);
    EXPECT_EQ(At(g_seen.window, kWidth, 32 + 20, 20), kBlue);
}

TEST_F(DrawPassGame, TheCursorSpriteIsDrawnAtTheMouseOverEverything) {
    const RunnerTestResult run = Run(Mode::Cursor);
    ASSERT_EQ(g_seen.window.size(), size_t(kWidth * kHeight)) << run.Text();
    for (int y = 12; y < 16; ++y) {
        for (int x = 40; x < 44; ++x) EXPECT_EQ(At(g_seen.window, kWidth, x, y), kGreen) << x << "," << y;
    }
    EXPECT_EQ(At(g_seen.window, kWidth, 39, 12), kBlue);
    EXPECT_EQ(At(g_seen.window, kWidth, 44, 12), kBlue);
    EXPECT_EQ(At(g_seen.window, kWidth, 40, 16), kBlue);
}

TEST_F(DrawPassGame, AnOutlinedRectangleLightsTheEdgePixelsOfTheFilledOne) {
    const RunnerTestResult run = Run(Mode::Outline);
    ASSERT_EQ(g_seen.window.size(), size_t(kWidth * kHeight)) << run.Text();
    // (2, 2) to (7, 7) filled covers columns and rows 2 to 7: the outline is that square's ring.
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x <= 7 && y >= 2 && y <= 7;
            const bool ring = inside && (x == 2 || x == 7 || y == 2 || y == 7);
            EXPECT_EQ(At(g_seen.window, kWidth, x, y) == kGreen, ring) << x << "," << y;
        }
    }
}

TEST_F(DrawPassGame, SevenSurfaceTargetsNestInsideTheApplicationSurface) {
    const RunnerTestResult run = Run(Mode::NestedTargets);
    EXPECT_EQ(g_seen.nestedAccepted, 7) << run.Text();
    EXPECT_FALSE(run.Logged("surface stack is full", true)) << run.Text();
}

}  // namespace
