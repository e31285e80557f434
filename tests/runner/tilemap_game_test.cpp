// Tilemaps in a running game: a builder-made data file with a tile set (BGND) and a room whose tile
// layer (with an x offset) holds mirrored and flipped tiles and a word past the tile count. The
// layer's tiles are read back after the room is drawn, and the game's collision-style queries
// (layer_tilemap_get_id by layer name, tilemap_get_at_pixel) and cell writes run through the
// registered built-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "background_records.h"
#include "compiled_game_support.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "objects/event_dispatch.h"
#include "rooms/tilemap_builtins.h"
#include "runner/test_entry.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

constexpr int kWidth = 32, kHeight = 16;
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

int g_frame = 0;
std::vector<uint32_t> g_pixels;
std::vector<double> g_results;
std::vector<std::pair<double, double>> g_entries;  // (built-in, direct entry)

double Real(CInstance* self, const char* name, std::vector<RValue> args) {
    return RValue_GetReal(CallBuiltin(self, name, std::move(args)));
}
RValue Num(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}
RValue Text(const char* text) {
    RValue r;
    RValue_FromText(r, text);
    return r;
}

void ProbeStep(CInstance* self, CInstance*) {
    if (++g_frame != 1) return;
    const double map = Real(self, "layer_tilemap_get_id", {Text("Tiles")});
    // The direct entries answer as the built-ins: a layer by name, a missing layer, and the cells of
    // the map (and of a missing one) at a tile, a mirrored tile, an empty cell, left of the offset and
    // below the map. A built-in call releases its arguments, so each call gets strings of its own.
    for (const char* layer : {"Tiles", "NoSuchLayer"}) {
        RValue name = Text(layer);
        g_entries.push_back({Real(self, "layer_tilemap_get_id", {Text(layer)}), Layer_TilemapGetId(name)});
        RValue_Release(name);
    }
    const float points[][2] = {{12, 0}, {13.5f, 7.9f}, {4, 8}, {3.9f, 0}, {20, 40}};
    for (const double id : {map, 999.0}) {
        for (const auto& p : points) {
            g_entries.push_back({Real(self, "tilemap_get_at_pixel", {Num(id), Num(p[0]), Num(p[1])}),
                                 Tilemap_GetAtPixel(Num(id), p[0], p[1])});
        }
    }
    // The layer's x offset is 4: pixel 4 is column 0, 11.9 column 0, 12 column 1, 3.9 outside.
    g_results = {Real(self, "tilemap_get_cell_x_at_pixel", {Num(map), Num(11.9), Num(0)}),
                 Real(self, "tilemap_get_cell_x_at_pixel", {Num(map), Num(12), Num(0)}),
                 Real(self, "tilemap_get_at_pixel", {Num(map), Num(3.9), Num(0)}),
                 Real(self, "tilemap_get_at_pixel", {Num(map), Num(12), Num(0)}),
                 Real(self, "tilemap_get_tile_width", {Num(map)}),
                 // Index 2 equals the tile count: refused; a mask clearing bit 1 lets it in, stored whole.
                 Real(self, "tilemap_set", {Num(map), Num(2), Num(1), Num(1)})};
    Real(self, "tilemap_set_mask", {Num(map), Num(double(0x7FFFFFFD))});
    g_results.push_back(Real(self, "tilemap_set", {Num(map), Num(2), Num(1), Num(1)}));
    g_results.push_back(Real(self, "tilemap_get", {Num(map), Num(1), Num(1)}));
    Real(self, "tilemap_set_mask", {Num(map), Num(double(0x7FFFFFFF))});
    // Cell (1, 1) now holds index 2, whose frame-table slot lies past the table: it draws nothing.
}

void ProbePost(CInstance*, CInstance*) {
    if (g_frame != 1) return;
    // The room was drawn into the application surface, which reaches the window after this event.
    GRTexture* surface = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(ApplicationSurface_Id()));
    uint8_t* bytes = GRTexture::ReadPixels(surface, 0, 0, kWidth, kHeight);
    if (bytes == nullptr) return;
    g_pixels.resize(size_t(kWidth * kHeight));
    std::memcpy(g_pixels.data(), bytes, g_pixels.size() * 4);
    MemoryManager_Deallocate(bytes);
}

void ProbeGuiEnd(CInstance*, CInstance*) {
    if (g_frame >= 2) Run_RoomRequest() = -100;
}

ObjectEventRecord Event(int32_t type, int32_t subtype, const std::string& code) {
    ObjectEventRecord event;
    event.type = type;
    event.subtype = subtype;
    event.code = code;
    return event;
}

// A 16 x 8 image of two 8 x 8 tiles: image cell 0 black, image cell 1 red, green / blue, white
// quadrants.
Image TileImage() {
    Image image = Image::Filled(16, 8, kBlack);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) image.Set(8 + x, y, y < 4 ? (x < 4 ? kRed : kGreen) : (x < 4 ? kBlue : kWhite));
    }
    return image;
}

// The tile set ts_quadrants (background 0) of TileImage's two tiles, with its texture page.
void WriteQuadrantTileSet(GameDataBuilder& builder) {
    TexturePageRecord page;
    page.blob = EncodeTexture(TileImage(), TextureEncoding::Raw);
    page.width = 16;
    page.height = 8;
    WriteTexturePages(builder, {page});
    TexturePageEntryRecord entry;
    entry.w = entry.crop_width = entry.original_width = 16;
    entry.h = entry.crop_height = entry.original_height = 8;
    const std::vector<Label> entries = WriteTexturePageEntries(builder, {entry});
    BackgroundRecord set;
    set.name = "ts_quadrants";
    set.entry = entries[0];
    set.tileWidth = set.tileHeight = 8;
    set.tileColumns = 2;
    set.framesPerTile = 1;
    set.tileCount = 2;
    set.frames = {0, 1};
    WriteBackgrounds(builder, {set});
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord probe;
    probe.events = {Event(3, 0, "probe_step"), Event(8, 77, "probe_post"), Event(8, 75, "probe_guiend")};
    EXPECT_TRUE(objects.Add("obj_probe", probe, std::nullopt, &error)) << error;

    RoomSourceRecord room;
    room.width = kWidth;
    room.height = kHeight;
    room.instances = {Place("obj_probe", 0, 0, "Things")};
    RoomLayerRecord things;
    things.name = "Things";
    things.id = 3;
    RoomLayerRecord tiles;
    tiles.name = "Tiles";
    tiles.id = 4;
    tiles.kind = 4;
    tiles.depth = 100;
    tiles.xOffset = 4;
    tiles.tileSet = 0;
    tiles.tilesWide = 3;
    tiles.tilesHigh = 2;
    // Row 0: tile 1, tile 1 mirrored, tile 1 flipped; row 1: empty, a word past the tile count, tile 1.
    tiles.tiles = {1, 1 | 0x10000000u, 1 | 0x20000000u, 0, 0x7FFFF, 1};
    room.layers = {things, tiles};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_tiles", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "tilemaps";
    header.projectName = "tilemaps-test";
    header.displayName = "Tilemaps";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    OptionsRecord options;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, WriteQuadrantTileSet);
}

class TilemapGame : public GameRunTest {};

TEST_F(TilemapGame, TileLayerDrawsAndAnswersQueriesThroughTheBuiltins) {
    const std::string dir = (std::filesystem::temp_directory_path() / "tilemap-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module(
        {{"probe_step", ProbeStep}, {"probe_post", ProbePost}, {"probe_guiend", ProbeGuiEnd}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g_frame = 0;
    g_pixels.clear();
    g_results.clear();
    g_entries.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    EXPECT_EQ(g_results, (std::vector<double>{0, 1, -1, double(1 | 0x10000000u), 8, 0, 1, 2})) << run.Text();
    ASSERT_EQ(g_entries.size(), 12u) << run.Text();
    for (size_t i = 0; i < g_entries.size(); ++i) EXPECT_EQ(g_entries[i].first, g_entries[i].second) << "probe " << i;
    EXPECT_EQ(g_entries[1].second, -1);                       // the missing layer
    EXPECT_EQ(g_entries[2].second, double(1 | 0x10000000u));  // the mirrored tile at (12, 0)
    EXPECT_EQ(g_entries[7].second, -1);                       // the missing map

    ASSERT_EQ(g_pixels.size(), size_t(kWidth * kHeight)) << run.Text();
    auto quadrants = [](int x, int y) {
        auto at = [](int px, int py) { return g_pixels[size_t(py * kWidth + px)]; };
        return std::vector<uint32_t>{at(x + 2, y + 2), at(x + 6, y + 2), at(x + 2, y + 6), at(x + 6, y + 6)};
    };
    EXPECT_EQ(quadrants(4, 0), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}));
    EXPECT_EQ(quadrants(12, 0), (std::vector<uint32_t>{kGreen, kRed, kWhite, kBlue}));
    EXPECT_EQ(quadrants(20, 0), (std::vector<uint32_t>{kBlue, kWhite, kRed, kGreen}));
    EXPECT_EQ(quadrants(20, 8), (std::vector<uint32_t>{kRed, kGreen, kBlue, kWhite}));
    // Nothing left of the layer's offset, in the empty cell, or for the word past the tile count.
    EXPECT_NE(g_pixels[size_t(2 * kWidth + 1)], kRed);
    EXPECT_EQ(quadrants(4, 8), quadrants(12, 8));
    EXPECT_NE(quadrants(12, 8)[0], kRed);
}

// ---- a mask set on a room's tilemap before the room runs stays with the running copy

std::vector<double> g_masks;

void StarterCreate(CInstance* self, CInstance*) {
    CallBuiltin(self, "layer_set_target_room", {Num(1)});
    RValue name;
    RValue_FromText(name, "Tiles");
    const double map = Real(self, "layer_tilemap_get_id", {name});
    CallBuiltin(self, "tilemap_set_mask", {Num(map), Num(double(0x7FFFFFFD))});
    CallBuiltin(self, "layer_reset_target_room", {});
    CallBuiltin(self, "room_goto", {Num(1)});
}
void TileReaderCreate(CInstance* self, CInstance*) {
    RValue name;
    RValue_FromText(name, "Tiles");
    g_masks.push_back(Real(self, "tilemap_get_mask", {Num(Real(self, "layer_tilemap_get_id", {name}))}));
    Run_RoomRequest() = -100;
}

TEST_F(TilemapGame, AMaskSetOnARoomBeforeItStartsStaysWithItsTilemap) {
    const std::string dir = (std::filesystem::temp_directory_path() / "tilemap-mask-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"starter_create", StarterCreate}, {"reader_create", TileReaderCreate}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord starter, reader;
    starter.events = {Event(0, 0, "starter_create")};
    reader.events = {Event(0, 0, "reader_create")};
    EXPECT_TRUE(objects.Add("obj_starter", starter, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_reader", reader, std::nullopt, &error)) << error;

    RoomSourceRecord start;
    start.width = kWidth;
    start.height = kHeight;
    start.instances = {Place("obj_starter", 0, 0, "Things")};
    RoomLayerRecord things;
    things.name = "Things";
    things.id = 3;
    start.layers = {things};
    RoomSourceRecord tiled = start;
    tiled.instances = {Place("obj_reader", 0, 0, "Things")};
    RoomLayerRecord tiles;
    tiles.name = "Tiles";
    tiles.id = 4;
    tiles.kind = 4;
    tiles.depth = 100;
    tiles.tileSet = 0;
    tiles.tilesWide = tiles.tilesHigh = 1;
    tiles.tiles = {1};
    tiled.layers = {things, tiles};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_start", start, std::nullopt, &error)) << error;
    EXPECT_TRUE(rooms.Add("rm_tiled", tiled, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "tilemap-mask";
    header.projectName = "tilemap-mask-test";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0, 1};
    const std::string path =
        WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code, WriteQuadrantTileSet);

    g_masks.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 5;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_masks, std::vector<double>{double(0x7FFFFFFD)}) << run.Text();
}

}  // namespace
