// The vertex batch: every draw reserves vertices of one primitive kind, texture and vertex format in
// the one CPU-side batch and writes them in place; the batch is submitted when one of those changes,
// when a render-state change is pending, after any strip or fan, when it is full, and before any
// matrix, shader, texture-stage or render-target change. A submission copies the vertices into a ring
// of dynamic vertex buffers (write-no-overwrite within a frame, write-discard when a buffer of an
// earlier frame is reused, or restarted at a frame's first submission when the rest of it might not
// hold the largest frame so far; only the range written is mapped) and draws them with the built-in shader
// pair the format selects, in the variant without fog or alpha test when the pending state has them
// off. The buffer is bound at offset 0 and the ring offset becomes the draw's first vertex, so the
// attribute set-up stays the same from draw to draw. Textured quads may take the quad path (four
// vertices a quad, drawn through a shared index buffer).
//
// Vertex formats: the built-in ids 16, 24 and 36 are their strides; user formats carry bit 0x1000000
// and live in the format table (VertexFormat_Find). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/gpu_device.h"

struct GRTexture;

// Primitive kinds.
enum PrimitiveKind : int {
    kPrimPointList = 1,
    kPrimLineList = 2,
    kPrimLineStrip = 3,
    kPrimTriangleList = 4,
    kPrimTriangleStrip = 5,
    kPrimTriangleFan = 6,
};

constexpr uint32_t kVertexFormatColour = 16;    // position float3, colour
constexpr uint32_t kVertexFormatTextured = 24;  // uv float2, colour, position float3
constexpr uint32_t kVertexFormatNormal = 36;    // position, normal float3, colour, uv
constexpr uint32_t kVertexFormatUserBit = 0x1000000;

struct VertexColour {
    float x, y, z;
    uint32_t colour;
};
struct VertexTextured {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct VertexNormal {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(VertexColour) == 16 && sizeof(VertexTextured) == 24 && sizeof(VertexNormal) == 36);

// --- user vertex formats ---
enum VertexElementType : int { kVfFloat1 = 1, kVfFloat2, kVfFloat3, kVfFloat4, kVfColour, kVfUByte4 };
enum VertexUsage : int {
    kVfUsagePosition = 1,
    kVfUsageColour = 2,
    kVfUsageNormal = 3,
    kVfUsageTexcoord = 4,
    // 5 BLENDWEIGHT .. 14 SAMPLE
};
struct VertexFormatElement {
    int offset = 0;
    int type = 0;
    int usage = 0;
    uint32_t bit = 0;
};
struct VertexFormat {
    uint32_t id = 0;
    std::vector<VertexFormatElement> elements;
    uint32_t elementMask = 0;
    int stride = 0;
    uint32_t usageMask = 0;
    std::vector<GpuInputElementDesc> descs;
};
// Size in bytes of an element type (0 for an unknown type).
int VertexFormat_TypeSize(int type);
// "POSITION" .. "SAMPLE" for 1 to 14, "INVALID" otherwise.
const char* VertexFormat_UsageName(int usage);
// The usage code of a semantic name (case ignored; codes 1 to 12, anything else 4).
int VertexFormat_UsageFromName(const char* name);
void VertexFormat_AddElement(VertexFormat& format, int type, int usage, uint32_t bit);
void VertexFormat_BuildElementDescs(VertexFormat& format);
// The format table: a finished format gets the id 0x1000000 | serial (serials never reused).
uint32_t VertexFormat_Add(VertexFormat format);
bool VertexFormat_Delete(uint32_t id);
VertexFormat* VertexFormat_Find(uint32_t id);
void VertexFormat_ClearTable();

// --- GPU vertex buffers ---
struct GPUVertexBuffer {
    GPUVertexBuffer* next = nullptr;
    uint32_t usageFlags = 0;  // 2: dynamic
    GpuRef<GpuBuffer> buffer;
    uint32_t formatId = 0;
    int stride = 0;
    int bytesUsed = 0;
    int size = 0;
    uint64_t lastFrameUsed = 0;
};
bool GPUVertexBuffer_Create(GPUVertexBuffer& record, uint32_t formatId, int vertexCount, uint32_t usageFlags);
void GPUVertexBuffer_Upload(GPUVertexBuffer& record, const void* bytes, int length);
void GPUVertexBuffer_Release(GPUVertexBuffer& record);

struct InputLayoutCache {
    struct Entry {
        uint32_t formatId;
        GpuRef<GpuInputLayout> layout;
    };
    std::vector<Entry> entries;
    int lastHit = -1;
};
GpuInputLayout* VertexBuilder_GetInputLayout(uint32_t formatId, InputLayoutCache& cache,
                                             GpuVertexShader* shader, const char* bytecode, size_t size);

// --- the batch ---
struct VertexBatchStats {
    uint64_t reservations = 0;
    uint64_t submissions = 0;
    uint64_t frameVertices = 0;
    int largestBatch = 0;
    uint64_t largestFrame = 0;
    int longestRingSearch = 0;
    uint64_t clears = 0;
    // Quads of the quad path cut to the clip volume on the CPU, and quads left out wholly outside it.
    uint64_t quadsCut = 0;
    uint64_t quadsDropped = 0;
};
struct VertexBatchState {
    int kind = -1;
    GRTexture* texture = nullptr;
    uint32_t formatId = 0;
    int stride = 0;
    bool noAppend = true;
    bool quads = false;  // the quad path: four vertices a quad, drawn indexed
    int count = 0;
    uint8_t* memory = nullptr;
    int memorySize = 0;
    int capacity = 0;
    int unflushedVertices = 0;  // submitted since the device was last told to start drawing
    VertexBatchStats stats;
    // The ring.
    GPUVertexBuffer* ringHead = nullptr;
    GPUVertexBuffer* ringCurrent = nullptr;
    int ringCount = 0;
    uint64_t frame = 0;
    int64_t frameBytes = 0;         // vertex bytes submitted in this frame
    int64_t largestFrameBytes = 0;  // ... and in the largest frame so far
};
const VertexBatchState& VertexBatch_State();

// Room for `count` vertices, to be filled completely before the next call into the batch; null when
// the vertex format is unknown (nothing is reserved then).
void* VertexBatch_Alloc(int kind, GRTexture* texture, uint32_t formatId, int count);
// The quad path: `quads` textured quads of four vertices P0, P1, P2, P3 each, which the shaders
// see as the triangles (P0, P1, P2) and (P2, P3, P0), that is the list quad P0 P1 P2 P2 P3 P0,
// through a shared index buffer. At most kQuadRunQuads a request; null (nothing reserved) otherwise.
// Statistics and VertexBatch_DrawnVertexCount count six vertices a quad, as the list quad has.
constexpr int kQuadRunQuads = 2730;  // one indexed draw: 16,380 indices
constexpr int kQuadIndexPattern[6] = {0, 1, 2, 2, 3, 0};
// After this many vertices submitted in a frame the device is flushed, so it draws them while the
// batch fills again.
constexpr int kFlushVertices = 0x4000;
VertexTextured* VertexBatch_AllocQuads(GRTexture* texture, int quads);
// The vertices the held batch will feed the shaders (six a quad on the quad path).
int VertexBatch_DrawnVertexCount();
void VertexBatch_Unreserve(int n);
void VertexBatch_Flush();
// Forgets a texture that goes away as the batch's texture (its vertices are flushed by the caller).
void VertexBatch_ForgetTexture(const GRTexture* texture);
// The display device's name for the same flush.
void VertexBuilder_Flush();
void VertexBuilder_EndFrame();
void VertexBuilder_DrawBuffer(int kind, int vertexCount, int byteOffset, uint32_t formatId,
                              GpuBuffer* buffer);
void VertexBuilder_SubmitBuffer(int kind, int vertexCount, int byteOffset, uint32_t formatId,
                                GRTexture* texture, GPUVertexBuffer* buffer);
void VertexBuilder_Init();
void VertexBuilder_Free();
// Releases the batch memory too (process end; tests).
void VertexBuilder_Shutdown();

// Draws, once for each kind of bound target (its colour format, with or without depth) on a device
// that builds its pipelines on first use, one quad of no area (it covers no pixel) with a small
// texture of each shape the rasteriser tells apart (width and height each a power of two or not),
// under the pending state and the built-in shaders. The first frames call it at the start of their
// passes, so the code for textures of every shape is made there rather than in the frame that first
// draws such a texture. Nothing when a script shader is set, or on the frame's own target before
// anything was cleared or drawn there or while it tests depth or stencil (a draw there would then
// keep or move the frame out of the back buffer).
void VertexBatch_WarmUpTextureShapes();

// Clears the current targets: flag 1 colour (0xAABBGGRR), flag 2 depth and stencil.
void GR_D3D_Clear(uint32_t colour, float depth, int flags);
// Flushes the batch and clears colour (ARGB), depth (1) and stencil (0) of the current targets.
void GR_Clear(uint32_t argb);
// Shutdown: flushes the batch and releases every vertex format.
void VertexFormat_FreeAll();

// GLSL of the four built-in pairs (colour, textured, unlit normal, lit normal), for tests.
const char* VertexBuilder_BuiltinShaderSource(int pair, bool pixel);
