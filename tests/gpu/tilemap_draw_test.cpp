// Tilemap and tile drawing over a tile set given as a view: where mirrored, flipped and turned tiles
// put their pixels, the colour of their vertices, the cells culled to the view, the vertex runs, and
// cells and tile sets that draw nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "gfx/draw_state.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "rooms/backgrounds.h"
#include "rooms/layers.h"
#include "rooms/tilemap_draw.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

class TilemapDraw : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        Layer_InitPools();
        Layer_SetTileMask(0x7FFFFFFF);
        // An image of two 4 x 4 tiles side by side, with a 1-pixel border around each (12 x 6): image
        // cell 0 is transparent, image cell 1 has red, green / blue, white quadrants.
        pixels.assign(12 * 6, 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                pixels[(y + 1) * 12 + 7 + x] = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
            }
        }
        texture = GR_Texture_CreateFromData(12, 6, pixels.data(), int(pixels.size() * 4));
        entry = TexturePageEntry{0, 0, 12, 6, 0, 0, 12, 6, 12, 6, int16_t(texture)};
        // Tile 1 shows image cell 1; tile 2 has two frames, cells 1 and 0.
        frames = {0, 0, 1, 1, 1, 0};
        tileset.width = 12;
        tileset.height = 6;
        tileset.entry = &entry;
        tileset.tileWidth = tileset.tileHeight = 4;
        tileset.tileSeparatorX = tileset.tileSeparatorY = 1;
        tileset.tileColumns = 2;
        tileset.framesPerTile = 2;
        tileset.tileCount = 3;
        tileset.frameTable = reinterpret_cast<const uint8_t*>(frames.data());
        GR_Draw_ResetState();
    }
    void TearDown() override {
        // The texture and the entry are the test's.
        tileset.entry = nullptr;
        tileset.texture = -1;
        if (map.cellsOwned) delete[] map.cells;
        map.cells = nullptr;
        EngineGl::TearDown();
    }
    void Map(int32_t width, int32_t height, std::vector<uint32_t> words) {
        if (map.cellsOwned) delete[] map.cells;
        map.width = width;
        map.height = height;
        map.cells = new uint32_t[words.size()];
        std::memcpy(map.cells, words.data(), words.size() * 4);
        map.cellsOwned = true;
    }
    // The four quadrant colours of the tile drawn with its top-left corner at (x, y).
    std::vector<uint32_t> Quadrants(int x, int y) {
        return {Pixel(x + 1, y + 1), Pixel(x + 3, y + 1), Pixel(x + 1, y + 3), Pixel(x + 3, y + 3)};
    }
    static ViewBounds Whole() { return ViewBounds{0, 0, float(kFrameSize), float(kFrameSize)}; }

    std::vector<uint32_t> pixels;
    std::vector<uint32_t> frames;
    int texture = -1;
    TexturePageEntry entry{};
    CBackgroundImage tileset;
    LayerElementTilemap map;
};

}  // namespace

TEST_F(TilemapDraw, MirrorAndFlipComeBeforeTheQuarterTurnWhateverTheTextureSource) {
    const uint32_t m = kTileMirrorBit, f = kTileFlipBit, r = kTileRotateBit;
    struct Case {
        uint32_t bits;
        std::vector<uint32_t> quadrants;  // top-left, top-right, bottom-left, bottom-right
    };
    const Case cases[] = {
        {0, {kRed, kGreen, kBlue, kWhite}},
        {m, {kGreen, kRed, kWhite, kBlue}},
        {f, {kBlue, kWhite, kRed, kGreen}},
        {r, {kBlue, kRed, kWhite, kGreen}},  // a quarter turn clockwise
        {m | r, {kWhite, kGreen, kBlue, kRed}},
        {m | f, {kWhite, kBlue, kGreen, kRed}},
    };
    std::vector<uint32_t> words;
    for (const Case& c : cases) words.push_back(1 | c.bits | 0x0FF80000u);  // unused bits are ignored
    Map(6, 1, words);
    // The same tiles from a texture page entry and from the plain texture.
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain texture" : "page entry");
        tileset.entry = plain ? nullptr : &entry;
        tileset.texture = plain ? texture : -1;
        Clear(kBlack);
        // Draw colour and alpha do not tint tilemaps.
        GR_Draw_SetColour(0xFF0000);
        GR_Draw_SetAlpha(0.25f);
        Tilemap_DrawWith(tileset, Whole(), map, 2, 3, 0);
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(Quadrants(2 + int(i) * 4, 3), cases[i].quadrants) << "case " << i;
        }
        EXPECT_EQ(Pixel(1, 4), kBlack);
        EXPECT_EQ(Pixel(26, 4), kBlack);
    }
}

TEST_F(TilemapDraw, VisibleCellsAreReservedInRunsAndUnusedVerticesGivenBack) {
    // 60 x 50 = 3,000 visible tiles: two reservations, 2,730 and 270 quads.
    Map(60, 50, std::vector<uint32_t>(3000, 1));
    VertexBatch_Flush();
    const uint64_t reservations = VertexBatch_State().stats.reservations;
    const uint64_t vertices = VertexBatch_State().stats.frameVertices;
    Tilemap_DrawWith(tileset, ViewBounds{0, 0, 240, 200}, map, 0, 0, 0);
    EXPECT_EQ(VertexBatch_State().stats.reservations - reservations, 2u);
    const std::vector<VertexTextured> held(reinterpret_cast<const VertexTextured*>(VertexBatch_State().memory),
                                           reinterpret_cast<const VertexTextured*>(VertexBatch_State().memory) +
                                               VertexBatch_State().count);
    for (const VertexTextured& v : held) ASSERT_EQ(v.colour, 0xFFFFFFFFu);
    VertexBatch_Flush();
    EXPECT_EQ(VertexBatch_State().stats.frameVertices - vertices, 3000u * 6);

    // Every other cell empty, index past the tile count, or with a frame-table slot outside the
    // table: one run of the visible cells, the unused part given back.
    std::vector<uint32_t> words(3000, 0);
    for (size_t i = 0; i < words.size(); i += 4) words[i] = 1;
    for (size_t i = 1; i < words.size(); i += 4) words[i] = 3;         // beyond the 3 tiles
    for (size_t i = 2; i < words.size(); i += 4) words[i] = 0x7FFFF;   // far beyond
    Map(60, 50, words);
    const uint64_t before = VertexBatch_State().stats.reservations;
    Tilemap_DrawWith(tileset, ViewBounds{0, 0, 40, 40}, map, 0, 0, 0);
    EXPECT_EQ(VertexBatch_State().stats.reservations - before, 1u);
    // Columns 0..10 and rows 0..10 are visible; 3 of 11 columns in each row hold tile 1.
    EXPECT_EQ(VertexBatch_State().count, 11 * 3 * 4);
    VertexBatch_Flush();
}

TEST_F(TilemapDraw, ScrolledTilemapStartsAtTheFirstVisibleColumnAndStaysInside) {
    Map(10, 2, std::vector<uint32_t>(20, 1));
    VertexBatch_Flush();
    // 10 pixels left of the view: columns 2 onwards; the view ends inside column 9.
    Tilemap_DrawWith(tileset, ViewBounds{0, 0, 28, 3}, map, -10.5f, 0, 5);
    const auto* v = reinterpret_cast<const VertexTextured*>(VertexBatch_State().memory);
    ASSERT_EQ(VertexBatch_State().count, 8 * 1 * 4);  // columns 2..9 of row 0 (row 1 starts at y 4)
    EXPECT_FLOAT_EQ(v[1].x, 2 * 4 - 10.5f);  // the first quad's top-left corner
    EXPECT_FLOAT_EQ(v[1].z, 5.0f);
    VertexBatch_Flush();
    // Far off in every direction: nothing, and no reservation.
    const uint64_t before = VertexBatch_State().stats.reservations;
    for (float x : {-1000.0f, 1000.0f}) Tilemap_DrawWith(tileset, Whole(), map, x, 0, 0);
    for (float y : {-1000.0f, 1000.0f}) Tilemap_DrawWith(tileset, Whole(), map, 0, y, 0);
    EXPECT_EQ(VertexBatch_State().stats.reservations, before);
}

TEST_F(TilemapDraw, MasksAnimationFramesAndEmptyTileGridsChooseWhatIsDrawn) {
    Map(2, 1, {1, 2});
    struct Case {
        const char* what;
        uint32_t mapMask, globalMask;
        float animation;
        int32_t tileWidth, columns, framesPerTile;
        int quads;
    };
    const Case cases[] = {
        {"both tiles", 0x7FFFFFFF, 0x7FFFFFFF, 0, 4, 2, 2, 2},
        {"tile 2's second frame is image cell 0", 0x7FFFFFFF, 0x7FFFFFFF, 1.9f, 4, 2, 2, 1},
        {"an animation frame past the table", 0x7FFFFFFF, 0x7FFFFFFF, 2, 4, 2, 2, 1},
        {"the tilemap mask clears the index bits", 0xFFF80000, 0x7FFFFFFF, 0, 4, 2, 2, 0},
        {"the global mask clears bit 1", 0x7FFFFFFF, 0x7FFFFFFD, 0, 4, 2, 2, 1},
        {"tile width 0", 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 2, 2, 0},
        {"no tile columns", 0x7FFFFFFF, 0x7FFFFFFF, 0, 4, 0, 2, 0},
        {"no frames per tile", 0x7FFFFFFF, 0x7FFFFFFF, 0, 4, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        map.mask = c.mapMask;
        map.animationTime = c.animation;
        Layer_SetTileMask(c.globalMask);
        tileset.tileWidth = c.tileWidth;
        tileset.tileColumns = c.columns;
        tileset.framesPerTile = c.framesPerTile;
        VertexBatch_Flush();
        Tilemap_DrawWith(tileset, Whole(), map, 0, 0, 0);
        EXPECT_EQ(VertexBatch_State().quads ? VertexBatch_State().count / 4 : 0, c.quads);
        VertexBatch_Flush();
    }
    Layer_SetTileMask(0x7FFFFFFF);
}

TEST_F(TilemapDraw, SingleTileTakesTheDrawColourAndWrapsItsFrame) {
    Clear(kBlack);
    GR_Draw_SetColour(0x00FF00);
    GR_Draw_SetAlpha(1.0f);
    // Frame 3 of 2 is frame 1 of tile 1: image cell 1.
    Tilemap_DrawTileWith(tileset, 1 | kTileMirrorBit, 3, 4, 4, 0);
    // Mirrored and tinted green: red and white quadrants come out black and green.
    EXPECT_EQ(Quadrants(4, 4), (std::vector<uint32_t>{kGreen, kBlack, kGreen, kBlack}));
    // Frame 1 of tile 2 is image cell 0, and tile 0 is empty: nothing more is drawn.
    VertexBatch_Flush();
    const uint64_t before = VertexBatch_State().stats.reservations;
    Tilemap_DrawTileWith(tileset, 2, 1, 12, 12, 0);
    Tilemap_DrawTileWith(tileset, 0, 0, 12, 12, 0);
    EXPECT_EQ(VertexBatch_State().stats.reservations, before);
}
