// The vertex batch, its built-in shaders, render state and clears on the OpenGL device, checked by
// read-back pixels of a 16x16 target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gpu_fixture.h"

namespace {

GpuDeviceContext* g_context = nullptr;
std::string* g_log = nullptr;

uint32_t Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return Rgba(r, g, b, a);  // the engine colour 0xAABBGGRR is the same word
}

class RenderGl : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (HasFatalFailure()) return;
        g_log = &log;
        Console_SetCapture([](const char* text) { *g_log += text; });
        target = MakeTarget(targetTexture);
        depthTexture =
            MakeTexture(kTargetSize, kTargetSize, GpuFormat::D24_Unorm_S8_Uint, kGpuBindDepthStencil);
        ASSERT_EQ(device->CreateDepthStencilView(depthTexture.Get(), depthView.Put()), GPU_OK);
        GpuRenderTargetView* rtv = target.Get();
        context->OMSetRenderTargets(1, &rtv, depthView.Get());
        DisplayState& ds = Display_State();
        ds.device = device;
        ds.context = context;
        ds.featureLevel = level;
        ds.backBufferView = target;
        ds.backBufferWidth = kTargetSize;
        ds.backBufferHeight = kTargetSize;
        g_context = context.Get();
        DisplayViewHooks hooks;
        hooks.hasDevice = [] { return true; };
        hooks.flushBatch = VertexBuilder_Flush;
        hooks.setViewportAndScissor = [](int x, int y, int w, int h) {
            GpuViewport vp{float(x), float(y), float(w), float(h), 0, 1};
            g_context->RSSetViewports(1, &vp);
            GpuRect r{x, y, x + w, y + h};
            g_context->RSSetScissorRects(1, &r);
        };
        GR_D3D_SetDisplayViewHooks(hooks);
        GR_D3D_SetViewport(0, 0, kTargetSize, kTargetSize);

        StateManager_SetHeaderVersion(2);
        RenderStateManager::SetDefaults();
        StateManager_MarkAllDirty();
        VertexBuilder_Init();
        const Matrix44 identity = Matrix_Identity();
        Matrix_SetAll(&identity, &identity, &identity);
        GR_D3D_ResetDeviceState();
        GR_Light_Reset();
        // Texture stage 0: a cyan texel for the textured pairs.
        const uint32_t cyan = Rgba(0, 255, 255);
        texture = MakeTexture(1, 1, GpuFormat::R8G8B8A8_Unorm, kGpuBindShaderResource, &cyan);
        ASSERT_EQ(device->CreateShaderResourceView(texture.Get(), nullptr, textureView.Put()), GPU_OK);
        GpuShaderResourceView* view = textureView.Get();
        context->PSSetShaderResources(0, 1, &view);
    }
    void TearDown() override {
        VertexBuilder_Shutdown();
        StateManager::ReleaseAll();
        VertexFormat_ClearTable();
        GR_D3D_SetDisplayViewHooks(DisplayViewHooks{});
        Display_State() = DisplayState{};
        g_context = nullptr;
        textureView.Reset();
        texture.Reset();
        depthView.Reset();
        depthTexture.Reset();
        target.Reset();
        targetTexture.Reset();
        GpuTest::TearDown();
        Console_SetCapture(nullptr);
        g_log = nullptr;
        // Nothing the device reports may go unnoticed.
        EXPECT_EQ(log, "");
    }

    void ClearTo(uint32_t colour) {
        GR_D3D_Clear(colour, 1.0f, 1);
        context->ClearDepthStencilView(depthView.Get(), kGpuClearDepth | kGpuClearStencil, 1.0f, 0);
    }
    uint32_t Pixel(int x, int y) {
        return ReadWords(targetTexture.Get())[static_cast<size_t>(y * kTargetSize + x)];
    }

    // A rectangle in clip space (x0, y0 top left, y up) as two clockwise triangles of format 16.
    static void ColourRect(float x0, float y0, float x1, float y1, float z, uint32_t colour,
                           bool clockwise = true) {
        auto* v =
            static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleList, nullptr, kVertexFormatColour, 6));
        const VertexColour tl{x0, y0, z, colour}, tr{x1, y0, z, colour}, bl{x0, y1, z, colour},
            br{x1, y1, z, colour};
        if (clockwise) {
            v[0] = tl, v[1] = tr, v[2] = bl, v[3] = bl, v[4] = tr, v[5] = br;
        } else {
            v[0] = tl, v[1] = bl, v[2] = tr, v[3] = bl, v[4] = br, v[5] = tr;
        }
    }
    static void Full(uint32_t colour, float z = 0.5f) { ColourRect(-1, 1, 1, -1, z, colour); }

    GpuRef<GpuTexture2D> targetTexture, depthTexture, texture;
    GpuRef<GpuRenderTargetView> target;
    GpuRef<GpuDepthStencilView> depthView;
    GpuRef<GpuShaderResourceView> textureView;
    std::string log;
};

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    }
    return true;
}

// A vertex writer for any layout: position, normal, colour and uv at the given offsets (-1: absent).
struct Layout {
    uint32_t format;
    int stride, pos, normal, colour, uv;
};
void WriteQuad(const Layout& l, uint32_t colour) {
    auto* bytes = static_cast<uint8_t*>(VertexBatch_Alloc(kPrimTriangleList, nullptr, l.format, 6));
    ASSERT_NE(bytes, nullptr);
    const float corners[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {-1, -1}, {1, 1}, {1, -1}};
    for (int i = 0; i < 6; ++i) {
        uint8_t* v = bytes + i * l.stride;
        const float p[3] = {corners[i][0], corners[i][1], 0.5f};
        const float n[3] = {0, 0, -1};
        const float uv[2] = {0.5f, 0.5f};
        std::memcpy(v + l.pos, p, 12);
        if (l.normal >= 0) std::memcpy(v + l.normal, n, 12);
        std::memcpy(v + l.colour, &colour, 4);
        if (l.uv >= 0) std::memcpy(v + l.uv, uv, 8);
    }
}

TEST_F(RenderGl, EveryFormatDrawsThroughItsBuiltinPair) {
    VertexFormat pc, pct, pcnt;
    VertexFormat_AddElement(pc, kVfFloat3, kVfUsagePosition, 1);
    VertexFormat_AddElement(pc, kVfColour, kVfUsageColour, 2);
    VertexFormat_AddElement(pct, kVfFloat3, kVfUsagePosition, 1);
    VertexFormat_AddElement(pct, kVfColour, kVfUsageColour, 2);
    VertexFormat_AddElement(pct, kVfFloat2, kVfUsageTexcoord, 4);
    VertexFormat_AddElement(pcnt, kVfFloat3, kVfUsagePosition, 1);
    VertexFormat_AddElement(pcnt, kVfColour, kVfUsageColour, 2);
    VertexFormat_AddElement(pcnt, kVfFloat3, kVfUsageNormal, 4);
    VertexFormat_AddElement(pcnt, kVfFloat2, kVfUsageTexcoord, 8);
    const uint32_t idPc = VertexFormat_Add(pc), idPct = VertexFormat_Add(pct),
                   idPcnt = VertexFormat_Add(pcnt);

    // Texture cyan; the white light lights a normal facing the camera fully, with no ambient.
    GR_Light_SetAmbient(0);
    GR_Light_SetDirectional(0, 0, 0, 1, 0xFFFFFF);
    struct Case {
        const char* name;
        Layout layout;
        bool lit;
        bool lightOn;
        uint32_t colour, expect;
    };
    const Case cases[] = {
        {"colour 16", {16, 16, 0, -1, 12, -1}, false, false, Argb(255, 0, 0), Argb(255, 0, 0)},
        {"textured 24", {24, 24, 12, -1, 8, 0}, false, false, Argb(255, 255, 255), Argb(0, 255, 255)},
        {"normal 36", {36, 36, 0, 12, 24, 28}, false, false, Argb(255, 255, 0), Argb(0, 255, 0)},
        {"lit 36", {36, 36, 0, 12, 24, 28}, true, true, Argb(0, 0, 255), Argb(0, 0, 255)},
        {"lit 36, light off", {36, 36, 0, 12, 24, 28}, true, false, Argb(0, 0, 255), Argb(0, 0, 0)},
        {"user colour", {idPc, 16, 0, -1, 12, -1}, false, false, Argb(0, 255, 0), Argb(0, 255, 0)},
        {"user textured", {idPct, 24, 0, -1, 12, 16}, false, false, Argb(255, 255, 255), Argb(0, 255, 255)},
        {"user lit", {idPcnt, 36, 0, 16, 12, 28}, true, true, Argb(255, 0, 255), Argb(0, 0, 255)},
    };
    RenderStateManager::SetState(kRsBlendEnable, 0);
    for (const Case& c : cases) {
        ClearTo(Argb(10, 20, 30));
        GR_D3D_SetLighting(c.lit);
        GR_Light_Enable(0, c.lightOn);
        WriteQuad(c.layout, c.colour);
        VertexBatch_Flush();
        EXPECT_TRUE(Near(Pixel(7, 7), c.expect, 1)) << c.name << ": " << std::hex << Pixel(7, 7);
    }

    // The other primitive kinds: a strip and a fan filling the target, a line list and a point list.
    ClearTo(0);
    auto* strip = static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleStrip, nullptr, 16, 4));
    strip[0] = {-1, 1, 0.5f, Argb(9, 9, 9)}, strip[1] = {1, 1, 0.5f, Argb(9, 9, 9)};
    strip[2] = {-1, -1, 0.5f, Argb(9, 9, 9)}, strip[3] = {1, -1, 0.5f, Argb(9, 9, 9)};
    auto* fan = static_cast<VertexColour*>(VertexBatch_Alloc(kPrimTriangleFan, nullptr, 16, 4));
    fan[0] = {-1, 1, 0.5f, Argb(0, 99, 0)}, fan[1] = {1, 1, 0.5f, Argb(0, 99, 0)};
    fan[2] = {1, -1, 0.5f, Argb(0, 99, 0)}, fan[3] = {-1, -1, 0.5f, Argb(0, 99, 0)};
    VertexBatch_Flush();
    EXPECT_EQ(Pixel(3, 12), Argb(0, 99, 0));
    // Pixel centres: column 4 is x = (4.5 / 8) - 1 in clip space; row 2 is y = 1 - 2.5 / 8.
    auto* points = static_cast<VertexColour*>(VertexBatch_Alloc(kPrimPointList, nullptr, 16, 1));
    points[0] = {4.5f / 8 - 1, 1 - 2.5f / 8, 0.5f, Argb(200, 0, 0)};
    auto* lines = static_cast<VertexColour*>(VertexBatch_Alloc(kPrimLineList, nullptr, 16, 2));
    lines[0] = {-1, 1 - 10.5f / 8, 0.5f, Argb(0, 0, 200)},
    lines[1] = {1, 1 - 10.5f / 8, 0.5f, Argb(0, 0, 200)};
    VertexBatch_Flush();
    EXPECT_EQ(Pixel(4, 2), Argb(200, 0, 0));
    EXPECT_EQ(Pixel(12, 10), Argb(0, 0, 200));
}

TEST_F(RenderGl, WorldViewAndProjectionReachTheShaders) {
    ClearTo(0);
    // A quad on the bottom-left quarter; world moves it right by 1, view up by 1, projection halves x.
    Matrix44 world = Matrix_Identity(), view = Matrix_Identity(), projection = Matrix_Identity();
    world.m[12] = 1;
    view.m[13] = 1;
    projection.m[0] = 0.5f;
    Matrix_Set(kMatrixWorld, world);
    Matrix_Set(kMatrixView, view);
    Matrix_Set(kMatrixProjection, projection);
    Matrix44 wvp;
    Matrix_Get(kMatrixWorldViewProjection, wvp);
    EXPECT_FLOAT_EQ(wvp.m[12], 0.5f);
    EXPECT_FLOAT_EQ(wvp.m[13], 1.0f);
    ColourRect(-1, 0, 0, -1, 0.5f, Argb(255, 255, 255));
    VertexBatch_Flush();
    // x from 0 to 0.5 (columns 8 to 11), y from 0 to 1 (rows 0 to 7).
    EXPECT_EQ(Pixel(9, 3), Argb(255, 255, 255));
    EXPECT_EQ(Pixel(12, 3), Argb(0, 0, 0, 0));
    EXPECT_EQ(Pixel(9, 9), Argb(0, 0, 0, 0));
    EXPECT_EQ(Pixel(3, 12), Argb(0, 0, 0, 0));
}

TEST_F(RenderGl, BlendStatesByReadBack) {
    struct Case {
        const char* name;
        uint32_t blendEnable, src, dest, writeMask;
        uint32_t expect;
        int tolerance;
    };
    const Case cases[] = {
        {"source alpha over", 1, 5, 6, 15, Argb(128, 0, 127, 191), 2},
        {"blending off", 0, 5, 6, 15, Argb(255, 0, 0, 128), 0},
        {"additive", 1, 5, 2, 15, Argb(128, 0, 255, 255), 2},
        {"one, zero", 1, 2, 1, 15, Argb(255, 0, 0, 128), 0},
        {"red and alpha only", 0, 5, 6, 1 | 8, Argb(255, 0, 255, 128), 0},
    };
    for (const Case& c : cases) {
        RenderStateManager::SetState(kRsBlendEnable, c.blendEnable);
        RenderStateManager::SetState(kRsSrcBlend, c.src);
        RenderStateManager::SetState(kRsDestBlend, c.dest);
        RenderStateManager::SetState(kRsSrcBlendAlpha, c.src);
        RenderStateManager::SetState(kRsDestBlendAlpha, c.dest);
        RenderStateManager::SetState(kRsColorWriteEnable, c.writeMask);
        ClearTo(Argb(0, 0, 255, 255));
        Full(Argb(255, 0, 0, 128));
        VertexBatch_Flush();
        EXPECT_TRUE(Near(Pixel(5, 5), c.expect, c.tolerance)) << c.name << ": " << std::hex << Pixel(5, 5);
    }
}

TEST_F(RenderGl, DepthStencilAndCullStatesByReadBack) {
    RenderStateManager::SetState(kRsBlendEnable, 0);
    struct DepthCase {
        const char* name;
        uint32_t test, func, writeFirst;
        uint32_t expect;
    };
    // Green at z 0.5 first, then red at z 0.7.
    const DepthCase depth[] = {
        {"less-equal keeps the nearer", 1, 4, 1, Argb(0, 255, 0)},
        {"greater passes nothing nearer than the cleared depth", 1, 5, 1, 0},
        {"always", 1, 8, 1, Argb(255, 0, 0)},
        {"less", 1, 2, 1, Argb(0, 255, 0)},
        {"test off", 0, 4, 1, Argb(255, 0, 0)},
        {"first draw writes no depth", 1, 4, 0, Argb(255, 0, 0)},
    };
    for (const DepthCase& c : depth) {
        RenderStateManager::SetState(kRsZTestEnable, c.test);
        RenderStateManager::SetState(kRsZFunc, c.func);
        RenderStateManager::SetState(kRsZWriteEnable, c.writeFirst);
        ClearTo(0);
        Full(Argb(0, 255, 0), 0.5f);
        RenderStateManager::SetState(kRsZWriteEnable, 1);
        Full(Argb(255, 0, 0), 0.7f);
        VertexBatch_Flush();
        EXPECT_EQ(Pixel(8, 8), c.expect) << c.name;
    }
    RenderStateManager::SetState(kRsZTestEnable, 0);

    // Stencil: the left half writes 1, then only pixels equal to 1 take the second draw.
    ClearTo(0);
    RenderStateManager::SetState(kRsStencilEnable, 1);
    RenderStateManager::SetState(kRsStencilFunc, 8);
    RenderStateManager::SetState(kRsStencilPass, 3);
    RenderStateManager::SetState(kRsStencilRef, 1);
    ColourRect(-1, 1, 0, -1, 0.5f, Argb(0, 0, 50));
    RenderStateManager::SetState(kRsStencilFunc, 3);
    RenderStateManager::SetState(kRsStencilPass, 1);
    Full(Argb(255, 0, 0));
    VertexBatch_Flush();
    EXPECT_EQ(Pixel(3, 8), Argb(255, 0, 0));
    EXPECT_EQ(Pixel(12, 8), Argb(0, 0, 0, 0));
    RenderStateManager::SetState(kRsStencilEnable, 0);

    // Cull: 1 culls clockwise triangles, 2 counter-clockwise ones, 0 none.
    struct CullCase {
        uint32_t mode;
        bool clockwise, drawn;
    };
    const CullCase cull[] = {{0, true, true},  {0, false, true}, {1, true, false},
                             {1, false, true}, {2, true, true},  {2, false, false}};
    for (const CullCase& c : cull) {
        RenderStateManager::SetState(kRsCullMode, c.mode);
        ClearTo(0);
        ColourRect(-1, 1, 1, -1, 0.5f, Argb(255, 255, 255), c.clockwise);
        VertexBatch_Flush();
        EXPECT_EQ(Pixel(8, 8), c.drawn ? Argb(255, 255, 255) : Argb(0, 0, 0, 0))
            << "mode " << c.mode << " clockwise " << c.clockwise;
    }
}

TEST_F(RenderGl, AlphaTestAndFogByReadBack) {
    RenderStateManager::SetState(kRsBlendEnable, 0);
    RenderStateManager::SetState(kRsAlphaTestEnable, 1);
    RenderStateManager::SetState(kRsAlphaRef, 128);
    struct AlphaCase {
        uint8_t alpha;
        bool drawn;
    };
    for (const AlphaCase c :
         {AlphaCase{100, false}, AlphaCase{128, false}, AlphaCase{129, true}, AlphaCase{255, true}}) {
        ClearTo(Argb(0, 0, 255));
        Full(Argb(255, 0, 0, c.alpha));
        VertexBatch_Flush();
        EXPECT_EQ(Pixel(4, 4), c.drawn ? Argb(255, 0, 0, c.alpha) : Argb(0, 0, 255)) << int(c.alpha);
    }
    RenderStateManager::SetState(kRsAlphaTestEnable, 0);

    // Fog from 0 to 1 in view depth towards green.
    RenderStateManager::SetState(kRsFogColor, 0x00FF00);
    RenderStateManager::SetState(kRsFogStart, RenderState_FloatBits(0.0f));
    RenderStateManager::SetState(kRsFogEnd, RenderState_FloatBits(1.0f));
    struct FogCase {
        uint32_t enable;
        float z;
        uint32_t expect;
    };
    for (const FogCase& c : {FogCase{0, 0.5f, Argb(255, 0, 0)}, FogCase{1, 0.5f, Argb(128, 128, 0)},
                             FogCase{1, 0.25f, Argb(191, 64, 0)}, FogCase{1, 0.0f, Argb(255, 0, 0)}}) {
        RenderStateManager::SetState(kRsFogEnable, c.enable);
        ClearTo(0);
        Full(Argb(255, 0, 0), c.z);
        VertexBatch_Flush();
        EXPECT_TRUE(Near(Pixel(8, 8), c.expect, 2))
            << c.enable << " z " << c.z << ": " << std::hex << Pixel(8, 8);
    }
}

TEST_F(RenderGl, ClearDirectAndThroughTheViewportQuadGiveOneColour) {
    const uint32_t colour = Argb(12, 200, 77, 150);
    GR_D3D_Clear(colour, 1.0f, 7);
    EXPECT_EQ(Pixel(8, 8), colour);
    const uint64_t clears = VertexBatch_State().stats.clears;

    // A smaller viewport: only its rectangle is filled, by the quad, in the same colour, whatever
    // blending, culling, fog and write masks are in force; they are in force again afterwards.
    GR_D3D_Clear(0, 1.0f, 7);
    RenderStateManager::SetState(kRsCullMode, 1);
    RenderStateManager::SetState(kRsColorWriteEnable, 1);
    RenderStateManager::SetState(kRsFogEnable, 1);
    RenderStateManager::SetState(kRsFogColor, 0x00FF00);
    GR_D3D_SetViewport(4, 4, 8, 8);
    GR_D3D_Clear(colour, 1.0f, 7);
    EXPECT_EQ(VertexBatch_State().stats.clears, clears + 2);
    EXPECT_EQ(Pixel(8, 8), colour);
    EXPECT_EQ(Pixel(4, 11), colour);
    EXPECT_EQ(Pixel(2, 2), Argb(0, 0, 0, 0));
    EXPECT_EQ(Pixel(13, 8), Argb(0, 0, 0, 0));
    Matrix44 world;
    Matrix_Get(kMatrixWorld, world);
    EXPECT_EQ(world.m[12], 0.0f);
    EXPECT_EQ(StateManager_Pending().cullMode, 1u);
    EXPECT_EQ(StateManager_Pending().colourWriteMask, 1u);
    EXPECT_EQ(StateManager_Pending().fogEnable, 1u);
}

TEST_F(RenderGl, ClearOfAnArgbColourFlushesTheBatchFirst) {
    GR_D3D_Clear(0, 1.0f, 7);
    ColourRect(-1, 1, 1, -1, 0.5f, Argb(255, 0, 0));  // still in the batch when the clear comes
    GR_Clear(0x80336699u);                             // alpha 0x80, red 0x33, green 0x66, blue 0x99
    EXPECT_EQ(Pixel(8, 8), Argb(0x33, 0x66, 0x99, 0x80));
    VertexBatch_Flush();
    EXPECT_EQ(Pixel(8, 8), Argb(0x33, 0x66, 0x99, 0x80));  // the rectangle was drawn before the clear
}

// The first frames' warm-up draws a quad of no area for each texture shape: the target keeps every
// pixel (with blending off a covered pixel would take the quad's colour, 0), the shapes are drawn
// once for a kind of target, and not at all while the frame's own target tests depth.
TEST_F(RenderGl, TextureShapesWarmUpCoversNoPixelAndRunsOncePerTargetKind) {
    RenderStateManager::SetState(kRsBlendEnable, 0);
    RenderStateManager::SetState(kRsZTestEnable, 1);
    ClearTo(Argb(0, 255, 255));
    const uint64_t before = VertexBatch_State().stats.submissions;
    VertexBatch_WarmUpTextureShapes();
    EXPECT_EQ(VertexBatch_State().stats.submissions, before);

    RenderStateManager::SetState(kRsZTestEnable, 0);
    VertexBatch_WarmUpTextureShapes();
    EXPECT_EQ(VertexBatch_State().stats.submissions, before + 4);
    const std::vector<uint32_t> words = ReadWords(targetTexture.Get());
    for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], Argb(0, 255, 255)) << "pixel " << i;
    VertexBatch_WarmUpTextureShapes();
    EXPECT_EQ(VertexBatch_State().stats.submissions, before + 4);

    // A device made afresh builds its code afresh.
    VertexBuilder_Init();
    VertexBatch_WarmUpTextureShapes();
    EXPECT_EQ(VertexBatch_State().stats.submissions, before + 8);
}

// A batch of quads whose long stretches inside the clip volume are drawn apart from the quads
// crossing its sides gives the pixels of the same quads drawn each in a draw that the device clips
// (every quad beside a quad wholly off the target): rotated, overlapping, blended quads of a
// texture of distinct texels, some across the edges.
TEST_F(RenderGl, QuadsDrawnApartFromThoseCrossingTheEdgesKeepTheirPixels) {
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = Argb(uint8_t(i * 16), uint8_t(255 - i * 13), uint8_t(i * 7 + 40), 200);
    GRTexture* tex = GRTexture::CreateFromPixels(texels, sizeof texels, 4, 4, nullptr, kTexFormatRGBA8);
    ASSERT_NE(tex, nullptr);
    struct Placed {
        float x, y, half, angle;
        uint32_t colour;
    };
    std::vector<Placed> quads;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xffff) / 65535.0f;
    };
    for (int i = 0; i < 100; ++i) {
        // Quads 40 and 41, 75 and every tenth from 85 cross an edge; the rest lie well inside.
        const bool crossing = i == 40 || i == 41 || i == 75 || (i >= 85 && i % 10 == 5);
        const float reach = crossing ? 1.0f : 0.55f;
        quads.push_back({(next() * 2 - 1) * reach, (next() * 2 - 1) * reach, crossing ? 0.4f : 0.05f + next() * 0.3f,
                         next() * 6.28f, Argb(255, uint8_t(128 + next() * 127), 255, uint8_t(100 + next() * 155))});
    }
    auto put = [](VertexTextured* v, const Placed& p) {
        const float c = std::cos(p.angle) * p.half, s = std::sin(p.angle) * p.half;
        const float dx[4] = {-c + s, c + s, c - s, -c - s}, dy[4] = {-s - c, s - c, s + c, -s + c};
        const float u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) v[k] = VertexTextured{u[k], w[k], p.colour, p.x + dx[k], p.y + dy[k], 0.5f};
    };
    RenderStateManager::SetState(kRsBlendEnable, 1);
    RenderStateManager::SetState(kRsSrcBlend, 5);
    RenderStateManager::SetState(kRsDestBlend, 6);

    // One batch: the device is given the stretches 0-39 and 42-74 inside on their own.
    ClearTo(Argb(20, 40, 60));
    for (const Placed& p : quads) {
        VertexTextured* v = VertexBatch_AllocQuads(tex, 1);
        ASSERT_NE(v, nullptr);
        put(v, p);
    }
    VertexBatch_Flush();
    const std::vector<uint32_t> together = ReadWords(targetTexture.Get());

    // Each quad in a draw of its own, after a quad wholly off the target.
    ClearTo(Argb(20, 40, 60));
    for (const Placed& p : quads) {
        VertexTextured* v = VertexBatch_AllocQuads(tex, 2);
        ASSERT_NE(v, nullptr);
        put(v, Placed{5.0f, 5.0f, 0.1f, 0.0f, p.colour});
        put(v + 4, p);
        VertexBatch_Flush();
    }
    const std::vector<uint32_t> apart = ReadWords(targetTexture.Get());
    GRTexture::Free(tex);
    int differing = 0;
    for (size_t i = 0; i < together.size(); ++i) differing += together[i] != apart[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
    // The picture is not the clear colour alone.
    int cleared = 0;
    for (uint32_t w : together) cleared += w == Argb(20, 40, 60) ? 1 : 0;
    EXPECT_LT(cleared, int(together.size()) / 2);
}

// A batch of more quads than the device takes in one range draw goes out as several, each naming
// its index range: the picture is the one the same triangles give as a plain triangle list.
// Overlapping, turned, blended quads of distinct colours, so a quad drawn twice, left out or out of
// order shows.
TEST_F(RenderGl, QuadsInRangeDrawsKeepThePixelsOfATriangleList) {
    const uint32_t limit = Display_State().context->RangeDrawIndexLimit();
    ASSERT_GT(limit, 6u);
    const int count = int(limit / 6) * 2 + 37;  // three range draws, the last a part one
    ASSERT_LE(count, kQuadRunQuads);
    uint32_t texels[16];
    for (int i = 0; i < 16; ++i) texels[i] = Argb(uint8_t(i * 16), uint8_t(255 - i * 13), uint8_t(i * 7 + 40), 200);
    GRTexture* tex = GRTexture::CreateFromPixels(texels, sizeof texels, 4, 4, nullptr, kTexFormatRGBA8);
    ASSERT_NE(tex, nullptr);
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xffff) / 65535.0f;
    };
    std::vector<VertexTextured> corners;
    for (int i = 0; i < count; ++i) {
        const float x = (next() * 2 - 1) * 0.8f, y = (next() * 2 - 1) * 0.8f, half = 0.03f + next() * 0.15f;
        const float angle = next() * 6.28f, c = std::cos(angle) * half, s = std::sin(angle) * half;
        const uint32_t colour = Argb(uint8_t(60 + next() * 195), uint8_t(next() * 255), 255, uint8_t(next() * 255));
        const float dx[4] = {-c + s, c + s, c - s, -c - s}, dy[4] = {-s - c, s - c, s + c, -s + c};
        const float u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
        for (int k = 0; k < 4; ++k) corners.push_back(VertexTextured{u[k], w[k], colour, x + dx[k], y + dy[k], 0.5f});
    }
    RenderStateManager::SetState(kRsBlendEnable, 1);
    RenderStateManager::SetState(kRsSrcBlend, 5);
    RenderStateManager::SetState(kRsDestBlend, 6);

    ClearTo(Argb(20, 40, 60));
    VertexTextured* q = VertexBatch_AllocQuads(tex, count);
    ASSERT_NE(q, nullptr);
    std::copy(corners.begin(), corners.end(), q);
    VertexBatch_Flush();
    const std::vector<uint32_t> ranged = ReadWords(targetTexture.Get());

    ClearTo(Argb(20, 40, 60));
    auto* v = static_cast<VertexTextured*>(VertexBatch_Alloc(kPrimTriangleList, tex, kVertexFormatTextured, count * 6));
    ASSERT_NE(v, nullptr);
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 6; ++k) *v++ = corners[size_t(i) * 4 + size_t(order[k])];
    }
    VertexBatch_Flush();
    const std::vector<uint32_t> listed = ReadWords(targetTexture.Get());
    GRTexture::Free(tex);
    int differing = 0;
    for (size_t i = 0; i < ranged.size(); ++i) differing += ranged[i] != listed[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
    int cleared = 0;
    for (uint32_t word : ranged) cleared += word == Argb(20, 40, 60) ? 1 : 0;
    EXPECT_LT(cleared, int(ranged.size()) / 4);
}

// Straight rectangles (u along x, v along y, one colour) across the view's sides are cut to it
// before the device sees them, and quads wholly outside (turned ones too) are left out: the picture is the one the
// same quads give drawn as a plain triangle list, which the device clips itself. Sprites of an 8x8
// texture of distinct texels at fractional places, scaled and mirrored, overlapping and blended,
// with rotated ones and ones coloured by corner among them, into a 64x48 target whose world is in
// pixels (y down), with nearest and with linear filtering. (Many of them put pixel centres on texel
// edges, where a cut, like the device's own clipping, may pick the neighbouring texel: those are not
// cut.) That is without the device's guard band; with it no quad is cut or clipped, and the picture
// is compared with the same reference, each quad drawn on its own.
TEST_F(RenderGl, QuadsCutToTheViewKeepTheirPixels) {
    constexpr int kW = 64, kH = 48;
    GpuRef<GpuTexture2D> wideTexture;
    GpuRef<GpuRenderTargetView> wide = MakeTarget(wideTexture, kW, kH);
    GpuRenderTargetView* rtv = wide.Get();
    context->OMSetRenderTargets(1, &rtv, nullptr);
    DisplayState& ds = Display_State();
    ds.backBufferView = wide;
    ds.backBufferWidth = kW;
    ds.backBufferHeight = kH;
    GR_D3D_SetViewport(0, 0, kW, kH);
    Matrix44 projection = Matrix_Identity();
    projection.m[0] = 2.0f / kW;
    projection.m[5] = -2.0f / kH;
    projection.m[12] = -1.0f;
    projection.m[13] = 1.0f;
    Matrix_Set(kMatrixProjection, projection);

    uint32_t texels[64];
    for (int i = 0; i < 64; ++i) texels[i] = Argb(uint8_t(i * 4), uint8_t(255 - i * 3), uint8_t((i * 37) & 0xff), uint8_t(120 + i * 2));
    GRTexture* tex = GRTexture::CreateFromPixels(texels, sizeof texels, 8, 8, nullptr, kTexFormatRGBA8);
    ASSERT_NE(tex, nullptr);

    struct Sprite {
        float x, y, xs, ys, angle;
        uint32_t colour;
        bool byCorner;
    };
    std::vector<Sprite> sprites;
    uint32_t seed = 777;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xffff) / 65535.0f;
    };
    const float scales[] = {1, 1, 1, 2, 0.5f, 1.5f, -1, -2, 0.75f, 3};
    for (int i = 0; i < 300; ++i) {
        Sprite s;
        // Most at places on an eighth of a pixel, some anywhere; from 20 pixels outside each side.
        s.x = -20 + next() * (kW + 40);
        s.y = -20 + next() * (kH + 40);
        if (i % 3 != 0) s.x = std::floor(s.x * 8) / 8, s.y = std::floor(s.y * 8) / 8;
        s.xs = scales[i % 10];
        s.ys = scales[(i / 10) % 10];
        s.angle = i % 7 == 5 ? 0.3f + next() : 0.0f;
        s.colour = Argb(255, uint8_t(160 + next() * 95), 255, uint8_t(90 + next() * 165));
        s.byCorner = i % 23 == 7;
        sprites.push_back(s);
    }
    // Corners P0 to P3 of a sprite with its origin at its centre, as the sprite path writes them.
    auto corners = [](const Sprite& s, VertexTextured* v) {
        const float dx[4] = {-4 * s.xs, 4 * s.xs, 4 * s.xs, -4 * s.xs}, dy[4] = {-4 * s.ys, -4 * s.ys, 4 * s.ys, 4 * s.ys};
        const float u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
        const float c = std::cos(s.angle), n = std::sin(s.angle);
        for (int k = 0; k < 4; ++k) {
            const uint32_t colour = s.byCorner ? s.colour - uint32_t(k) * 0x20u : s.colour;
            v[k] = VertexTextured{u[k], w[k], colour, s.x + dx[k] * c + dy[k] * n, s.y - dx[k] * n + dy[k] * c, 0.5f};
        }
    };
    RenderStateManager::SetState(kRsBlendEnable, 1);
    RenderStateManager::SetState(kRsSrcBlend, 5);
    RenderStateManager::SetState(kRsDestBlend, 6);
    // Without the guard band the rectangles are cut; with it every quad is drawn whole, unclipped.
    // The reference is drawn with the device's own clipping either way.
    for (const bool guard : {false, true})
    for (const bool linear : {false, true}) {
        SCOPED_TRACE(guard ? "guard band" : "no guard band");
        GR_D3D_SetTextureFilterAll(linear);
        GR_D3D_Clear(Argb(20, 40, 60), 1.0f, 1);
        const uint64_t cut = VertexBatch_State().stats.quadsCut, dropped = VertexBatch_State().stats.quadsDropped;
        Gpu_SetGuardBand(guard);
        for (const Sprite& s : sprites) {
            VertexTextured* v = VertexBatch_AllocQuads(tex, 1);
            ASSERT_NE(v, nullptr);
            corners(s, v);
        }
        VertexBatch_Flush();
        Gpu_SetGuardBand(false);
        if (guard) {
            EXPECT_EQ(VertexBatch_State().stats.quadsCut - cut, 0u);
        } else {
            EXPECT_GT(VertexBatch_State().stats.quadsCut - cut, 30u);
        }
        EXPECT_GT(VertexBatch_State().stats.quadsDropped - dropped, 20u);
        const std::vector<uint32_t> quads = ReadWords(wideTexture.Get());

        GR_D3D_Clear(Argb(20, 40, 60), 1.0f, 1);
        for (const Sprite& s : sprites) {
            VertexTextured q[4];
            corners(s, q);
            auto* v = static_cast<VertexTextured*>(VertexBatch_Alloc(kPrimTriangleList, tex, kVertexFormatTextured, 6));
            ASSERT_NE(v, nullptr);
            for (int k = 0; k < 6; ++k) v[k] = q[kQuadIndexPattern[k]];
            if (guard) VertexBatch_Flush();
        }
        VertexBatch_Flush();
        const std::vector<uint32_t> list = ReadWords(wideTexture.Get());
        ASSERT_EQ(quads.size(), list.size());
        // The pixels of sprites that cross the view's sides (their bounds, a pixel wider).
        std::vector<uint8_t> crossing(quads.size(), 0);
        for (const Sprite& s : sprites) {
            VertexTextured q[4];
            corners(s, q);
            float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
            for (const VertexTextured& c : q) x0 = std::min(x0, c.x), x1 = std::max(x1, c.x), y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
            if (x0 >= 0 && y0 >= 0 && x1 <= kW && y1 <= kH) continue;
            for (int y = std::max(0, int(y0) - 1); y <= std::min(kH - 1, int(y1) + 1); ++y)
                for (int x = std::max(0, int(x0) - 1); x <= std::min(kW - 1, int(x1) + 1); ++x) crossing[size_t(y * kW + x)] = 1;
        }
        int differing = 0, worst = 0, atCrossing = 0;
        for (size_t i = 0; i < quads.size(); ++i) {
            if (quads[i] == list[i]) continue;
            ++differing;
            atCrossing += crossing[i];
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((quads[i] >> shift) & 0xff) - int((list[i] >> shift) & 0xff)));
        }
        if (guard) {
            // Drawn whole, a quad across a side differs from the device-clipped one only at its own
            // pixels: where the clipper's new corners (interpolated, rounded) move a pixel centre
            // that samples on a texel's edge under nearest filtering to the neighbouring texel, or
            // where the two cut triangles' diagonals do not meet exactly. Every other pixel is the
            // same, to the bit.
            EXPECT_EQ(differing, atCrossing) << (linear ? "linear" : "nearest");
        } else {
            EXPECT_EQ(differing, 0) << (linear ? "linear" : "nearest") << ", by up to " << worst;
        }
        int cleared = 0;
        for (uint32_t w : quads) cleared += w == Argb(20, 40, 60) ? 1 : 0;
        EXPECT_LT(cleared, int(quads.size()) / 4);
    }
    Gpu_SetGuardBand(true);
    GRTexture::Free(tex);
}

}  // namespace
