// Surfaces and the screen saved as PNG files by a running game: a surface drawn in the Draw event and
// saved whole and in part, and the window's contents saved whole and in a rectangle hanging off its
// left edge. The files land in the save area and decode back to the pixels that were drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "draw/primitives.h"
#include "draw/surfaces.h"
#include "files/load_save.h"
#include "gfx/draw_state.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_table.h"
#include "objects/event_dispatch.h"
#include "runner/test_entry.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

constexpr int kWindowWidth = 160, kWindowHeight = 120;

// What the handlers leave for the test to read once the run is over. Each test resets it before
// its run; otherwise frame could already be past 2 and the handlers would do nothing.
struct Seen {
    int frame = 0;
    std::string saveArea;
    std::vector<uint32_t> surface;  // the surface's pixels read back after drawing
};
Seen g_seen;

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}
RValue Str(const char* text) {
    RValue r;
    RValue_FromText(r, text);
    return r;
}

// Works in the second draw only. GuiEnd does not count but tests the same number, so it acts in
// the same frame provided this event comes first.
void Draw(CInstance* self, CInstance*) {
    if (++g_seen.frame != 2) return;
    g_seen.saveArea = Win32_GetSaveDirectory();
    RValue id = CallBuiltin(self, "surface_create", {Real(8), Real(8)});
    const double s = id.real;
    CallBuiltin(self, "surface_set_target", {Real(s)});
    // The clear colour carries alpha in its top byte, then blue, green and red; the draw colour
    // below is blue, green and red alone. Pixels read back have the first form, so the red square
    // comes out as 0xFF0000FF.
    GR_Draw_Clear(0xFFFF0000u);  // opaque blue
    GR_Draw_SetColour(0x0000FF);  // red
    GR_Draw_Rectangle(2, 2, 5, 5, false);
    CallBuiltin(self, "surface_reset_target", {});
    GRTexture* gpu = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(int32_t(s)));
    // The buffer is the caller's to free, through MemoryManager_Deallocate. If none comes back,
    // surface stays empty and the test stops at its size check of 64.
    if (uint8_t* pixels = GRTexture::ReadPixels(gpu, 0, 0, 8, 8)) {
        g_seen.surface.resize(64);
        std::memcpy(g_seen.surface.data(), pixels, 64 * 4);
        MemoryManager_Deallocate(pixels);
    }
    CallBuiltin(self, "surface_save", {Real(s), Str("shots/surface.png")});
    // Asks for columns 4 to 11 of a surface that has only 0 to 7, so half of the part has no
    // source pixels.
    CallBuiltin(self, "surface_save_part", {Real(s), Str("shots/part.png"), Real(4), Real(0), Real(8), Real(8)});
    CallBuiltin(self, "surface_free", {Real(s)});
}

void GuiEnd(CInstance* self, CInstance*) {
    if (g_seen.frame != 2) return;
    CallBuiltin(self, "screen_save", {Str("shots/screen.png")});
    // Columns -10 to 89, of which 0 to 89 lie in the window. Unlike the surface part, this one is
    // cut to fit: 90 wide, not padded to 100.
    CallBuiltin(self, "screen_save_part", {Str("shots/screen_part.png"), Real(-10), Real(0), Real(100), Real(100)});
}

struct Png {
    int width = -1, height = -1;
    std::vector<uint32_t> pixels;
    // Has no range check, so the tests settle the size, or at least that there are pixels, before
    // calling it.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
// Decodes a file to four bytes a pixel, packed like the surface read-back so that the two compare
// directly. When the decoder returns null, pixels stays empty. The decoded buffer is copied and
// then freed here.
Png ReadPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    Png png;
    if (uint8_t* decoded = ReadPNG_DecodeNew(file.data(), uint32_t(file.size()), &png.width, &png.height)) {
        png.pixels.resize(size_t(png.width) * png.height);
        std::memcpy(png.pixels.data(), decoded, png.pixels.size() * 4);
        MemoryManager_Deallocate(decoded);
    }
    return png;
}

class ImageSavesGame : public GameRunTest {};

TEST_F(ImageSavesGame, SurfacesAndTheScreenSaveAsPngFilesThatDecodeToWhatWasDrawn) {
    const std::string dir = (std::filesystem::temp_directory_path() / "image-saves-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"saves_draw", Draw}, {"saves_guiend", GuiEnd}});
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord watcher;
    // The names must match those given to module above, which tie them to Draw and GuiEnd.
    watcher.events = {ObjectEvent(8, 0, "saves_draw"), ObjectEvent(8, 75, "saves_guiend")};
    EXPECT_TRUE(objects.Add("obj_saver", watcher, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = kWindowWidth;
    room.height = kWindowHeight;
    room.colour = 0x00FF00;  // green
    room.showColour = true;
    RoomInstancePlacement p;
    p.object = "obj_saver";
    room.instances = {p};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_saves", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "saves";
    header.projectName = "image-saves";
    header.displayName = "Saves";
    header.windowWidth = kWindowWidth;
    header.windowHeight = kWindowHeight;
    header.roomOrder = {0};
    header.lastInstanceId = 100001;
    const std::string path = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames());
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 3;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_FALSE(g_seen.saveArea.empty());
    const std::string shots = g_seen.saveArea + "shots/";

    // The surface, byte for byte as it was drawn: blue around a red square.
    ASSERT_EQ(g_seen.surface.size(), 64u) << run.Text();
    const Png surface = ReadPng(shots + "surface.png");
    ASSERT_EQ(surface.width, 8) << run.Text();
    ASSERT_EQ(surface.height, 8);
    // All 64 pixels are compared with the read-back, then two with fixed colours, so a mistake in
    // the drawing itself would show as well.
    EXPECT_EQ(surface.pixels, g_seen.surface);
    EXPECT_EQ(surface.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(surface.At(3, 3), 0xFF0000FFu);

    // The part hanging over the right edge keeps its size: the right half is transparent.
    const Png part = ReadPng(shots + "part.png");
    ASSERT_EQ(part.width, 8);
    ASSERT_EQ(part.height, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Column x of the part is column x + 4 of the surface: (0, 3) has index 3 * 8 + 0 + 4
            // = 28, the surface's pixel (4, 3) in the red square, while (4, 3) lies past the edge
            // and is 0.
            EXPECT_EQ(part.At(x, y), x < 4 ? g_seen.surface[size_t(y) * 8 + x + 4] : 0u) << x << "," << y;
        }
    }

    // The screen: the whole window of the room's colour, opaque; the part starts at x 0, 10 narrower.
    const Png screen = ReadPng(shots + "screen.png");
    EXPECT_EQ(screen.width, kWindowWidth);
    EXPECT_EQ(screen.height, kWindowHeight);
    const Png screenPart = ReadPng(shots + "screen_part.png");
    ASSERT_EQ(screenPart.width, 90);
    ASSERT_EQ(screenPart.height, 100);
    EXPECT_EQ(screenPart.At(0, 0), 0xFF00FF00u);
    EXPECT_EQ(screenPart.At(89, 99), 0xFF00FF00u);
    // The screen's size is checked with EXPECT only, so an unreadable file gets this far; the
    // condition keeps At off an empty vector.
    if (!screen.pixels.empty()) EXPECT_EQ(screen.At(kWindowWidth - 1, kWindowHeight - 1), 0xFF00FF00u);
    // Reached only if no ASSERT returned early, so a failed one leaves the files in the save area.
    std::filesystem::remove_all(shots);
}

// Sprites of the data file saved by a running game: one frame, and every frame as a strip. The
// frames come back from their texture page, the trimmed one at its place in the frame.
void SpriteStep(CInstance* self, CInstance*) {
    if (++g_seen.frame != 2) return;
    g_seen.saveArea = Win32_GetSaveDirectory();
    RValue sprite = CallBuiltin(self, "asset_get_index", {Str("spr_tiles")});
    const double index = sprite.real;
    // Frames count from 0: 1 is the green one and 2 the trimmed one. The strip call takes no frame
    // number, as it saves all three.
    CallBuiltin(self, "sprite_save", {Real(index), Real(1), Str("shots/frame.png")});
    CallBuiltin(self, "sprite_save", {Real(index), Real(2), Str("shots/trimmed.png")});
    CallBuiltin(self, "sprite_save_strip", {Real(index), Str("shots/strip.png")});
    Run_RoomRequest() = -100;
}

TEST_F(ImageSavesGame, SpritesOfTheDataFileSaveTheirFramesFromTheirPage) {
    constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
    const std::string dir = (std::filesystem::temp_directory_path() / "sprite-saves-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"saves_step", SpriteStep}});
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord saver;
    saver.events = {ObjectEvent(3, 0, "saves_step")};
    EXPECT_TRUE(objects.Add("obj_saver", saver, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_saver", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_saves", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "spritesaves";
    header.projectName = "sprite-saves";
    header.windowWidth = 32;
    header.windowHeight = 32;
    header.roomOrder = {0};
    // Frame 2 is a blue 2 x 2 square at (1, 1) of a clear 4 x 4 frame.
    Image trimmed = Image::Filled(4, 4, 0);
    for (int y = 1; y < 3; ++y) {
        for (int x = 1; x < 3; ++x) trimmed.Set(x, y, kBlue);
    }
    // The callback adds the sprite to the game being built. It holds trimmed by reference, and the
    // same image serves below as the expected result.
    const std::string path = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames(),
                                                 [&](GameDataBuilder& builder) {
                                                     SpriteSource tiles;
                                                     tiles.record.name = "spr_tiles";
                                                     tiles.record.width = tiles.record.height = 4;
                                                     tiles.frames = {Image::Filled(4, 4, kRed),
                                                                     Image::Filled(4, 4, kGreen), trimmed};
                                                     WriteSpritesWithFrames(builder, {tiles}, TextureEncoding::Raw, 64);
                                                 });
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 4;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_FALSE(g_seen.saveArea.empty());
    const std::string shots = g_seen.saveArea + "shots/";
    EXPECT_FALSE(run.Logged("failed", true)) << run.Text();

    const Png frame = ReadPng(shots + "frame.png");
    ASSERT_EQ(frame.width, 4) << run.Text();
    ASSERT_EQ(frame.height, 4);
    for (uint32_t p : frame.pixels) EXPECT_EQ(p, kGreen);
    const Png square = ReadPng(shots + "trimmed.png");
    ASSERT_EQ(square.width, 4);
    ASSERT_EQ(square.height, 4);
    for (int y = 0; y < 4; ++y) {
        // The margin counts too: the twelve clear pixels around the square must come back as 0, so
        // a file of the bare square would fail.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(square.At(x, y), trimmed.At(x, y)) << x << "," << y;
    }
    const Png strip = ReadPng(shots + "strip.png");
    ASSERT_EQ(strip.width, 12);
    ASSERT_EQ(strip.height, 4);
    // Three frames of 4 columns side by side: x 0 is in frame 0, x 7 = 4 + 3 is the last column of
    // frame 1, and x 9 = 8 + 1 with y 1 is the first blue pixel of frame 2.
    EXPECT_EQ(strip.At(0, 0), kRed);
    EXPECT_EQ(strip.At(7, 3), kGreen);
    EXPECT_EQ(strip.At(9, 1), kBlue);
    std::filesystem::remove_all(shots);
}

}  // namespace
