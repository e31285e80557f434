/*
 * Sets up the engine's global drawing state around the device made by GpuTest, so that tests draw
 * through the normal batch, matrix and target code and read the result back from the frame target.
 * SetUp fills the display state first, since later steps take the device from it, then installs
 * the view hooks, creates and binds the targets and clears to opaque black. TearDown flushes and
 * frees everything that depends on the device before the base class lets it go.
 */
#include "engine_fixture.h"

#include <cstdlib>

#include "core/base/console.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"

namespace {
// The hooks and the console callback capture nothing, so they reach the running test through these
// two pointers. The context is not owned here.
GpuDeviceContext* g_context = nullptr;
std::string* g_log = nullptr;
}  // namespace

void EngineGl::SetUp() {
    GpuTest::SetUp();
    if (HasFatalFailure()) return;
    g_log = &log;
    Console_SetCapture([](const char* text) { *g_log += text; });
    Console_EnableDebugConsole(true);
    DisplayState& ds = Display_State();
    ds.device = device;
    ds.context = context;
    ds.featureLevel = level;
    ds.clientWidth = ds.backBufferWidth = kFrameSize;
    ds.clientHeight = ds.backBufferHeight = kFrameSize;
    GR_D3D_SetMaxTextureSize(level);
    g_context = context.Get();
    DisplayViewHooks hooks;
    hooks.hasDevice = [] { return true; };
    hooks.flushBatch = VertexBuilder_Flush;
    hooks.setViewportAndScissor = [](int x, int y, int w, int h) {
        GpuViewport vp{float(x), float(y), float(w), float(h), 0, 1};
        g_context->RSSetViewports(1, &vp);
        // A scissor rectangle stores edges, not a size, so right and bottom are x + w and y + h.
        GpuRect r{x, y, x + w, y + h};
        g_context->RSSetScissorRects(1, &r);
    };
    hooks.setMatrices = [](const float view[16], const float projection[16]) {
        Matrix44 v, p;
        for (int i = 0; i < 16; ++i) v.m[i] = view[i], p.m[i] = projection[i];
        Matrix_SetAll(nullptr, &v, &p);
    };
    GR_D3D_SetDisplayViewHooks(hooks);
    StateManager_SetHeaderVersion(2);
    RenderStateManager::SetDefaults();
    StateManager_MarkAllDirty();
    VertexBuilder_Init();
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    GR_D3D_ResetDeviceState();
    // The targets have to exist before one is bound, and the viewport and view area are set once
    // it is.
    GR_D3D_CreateFrameTargets();
    GR_D3D_ResetTextureStages();
    GR_D3D_SetFrameTargetAsRenderTarget();
    GR_D3D_SetViewport(0, 0, kFrameSize, kFrameSize);
    GR_D3D_SetViewArea(0, 0, kFrameSize, kFrameSize, 0);
    // Plain 2D drawing: no depth test, straight alpha blending.
    RenderStateManager::SetState(kRsZTestEnable, 0);
    RenderStateManager::SetState(kRsCullMode, 0);
    GR_Draw_ResetState();
    GR_Draw_SetDepth(0.0f);
    Clear(0xFF000000u);
}

void EngineGl::TearDown() {
    // Waiting vertices are drawn first, while the textures, targets and states they use are still
    // alive.
    VertexBatch_Flush();
    GR_Texture_FreeAll();
    TextureGroup_FreeAll();
    EMBI_FreeAll();
    GR_D3D_FreeFrameTargets();
    VertexBuilder_Shutdown();
    StateManager::ReleaseAll();
    VertexFormat_ClearTable();
    GR_D3D_SetDisplayViewHooks(DisplayViewHooks{});
    // Drops the display state's references to the device and context before the base class tears
    // them down.
    Display_State() = DisplayState{};
    GR_Draw_ResetState();
    g_context = nullptr;
    GpuTest::TearDown();
    Console_EnableDebugConsole(false);
    Console_SetCapture(nullptr);
    g_log = nullptr;
}

void EngineGl::Clear(uint32_t colour) {
    GR_D3D_Clear(colour, 1.0f, 3);
}

std::vector<uint32_t> EngineGl::Frame() {
    std::vector<uint8_t> bytes;
    GpuFormat format = GpuFormat::Unknown;
    EXPECT_TRUE(GR_Screen_ReadPixels(0, 0, kFrameSize, kFrameSize, bytes, format));
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        // Bytes arrive as red, green, blue, alpha and are packed as 0xAABBGGRR. Alpha is cast
        // first because a byte is promoted to int, and shifting 0x80 or more by 24 would reach the
        // sign bit.
        words[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) |
                   (static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
    }
    return words;
}

// Reads the whole frame for one pixel, so a test that checks many should call Frame once. Both
// coordinates must lie in 0..31.
uint32_t EngineGl::Pixel(int x, int y) {
    return Frame()[static_cast<size_t>(y) * kFrameSize + x];
}

// Compares byte by byte, so a difference in one channel cannot borrow from the next. The limit is
// inclusive: 0x7F and 0x80 match at tolerance 1.
bool NearColour(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance) return false;
    }
    return true;
}
