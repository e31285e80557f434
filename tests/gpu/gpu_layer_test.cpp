#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_fixture.h"
#include "platform/window/platform_window.h"

namespace {

class GpuLayer : public GpuTest {
protected:
    // A swap chain on the test window with a view of its back buffer.
    void MakeSwapChain(uint32_t width = kTargetSize, uint32_t height = kTargetSize) {
        GpuSwapChainDesc sc;
        sc.width = width;
        sc.height = height;
        sc.outputWindow = Platform_Window().NativeHandle();
        ASSERT_EQ(device->CreateSwapChain(sc, chain.Put()), GPU_OK);
        ASSERT_EQ(chain->GetBuffer(0, back.Put()), GPU_OK);
        ASSERT_EQ(device->CreateRenderTargetView(back.Get(), nullptr, backView.Put()), GPU_OK);
    }
    // What the window's own framebuffer holds, as RGBA words, top row first (GL counts the window's
    // rows from the bottom). The read framebuffer binding is put back for the device's shadow.
    static std::vector<uint32_t> WindowWords() {
        GLint read = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        std::vector<uint32_t> rows(kTargetSize * kTargetSize);
        glReadPixels(0, 0, kTargetSize, kTargetSize, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
        std::vector<uint32_t> top(rows.size());
        for (int y = 0; y < kTargetSize; ++y) {
            std::memcpy(&top[static_cast<size_t>(y * kTargetSize)],
                        &rows[static_cast<size_t>((kTargetSize - 1 - y) * kTargetSize)], kTargetSize * 4);
        }
        return top;
    }
    // The back buffer's blue, green, red, alpha words read through the device, as RGBA words.
    std::vector<uint32_t> BackBufferWords() {
        std::vector<uint32_t> words = ReadWords(back.Get());
        for (uint32_t& w : words) w = (w & 0xff00ff00u) | ((w >> 16) & 0xffu) | ((w & 0xffu) << 16);
        return words;
    }

    // A 4x4 texture of distinct texels, point sampled from slot 0; `Upright()` is what it draws over
    // a whole 16x16 target, each texel a 4x4 block, rows from the top.
    void UseTexels() {
        for (int i = 0; i < 16; ++i)
            texels[i] = Rgba(static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 8),
                             static_cast<uint8_t>(i & 1 ? 200 : 30));
        texelTexture = MakeTexture(4, 4, GpuFormat::R8G8B8A8_Unorm, kGpuBindShaderResource, texels);
        ASSERT_EQ(device->CreateShaderResourceView(texelTexture.Get(), nullptr, texelView.Put()), GPU_OK);
        GpuSamplerDesc sd;
        sd.filter = kGpuFilterPoint;
        ASSERT_EQ(device->CreateSamplerState(sd, point.Put()), GPU_OK);
        GpuShaderResourceView* srv = texelView.Get();
        GpuSamplerState* sampler = point.Get();
        context->PSSetShaderResources(0, 1, &srv);
        context->PSSetSamplers(0, 1, &sampler);
    }
    std::vector<uint32_t> Upright() const {
        std::vector<uint32_t> pixels(kTargetSize * kTargetSize);
        for (int y = 0; y < kTargetSize; ++y) {
            for (int x = 0; x < kTargetSize; ++x) pixels[y * kTargetSize + x] = texels[(y / 4) * 4 + x / 4];
        }
        return pixels;
    }

    GpuRef<GpuSwapChain> chain;
    GpuRef<GpuTexture2D> back;
    GpuRef<GpuRenderTargetView> backView;
    uint32_t texels[16] = {};
    GpuRef<GpuTexture2D> texelTexture;
    GpuRef<GpuShaderResourceView> texelView;
    GpuRef<GpuSamplerState> point;
};

TEST_F(GpuLayer, BackBufferAndRenderTargetClearToAColourAndPresent) {
    GpuSwapChainDesc sc;
    sc.width = kTargetSize;
    sc.height = kTargetSize;
    sc.outputWindow = Platform_Window().NativeHandle();
    GpuRef<GpuSwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(sc, chain.Put()), GPU_OK);
    GpuRef<GpuTexture2D> back;
    ASSERT_EQ(chain->GetBuffer(0, back.Put()), GPU_OK);
    EXPECT_EQ(back->Desc().format, GpuFormat::B8G8R8A8_Unorm);
    GpuRef<GpuRenderTargetView> backView;
    ASSERT_EQ(device->CreateRenderTargetView(back.Get(), nullptr, backView.Put()), GPU_OK);

    // Scissor and a write mask that lets nothing through must not limit a clear.
    GpuRasterizerDesc rd;
    rd.scissor = true;
    GpuRef<GpuRasterizerState> rs;
    ASSERT_EQ(device->CreateRasterizerState(rd, rs.Put()), GPU_OK);
    context->RSSetState(rs.Get());
    const GpuRect tiny{0, 0, 1, 1};
    context->RSSetScissorRects(1, &tiny);
    GpuBlendDesc bd;
    bd.target[0].writeMask = 0;
    GpuRef<GpuBlendState> bs;
    ASSERT_EQ(device->CreateBlendState(bd, bs.Put()), GPU_OK);
    context->OMSetBlendState(bs.Get(), nullptr, ~0u);

    const float red[4] = {1, 0, 0, 1};
    context->ClearRenderTargetView(backView.Get(), red);
    // The back buffer keeps blue, green, red, alpha byte order.
    for (uint32_t w : ReadWords(back.Get())) ASSERT_EQ(w, 0xffff0000u);

    GpuRef<GpuTexture2D> target;
    GpuRef<GpuRenderTargetView> targetView = MakeTarget(target);
    const float teal[4] = {0, 0.5f, 0.75f, 1};
    context->ClearRenderTargetView(targetView.Get(), teal);
    for (uint32_t w : ReadWords(target.Get())) ASSERT_EQ(w, Rgba(0, 128, 191));

    EXPECT_EQ(chain->Present(0, 0), GPU_OK);
    EXPECT_EQ(chain->Present(1, 0), GPU_OK);

    // The back buffer cannot be remade while something else holds it.
    EXPECT_EQ(chain->ResizeBuffers(2, 8, 8, GpuFormat::B8G8R8A8_Unorm, 0), GPU_ERROR_INVALID_CALL);
    backView.Reset();
    back.Reset();
    ASSERT_EQ(chain->ResizeBuffers(2, 8, 4, GpuFormat::B8G8R8A8_Unorm, 0), GPU_OK);
    ASSERT_EQ(chain->GetBuffer(0, back.Put()), GPU_OK);
    EXPECT_EQ(back->Desc().width, 8u);
    EXPECT_EQ(back->Desc().height, 4u);
}

// Every format the textures use uploads and reads back unchanged, and a partial update lands in the
// rows and columns it names, counted from the top left.
TEST_F(GpuLayer, TexturesOfEachFormatUploadAndReadBack) {
    const GpuFormat formats[] = {
        GpuFormat::R8G8B8A8_Unorm, GpuFormat::B8G8R8A8_Unorm,     GpuFormat::R16_Float,
        GpuFormat::R32_Float,      GpuFormat::B4G4R4A4_Unorm,     GpuFormat::R8_Unorm,
        GpuFormat::R8G8_Unorm,     GpuFormat::R16G16B16A16_Float, GpuFormat::R32G32B32A32_Float,
        GpuFormat::BC1_Unorm,      GpuFormat::BC3_Unorm,
    };
    for (GpuFormat format : formats) {
        SCOPED_TRACE(static_cast<int>(format));
        uint32_t support = 0;
        if (Gpu_FormatIsCompressed(format) && device->CheckFormatSupport(format, &support) != GPU_OK)
            continue;
        const int w = 8, h = 4;
        const size_t bytes = static_cast<size_t>(Gpu_RowBytes(format, w) * Gpu_RowCount(format, h));
        std::vector<uint8_t> pixels(bytes);
        for (size_t i = 0; i < bytes; ++i)
            pixels[i] = static_cast<uint8_t>((i * 37 + 11) & 0x3f);  // finite halves/floats
        GpuRef<GpuTexture2D> texture = MakeTexture(w, h, format, kGpuBindShaderResource, pixels.data());
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->Desc().mipLevels, 1u);
        EXPECT_EQ(ReadBack(texture.Get()), pixels);

        if (Gpu_FormatIsCompressed(format)) continue;
        const int bpp = Gpu_FormatBytes(format);
        std::vector<uint8_t> patch(static_cast<size_t>(2 * 2 * bpp), 0x21);
        GpuBox box{3, 1, 0, 5, 3, 1};
        context->UpdateSubresource(texture.Get(), 0, &box, patch.data(), static_cast<uint32_t>(2 * bpp), 0);
        for (int y = 1; y < 3; ++y) {
            std::memset(pixels.data() + (static_cast<size_t>(y * w + 3) * bpp), 0x21,
                        static_cast<size_t>(2 * bpp));
        }
        EXPECT_EQ(ReadBack(texture.Get()), pixels);
    }

    // A depth-stencil texture reads back with depth in the low 24 bits and stencil above them.
    GpuRef<GpuTexture2D> depth = MakeTexture(4, 2, GpuFormat::D24_Unorm_S8_Uint, kGpuBindDepthStencil);
    GpuRef<GpuDepthStencilView> depthView;
    ASSERT_EQ(device->CreateDepthStencilView(depth.Get(), depthView.Put()), GPU_OK);
    context->ClearDepthStencilView(depthView.Get(), kGpuClearDepth | kGpuClearStencil, 1.0f, 0x5a);
    for (uint32_t w : ReadWords(depth.Get())) EXPECT_EQ(w, 0x5affffffu);
}

// Point sampling a 4x4 texture over a 16x16 target copies each texel to a 4x4 block in place; drawing
// that target into another keeps it the right way up.
TEST_F(GpuLayer, TexturedQuadIsPixelExactAndUpright) {
    UsePipeline();
    UseTexels();
    GpuRef<GpuTexture2D> first, second;
    GpuRef<GpuRenderTargetView> firstView = MakeTarget(first), secondView = MakeTarget(second);
    const float white[4] = {1, 1, 1, 1};
    const float black[4] = {0, 0, 0, 1};

    GpuRenderTargetView* rt = firstView.Get();
    context->OMSetRenderTargets(1, &rt, nullptr);
    context->ClearRenderTargetView(rt, black);
    DrawTriangles(Quad(-1, 1, 1, -1, 0.5f, white));
    const std::vector<uint32_t> pixels = ReadWords(first.Get());
    ASSERT_EQ(pixels, Upright());

    GpuRef<GpuShaderResourceView> firstSrv;
    ASSERT_EQ(device->CreateShaderResourceView(first.Get(), nullptr, firstSrv.Put()), GPU_OK);
    rt = secondView.Get();
    context->OMSetRenderTargets(1, &rt, nullptr);
    GpuShaderResourceView* srv = firstSrv.Get();
    context->PSSetShaderResources(0, 1, &srv);
    DrawTriangles(Quad(-1, 1, 1, -1, 0.5f, white));
    EXPECT_EQ(ReadWords(second.Get()), pixels);
}

// The back buffer is the window's own framebuffer: a 4x4 texture drawn over it lands upright in the
// window (its top row in the window's top row), the device's read-back of the back buffer agrees,
// and so does the next frame after a Present. A back buffer of another size than the window's is
// presented stretched over the window, upright. (The tests' offscreen window is a single buffer, so
// what a Present put there can still be read after it.)
TEST_F(GpuLayer, BackBufferFramesAppearUprightInTheWindow) {
    UsePipeline();
    UseTexels();
    const std::vector<uint32_t> expected = Upright();

    MakeSwapChain();
    const float white[4] = {1, 1, 1, 1};
    GpuRenderTargetView* rt = backView.Get();
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        context->OMSetRenderTargets(1, &rt, nullptr);
        DrawTriangles(Quad(-1, 1, 1, -1, 0.5f, white));
        EXPECT_EQ(WindowWords(), expected);
        // Read through the device (the frame moves into a texture of its own and stays whole).
        EXPECT_EQ(BackBufferWords(), expected);
        ASSERT_EQ(chain->Present(0, 0), GPU_OK);
        EXPECT_EQ(WindowWords(), expected) << "presented from the back buffer's texture";
    }

    // A back buffer half the window's height, top half red, bottom half green: stretched over the
    // window, red above green (the two rows at the seam are filtered between them).
    rt = nullptr;
    context->OMSetRenderTargets(0, nullptr, nullptr);
    backView.Reset();
    back.Reset();
    ASSERT_EQ(chain->ResizeBuffers(2, kTargetSize, kTargetSize / 2, GpuFormat::B8G8R8A8_Unorm, 0), GPU_OK);
    ASSERT_EQ(chain->GetBuffer(0, back.Put()), GPU_OK);
    ASSERT_EQ(device->CreateRenderTargetView(back.Get(), nullptr, backView.Put()), GPU_OK);
    rt = backView.Get();
    context->OMSetRenderTargets(1, &rt, nullptr);
    SetViewport(kTargetSize, kTargetSize / 2);
    GpuShaderResourceView* srv = whiteView.Get();
    context->PSSetShaderResources(0, 1, &srv);
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    DrawTriangles(Quad(-1, 1, 1, 0, 0.5f, red));
    DrawTriangles(Quad(-1, 0, 1, -1, 0.5f, green));
    ASSERT_EQ(chain->Present(0, 0), GPU_OK);
    const std::vector<uint32_t> window = WindowWords();
    for (int y = 0; y < kTargetSize; ++y) {
        if (y == kTargetSize / 2 - 1 || y == kTargetSize / 2) continue;
        for (int x = 0; x < kTargetSize; ++x)
            ASSERT_EQ(window[y * kTargetSize + x], y < kTargetSize / 2 ? Rgba(255, 0, 0) : Rgba(0, 255, 0))
                << x << "," << y;
    }
}

struct StateCase {
    const char* name;
    void (*setup)(GpuDevice&, GpuDeviceContext&, std::vector<GpuRef<GpuObject>>&);
    float quadColour[4];
    float z;
    bool clockwise;
    int x, y;           // the pixel checked
    uint32_t expected;  // its value after the draw
    bool depth = false;  // reads the depth buffer (a texture target only)
};

template <class T>
void Keep(std::vector<GpuRef<GpuObject>>& keep, T* object) {
    keep.emplace_back(object);
}

GpuRef<GpuTexture2D> g_depthTexture;
GpuRef<GpuDepthStencilView> g_depthView;

void Blend(GpuDevice& d, GpuDeviceContext& c, std::vector<GpuRef<GpuObject>>& keep, GpuBlend src,
           GpuBlend dst, uint8_t mask) {
    GpuBlendDesc bd;
    bd.target[0].blendEnable = true;
    bd.target[0].srcBlend = src;
    bd.target[0].destBlend = dst;
    bd.target[0].writeMask = mask;
    GpuBlendState* state = nullptr;
    ASSERT_EQ(d.CreateBlendState(bd, &state), GPU_OK);
    Keep(keep, state);
    c.OMSetBlendState(state, nullptr, ~0u);
}
void Depth(GpuDevice& d, GpuDeviceContext& c, std::vector<GpuRef<GpuObject>>& keep, bool enable,
           GpuComparison func) {
    GpuDepthStencilDesc dd;
    dd.depthEnable = enable;
    dd.depthFunc = func;
    GpuDepthStencilState* state = nullptr;
    ASSERT_EQ(d.CreateDepthStencilState(dd, &state), GPU_OK);
    Keep(keep, state);
    c.OMSetDepthStencilState(state, 0);
}
void Raster(GpuDevice& d, GpuDeviceContext& c, std::vector<GpuRef<GpuObject>>& keep, GpuCull cull, bool ccw,
            bool scissor) {
    GpuRasterizerDesc rd;
    rd.cull = cull;
    rd.frontCounterClockwise = ccw;
    rd.scissor = scissor;
    GpuRasterizerState* state = nullptr;
    ASSERT_EQ(d.CreateRasterizerState(rd, &state), GPU_OK);
    Keep(keep, state);
    c.RSSetState(state);
    const GpuRect topLeft{0, 0, 8, 8};
    c.RSSetScissorRects(1, &topLeft);
}

// The set-ups of the state cases below.
using Kept = std::vector<GpuRef<GpuObject>>;
void NoState(GpuDevice&, GpuDeviceContext&, Kept&) {}
void AlphaBlend(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Blend(d, c, k, GpuBlend::SrcAlpha, GpuBlend::InvSrcAlpha, kGpuWriteAll);
}
void AdditiveBlend(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Blend(d, c, k, GpuBlend::One, GpuBlend::One, kGpuWriteAll);
}
void WriteRedAndAlpha(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Blend(d, c, k, GpuBlend::One, GpuBlend::Zero, kGpuWriteRed | kGpuWriteAlpha);
}
void DepthLess(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Depth(d, c, k, true, GpuComparison::Less);
}
void DepthGreater(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Depth(d, c, k, true, GpuComparison::Greater);
}
void DepthOff(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Depth(d, c, k, false, GpuComparison::Less);
}
void CullBack(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Raster(d, c, k, GpuCull::Back, false, false);
}
// Back faces culled with anticlockwise triangles as the front.
void CullBackCcw(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Raster(d, c, k, GpuCull::Back, true, false);
}
void CullNone(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Raster(d, c, k, GpuCull::None, false, false);
}
void ScissorTopLeft(GpuDevice& d, GpuDeviceContext& c, Kept& k) {
    Raster(d, c, k, GpuCull::None, false, true);
}
void ViewportTopLeft(GpuDevice&, GpuDeviceContext& c, Kept&) {
    GpuViewport vp;
    vp.width = vp.height = 8;
    c.RSSetViewports(1, &vp);
}

// Each case clears a 16x16 target to blue and its depth to 0.5, sets state, draws a full-target quad
// and checks one pixel.
TEST_F(GpuLayer, StateObjectsChangeWhatADrawDoes) {
    UsePipeline();
    const uint32_t blue = Rgba(0, 0, 255), red = Rgba(255, 0, 0);
    const StateCase cases[] = {
        {"defaults draw over", NoState, {1, 0, 0, 1}, 0.2f, true, 3, 3, red},
        // alpha keeps one/zero
        {"alpha blend mixes", AlphaBlend, {1, 0, 0, 0.5f}, 0.2f, true, 3, 3, Rgba(128, 0, 128, 128)},
        {"additive blend adds", AdditiveBlend, {1, 0, 0, 1}, 0.2f, true, 3, 3, Rgba(255, 0, 255)},
        {"write mask keeps blue", WriteRedAndAlpha, {1, 1, 0, 1}, 0.2f, true, 3, 3, Rgba(255, 0, 255)},
        {"depth less passes nearer", DepthLess, {1, 0, 0, 1}, 0.3f, true, 3, 3, red, true},
        {"depth less rejects farther", DepthLess, {1, 0, 0, 1}, 0.7f, true, 3, 3, blue, true},
        {"depth greater passes farther", DepthGreater, {1, 0, 0, 1}, 0.7f, true, 3, 3, red, true},
        {"depth off ignores depth", DepthOff, {1, 0, 0, 1}, 0.9f, true, 3, 3, red},
        {"back culling keeps clockwise", CullBack, {1, 0, 0, 1}, 0.2f, true, 3, 3, red},
        {"back culling drops anticlockwise", CullBack, {1, 0, 0, 1}, 0.2f, false, 3, 3, blue},
        {"anticlockwise front face flips culling", CullBackCcw, {1, 0, 0, 1}, 0.2f, true, 3, 3, blue},
        {"no culling draws anticlockwise", CullNone, {1, 0, 0, 1}, 0.2f, false, 3, 3, red},
        {"scissor keeps the top left inside", ScissorTopLeft, {1, 0, 0, 1}, 0.2f, true, 7, 2, red},
        {"scissor clips below it", ScissorTopLeft, {1, 0, 0, 1}, 0.2f, true, 3, 12, blue},
        {"viewport in the top left draws there", ViewportTopLeft, {1, 0, 0, 1}, 0.2f, true, 6, 1, red},
        {"viewport in the top left leaves the bottom", ViewportTopLeft, {1, 0, 0, 1}, 0.2f, true, 6, 9, blue},
    };
    GpuRef<GpuTexture2D> target;
    GpuRef<GpuRenderTargetView> targetView = MakeTarget(target);
    GpuRef<GpuTexture2D> depth =
        MakeTexture(kTargetSize, kTargetSize, GpuFormat::D24_Unorm_S8_Uint, kGpuBindDepthStencil);
    GpuRef<GpuDepthStencilView> depthView;
    ASSERT_EQ(device->CreateDepthStencilView(depth.Get(), depthView.Put()), GPU_OK);
    // Each case on a texture target (read through the device), then on the back buffer bound alone
    // (read from the window's framebuffer, where rows count from the bottom).
    MakeSwapChain();
    for (const bool window : {false, true}) {
        for (const StateCase& c : cases) {
            if (window && c.depth) continue;
            SCOPED_TRACE(std::string(c.name) + (window ? " (window)" : ""));
            std::vector<GpuRef<GpuObject>> keep;
            context->OMSetBlendState(nullptr, nullptr, ~0u);
            context->OMSetDepthStencilState(nullptr, 0);
            context->RSSetState(nullptr);
            SetViewport();
            GpuRenderTargetView* rt = window ? backView.Get() : targetView.Get();
            context->OMSetRenderTargets(1, &rt, window ? nullptr : depthView.Get());
            const float clear[4] = {0, 0, 1, 1};
            context->ClearRenderTargetView(rt, clear);
            context->ClearDepthStencilView(depthView.Get(), kGpuClearDepth | kGpuClearStencil, 0.5f, 0);
            Depth(*device, *context, keep, false, GpuComparison::Less);
            c.setup(*device, *context, keep);
            std::vector<Vertex> quad = Quad(-1, 1, 1, -1, c.z, c.quadColour);
            if (!c.clockwise) {
                std::swap(quad[1], quad[2]);
                std::swap(quad[4], quad[5]);
            }
            DrawTriangles(quad);
            const std::vector<uint32_t> pixels = window ? WindowWords() : ReadWords(target.Get());
            const uint32_t got = pixels[c.y * kTargetSize + c.x];
            for (int ch = 0; ch < 4; ++ch) {
                const int a = static_cast<int>((got >> (8 * ch)) & 0xff),
                          e = static_cast<int>((c.expected >> (8 * ch)) & 0xff);
                EXPECT_LE(std::abs(a - e), 1) << std::hex << got << " vs " << c.expected;
            }
        }
    }
}

// Triangles that reach far beyond the viewport's sides (a quad from -3 to 3 in clip units) draw the
// viewport's pixels and none beyond it, whether the device widens the viewport for them (the guard
// band, where the target's bounds or the scissor cut the pixels beyond it) or not (a viewport that
// leaves part of the target uncut, sizes it cannot widen about the same centre), on a texture
// target and on the window (rows turned over).
TEST_F(GpuLayer, TrianglesBeyondTheViewportDrawOnlyInsideIt) {
    UsePipeline();
    struct Case {
        const char* name;
        GpuViewport viewport;
        bool scissor;
        GpuRect scissorRect;
        float bandX, bandY;  // the widening the device reports for triangles
    };
    const Case cases[] = {
        {"whole target", {0, 0, 16, 16, 0, 1}, false, {}, 4, 4},
        {"beyond the target", {-4, -2, 24, 20, 0, 1}, false, {}, 4, 4},
        {"part, scissor off", {4, 2, 8, 10, 0, 1}, false, {}, 1, 1},
        {"part, scissor on it", {4, 2, 8, 10, 0, 1}, true, {4, 2, 12, 12}, 4, 4},
        {"part, scissor inside", {4, 2, 8, 10, 0, 1}, true, {5, 3, 9, 7}, 4, 4},
        {"part, scissor across its side", {4, 2, 8, 10, 0, 1}, true, {0, 0, 9, 7}, 1, 1},
        {"odd width", {0, 0, 17, 16, 0, 1}, false, {}, 1, 4},
    };
    GpuRef<GpuTexture2D> target;
    GpuRef<GpuRenderTargetView> targetView = MakeTarget(target);
    MakeSwapChain();
    const uint32_t blue = Rgba(0, 0, 255), red = Rgba(255, 0, 0);
    for (const bool window : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (window ? " (window)" : ""));
            std::vector<GpuRef<GpuObject>> keep;
            GpuRasterizerDesc rd;
            rd.cull = GpuCull::None;
            rd.scissor = c.scissor;
            GpuRasterizerState* raster = nullptr;
            ASSERT_EQ(device->CreateRasterizerState(rd, &raster), GPU_OK);
            Keep(keep, raster);
            context->RSSetState(raster);
            context->RSSetScissorRects(1, &c.scissorRect);
            GpuRenderTargetView* rt = window ? backView.Get() : targetView.Get();
            context->OMSetRenderTargets(1, &rt, nullptr);
            context->RSSetViewports(1, &c.viewport);
            float x = 0, y = 0;
            context->TriangleGuardBand(x, y);
            EXPECT_EQ(x, c.bandX);
            EXPECT_EQ(y, c.bandY);
            const float clear[4] = {0, 0, 1, 1};
            context->ClearRenderTargetView(rt, clear);
            const float colour[4] = {1, 0, 0, 1};
            DrawTriangles(Quad(-3, 3, 3, -3, 0.5f, colour));
            const std::vector<uint32_t> pixels = window ? WindowWords() : ReadWords(target.Get());
            int wrong = 0;
            for (int py = 0; py < kTargetSize; ++py) {
                for (int px = 0; px < kTargetSize; ++px) {
                    const float cx = px + 0.5f, cy = py + 0.5f;
                    bool inside = cx > c.viewport.x && cx < c.viewport.x + c.viewport.width && cy > c.viewport.y &&
                                  cy < c.viewport.y + c.viewport.height;
                    if (c.scissor) {
                        inside = inside && px >= c.scissorRect.left && px < c.scissorRect.right &&
                                 py >= c.scissorRect.top && py < c.scissorRect.bottom;
                    }
                    wrong += pixels[py * kTargetSize + px] != (inside ? red : blue) ? 1 : 0;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
    context->RSSetState(nullptr);
}

// A clear reaches the view it names whether it is bound (in any slot, through the draw framebuffer)
// or not, and never another bound target; a bound depth view clears for the next draw.
TEST_F(GpuLayer, ClearsOfBoundAndUnboundTargetsReachOnlyTheirView) {
    UsePipeline();
    GpuRef<GpuTexture2D> first, second, loose;
    GpuRef<GpuRenderTargetView> firstView = MakeTarget(first), secondView = MakeTarget(second),
                                looseView = MakeTarget(loose);
    GpuRef<GpuTexture2D> depth =
        MakeTexture(kTargetSize, kTargetSize, GpuFormat::D24_Unorm_S8_Uint, kGpuBindDepthStencil);
    GpuRef<GpuDepthStencilView> depthView;
    ASSERT_EQ(device->CreateDepthStencilView(depth.Get(), depthView.Put()), GPU_OK);
    GpuRenderTargetView* both[2] = {firstView.Get(), secondView.Get()};
    context->OMSetRenderTargets(2, both, depthView.Get());
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(firstView.Get(), red);
    context->ClearRenderTargetView(secondView.Get(), green);
    context->ClearRenderTargetView(looseView.Get(), blue);
    context->ClearDepthStencilView(depthView.Get(), kGpuClearDepth | kGpuClearStencil, 0.25f, 7);
    for (uint32_t w : ReadWords(first.Get())) ASSERT_EQ(w, Rgba(255, 0, 0));
    for (uint32_t w : ReadWords(second.Get())) ASSERT_EQ(w, Rgba(0, 255, 0));
    for (uint32_t w : ReadWords(loose.Get())) ASSERT_EQ(w, Rgba(0, 0, 255));
    for (uint32_t w : ReadWords(depth.Get())) {
        ASSERT_EQ(w >> 24, 7u);
        ASSERT_NEAR(double(w & 0xffffffu), 0x400000, 1.0) << std::hex << w;
    }

    // The targets stay bound: a draw behind the cleared depth is rejected, one in front lands.
    std::vector<GpuRef<GpuObject>> keep;
    Depth(*device, *context, keep, true, GpuComparison::Less);
    DrawTriangles(Quad(-1, 1, 1, -1, 0.5f, blue));
    for (uint32_t w : ReadWords(first.Get())) ASSERT_EQ(w, Rgba(255, 0, 0));
    DrawTriangles(Quad(-1, 1, 1, -1, 0.1f, blue));
    for (uint32_t w : ReadWords(first.Get())) ASSERT_EQ(w, Rgba(0, 0, 255));
}

// Switching targets re-attaches only the attachments that change; every set of views, including
// one after the window's framebuffer was drawn, still draws into exactly the views bound now.
TEST_F(GpuLayer, TargetSwitchesDrawIntoExactlyTheViewsBoundNow) {
    UsePipeline();
    MakeSwapChain();
    GpuRef<GpuTexture2D> a, b, c, spare;
    GpuRef<GpuRenderTargetView> aView = MakeTarget(a), bView = MakeTarget(b), cView = MakeTarget(c),
                                spareView = MakeTarget(spare);
    GpuRef<GpuTexture2D> depth =
        MakeTexture(kTargetSize, kTargetSize, GpuFormat::D24_Unorm_S8_Uint, kGpuBindDepthStencil);
    GpuRef<GpuDepthStencilView> depthView;
    ASSERT_EQ(device->CreateDepthStencilView(depth.Get(), depthView.Put()), GPU_OK);
    std::vector<GpuRef<GpuObject>> keep;
    Depth(*device, *context, keep, true, GpuComparison::Less);
    const float black[4] = {0, 0, 0, 1}, red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1},
                blue[4] = {0, 0, 1, 1};
    for (GpuRenderTargetView* v : {aView.Get(), bView.Get(), cView.Get()})
        context->ClearRenderTargetView(v, black);
    auto bind = [&](std::vector<GpuRenderTargetView*> views, GpuDepthStencilView* d) {
        context->OMSetRenderTargets(static_cast<uint32_t>(views.size()), views.data(), d);
    };

    bind({aView.Get()}, depthView.Get());
    context->ClearDepthStencilView(depthView.Get(), kGpuClearDepth, 1.0f, 0);
    DrawTriangles(Quad(-1, 1, 1, -1, 0.5f, red));
    // Another colour target with the same depth: colour 0 and nothing else is made again.
    const uint64_t calls = Gpu_GlCallCount();
    bind({bView.Get()}, depthView.Get());
    EXPECT_LE(Gpu_GlCallCount() - calls, 2u);  // colour 0 and the completeness check
    DrawTriangles(Quad(-1, 1, 1, -1, 0.25f, green));  // in front of the depth the red quad left
    // Two colour targets, no depth (the shader writes slot 0 only); then the back buffer alone.
    bind({cView.Get(), spareView.Get()}, nullptr);
    DrawTriangles(Quad(-1, 1, 0, -1, 0.9f, blue));  // the left half; no depth test reaches it
    bind({backView.Get()}, nullptr);
    context->ClearRenderTargetView(backView.Get(), green);
    // Back to the first set: the depth view still holds the red quad's depth.
    bind({aView.Get()}, depthView.Get());
    DrawTriangles(Quad(-1, 1, 1, -1, 0.75f, green));  // behind: rejected everywhere
    DrawTriangles(Quad(0, 1, 1, -1, 0.1f, blue));    // the right half in front: lands

    const std::vector<uint32_t> aWords = ReadWords(a.Get()), bWords = ReadWords(b.Get()),
                                cWords = ReadWords(c.Get());
    for (int y = 0; y < kTargetSize; ++y) {
        for (int x = 0; x < kTargetSize; ++x) {
            const size_t i = static_cast<size_t>(y * kTargetSize + x);
            const bool left = x < kTargetSize / 2;
            // a: red, then blue over the right half; c: the two-target draw's left half.
            ASSERT_EQ(aWords[i], left ? Rgba(255, 0, 0) : Rgba(0, 0, 255)) << x << "," << y;
            ASSERT_EQ(bWords[i], Rgba(0, 255, 0)) << x << "," << y;
            ASSERT_EQ(cWords[i], left ? Rgba(0, 0, 255) : Rgba(0, 0, 0)) << x << "," << y;
        }
    }
    for (uint32_t w : BackBufferWords()) ASSERT_EQ(w, Rgba(0, 255, 0));
}

// A 2x1 texture (red, green) over a quad whose u runs 0..2: wrapping repeats it, clamping holds the
// last texel; point sampling keeps texels whole, linear filtering mixes them between texel centres.
TEST_F(GpuLayer, SamplerAddressingAndFilteringChangeWhatIsRead) {
    UsePipeline();
    const uint32_t texels[2] = {Rgba(255, 0, 0), Rgba(0, 255, 0)};
    GpuRef<GpuTexture2D> texture =
        MakeTexture(2, 1, GpuFormat::R8G8B8A8_Unorm, kGpuBindShaderResource, texels);
    GpuRef<GpuShaderResourceView> view;
    ASSERT_EQ(device->CreateShaderResourceView(texture.Get(), nullptr, view.Put()), GPU_OK);
    GpuRef<GpuTexture2D> target;
    GpuRef<GpuRenderTargetView> targetView = MakeTarget(target);
    GpuRenderTargetView* rt = targetView.Get();
    context->OMSetRenderTargets(1, &rt, nullptr);
    GpuShaderResourceView* srv = view.Get();
    context->PSSetShaderResources(0, 1, &srv);
    const float white[4] = {1, 1, 1, 1};

    struct Case {
        const char* name;
        uint32_t filter;
        GpuAddress address;
        float u1;
        int x;
        uint32_t expected;
    };
    const Case cases[] = {
        {"wrap repeats", kGpuFilterPoint, GpuAddress::Wrap, 2, 9, Rgba(255, 0, 0)},
        {"clamp holds the edge", kGpuFilterPoint, GpuAddress::Clamp, 2, 9, Rgba(0, 255, 0)},
        {"point keeps texels", kGpuFilterPoint, GpuAddress::Clamp, 1, 7, Rgba(255, 0, 0)},
        // Pixel 7's centre is at u = 7.5/16, texel position 0.4375 past texel 0's centre.
        {"linear mixes", kGpuFilterLinear, GpuAddress::Clamp, 1, 7, Rgba(143, 112, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuSamplerDesc sd;
        sd.filter = c.filter;
        sd.addressU = sd.addressV = c.address;
        GpuRef<GpuSamplerState> sampler;
        ASSERT_EQ(device->CreateSamplerState(sd, sampler.Put()), GPU_OK);
        GpuSamplerState* s = sampler.Get();
        context->PSSetSamplers(0, 1, &s);
        DrawTriangles(Quad(-1, 1, 1, -1, 0.5f, white, 0, 0, c.u1, 1));
        const uint32_t got = ReadWords(target.Get())[4 * kTargetSize + c.x];
        for (int ch = 0; ch < 4; ++ch) {
            const int a = static_cast<int>((got >> (8 * ch)) & 0xff),
                      e = static_cast<int>((c.expected >> (8 * ch)) & 0xff);
            EXPECT_LE(std::abs(a - e), 2) << std::hex << got;
        }
    }
}

TEST_F(GpuLayer, InputLayoutMustFeedEveryShaderInput) {
    const GpuInputElementDesc partial[] = {
        {"POSITION", 0, GpuFormat::R32G32B32_Float, 0, 0, 0, 0},
        {"COLOR", 0, GpuFormat::R8G8B8A8_Unorm, 0, 12, 0, 0},
    };
    GpuRef<GpuInputLayout> layout;
    EXPECT_EQ(
        device->CreateInputLayout(partial, 2, kTestVertexShader, sizeof kTestVertexShader - 1, layout.Put()),
        GPU_E_INVALIDARG);
    EXPECT_FALSE(layout);
    // Extra elements are fine, semantics match without regard to case, indices must match.
    const GpuInputElementDesc wrongIndex[] = {
        {"POSITION", 0, GpuFormat::R32G32B32_Float, 0, 0, 0, 0},
        {"COLOR", 0, GpuFormat::R8G8B8A8_Unorm, 0, 12, 0, 0},
        {"TEXCOORD", 1, GpuFormat::R32G32_Float, 0, 16, 0, 0},
    };
    EXPECT_EQ(device->CreateInputLayout(wrongIndex, 3, kTestVertexShader, sizeof kTestVertexShader - 1,
                                        layout.Put()),
              GPU_E_INVALIDARG);
    const GpuInputElementDesc full[] = {
        {"position", 0, GpuFormat::R32G32B32_Float, 0, 0, 0, 0},
        {"COLOR", 0, GpuFormat::R8G8B8A8_Unorm, 0, 12, 0, 0},
        {"TEXCOORD", 0, GpuFormat::R32G32_Float, 0, 16, 0, 0},
        {"NORMAL", 0, GpuFormat::R32G32B32_Float, 0, 24, 0, 0},
    };
    EXPECT_EQ(
        device->CreateInputLayout(full, 4, kTestVertexShader, sizeof kTestVertexShader - 1, layout.Put()),
        GPU_OK);

    // Inputs are what the source declares at file scope: comments, qualifiers and a #version line
    // after a comment are understood, and an input the shader never reads still needs feeding.
    const char declared[] = R"(// a leading comment
#version 330 core
/* in vec4 NORMAL0; */
layout(location = 3) in vec3 POSITION0;  // in vec2 TEXCOORD5;
in vec4 BLENDWEIGHT0, COLOR1;
void main() { vec4 unused = COLOR1; gl_Position = vec4(POSITION0, 1.0); }
)";
    GpuRef<GpuVertexShader> declaredShader;
    ASSERT_EQ(device->CreateVertexShader(declared, sizeof declared - 1, declaredShader.Put()), GPU_OK);
    int inputCount = 0;
    const GpuShaderInput* inputs = declaredShader->Inputs(inputCount);
    ASSERT_EQ(inputCount, 3);
    EXPECT_EQ(inputs[0].semantic, "POSITION");
    EXPECT_EQ(inputs[1].semantic, "BLENDWEIGHT");
    EXPECT_EQ(inputs[2].semantic, "COLOR");
    EXPECT_EQ(inputs[2].index, 1u);
    const GpuInputElementDesc noWeights[] = {
        {"POSITION", 0, GpuFormat::R32G32B32_Float, 0, 0, 0, 0},
        {"COLOR", 1, GpuFormat::R8G8B8A8_Unorm, 0, 12, 0, 0},
    };
    EXPECT_EQ(device->CreateInputLayout(noWeights, 2, declared, sizeof declared - 1, layout.Put()),
              GPU_E_INVALIDARG);

    GpuRef<GpuVertexShader> broken;
    const char bad[] = "void main() { gl_Position = undefined_thing; }";
    EXPECT_EQ(device->CreateVertexShader(bad, sizeof bad - 1, broken.Put()), GPU_E_INVALIDARG);
}

// Vertices appended with no-overwrite after a discard both draw; a constant buffer reaches the pixel
// shader through its slot.
TEST_F(GpuLayer, DynamicBuffersAppendAndConstantBuffersReachTheShader) {
    UsePipeline();
    GpuRef<GpuTexture2D> target;
    GpuRef<GpuRenderTargetView> targetView = MakeTarget(target);
    GpuRenderTargetView* rt = targetView.Get();
    context->OMSetRenderTargets(1, &rt, nullptr);
    const float black[4] = {0, 0, 0, 1};
    context->ClearRenderTargetView(rt, black);

    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    const std::vector<Vertex> left = Quad(-1, 1, 0, -1, 0.5f, red);
    const std::vector<Vertex> right = Quad(0, 1, 1, -1, 0.5f, green);
    const uint32_t bytes = static_cast<uint32_t>(left.size() * sizeof(Vertex));
    GpuMappedSubresource m;
    ASSERT_EQ(context->Map(vertexBuffer.Get(), 0, GpuMap::WriteDiscard, 0, &m), GPU_OK);
    std::memcpy(m.data, left.data(), bytes);
    context->Unmap(vertexBuffer.Get(), 0);
    GpuBuffer* vb = vertexBuffer.Get();
    const uint32_t stride = sizeof(Vertex), zero = 0;
    context->IASetVertexBuffers(0, 1, &vb, &stride, &zero);
    context->Draw(6, 0);
    ASSERT_EQ(context->Map(vertexBuffer.Get(), 0, GpuMap::WriteNoOverwrite, 0, &m), GPU_OK);
    std::memcpy(static_cast<uint8_t*>(m.data) + bytes, right.data(), bytes);
    context->Unmap(vertexBuffer.Get(), 0);
    context->IASetVertexBuffers(0, 1, &vb, &stride, &bytes);
    context->Draw(6, 0);
    std::vector<uint32_t> pixels = ReadWords(target.Get());
    EXPECT_EQ(pixels[5 * kTargetSize + 2], Rgba(255, 0, 0));
    EXPECT_EQ(pixels[5 * kTargetSize + 13], Rgba(0, 255, 0));

    // A default-usage buffer cannot be mapped.
    GpuBufferDesc cd;
    cd.byteWidth = 16;
    cd.bindFlags = kGpuBindConstantBuffer;
    GpuRef<GpuBuffer> constants;
    ASSERT_EQ(device->CreateBuffer(cd, nullptr, constants.Put()), GPU_OK);
    EXPECT_EQ(context->Map(constants.Get(), 0, GpuMap::WriteDiscard, 0, &m), GPU_E_INVALIDARG);
    cd.byteWidth = 12;
    GpuRef<GpuBuffer> unaligned;
    EXPECT_EQ(device->CreateBuffer(cd, nullptr, unaligned.Put()), GPU_E_INVALIDARG);

    const char tinted[] = R"(
in vec4 colour;
in vec2 uv;
layout(std140) uniform ps_cb2_Tint { vec4 scale; vec4 offset; };
out vec4 SV_Target0;
void main() { SV_Target0 = colour * scale + offset; }
)";
    GpuRef<GpuPixelShader> tintShader;
    ASSERT_EQ(device->CreatePixelShader(tinted, sizeof tinted - 1, tintShader.Put()), GPU_OK);
    const float values[8] = {0, 1, 0, 1, 0, 0, 0.5f, 0};
    context->UpdateSubresource(constants.Get(), 0, nullptr, values, 0, 0);  // only 16 bytes fit
    cd.byteWidth = 32;
    GpuSubresourceData init{values, 0, 0};
    ASSERT_EQ(device->CreateBuffer(cd, &init, constants.Put()), GPU_OK);
    GpuBuffer* cb = constants.Get();
    context->PSSetConstantBuffers(2, 1, &cb);
    context->PSSetShader(tintShader.Get());
    const float white[4] = {1, 1, 1, 1};
    DrawTriangles(Quad(-1, 1, 1, -1, 0.5f, white));
    EXPECT_EQ(ReadWords(target.Get())[0], Rgba(0, 255, 128));
}

// After a simulated loss the device refuses work and presents report it; a new device on the same
// window draws again, and the old objects can still be released.
TEST_F(GpuLayer, SimulatedLossFailsCallsUntilANewDeviceIsMade) {
    GpuSwapChainDesc sc;
    sc.outputWindow = Platform_Window().NativeHandle();
    GpuRef<GpuSwapChain> chain;
    ASSERT_EQ(device->CreateSwapChain(sc, chain.Put()), GPU_OK);
    GpuRef<GpuTexture2D> old = MakeTexture(4, 4, GpuFormat::R8G8B8A8_Unorm, kGpuBindShaderResource);
    EXPECT_EQ(device->GetDeviceRemovedReason(), GPU_OK);
    device->SimulateDeviceLoss(GPU_ERROR_DEVICE_RESET);
    EXPECT_EQ(device->GetDeviceRemovedReason(), GPU_ERROR_DEVICE_RESET);
    EXPECT_EQ(chain->Present(0, 0), GPU_ERROR_DEVICE_RESET);
    GpuTexture2D* none = nullptr;
    GpuTexture2DDesc d;
    d.width = d.height = 4;
    d.format = GpuFormat::R8G8B8A8_Unorm;
    EXPECT_EQ(device->CreateTexture2D(d, nullptr, &none), GPU_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(none, nullptr);

    chain.Reset();
    context.Reset();
    device.Reset();
    old.Reset();  // outlives its device
    ASSERT_EQ(Gpu_CreateDevice(GpuDriverType::Hardware, 0, nullptr, 0, device.Put(), &level, context.Put()),
              GPU_OK);
    UsePipeline();
    GpuRef<GpuTexture2D> target;
    GpuRef<GpuRenderTargetView> targetView = MakeTarget(target);
    GpuRenderTargetView* rt = targetView.Get();
    context->OMSetRenderTargets(1, &rt, nullptr);
    const float red[4] = {1, 0, 0, 1};
    DrawTriangles(Quad(-1, 1, 1, -1, 0.5f, red));
    EXPECT_EQ(ReadWords(target.Get())[17], Rgba(255, 0, 0));
}

}  // namespace
