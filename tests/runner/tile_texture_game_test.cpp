// Legacy tiles and tile-set textures in a running game: a builder-made data file whose one texture
// page holds a two-coloured sprite and a tile set. The controller makes a tile of the sprite's right
// half at run time, asks where the tile set lies on its page, and reads the application surface back
// after the room is drawn: the tile shows as its sprite part.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "background_records.h"
#include "compiled_game_support.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/room_request.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "rooms/rooms_entry.h"
#include "runner/test_entry.h"
#include "sprite_records.h"
#include "sprites/sprite.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

constexpr int kSize = 16;
// The low byte is red and the high byte alpha, so these words compare directly with pixels copied
// from memory.
constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// The event handlers fill this during the run and the test checks it afterwards. The -1 values
// show that a handler never stored a result.
struct Seen {
    double tile = -1;
    double visible = -1;
    double blend = -1;
    std::vector<double> textureUvs, tilesetUvs;
    std::vector<uint32_t> pixels;
    int frame = 0;
};
Seen g_seen;
// Filled while the data file is written and read after the run, because the expected texture
// coordinates depend on where the packer placed the tile set.
PackedTextures g_packed;  // the page as written

// The order matters: the tile needs the layer's id, and the two getters need the tile's.
void ControllerCreate(CInstance* self, CInstance*) {
    const double layer = CallBuiltinReal(self, "layer_create", {ScriptReal(-5), ScriptText("tiles")});
    const double sprite = Sprite_Find("spr_two");
    // The sprite's right (blue) half, 4 x 8, placed at (2, 1).
    g_seen.tile = CallBuiltinReal(self, "layer_tile_create",
                                  {ScriptReal(layer), ScriptReal(2), ScriptReal(1), ScriptReal(sprite),
                                   ScriptReal(4), ScriptReal(0), ScriptReal(4), ScriptReal(8)});
    g_seen.visible = CallBuiltinReal(self, "layer_tile_get_visible", {ScriptReal(g_seen.tile)});
    g_seen.blend = CallBuiltinReal(self, "layer_tile_get_blend", {ScriptReal(g_seen.tile)});

    const double tileset = Background_FindByName("ts_ground");
    // The texture comes back as a pointer value and is passed on unchanged, while tileset_get_uvs
    // takes the tile set's index. Both routes must give the same coordinates.
    RValue texture = CallBuiltin(self, "tileset_get_texture", {ScriptReal(tileset)});
    EXPECT_EQ(RValue_Kind(texture), VALUE_PTR);
    g_seen.textureUvs = ArrayReals(CallBuiltin(self, "texture_get_uvs", {texture}));
    g_seen.tilesetUvs = ArrayReals(CallBuiltin(self, "tileset_get_uvs", {ScriptReal(tileset)}));
}

void ControllerStep(CInstance*, CInstance*) {
    // Ends the game on the second Step, so a frame has been drawn and read by then. The limit of 4
    // frames in the test is only an upper bound.
    if (++g_seen.frame >= 2) Run_RoomRequest() = -100;
}

// Keeps the first frame that can be read. A null read leaves pixels empty, so the next frame tries
// again.
void ControllerPost(CInstance*, CInstance*) {
    if (!g_seen.pixels.empty()) return;
    // The surface id leads to a texture index, and that to the GPU texture that can be read.
    GRTexture* surface = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(ApplicationSurface_Id()));
    uint8_t* bytes = GRTexture::ReadPixels(surface, 0, 0, kSize, kSize);
    if (bytes == nullptr) return;
    // The vector must have its full size before the copy: 16 * 16 words, or 1024 bytes.
    g_seen.pixels.resize(size_t(kSize * kSize));
    std::memcpy(g_seen.pixels.data(), bytes, g_seen.pixels.size() * 4);
    MemoryManager_Deallocate(bytes);
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord controller;
    // Each event gives its type, its subtype and the code name; the names must match those the
    // test registers in its module.
    controller.events = {Event(0, 0, "tc_create"), Event(3, 0, "tc_step"), Event(8, 77, "tc_post")};
    EXPECT_TRUE(objects.Add("obj_controller", controller, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = room.height = kSize;
    // The instance names its layer, so the room needs a layer called "battlefield", which is added
    // below.
    room.instances = {Place("obj_controller", 0, 0, "battlefield")};
    RoomLayerRecord battlefield;
    battlefield.name = "battlefield";
    battlefield.id = 3;
    room.layers = {battlefield};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_tiles", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "tiles";
    header.projectName = "tiles-test";
    header.windowWidth = header.windowHeight = kSize;
    header.roomOrder = {0};
    return WriteObjectRoomGame(
        dir, header, OptionsRecord{}, objects, rooms, code, [](GameDataBuilder& builder) {
            Image two = Image::Filled(8, 8, kRed);
            for (int y = 0; y < 8; ++y) {
                for (int x = 4; x < 8; ++x) two.Set(x, y, kBlue);
            }
            // The order fixes the labels: entry 0 is the sprite and entry 1 the tile set.
            g_packed = PackFrames({two, Image::Filled(16, 8, kGreen)}, 64);
            const PackedTextures& packed = g_packed;
            TexturePageRecord page;
            page.blob = EncodeRaw(packed.pages[0]);
            WriteTexturePages(builder, {page});
            const std::vector<Label> labels = WriteTexturePageEntries(builder, packed.entries);
            SpriteRecord sprite;
            sprite.name = "spr_two";
            sprite.width = sprite.height = 8;
            // The box's right and bottom edges are inclusive, so an 8-pixel sprite ends at 7.
            sprite.bboxRight = sprite.bboxBottom = 7;
            sprite.frames = {labels[0]};
            WriteSprites(builder, {sprite});
            BackgroundRecord tiles;
            tiles.name = "ts_ground";
            tiles.entry = labels[1];
            // The 16 x 8 image cut into 8 x 8 tiles gives two columns in one row, hence two tiles
            // with one frame each.
            tiles.tileWidth = tiles.tileHeight = 8;
            tiles.tileColumns = 2;
            tiles.framesPerTile = 1;
            tiles.tileCount = 2;
            tiles.frames = {0, 1};
            WriteBackgrounds(builder, {tiles});
        });
}

class TileTextureGame : public GameRunTest {};

TEST_F(TileTextureGame, ACreatedTileDrawsItsSpritePartAndTheTilesetSaysWhereItLies) {
    const std::string dir = (std::filesystem::temp_directory_path() / "tile-texture-game").string();
    std::filesystem::remove_all(dir);
    // Created before the data file, since WriteGame needs its code names to link the events to the
    // handlers.
    CompiledTestModule module(
        {{"tc_create", ControllerCreate}, {"tc_step", ControllerStep}, {"tc_post", ControllerPost}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 4;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    EXPECT_GT(g_seen.tile, 0);
    EXPECT_EQ(g_seen.visible, 1);
    // This is 0xFFFFFFFF read as an unsigned number: white with every alpha bit set, the blend of
    // a tile nobody has tinted.
    EXPECT_EQ(g_seen.blend, 4294967295.0);
    // The tile set's entry, as a texture value or by its index: where it lies on its page.
    const TexturePageEntryRecord& e = g_packed.entries[1];
    // Worked out in float and only then widened to double, because the comparison below is exact.
    // On a page 64 wide, an entry at x = 16 would span 0.25 to 0.5.
    const float iw = 1.0f / float(g_packed.pages[0].width), ih = 1.0f / float(g_packed.pages[0].height);
    // The last four values say that nothing was trimmed from the left or top and that the full
    // width and height are on the page, as the green image has no transparent border.
    const std::vector<double> expected = {e.x * iw, e.y * ih, (e.x + 16) * iw, (e.y + 8) * ih, 0, 0, 1, 1};
    EXPECT_EQ(g_seen.tilesetUvs, expected);
    EXPECT_EQ(g_seen.textureUvs, expected);

    // The tile covers x 2..5, y 1..8 in the sprite's blue; its red half is nowhere.
    ASSERT_EQ(g_seen.pixels.size(), size_t(kSize * kSize)) << run.Text();
    auto at = [](int x, int y) { return g_seen.pixels[size_t(y * kSize + x)]; };
    // The corners of the tile: placed at (2, 1) and 4 x 8 in size, it ends at x = 2 + 4 - 1 = 5
    // and y = 1 + 8 - 1 = 8.
    for (int y : {1, 8}) {
        for (int x : {2, 5}) EXPECT_EQ(at(x, y), kBlue) << x << "," << y;
    }
    // One pixel just outside each side: left, right, above and below.
    for (const auto& [x, y] : {std::pair{1, 4}, {6, 4}, {3, 0}, {3, 9}})
        EXPECT_NE(at(x, y), kBlue) << x << "," << y;
    // Red anywhere would mean the tile was drawn from the sprite's left edge instead of from x =
    // 4.
    for (uint32_t p : g_seen.pixels) EXPECT_NE(p, kRed);
}

}  // namespace
