// Shared set-up of the GPU tests: one hidden 16x16 SDL window for the whole program (video and the GL
// driver stay loaded until the process ends, so the leak checker sees the driver's own blocks as
// reachable), a device and context per test, and helpers for small shaders, textures and read-backs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"

constexpr int kTargetSize = 16;

// Brings the platform window up once; false when it cannot be made.
bool GpuTest_EnsureWindow();

class GpuTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A texture with the given binding, filled from tightly packed rows when pixels are given.
    GpuRef<GpuTexture2D> MakeTexture(int w, int h, GpuFormat format, uint32_t bind,
                                     const void* pixels = nullptr);
    GpuRef<GpuRenderTargetView> MakeTarget(GpuRef<GpuTexture2D>& texture, int w = kTargetSize,
                                           int h = kTargetSize, GpuFormat format = GpuFormat::R8G8B8A8_Unorm);
    // Level 0 of a texture as tightly packed rows, top row first, through a staging copy.
    std::vector<uint8_t> ReadBack(GpuTexture2D* texture);
    // Level 0 of a 32-bit-per-pixel texture as words.
    std::vector<uint32_t> ReadWords(GpuTexture2D* texture);

    // The test pipeline: position (x, y, z), colour and texture coordinate per vertex; the pixel
    // shader multiplies the colour by texture slot 0 (a white 1x1 texture unless one is bound).
    struct Vertex {
        float x, y, z;
        float r, g, b, a;
        float u, v;
    };
    void UsePipeline();
    // Draws triangles from the vertices through a dynamic vertex buffer.
    void DrawTriangles(const std::vector<Vertex>& vertices);
    // Two triangles covering the clip-space rectangle (x0, y0)-(x1, y1) (y up), clockwise as seen on
    // screen, uv from (u0, v0) at the top left to (u1, v1) at the bottom right.
    static std::vector<Vertex> Quad(float x0, float y0, float x1, float y1, float z, const float colour[4],
                                    float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1);
    void SetViewport(int w = kTargetSize, int h = kTargetSize);

    GpuRef<GpuDevice> device;
    GpuRef<GpuDeviceContext> context;
    GpuFeatureLevel level = GpuFeatureLevel::Level9_1;

    GpuRef<GpuVertexShader> vs;
    GpuRef<GpuPixelShader> ps;
    GpuRef<GpuInputLayout> layout;
    GpuRef<GpuBuffer> vertexBuffer;
    GpuRef<GpuTexture2D> white;
    GpuRef<GpuShaderResourceView> whiteView;
};

inline constexpr char kTestVertexShader[] = R"(#version 330 core
in vec3 POSITION0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec4 colour;
out vec2 uv;
void main() {
    gl_Position = vec4(POSITION0, 1.0);
    colour = COLOR0;
    uv = TEXCOORD0;
}
)";

inline constexpr char kTestPixelShader[] = R"(
in vec4 colour;
in vec2 uv;
uniform sampler2D ps_t0_base;
out vec4 SV_Target0;
void main() {
    SV_Target0 = texture(ps_t0_base, uv) * colour;
}
)";

inline uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
           (static_cast<uint32_t>(a) << 24);
}
