// The textured-quad primitives: where each places its pixels (read back from the frame target of a
// 1:1 view), and the vertex words they write (alpha bytes, corner codes, rotation thresholds, tile
// counts).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_table.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr float kPi = 3.14159265f;

class TextureDraw : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        // 8 x 8: red, green / blue, white quadrants.
        std::vector<uint32_t> pixels(64);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) pixels[y * 8 + x] = y < 4 ? (x < 4 ? kRed : kGreen) : (x < 4 ? kBlue : kWhite);
        }
        texture = GR_Texture_CreateFromData(8, 8, pixels.data(), 64 * 4);
        // The green quadrant as a frame of 8 x 8 whose drawn area starts at (2, 1).
        entry = TexturePageEntry{4, 0, 4, 4, 2, 1, 4, 4, 8, 8, static_cast<int16_t>(texture)};
    }
    // The vertices the batch holds, as the shaders will see them (quads as their six list vertices).
    std::vector<VertexTextured> Reserved() {
        const VertexBatchState& b = VertexBatch_State();
        const auto* v = reinterpret_cast<const VertexTextured*>(b.memory);
        if (!b.quads) return std::vector<VertexTextured>(v, v + b.count);
        std::vector<VertexTextured> seen;
        for (int q = 0; q + 4 <= b.count; q += 4) {
            for (int k : kQuadIndexPattern) seen.push_back(v[q + k]);
        }
        return seen;
    }

public:
    int texture = -1;
    TexturePageEntry entry{};
};

struct PixelCheck {
    int x, y;
    uint32_t colour;
};

}  // namespace

TEST_F(TextureDraw, EveryPrimitivePlacesItsPixels) {
    struct Case {
        const char* what;
        std::function<bool(TextureDraw&)> draw;
        std::vector<PixelCheck> checks;
    };
    const std::vector<Case> cases = {
        {"whole texture at (4, 4)", [](TextureDraw& t) { return GR_Texture_Draw(t.texture, 0, 0, 4, 4, 1, 1, 0, 0xFFFFFF, 1); },
         {{5, 5, kRed}, {9, 5, kGreen}, {5, 9, kBlue}, {11, 11, kWhite}, {12, 5, kBlack}, {3, 3, kBlack}}},
        {"scaled by 2 about its centre", [](TextureDraw& t) { return GR_Texture_Draw(t.texture, 4, 4, 16, 16, 2, 2, 0, 0xFFFFFF, 1); },
         {{9, 9, kRed}, {22, 9, kGreen}, {22, 22, kWhite}, {7, 7, kBlack}, {24, 24, kBlack}}},
        {"a quarter turn counter-clockwise about (16, 16)",
         [](TextureDraw& t) { return GR_Texture_Draw(t.texture, 0, 0, 16, 16, 1, 1, kPi / 2, 0xFFFFFF, 1); },
         {{17, 13, kRed}, {17, 9, kGreen}, {21, 13, kBlue}, {21, 9, kWhite}, {15, 13, kBlack}}},
        {"a part: the green quadrant at (2, 2)",
         [](TextureDraw& t) { return GR_Texture_DrawPart(t.texture, 4, 0, 4, 4, 2, 2, 1, 1, 0, 0xFFFFFF, 1); },
         {{3, 3, kGreen}, {5, 5, kGreen}, {6, 3, kBlack}}},
        {"an entry: its drawn area at its offset",
         [](TextureDraw& t) { return GR_TPE_Draw(&t.entry, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1); },
         {{12, 11, kGreen}, {15, 14, kGreen}, {11, 11, kBlack}, {12, 10, kBlack}, {16, 14, kBlack}}},
        {"an entry tinted blue at half alpha",
         [](TextureDraw& t) { return GR_TPE_Draw(&t.entry, 0, 0, 10, 10, 1, 1, 0, 0xFF0000, 0.5f); },
         {{13, 12, 0xBF000000u}}},  // black, with the frame's alpha blended to 0.75
        {"an entry's part cut at its drawn area",
         [](TextureDraw& t) { return GR_TPE_DrawPart(&t.entry, 3, 1, 10, 10, 20, 20, 1, 1, 0, 0xFFFFFF, 1); },
         {{20, 20, kGreen}, {22, 23, kGreen}, {23, 20, kBlack}, {20, 24, kBlack}}},
        {"an entry drawn simply", [](TextureDraw& t) { return GR_TPE_DrawSimple(&t.entry, 20, 20); },
         {{22, 21, kGreen}, {25, 24, kGreen}, {21, 21, kBlack}, {26, 24, kBlack}}},
        {"an entry on four free corners",
         [](TextureDraw& t) { return GR_TPE_DrawPos(&t.entry, 4, 4, 12, 4, 12, 12, 4, 12, 0xFFFFFF, 1); },
         {{5, 5, kGreen}, {11, 11, kGreen}, {13, 5, kBlack}}},
        {"a whole texture drawn simply", [](TextureDraw& t) { return GR_Texture_DrawSimple(t.texture, 24, 0); },
         {{24, 0, kRed}, {31, 7, kWhite}, {23, 0, kBlack}}},
        {"tiled across from x 3: tiles at -5, 3, 11, 19, 27",
         [](TextureDraw& t) {
             return GR_Texture_DrawTiled(t.texture, 0, 0, 3, 20, 1, 1, true, false, 0, 0, 32, 32, 0xFFFFFF, 1);
         },
         {{0, 20, kGreen}, {3, 20, kRed}, {12, 20, kRed}, {28, 20, kRed}, {31, 25, kWhite}, {3, 19, kBlack}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clear(kBlack);
        ASSERT_TRUE(c.draw(*this));
        const std::vector<uint32_t> frame = Frame();
        for (const PixelCheck& p : c.checks) {
            EXPECT_EQ(frame[static_cast<size_t>(p.y) * kFrameSize + p.x], p.colour) << p.x << "," << p.y;
        }
    }
    // Half alpha over black: the green channel reads 127 (alpha byte 127 = truncate(0.5 x 255)).
    Clear(kBlack);
    ASSERT_TRUE(GR_TPE_Draw(&entry, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 0.5f));
    EXPECT_TRUE(NearColour(Pixel(13, 12) & 0xFFFFFFu, 0x007F00u, 1)) << std::hex << Pixel(13, 12);
}

TEST_F(TextureDraw, VertexWordsThresholdsAndTileCounts) {
    // Alpha 0.5: truncated to 127 in the whole-texture draw, rounded to 128 in the entry's general draw.
    ASSERT_TRUE(GR_Texture_Draw(texture, 0, 0, 0, 0, 1, 1, 0, 0x123456, 0.5f));
    EXPECT_EQ(Reserved()[0].colour, 0x7F123456u);
    VertexBatch_Flush();
    ASSERT_TRUE(GR_TPE_DrawGeneral(&entry, 2, 1, 4, 4, 0, 0, 1, 1, 0, 0x10, 0x20, 0x30, 0x40, 0.5f));
    std::vector<VertexTextured> v = Reserved();
    EXPECT_EQ(v[0].colour, 0x80000010u);
    EXPECT_EQ(v[1].colour, 0x80000020u);
    EXPECT_EQ(v[2].colour, 0x80000030u);
    EXPECT_EQ(v[4].colour, 0x80000040u);
    VertexBatch_Flush();

    // An entry's part keeps its triangles: top-left, top-right, bottom-left and top-right,
    // bottom-right, bottom-left (the diagonal runs from top-right to bottom-left).
    ASSERT_TRUE(GR_TPE_DrawPart(&entry, 2, 1, 4, 4, 0, 0, 1, 1, 0, -1, 1));
    v = Reserved();
    ASSERT_EQ(v.size(), 6u);
    for (int t = 0; t < 2; ++t) {
        float xs = 0, ys = 0;
        for (int k = 0; k < 3; ++k) xs += v[t * 3 + k].x, ys += v[t * 3 + k].y;
        // Top-left triangle: corners (0,0), (4,0), (0,4); bottom-right: (4,0), (4,4), (0,4).
        EXPECT_EQ(xs, t == 0 ? 4.0f : 8.0f) << t;
        EXPECT_EQ(ys, t == 0 ? 4.0f : 8.0f) << t;
    }
    VertexBatch_Flush();

    // Corner-id mode: each corner carries its code in both triangles.
    GR_Draw_SetCornerIdMode(true);
    ASSERT_TRUE(GR_TPE_Draw(&entry, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    v = Reserved();
    const uint32_t codes[6] = {0u, 0x1u, 0x10000u, 0x10000u, 0x10001u, 0u};  // TL, TR, BR, BR, BL, TL
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i].colour & 0x10001u, codes[i]) << i;
    GR_Draw_SetCornerIdMode(false);
    VertexBatch_Flush();

    // 0.0005 rad turns nothing in the whole draw and turns the general draw.
    ASSERT_TRUE(GR_Texture_Draw(texture, 0, 0, 0, 0, 1, 1, 0.0005f, 0xFFFFFF, 1));
    EXPECT_EQ(Reserved()[1].y, 0.0f);
    VertexBatch_Flush();
    ASSERT_TRUE(GR_Texture_DrawGeneral(texture, 0, 0, 8, 8, 0, 0, 1, 1, 0.0005f, -1, -1, -1, -1, 1));
    EXPECT_NE(Reserved()[1].y, 0.0f);
    VertexBatch_Flush();
    // The entry's draw turns from 0.001 rad on. Straight, its corners come from the drawn area's
    // offset (2, 1) less the origin (1, 3), scaled by (2, 0.5), at (10, 20): x 12 to 20, y 19 to 21;
    // its texture coordinates from the entry's place on the page.
    struct Corner {
        float x, y, u, v;
    };
    const Corner straight[6] = {{12, 19, 0.5f, 0}, {20, 19, 1, 0},    {20, 21, 1, 0.5f},
                                {20, 21, 1, 0.5f}, {12, 21, 0.5f, 0.5f}, {12, 19, 0.5f, 0}};
    ASSERT_TRUE(GR_TPE_Draw(&entry, 1, 3, 10, 20, 2, 0.5f, 0.0009f, -1, 1));
    v = Reserved();
    ASSERT_EQ(v.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i].x, straight[i].x) << i;
        EXPECT_EQ(v[i].y, straight[i].y) << i;
        EXPECT_EQ(v[i].u, straight[i].u) << i;
        EXPECT_EQ(v[i].v, straight[i].v) << i;
    }
    VertexBatch_Flush();
    ASSERT_TRUE(GR_TPE_Draw(&entry, 1, 3, 10, 20, 2, 0.5f, 0.001f, -1, 1));
    EXPECT_NE(Reserved()[1].y, 19.0f);
    VertexBatch_Flush();

    // A 0 x 0 texture draws as 8 x 8 and stays so.
    const int empty = GR_Texture_Create(0, 0, false, false, kTexFormatRGBA8);
    ASSERT_TRUE(GR_Texture_Draw(empty, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(Reserved()[1].x, 8.0f);
    EXPECT_EQ(GR_Texture_Get(empty)->width, 8);
    VertexBatch_Flush();

    // Tiled entries: a tiny scale draws nothing; 100 x 100 visible with tiles of 32 gives 6 x 6 tiles.
    EXPECT_FALSE(GR_TPE_DrawTiled(&entry, 0, 0, 0, 0, 0.00005f, 1, true, true, 0, 0, 0, 0, -1, 1));
    GR_D3D_SetViewArea(0, 0, 100, 100, 0);
    TexturePageEntry big = entry;
    big.original_width = big.original_height = 32;
    ASSERT_TRUE(GR_TPE_DrawTiled(&big, 0, 0, 5, 5, 1, 1, true, true, 0, 0, 0, 0, -1, 1));
    EXPECT_EQ(VertexBatch_DrawnVertexCount(), 6 * 6 * 6);
    VertexBatch_Flush();
    // A frame of size 0 has no tile step: nothing is drawn.
    TexturePageEntry flat = entry;
    flat.original_width = 0;
    EXPECT_TRUE(GR_TPE_DrawTiled(&flat, 0, 0, 5, 5, 1, 1, true, true, 0, 0, 0, 0, -1, 1));
    EXPECT_EQ(VertexBatch_State().count, 0);
    // A crop of 0 is drawn 1 wide and stored back as 1.
    TexturePageEntry thin = entry;
    thin.crop_width = 0;
    ASSERT_TRUE(GR_TPE_Draw(&thin, 0, 0, 0, 0, 1, 1, 0, -1, 1));
    EXPECT_EQ(thin.crop_width, 1);
    // Nothing to draw without an entry or a texture.
    EXPECT_FALSE(GR_TPE_Draw(nullptr, 0, 0, 0, 0, 1, 1, 0, -1, 1));
    EXPECT_FALSE(GR_Texture_Draw(999, 0, 0, 0, 0, 1, 1, 0, -1, 1));
}

// A draw that changes only the texture makes only the GL calls for that change: the texture bind,
// the map and unmap of the ring range it writes and the draw. A context that re-applied its whole
// state would make over a hundred calls a draw.
TEST_F(TextureDraw, ADrawThatChangesOnlyTheTextureMakesOnlyThoseGlCalls) {
    const std::vector<uint32_t> yellow(64, 0xFF00FFFFu);
    const int other = GR_Texture_CreateFromData(8, 8, yellow.data(), 64 * 4);
    // Sixteen 8 x 8 quads, the two textures in turn: sixteen submissions.
    auto frame = [&] {
        for (int i = 0; i < 16; ++i) {
            ASSERT_TRUE(GR_Texture_Draw(i % 2 == 0 ? texture : other, 0, 0, float(i % 4 * 8),
                                        float(i / 4 * 8), 1, 1, 0, 0xFFFFFF, 1));
        }
        VertexBatch_Flush();
    };
    Clear(kBlack);
    frame();  // links the program and makes the textures' device objects
    uint64_t before = Gpu_GlCallCount();
    frame();
    const uint64_t steady = Gpu_GlCallCount() - before;
    EXPECT_LE(steady, 16u * 4u) << "GL calls for 16 draws";
    // A clear goes through framebuffers kept per texture: nothing is attached or detached.
    before = Gpu_GlCallCount();
    Clear(kBlack);
    EXPECT_LE(Gpu_GlCallCount() - before, 8u) << "GL calls for a clear of colour, depth and stencil";
    // It saves and restores the whole pending state, so every state object is made again, but only
    // what really changed reaches GL.
    before = Gpu_GlCallCount();
    frame();
    EXPECT_LE(Gpu_GlCallCount() - before, steady + 12) << "GL calls for 16 draws after a clear";
    const std::vector<uint32_t> pixels = Frame();
    for (int i = 0; i < 16; ++i) {
        const uint32_t expect = i % 2 == 0 ? kRed : 0xFF00FFFFu;
        EXPECT_EQ(pixels[static_cast<size_t>(i / 4 * 8 + 1) * kFrameSize + i % 4 * 8 + 1], expect) << i;
    }
}
