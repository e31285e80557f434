/*
 * Gives the GPU tests one window shared by the whole run and a new device and context for each
 * test. SetUp makes sure the window exists before creating the device. A test that draws calls
 * UsePipeline once, which builds and binds the shaders, layout, vertex buffer and white texture,
 * and then DrawTriangles, often with vertices from Quad. Results come back through ReadBack, which
 * copies a texture into one the CPU can map. The window outlasts the tests and is destroyed by a
 * global environment at the end.
 */
#include "gpu_fixture.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "platform/window/platform_window.h"

namespace {

// True only while the window exists. A failed attempt leaves it false, so the next test tries
// again.
bool made = false;

// The window and its GL context go when the tests are done, before the process exits: no driver
// context or thread is left for the leak checker to stop at exit. SDL video and the GL library stay
// loaded, so the driver's own lifetime blocks stay reachable.
class GpuWindowEnvironment : public testing::Environment {
public:
    void TearDown() override {
        // A run whose tests never asked for a window has nothing to destroy.
        if (!made) return;
        Platform_Window().Destroy();
        made = false;
    }
};

// Registered while statics are initialised, before the tests run. GoogleTest takes ownership, so
// the object is not deleted here.
const testing::Environment* const kGpuWindowEnvironment =
    testing::AddGlobalTestEnvironment(new GpuWindowEnvironment);

}  // namespace

bool GpuTest_EnsureWindow() {
    if (made) return true;
    // Mesa's software rasteriser draws on the calling thread: deterministic, and the leak checker's
    // scan of thread-local storage at exit stays clear of the rasteriser's worker threads (with them
    // it crashes once a frame has been presented).
    setenv("LP_NUM_THREADS", "0", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || SDL_GL_LoadLibrary(nullptr) != 0) return false;
    WindowCreateParams params;
    params.title = "gpu test";
    params.width = kTargetSize;
    params.height = kTargetSize;
    made = Platform_Window().Create(params);
    return made;
}

void GpuTest::SetUp() {
    ASSERT_TRUE(GpuTest_EnsureWindow()) << SDL_GetError();
    ASSERT_EQ(Gpu_CreateDevice(GpuDriverType::Hardware, kGpuCreateBgraSupport, nullptr, 0, device.Put(),
                               &level, context.Put()),
              GPU_OK);
}

// The context may be null when SetUp failed early. Clearing its state first unbinds the objects,
// so the resets below really let them go. Views go before their texture, and the device goes last.
void GpuTest::TearDown() {
    if (context) context->ClearState();
    whiteView.Reset();
    white.Reset();
    vertexBuffer.Reset();
    layout.Reset();
    ps.Reset();
    vs.Reset();
    context.Reset();
    device.Reset();
}

// Without pixels the contents start undefined. With them, the rows must be tightly packed, as the
// pitch is computed from the format and width.
GpuRef<GpuTexture2D> GpuTest::MakeTexture(int w, int h, GpuFormat format, uint32_t bind, const void* pixels) {
    GpuTexture2DDesc d;
    d.width = static_cast<uint32_t>(w);
    d.height = static_cast<uint32_t>(h);
    d.format = format;
    d.bindFlags = bind;
    GpuSubresourceData init;
    init.data = pixels;
    init.rowPitch = static_cast<uint32_t>(Gpu_RowBytes(format, w));
    GpuRef<GpuTexture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(d, pixels != nullptr ? &init : nullptr, texture.Put()), GPU_OK);
    return texture;
}

// The texture comes back through the reference so that the caller can read it after drawing. It
// can also be bound as a shader resource.
GpuRef<GpuRenderTargetView> GpuTest::MakeTarget(GpuRef<GpuTexture2D>& texture, int w, int h,
                                                GpuFormat format) {
    texture = MakeTexture(w, h, format, kGpuBindRenderTarget | kGpuBindShaderResource);
    GpuRef<GpuRenderTargetView> view;
    EXPECT_EQ(device->CreateRenderTargetView(texture.Get(), nullptr, view.Put()), GPU_OK);
    return view;
}

std::vector<uint8_t> GpuTest::ReadBack(GpuTexture2D* texture) {
    GpuTexture2DDesc d = texture->Desc();
    // The copy keeps size and format, but a staging texture may have no bind flags, and only the
    // top mip level is read.
    d.mipLevels = 1;
    d.usage = kGpuUsageStaging;
    d.bindFlags = 0;
    d.cpuAccess = kGpuCpuRead;
    d.miscFlags = 0;
    GpuRef<GpuTexture2D> staging;
    EXPECT_EQ(device->CreateTexture2D(d, nullptr, staging.Put()), GPU_OK);
    if (!staging) return {};
    context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, texture, 0, nullptr);
    GpuMappedSubresource mapped;
    EXPECT_EQ(context->Map(staging.Get(), 0, GpuMap::Read, 0, &mapped), GPU_OK);
    const size_t row = static_cast<size_t>(Gpu_RowBytes(d.format, static_cast<int>(d.width)));
    const size_t rows = static_cast<size_t>(Gpu_RowCount(d.format, static_cast<int>(d.height)));
    std::vector<uint8_t> out(row * rows);
    // If mapping failed the loop does not run and the result stays zero. Rows are copied one by
    // one because the mapped pitch can be larger than the packed row.
    for (size_t y = 0; y < rows && mapped.data != nullptr; ++y) {
        std::memcpy(out.data() + y * row, static_cast<const uint8_t*>(mapped.data) + y * mapped.rowPitch,
                    row);
    }
    context->Unmap(staging.Get(), 0);
    return out;
}

std::vector<uint32_t> GpuTest::ReadWords(GpuTexture2D* texture) {
    std::vector<uint8_t> bytes = ReadBack(texture);
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

void GpuTest::UsePipeline() {
    // The shader sources are character arrays, and the 1 taken off leaves out the terminating
    // zero.
    ASSERT_EQ(device->CreateVertexShader(kTestVertexShader, sizeof kTestVertexShader - 1, vs.Put()), GPU_OK);
    ASSERT_EQ(device->CreatePixelShader(kTestPixelShader, sizeof kTestPixelShader - 1, ps.Put()), GPU_OK);
    // Must match Vertex: 3 + 4 + 2 floats, so colour starts at byte 12, texture coordinates at 28,
    // and a vertex takes 36 bytes.
    const GpuInputElementDesc elements[] = {
        {"POSITION", 0, GpuFormat::R32G32B32_Float, 0, 0, 0, 0},
        {"COLOR", 0, GpuFormat::R32G32B32A32_Float, 0, kGpuAppendAligned, 0, 0},
        {"TEXCOORD", 0, GpuFormat::R32G32_Float, 0, kGpuAppendAligned, 0, 0},
    };
    ASSERT_EQ(
        device->CreateInputLayout(elements, 3, kTestVertexShader, sizeof kTestVertexShader - 1, layout.Put()),
        GPU_OK);
    GpuBufferDesc b;
    // Room for 64 vertices, which is ten quads of six.
    b.byteWidth = sizeof(Vertex) * 64;
    b.usage = kGpuUsageDynamic;
    b.bindFlags = kGpuBindVertexBuffer;
    b.cpuAccess = kGpuCpuWrite;
    ASSERT_EQ(device->CreateBuffer(b, nullptr, vertexBuffer.Put()), GPU_OK);
    const uint32_t pixel = 0xffffffffu;
    white = MakeTexture(1, 1, GpuFormat::R8G8B8A8_Unorm, kGpuBindShaderResource, &pixel);
    ASSERT_EQ(device->CreateShaderResourceView(white.Get(), nullptr, whiteView.Put()), GPU_OK);

    context->IASetInputLayout(layout.Get());
    context->IASetPrimitiveTopology(GpuTopology::TriangleList);
    context->VSSetShader(vs.Get());
    context->PSSetShader(ps.Get());
    GpuShaderResourceView* view = whiteView.Get();
    context->PSSetShaderResources(0, 1, &view);
    SetViewport();
}

// Needs UsePipeline first and a list that fits its 64-vertex buffer. The discarding map gives new
// storage, so an earlier draw still using the old contents is not disturbed.
void GpuTest::DrawTriangles(const std::vector<Vertex>& vertices) {
    GpuMappedSubresource mapped;
    ASSERT_EQ(context->Map(vertexBuffer.Get(), 0, GpuMap::WriteDiscard, 0, &mapped), GPU_OK);
    std::memcpy(mapped.data, vertices.data(), vertices.size() * sizeof(Vertex));
    context->Unmap(vertexBuffer.Get(), 0);
    GpuBuffer* buffer = vertexBuffer.Get();
    const uint32_t stride = sizeof(Vertex), offset = 0;
    context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    context->Draw(static_cast<uint32_t>(vertices.size()), 0);
}

std::vector<GpuTest::Vertex> GpuTest::Quad(float x0, float y0, float x1, float y1, float z, const float c[4],
                                           float u0, float v0, float u1, float v1) {
    // (x0, y0) is the top left with y up: y0 > y1.
    const Vertex tl{x0, y0, z, c[0], c[1], c[2], c[3], u0, v0};
    const Vertex tr{x1, y0, z, c[0], c[1], c[2], c[3], u1, v0};
    const Vertex bl{x0, y1, z, c[0], c[1], c[2], c[3], u0, v1};
    const Vertex br{x1, y1, z, c[0], c[1], c[2], c[3], u1, v1};
    // Two triangles share the diagonal from bottom left to top right, and both run clockwise with
    // y up, so culling treats them alike.
    return {tl, tr, bl, bl, tr, br};
}

void GpuTest::SetViewport(int w, int h) {
    GpuViewport vp;
    vp.width = static_cast<float>(w);
    vp.height = static_cast<float>(h);
    context->RSSetViewports(1, &vp);
}
