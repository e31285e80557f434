// Vertex batch throughput on the OpenGL device, into a 640x360 offscreen target (SDL's offscreen
// driver on Mesa's software rasteriser unless SDL_VIDEODRIVER says otherwise).
//
// Quads go through the batch's quad path (four vertices each, drawn indexed), as the textured-quad
// primitives write them.
//
// BM_BatchQuads: CPU time per rotated, scaled, textured quad written into the batch and submitted
//   (the batch grows, fills its ring buffer with no-overwrite writes and draws), without waiting for
//   the GPU. Reported as items (quads) per second; time per quad = 1 / rate.
// BM_BatchQuadsNoDevice: the same without a device (reservation, vertex writes, batch growth only).
// BM_DrawPerQuad: the same 10,000 quads with the texture changing at every quad, so every quad is a
//   draw of its own; wall time per draw (submission, without the wait) = 1 / rate.
// BM_Frame10k: whole frames of 10,000 such quads of one texture, waiting for each frame to finish
//   (a one-pixel read-back), in wall time; the "fps" counter is frames per second.
// BM_Frame10kTextureEveryQuad: the same frames with the texture changing at every quad.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/platform_window.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kQuads = 10000;

GpuDeviceContext* g_ctx = nullptr;
GpuRef<GpuTexture2D> g_target, g_staging, g_texture;
GpuRef<GpuRenderTargetView> g_targetView;
GpuRef<GpuShaderResourceView> g_textureView;
// The pages the batch draws with (device textures made on first use): one, or both in turn.
GRTexture* g_page = nullptr;
GRTexture* g_page2 = nullptr;

struct Sprite {
    float x, y, scale, angle, spin;
};
std::vector<Sprite> g_sprites;

bool Setup() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || SDL_GL_LoadLibrary(nullptr) != 0) return false;
    WindowCreateParams params;
    params.title = "bench";
    params.width = kWidth;
    params.height = kHeight;
    if (!Platform_Window().Create(params)) return false;
    DisplayState& ds = Display_State();
    if (GpuFailed(Gpu_CreateDevice(GpuDriverType::Hardware, kGpuCreateBgraSupport, nullptr, 0,
                                   ds.device.Put(), &ds.featureLevel, ds.context.Put()))) {
        return false;
    }
    g_ctx = ds.context.Get();
    GpuTexture2DDesc d;
    d.width = kWidth;
    d.height = kHeight;
    d.format = GpuFormat::R8G8B8A8_Unorm;
    d.bindFlags = kGpuBindRenderTarget | kGpuBindShaderResource;
    ds.device->CreateTexture2D(d, nullptr, g_target.Put());
    ds.device->CreateRenderTargetView(g_target.Get(), nullptr, g_targetView.Put());
    GpuTexture2DDesc s = d;
    s.width = 1;
    s.height = 1;
    s.bindFlags = 0;
    s.usage = kGpuUsageStaging;
    s.cpuAccess = kGpuCpuRead;
    ds.device->CreateTexture2D(s, nullptr, g_staging.Put());
    // A 32x32 texture page with a soft-edged disc.
    std::vector<uint32_t> pixels(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const float dx = x - 15.5f, dy = y - 15.5f;
            const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 16.0f);
            pixels[static_cast<size_t>(y * 32 + x)] = 0x00ffffffu | (static_cast<uint32_t>(a * 255) << 24);
        }
    }
    GpuTexture2DDesc t;
    t.width = 32;
    t.height = 32;
    t.format = GpuFormat::R8G8B8A8_Unorm;
    t.bindFlags = kGpuBindShaderResource;
    GpuSubresourceData init{pixels.data(), 32 * 4, 0};
    ds.device->CreateTexture2D(t, &init, g_texture.Put());
    g_page = GRTexture::Create(32, 32, 0, 0, kTexFormatRGBA8);
    Graphics::CopySurface(g_page, 32, 32, pixels.data(), 32 * 32 * 4, kTexFormatRGBA8);
    for (uint32_t& p : pixels) p &= 0xff00ffffu;  // the second page: a yellow disc
    g_page2 = GRTexture::Create(32, 32, 0, 0, kTexFormatRGBA8);
    Graphics::CopySurface(g_page2, 32, 32, pixels.data(), 32 * 32 * 4, kTexFormatRGBA8);
    ds.device->CreateShaderResourceView(g_texture.Get(), nullptr, g_textureView.Put());

    GpuRenderTargetView* rtv = g_targetView.Get();
    g_ctx->OMSetRenderTargets(1, &rtv, nullptr);
    GpuShaderResourceView* srv = g_textureView.Get();
    g_ctx->PSSetShaderResources(0, 1, &srv);
    ds.backBufferView = g_targetView;
    ds.backBufferWidth = kWidth;
    ds.backBufferHeight = kHeight;
    DisplayViewHooks hooks;
    hooks.hasDevice = [] { return true; };
    hooks.flushBatch = VertexBuilder_Flush;
    hooks.setViewportAndScissor = [](int x, int y, int w, int h) {
        GpuViewport vp{float(x), float(y), float(w), float(h), 0, 1};
        g_ctx->RSSetViewports(1, &vp);
        GpuRect r{x, y, x + w, y + h};
        g_ctx->RSSetScissorRects(1, &r);
    };
    GR_D3D_SetDisplayViewHooks(hooks);
    GR_D3D_SetViewport(0, 0, kWidth, kHeight);

    RenderStateManager::SetDefaults();
    StateManager_MarkAllDirty();
    VertexBuilder_Init();
    // Room coordinates: y down, the view's top left at the origin.
    Matrix44 view = Matrix_Identity(), projection;
    view.m[12] = -kWidth / 2.0f;
    view.m[13] = -kHeight / 2.0f;
    Matrix_BuildOrtho(projection, kWidth, -kHeight, 0, 1);
    const Matrix44 world = Matrix_Identity();
    Matrix_SetAll(&world, &view, &projection);
    GR_D3D_ResetDeviceState();

    std::srand(7);
    for (int i = 0; i < kQuads; ++i) {
        g_sprites.push_back(Sprite{float(std::rand() % kWidth), float(std::rand() % kHeight),
                                   0.25f + float(std::rand() % 100) / 100.0f, float(std::rand() % 360),
                                   float(std::rand() % 7) - 3});
    }
    return true;
}

// Writes the frame's quads the way a sprite draw does: four rotated, scaled corners, top-left,
// top-right, bottom-right, bottom-left. With `alternate`, the texture changes at every quad.
void DrawQuads(bool alternate = false) {
    bool second = false;
    for (Sprite& s : g_sprites) {
        s.angle += s.spin;
        const float r = s.angle * 0.017453292f;
        const float c = std::cos(r) * 16 * s.scale, n = std::sin(r) * 16 * s.scale;
        VertexTextured* v = VertexBatch_AllocQuads(second ? g_page2 : g_page, 1);
        second = alternate && !second;
        const float ax = s.x + (-c + n), ay = s.y + (-n - c);  // corner (-1, -1)
        const float bx = s.x + (c + n), by = s.y + (n - c);    // (1, -1)
        const float cx = s.x + (-c - n), cy = s.y + (-n + c);  // (-1, 1)
        const float dx = s.x + (c - n), dy = s.y + (n + c);    // (1, 1)
        const uint32_t colour = 0xffffffffu;
        v[0] = {0, 0, colour, ax, ay, 0};
        v[1] = {1, 0, colour, bx, by, 0};
        v[2] = {1, 1, colour, dx, dy, 0};
        v[3] = {0, 1, colour, cx, cy, 0};
    }
}

void WaitForGpu() {
    GpuBox box;
    box.left = 0;
    box.right = 1;
    box.top = 0;
    box.bottom = 1;
    g_ctx->CopySubresourceRegion(g_staging.Get(), 0, 0, 0, 0, g_target.Get(), 0, &box);
    GpuMappedSubresource mapped;
    if (!GpuFailed(g_ctx->Map(g_staging.Get(), 0, GpuMap::Read, 0, &mapped)))
        g_ctx->Unmap(g_staging.Get(), 0);
}

void BM_BatchQuads(benchmark::State& state) {
    for (auto _ : state) {
        DrawQuads();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        state.PauseTiming();
        WaitForGpu();  // keep the GPU's queue from growing; not counted
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BatchQuads)->Unit(benchmark::kMillisecond);

// The batch's own share: the same reservations, writes and growth with the device taken away, so a
// submission copies and draws nothing.
void BM_BatchQuadsNoDevice(benchmark::State& state) {
    DisplayState& ds = Display_State();
    GpuRef<GpuDevice> device = std::move(ds.device);
    GpuRef<GpuDeviceContext> context = std::move(ds.context);
    for (auto _ : state) {
        DrawQuads();
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
    }
    ds.device = std::move(device);
    ds.context = std::move(context);
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BatchQuadsNoDevice)->Unit(benchmark::kMillisecond);

// One draw per quad: what a frame costs when the texture changes at every quad.
void BM_DrawPerQuad(benchmark::State& state) {
    for (auto _ : state) {
        DrawQuads(true);
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        state.PauseTiming();
        WaitForGpu();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_DrawPerQuad)->Unit(benchmark::kMillisecond)->UseRealTime();

void Frames(benchmark::State& state, bool alternate) {
    for (auto _ : state) {
        GR_D3D_Clear(0xff203040u, 1.0f, 1);
        DrawQuads(alternate);
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        WaitForGpu();
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_Frame10k(benchmark::State& state) {
    Frames(state, false);
}
BENCHMARK(BM_Frame10k)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_Frame10kTextureEveryQuad(benchmark::State& state) {
    Frames(state, true);
}
BENCHMARK(BM_Frame10kTextureEveryQuad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (!Setup()) {
        std::fprintf(stderr, "gfx_batch: no OpenGL device: %s\n", SDL_GetError());
        return 1;
    }
    // One frame of each kind first: programs linked, textures made, the ring and the driver's memory
    // grown, so no case pays for them.
    for (bool alternate : {false, true}) {
        DrawQuads(alternate);
        VertexBatch_Flush();
        VertexBuilder_EndFrame();
        WaitForGpu();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GRTexture::Free(g_page);
    GRTexture::Free(g_page2);
    VertexBuilder_Shutdown();
    StateManager::ReleaseAll();
    g_textureView.Reset();
    g_texture.Reset();
    g_targetView.Reset();
    g_staging.Reset();
    g_target.Reset();
    Display_State() = DisplayState{};
    return 0;
}
