#include "gfx/vertex_batch.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/state_manager.h"

namespace {

VertexBatchState g_vb;

// --- the built-in shader pairs ---
// Every source is compiled in variants: FOG and ALPHA_TEST say whether the fog and alpha-test
// switches of the material blocks are read at all. The variant without them is what most draws use
// (picked from the pending state), so the rasteriser runs no per-pixel test for a switch that is off.
constexpr char kVsCommon[] = R"(layout(std140) uniform vs_cb0_ModelViewProjectionConstantBuffer {
    mat4 worldmat;
    mat4 worldviewmat;
    mat4 worldviewprojmat;
};
#if FOG
layout(std140) uniform vs_cb1_MaterialConstantBuffer {
    int lightingenable;
    int fogenable;
    float fogstart;
    float rcpfogrange;
};
#endif
out vec4 v_colour;
out vec3 v_texcoord;  // u, v and the fog amount
float FogAmount(vec3 position) {
#if FOG
    if (fogenable == 0) return 0.0;
    float distance = (worldviewmat * vec4(position, 1.0)).z;
    return clamp((distance - fogstart) * rcpfogrange, 0.0, 1.0);
#else
    return 0.0;
#endif
}
)";

constexpr char kVsColourBody[] = R"(in vec3 POSITION0;
in vec4 COLOR0;
void main() {
    gl_Position = worldviewprojmat * vec4(POSITION0, 1.0);
    v_colour = COLOR0;
    v_texcoord = vec3(0.0, 0.0, FogAmount(POSITION0));
}
)";

constexpr char kVsTexturedBody[] = R"(in vec3 POSITION0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
void main() {
    gl_Position = worldviewprojmat * vec4(POSITION0, 1.0);
    v_colour = COLOR0;
    v_texcoord = vec3(TEXCOORD0, FogAmount(POSITION0));
}
)";

constexpr char kVsNormalBody[] = R"(in vec3 POSITION0;
in vec3 NORMAL0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
void main() {
    gl_Position = worldviewprojmat * vec4(POSITION0, 1.0);
    v_colour = COLOR0;
    v_texcoord = vec3(TEXCOORD0, FogAmount(POSITION0));
}
)";

constexpr char kVsLitBody[] = R"(struct Light {
    vec3 posdir;
    float range;
    vec4 diffusecol;
};
layout(std140) uniform vs_cb2_LightingConstantBuffer {
    vec4 ambientcol;
    Light m_dirlights[8];
    Light m_pointlights[8];
};
in vec3 POSITION0;
in vec3 NORMAL0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
void main() {
    gl_Position = worldviewprojmat * vec4(POSITION0, 1.0);
    vec3 worldPos = (worldmat * vec4(POSITION0, 1.0)).xyz;
    vec3 normal = normalize((worldmat * vec4(NORMAL0, 0.0)).xyz);
    vec4 light = ambientcol;
    for (int i = 0; i < 8; ++i) {
        light += m_dirlights[i].diffusecol * max(dot(normal, -m_dirlights[i].posdir), 0.0);
        vec3 toLight = m_pointlights[i].posdir - worldPos;
        float distance = length(toLight);
        float reach = clamp(1.0 - distance / max(m_pointlights[i].range, 1e-6), 0.0, 1.0);
        light += m_pointlights[i].diffusecol * reach * max(dot(normal, toLight / max(distance, 1e-6)), 0.0);
    }
    v_colour = vec4(COLOR0.rgb * clamp(light.rgb, 0.0, 1.0), COLOR0.a);
    v_texcoord = vec3(TEXCOORD0, FogAmount(POSITION0));
}
)";

constexpr char kPsCommon[] = R"(#if FOG || ALPHA_TEST
layout(std140) uniform ps_cb0_MaterialConstantBuffer {
    int fogenable;
    float fogcol_r;
    float fogcol_g;
    float fogcol_b;
    int alphatestenable;
    float alpharef;
} material;  // named: both stages have a material block with a fog switch
#endif
in vec4 v_colour;
in vec3 v_texcoord;
out vec4 SV_Target0;
vec4 Finish(vec4 colour) {
#if ALPHA_TEST
    if (material.alphatestenable != 0 && colour.a <= material.alpharef) discard;
#endif
#if FOG
    if (material.fogenable != 0) {
        colour.rgb = mix(colour.rgb, vec3(material.fogcol_r, material.fogcol_g, material.fogcol_b), v_texcoord.z);
    }
#endif
    return colour;
}
)";

constexpr char kPsColourBody[] = R"(void main() {
    SV_Target0 = Finish(v_colour);
}
)";

constexpr char kPsTexturedBody[] = R"(uniform sampler2D ps_t0_simpleTexture;
void main() {
    SV_Target0 = Finish(texture(ps_t0_simpleTexture, v_texcoord.xy) * v_colour);
}
)";

enum Pair : int { kPairColour = 0, kPairTextured = 1, kPairNormal = 2, kPairLit = 3, kPairCount = 4 };
// Variant bits: the fog switch (both stages) and the alpha-test switch (pixel stage).
constexpr int kVariantFog = 1;
constexpr int kVariantAlphaTest = 2;
constexpr int kVariantCount = 4;
constexpr int kVariantFull = kVariantFog | kVariantAlphaTest;

// Sources by pair, stage (0 vertex, 1 pixel) and variant (vertex shaders use the fog bit only).
std::string g_sources[kPairCount][2][kVariantCount];

struct BuiltinShaders {
    // The full variants are made at start-up, the others on first use.
    GpuRef<GpuVertexShader> vs[kPairCount][2];
    GpuRef<GpuPixelShader> ps[kPairCount][kVariantCount];
    bool tried[kPairCount][2][kVariantCount] = {};
    // Layouts of formats 36, 16 and 24 for their own pairs (every variant has the same inputs).
    GpuRef<GpuInputLayout> layout36, layout16, layout24;
    InputLayoutCache caches[kPairCount];
    // The quad path's indices: 0 1 2 2 3 0 for each quad of a run, four vertices apart.
    GpuRef<GpuBuffer> quadIndices;
};
BuiltinShaders* g_shaders = nullptr;

void BuildSources() {
    if (!g_sources[0][0][0].empty()) return;
    const char* vsBodies[kPairCount] = {kVsColourBody, kVsTexturedBody, kVsNormalBody, kVsLitBody};
    const char* psBodies[kPairCount] = {kPsColourBody, kPsTexturedBody, kPsTexturedBody, kPsTexturedBody};
    for (int i = 0; i < kPairCount; ++i) {
        for (int v = 0; v < kVariantCount; ++v) {
            const std::string header = std::string("#version 330 core\n#define FOG ") +
                                       ((v & kVariantFog) != 0 ? "1" : "0") + "\n#define ALPHA_TEST " +
                                       ((v & kVariantAlphaTest) != 0 ? "1" : "0") + "\n";
            g_sources[i][0][v] = header + kVsCommon + vsBodies[i];
            g_sources[i][1][v] = header + kPsCommon + psBodies[i];
        }
    }
}

// The variant the pending state needs.
int PendingVariant() {
    const StatePending& p = StateManager_Pending();
    return (p.fogEnable != 0 ? kVariantFog : 0) | (p.alphaTestEnable != 0 ? kVariantAlphaTest : 0);
}

// Makes a built-in shader of a pair in a variant (the vertex stage keeps the fog bit only), once.
void MakeBuiltinShader(int pair, bool pixel, int variant) {
    if (!pixel) variant &= kVariantFog;
    bool& tried = g_shaders->tried[pair][pixel ? 1 : 0][variant];
    DisplayState& ds = Display_State();
    if (tried || !ds.device) return;
    tried = true;
    const std::string& source = g_sources[pair][pixel ? 1 : 0][variant];
    if (pixel) {
        DISPLAY_CHECK(
            ds.device->CreatePixelShader(source.data(), source.size(), g_shaders->ps[pair][variant].Put()),
            "GR_D3D_Device->CreatePixelShader");
    } else {
        DISPLAY_CHECK(
            ds.device->CreateVertexShader(source.data(), source.size(), g_shaders->vs[pair][variant].Put()),
            "GR_D3D_Device->CreateVertexShader");
    }
}

// The shaders of a pair in a variant; the full variant where that one could not be made.
GpuVertexShader* BuiltinVertexShader(int pair, int variant) {
    const int fog = variant & kVariantFog;
    MakeBuiltinShader(pair, false, fog);
    return g_shaders->vs[pair][fog] ? g_shaders->vs[pair][fog].Get() : g_shaders->vs[pair][kVariantFog].Get();
}
GpuPixelShader* BuiltinPixelShader(int pair, int variant) {
    MakeBuiltinShader(pair, true, variant);
    return g_shaders->ps[pair][variant] ? g_shaders->ps[pair][variant].Get()
                                        : g_shaders->ps[pair][kVariantFull].Get();
}

// --- the format table ---
struct FormatTable {
    std::vector<std::unique_ptr<VertexFormat>> formats;
    uint32_t nextSerial = 0;
    VertexFormat* last = nullptr;
};
FormatTable g_formats;

bool IsBuiltinFormat(uint32_t id) {
    return (id & kVertexFormatUserBit) == 0;
}

// The stride of a format; 0 (with the console message) for a user format not in the table.
int StrideOf(uint32_t formatId) {
    if (IsBuiltinFormat(formatId)) return static_cast<int>(formatId);
    const VertexFormat* format = VertexFormat_Find(formatId);
    if (format == nullptr || format->stride <= 0) {
        OutputConsole().Output("Invalid vertex format: 0x%x\n", formatId);
        return 0;
    }
    return format->stride;
}

int VerticesPerPrimitive(int kind) {
    switch (kind) {
        case kPrimLineList:
            return 2;
        case kPrimTriangleList:
            return 3;
        default:
            return 1;
    }
}

GpuTopology TopologyOf(int kind) {
    switch (kind) {
        case kPrimLineList:
            return GpuTopology::LineList;
        case kPrimLineStrip:
            return GpuTopology::LineStrip;
        case kPrimTriangleList:
        case kPrimTriangleFan:
            return GpuTopology::TriangleList;
        case kPrimTriangleStrip:
            return GpuTopology::TriangleStrip;
        default:
            return GpuTopology::PointList;
    }
}

bool GrowMemory(int64_t targetVertices) {
    const int64_t needed = targetVertices * g_vb.stride;
    if (needed > g_vb.memorySize) {
        int64_t size = 1;
        while (size < needed) size <<= 1;
        if (size > INT32_MAX) return false;
        g_vb.memory = static_cast<uint8_t*>(
            MemoryManager_Reallocate(g_vb.memory, static_cast<size_t>(size), __FILE__, __LINE__));
        g_vb.memorySize = static_cast<int>(size);
        g_vb.capacity = g_vb.memorySize / g_vb.stride;
    }
    return true;
}

// Picks the ring buffer that takes `bytes` more bytes; null when none could be made.
GPUVertexBuffer* RingBufferFor(int bytes) {
    GPUVertexBuffer* current = g_vb.ringCurrent;
    if (current != nullptr) {
        const int stride = g_vb.stride;
        current->bytesUsed = (current->bytesUsed + stride - 1) / stride * stride;
        // A frame's first submission starts the current buffer afresh (with discard) when the rest
        // of it might not hold a frame as large as the largest so far. Frames then stay in one
        // buffer instead of moving to the next mid-frame, and the batch keeps drawing from a single
        // buffer: the device's vertex input set-up stays the same from frame to frame.
        if (current->lastFrameUsed < g_vb.frame && current->bytesUsed > 0 && current->size >= bytes &&
            int64_t(current->size) - current->bytesUsed < g_vb.largestFrameBytes + bytes) {
            current->bytesUsed = 0;
            return current;
        }
        if (current->bytesUsed + bytes <= current->size) return current;
    }
    int searched = 0;
    if (g_vb.ringHead != nullptr) {
        GPUVertexBuffer* start =
            current != nullptr && current->next != nullptr ? current->next : g_vb.ringHead;
        GPUVertexBuffer* b = start;
        do {
            ++searched;
            if (b->size >= bytes && b->lastFrameUsed < g_vb.frame) {
                b->bytesUsed = 0;
                g_vb.ringCurrent = b;
                if (searched > g_vb.stats.longestRingSearch) g_vb.stats.longestRingSearch = searched;
                return b;
            }
            b = b->next != nullptr ? b->next : g_vb.ringHead;
        } while (b != start);
    }
    if (searched > g_vb.stats.longestRingSearch) g_vb.stats.longestRingSearch = searched;
    auto* made = new GPUVertexBuffer;
    const int minimum = bytes > 0x90000 ? bytes : 0x90000;
    const int vertices = minimum / g_vb.stride;
    if (!GPUVertexBuffer_Create(*made, g_vb.formatId, vertices, kGpuUsageDynamic) || !made->buffer) {
        delete made;
        return nullptr;
    }
    if (g_vb.ringHead == nullptr) {
        g_vb.ringHead = made;
    } else {
        GPUVertexBuffer* tail = g_vb.ringHead;
        while (tail->next != nullptr) tail = tail->next;
        tail->next = made;
    }
    ++g_vb.ringCount;
    g_vb.ringCurrent = made;
    return made;
}

// Vertices a primitive of the batch takes: four per quad on the quad path.
int Granule() {
    return g_vb.quads ? 4 : VerticesPerPrimitive(g_vb.kind);
}

// Draws the batch's quads from the ring through the shared index buffer, in runs; `leaving` marks
// the quads with a corner outside the clip volume (null: not looked at).
void DrawQuads(int quads, int byteOffset, GpuBuffer* buffer, const uint8_t* leaving);
// Cuts the quads that cross the clip volume's sides to it where that keeps their pixels, leaves out
// those wholly outside, and marks the ones still crossing; returns the quads kept.
int PrepareQuadsForClipping(VertexTextured* v, int quads, const float* m, const ViewRect& view,
                            const GRTexture* texture, const float band[2], std::vector<uint8_t>& leaving);

void Submit() {
    DisplayState& ds = Display_State();
    int count = g_vb.count;
    int kind = g_vb.kind;
    // Only whole primitives go out: a list holding an incomplete last primitive drops it.
    count -= count % Granule();
    const uint8_t* source = g_vb.memory;
    std::vector<uint8_t> fan;
    if (kind == kPrimTriangleFan) {
        const int n = count;
        count = n >= 3 ? 3 * (n - 2) : 0;
        fan.resize(static_cast<size_t>(count) * g_vb.stride);
        const size_t s = static_cast<size_t>(g_vb.stride);
        for (int i = 1; i <= n - 2; ++i) {
            uint8_t* out = fan.data() + static_cast<size_t>(i - 1) * 3 * s;
            std::memcpy(out, g_vb.memory, s);
            std::memcpy(out + s, g_vb.memory + i * s, s);
            std::memcpy(out + 2 * s, g_vb.memory + (i + 1) * s, s);
        }
        source = fan.data();
    }
    // Statistics count the vertices the shaders are fed: six per quad.
    const int drawn = g_vb.quads ? count / 4 * 6 : count;
    if (drawn > g_vb.stats.largestBatch) g_vb.stats.largestBatch = drawn;
    if (count <= 0 || !ds.device || !ds.context) return;
    // Quads go to the device cut to the clip volume (see PrepareQuadsForClipping), unless a script
    // shader, which may place its vertices anywhere, draws them.
    static std::vector<uint8_t> leaving;
    const uint8_t* marks = nullptr;
    if (g_vb.quads && Shader_Current() == nullptr) {
        float band[2] = {1.0f, 1.0f};
        ds.context->TriangleGuardBand(band[0], band[1]);
        count = 4 * PrepareQuadsForClipping(reinterpret_cast<VertexTextured*>(g_vb.memory), count / 4,
                                            Matrix_Current()[kMatrixWorldViewProjection].m,
                                            GR_D3D_GetViewport(), g_vb.texture, band, leaving);
        marks = leaving.data();
        if (count == 0) {
            // Nothing left to draw; the frame still counts as drawn into, as with any draw.
            GR_D3D_NoteDraw(false);
            ++g_vb.stats.submissions;
            g_vb.stats.frameVertices += static_cast<uint64_t>(drawn);
            return;
        }
    }
    const int bytes = count * g_vb.stride;
    GPUVertexBuffer* ring = RingBufferFor(bytes);
    if (ring == nullptr) return;
    // Only the range written is mapped.
    GpuMappedSubresource mapped;
    const GpuMap mode = ring->bytesUsed == 0 ? GpuMap::WriteDiscard : GpuMap::WriteNoOverwrite;
    if (GpuFailed(ds.context->MapRange(ring->buffer.Get(), static_cast<uint32_t>(ring->bytesUsed),
                                       static_cast<uint32_t>(bytes), mode, &mapped)) ||
        mapped.data == nullptr) {
        return;
    }
    ring->lastFrameUsed = g_vb.frame;
    std::memcpy(mapped.data, source, static_cast<size_t>(bytes));
    ds.context->Unmap(ring->buffer.Get(), 0);
    const int stage = Shader_BaseTextureStage();
    if (stage >= 0) GR_Texture_SetStage(stage, g_vb.texture);
    if (g_vb.quads) {
        DrawQuads(count / 4, ring->bytesUsed, ring->buffer.Get(), marks);
    } else {
        VertexBuilder_DrawBuffer(kind == kPrimTriangleFan ? kPrimTriangleList : kind, count, ring->bytesUsed,
                                 g_vb.formatId, ring->buffer.Get());
    }
    ring->bytesUsed += bytes;
    g_vb.frameBytes += bytes;
    ++g_vb.stats.submissions;
    g_vb.stats.frameVertices += static_cast<uint64_t>(drawn);
    // A frame of many vertices is handed to the device in parts: the device starts drawing the
    // first while the rest are still being written and submitted, instead of all at the frame's end.
    g_vb.unflushedVertices += count;
    if (g_vb.unflushedVertices >= kFlushVertices) {
        ds.context->Flush();
        g_vb.unflushedVertices = 0;
    }
}

void MakeBuiltinLayout(GpuRef<GpuInputLayout>& out, uint32_t formatId, int pair) {
    InputLayoutCache scratch;
    const std::string& source = g_sources[pair][0][kVariantFull];
    GpuInputLayout* made = VertexBuilder_GetInputLayout(
        formatId, scratch, g_shaders->vs[pair][kVariantFog].Get(), source.data(), source.size());
    out = GpuRef<GpuInputLayout>::Share(made);
}

}  // namespace

// ------------------------------------------------------------------ formats

int VertexFormat_TypeSize(int type) {
    switch (type) {
        case kVfFloat1:
            return 4;
        case kVfFloat2:
            return 8;
        case kVfFloat3:
            return 12;
        case kVfFloat4:
            return 16;
        case kVfColour:
        case kVfUByte4:
            return 4;
        default:
            return 0;
    }
}

namespace {
constexpr const char* kUsageNames[] = {"INVALID",     "POSITION",     "COLOR", "NORMAL",  "TEXCOORD",
                                       "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                       "TESSFACTOR",  "POSITIONT",    "FOG",   "DEPTH",   "SAMPLE"};
GpuFormat DxgiOf(int type) {
    switch (type) {
        case kVfFloat1:
            return GpuFormat::R32_Float;
        case kVfFloat2:
            return GpuFormat::R32G32_Float;
        case kVfFloat3:
            return GpuFormat::R32G32B32_Float;
        case kVfFloat4:
            return GpuFormat::R32G32B32A32_Float;
        case kVfColour:
            return GpuFormat::R8G8B8A8_Unorm;
        case kVfUByte4:
            return GpuFormat::R8G8B8A8_Uint;
        default:
            return GpuFormat::Unknown;
    }
}
}  // namespace

const char* VertexFormat_UsageName(int usage) {
    return (usage >= 1 && usage <= 14) ? kUsageNames[usage] : kUsageNames[0];
}

int VertexFormat_UsageFromName(const char* name) {
    for (int code = 1; code <= 12; ++code) {
        if (strcasecmp(name, kUsageNames[code]) == 0) return code;
    }
    return 4;
}

void VertexFormat_AddElement(VertexFormat& format, int type, int usage, uint32_t bit) {
    VertexFormatElement element;
    int offset = 0;
    for (const VertexFormatElement& e : format.elements) offset += VertexFormat_TypeSize(e.type);
    element.offset = offset;
    element.type = type;
    element.usage = usage;
    element.bit = bit;
    format.elements.push_back(element);
    format.elementMask |= bit;
    format.stride = offset + VertexFormat_TypeSize(type);
    format.usageMask |= 1u << usage;
}

void VertexFormat_BuildElementDescs(VertexFormat& format) {
    format.descs.clear();
    int perUsage[16] = {};
    for (const VertexFormatElement& e : format.elements) {
        GpuInputElementDesc d;
        d.semanticName = "";
        d.semanticIndex = static_cast<uint32_t>(perUsage[e.usage & 15]++);
        d.format = DxgiOf(e.type);
        d.inputSlot = 0;
        d.alignedByteOffset = static_cast<uint32_t>(e.offset);
        d.perInstance = 0;
        d.instanceStepRate = 0;
        format.descs.push_back(d);
    }
}

uint32_t VertexFormat_Add(VertexFormat format) {
    format.id = kVertexFormatUserBit | g_formats.nextSerial++;
    VertexFormat_BuildElementDescs(format);
    g_formats.formats.push_back(std::make_unique<VertexFormat>(std::move(format)));
    return g_formats.formats.back()->id;
}

bool VertexFormat_Delete(uint32_t id) {
    for (auto it = g_formats.formats.begin(); it != g_formats.formats.end(); ++it) {
        if ((*it)->id == id) {
            if (g_formats.last == it->get()) g_formats.last = nullptr;
            g_formats.formats.erase(it);
            return true;
        }
    }
    return false;
}

VertexFormat* VertexFormat_Find(uint32_t id) {
    if (g_formats.last != nullptr && g_formats.last->id == id) return g_formats.last;
    for (auto& f : g_formats.formats) {
        if (f->id == id) {
            g_formats.last = f.get();
            return f.get();
        }
    }
    return nullptr;
}

void VertexFormat_ClearTable() {
    g_formats.formats.clear();
    g_formats.last = nullptr;
    g_formats.nextSerial = 0;
}

// ------------------------------------------------------------------ GPU vertex buffers

bool GPUVertexBuffer_Create(GPUVertexBuffer& record, uint32_t formatId, int vertexCount,
                            uint32_t usageFlags) {
    DisplayState& ds = Display_State();
    record.formatId = formatId;
    record.stride = IsBuiltinFormat(formatId) ? static_cast<int>(formatId) : StrideOf(formatId);
    record.usageFlags = usageFlags;
    record.size = vertexCount * record.stride;
    record.bytesUsed = 0;
    if (!ds.device) return true;
    GpuBufferDesc desc;
    desc.byteWidth = static_cast<uint32_t>(record.size);
    desc.bindFlags = kGpuBindVertexBuffer;
    if (usageFlags == kGpuUsageDynamic) {
        desc.usage = kGpuUsageDynamic;
        desc.cpuAccess = kGpuCpuWrite;
    } else {
        desc.usage = kGpuUsageDefault;
        desc.cpuAccess = 0;
    }
    DISPLAY_CHECK(ds.device->CreateBuffer(desc, nullptr, record.buffer.Put()), "GR_D3D_Device->CreateBuffer");
    return true;
}

void GPUVertexBuffer_Upload(GPUVertexBuffer& record, const void* bytes, int length) {
    if (!record.buffer || !Display_State().context) return;
    const int n = length < record.size ? length : record.size;
    if (n <= 0) return;
    GpuBox box;
    box.left = 0;
    box.right = static_cast<uint32_t>(n);
    box.top = 0;
    box.bottom = 1;
    Display_State().context->UpdateSubresource(record.buffer.Get(), 0, &box, bytes, 0, 0);
}

void GPUVertexBuffer_Release(GPUVertexBuffer& record) {
    record.buffer.Reset();
}

// ------------------------------------------------------------------ input layouts

GpuInputLayout* VertexBuilder_GetInputLayout(uint32_t formatId, InputLayoutCache& cache,
                                             GpuVertexShader* shader, const char* bytecode, size_t size) {
    if (cache.lastHit >= 0 && cache.entries[static_cast<size_t>(cache.lastHit)].formatId == formatId) {
        return cache.entries[static_cast<size_t>(cache.lastHit)].layout.Get();
    }
    for (size_t i = 0; i < cache.entries.size(); ++i) {
        if (cache.entries[i].formatId == formatId) {
            cache.lastHit = static_cast<int>(i);
            return cache.entries[i].layout.Get();
        }
    }
    int inputCount = 0;
    const GpuShaderInput* inputs = shader != nullptr ? shader->Inputs(inputCount) : nullptr;
    std::vector<GpuInputElementDesc> elements;
    const VertexFormat* user = IsBuiltinFormat(formatId) ? nullptr : VertexFormat_Find(formatId);
    auto add = [&](const char* name, uint32_t index, GpuFormat format, uint32_t offset) {
        GpuInputElementDesc d;
        d.semanticName = name;
        d.semanticIndex = index;
        d.format = format;
        d.alignedByteOffset = offset;
        elements.push_back(d);
    };
    for (int i = 0; i < inputCount; ++i) {
        const int usage = VertexFormat_UsageFromName(inputs[i].semantic.c_str());
        const uint32_t index = inputs[i].index;
        const char* name = VertexFormat_UsageName(usage);
        if (formatId == kVertexFormatColour) {
            if (usage == kVfUsagePosition) add(name, index, GpuFormat::R32G32B32_Float, 0);
            if (usage == kVfUsageColour) add(name, index, GpuFormat::R8G8B8A8_Unorm, 12);
        } else if (formatId == kVertexFormatTextured) {
            if (usage == kVfUsagePosition) add(name, index, GpuFormat::R32G32B32_Float, 12);
            if (usage == kVfUsageColour) add(name, index, GpuFormat::R8G8B8A8_Unorm, 8);
            if (usage == kVfUsageTexcoord) add(name, index, GpuFormat::R32G32_Float, 0);
        } else if (formatId == kVertexFormatNormal) {
            if (usage == kVfUsagePosition) add(name, index, GpuFormat::R32G32B32_Float, 0);
            if (usage == kVfUsageNormal) add(name, index, GpuFormat::R32G32B32_Float, 12);
            if (usage == kVfUsageColour) add(name, index, GpuFormat::R8G8B8A8_Unorm, 24);
            if (usage == kVfUsageTexcoord) add(name, index, GpuFormat::R32G32_Float, 28);
        } else if (user != nullptr) {
            for (size_t k = 0; k < user->elements.size() && k < user->descs.size(); ++k) {
                if (user->elements[k].usage == usage && user->descs[k].semanticIndex == index) {
                    GpuInputElementDesc d = user->descs[k];
                    d.semanticName = name;
                    elements.push_back(d);
                    break;
                }
            }
        }
    }
    GpuRef<GpuInputLayout> layout;
    if (!elements.empty() && Display_State().device) {
        const GpuResult hr = Display_State().device->CreateInputLayout(
            elements.data(), static_cast<uint32_t>(elements.size()), bytecode, size, layout.Put());
        if (GpuFailed(hr)) {
            layout.Reset();
            OutputConsole().Output(
                "Could not generate input layout (is there a mismatch between your shader and vertex "
                "format?)\n");
        }
    }
    cache.entries.push_back({formatId, std::move(layout)});
    cache.lastHit = static_cast<int>(cache.entries.size() - 1);
    return cache.entries.back().layout.Get();
}

// ------------------------------------------------------------------ the batch

const VertexBatchState& VertexBatch_State() {
    return g_vb;
}

namespace {

// Room for `count` vertices of one kind, texture and format, on the quad path or not. Out of line:
// the quads' common case (VertexBatch_AllocQuads) then needs none of its registers.
[[gnu::noinline]] void* Reserve(int kind, GRTexture* texture, uint32_t formatId, int count, bool quads) {
    ++g_vb.stats.reservations;
    if (count < 0) return nullptr;
    const int previous = g_vb.count;
    const bool full = static_cast<int64_t>(previous) + count > g_vb.capacity;
    const bool submit = texture != g_vb.texture || kind != g_vb.kind || formatId != g_vb.formatId ||
                        quads != g_vb.quads || RenderStateManager::AnyDirty() != 0 || g_vb.noAppend || full;
    int64_t target;
    if (submit) {
        // An unknown user format has no stride: nothing is reserved for it (a stride of 1 would let
        // the caller write whole vertices into single bytes).
        const int stride = StrideOf(formatId);
        if (stride <= 0) return nullptr;
        VertexBatch_Flush();
        g_vb.kind = kind;
        g_vb.texture = texture;
        g_vb.formatId = formatId;
        g_vb.quads = quads;
        if (stride != g_vb.stride) {
            g_vb.stride = stride;
            g_vb.capacity = g_vb.memorySize / stride;
        }
        g_vb.noAppend = kind == kPrimLineStrip || kind == kPrimTriangleStrip || kind == kPrimTriangleFan;
        target = (full && static_cast<int64_t>(previous) + count <= 0x4000) ? previous + count : count;
    } else {
        // Appending to a list: an incomplete last primitive is dropped so the new one starts aligned.
        g_vb.count -= g_vb.count % Granule();
        target = static_cast<int64_t>(g_vb.count) + count;
    }
    if (!GrowMemory(target)) return nullptr;
    void* room = g_vb.memory + static_cast<size_t>(g_vb.count) * static_cast<size_t>(g_vb.stride);
    g_vb.count += count;
    return room;
}

}  // namespace

void* VertexBatch_Alloc(int kind, GRTexture* texture, uint32_t formatId, int count) {
    return Reserve(kind, texture, formatId, count, false);
}

VertexTextured* VertexBatch_AllocQuads(GRTexture* texture, int quads) {
    if (quads < 0 || quads > kQuadRunQuads) {
        ++g_vb.stats.reservations;
        return nullptr;
    }
    const int count = quads * 4;
    // More quads for the quad batch being filled, with room for them and no state change pending
    // (a sprite after a sprite of the same page): what Reserve does then, without its other cases.
    // The pending state is asked first, so that the batch's fields are read after the call.
    if (RenderStateManager::AnyDirty() == 0 && g_vb.quads && texture == g_vb.texture &&
        g_vb.kind == kPrimTriangleList && g_vb.formatId == kVertexFormatTextured && !g_vb.noAppend &&
        g_vb.count + count <= g_vb.capacity) {
        ++g_vb.stats.reservations;
        g_vb.count &= ~3;  // an incomplete last quad is dropped, as on the way through Reserve
        auto* room = reinterpret_cast<VertexTextured*>(g_vb.memory) + g_vb.count;
        g_vb.count += count;
        return room;
    }
    return static_cast<VertexTextured*>(
        Reserve(kPrimTriangleList, texture, kVertexFormatTextured, count, true));
}

int VertexBatch_DrawnVertexCount() {
    return g_vb.quads ? g_vb.count / 4 * 6 : g_vb.count;
}

void VertexBatch_Unreserve(int n) {
    if (n <= 0) return;
    g_vb.count = n >= g_vb.count ? 0 : g_vb.count - n;
}

void VertexBatch_Flush() {
    if (g_vb.kind != -1) {
        Submit();
        g_vb.kind = -1;
        g_vb.count = 0;
        g_vb.noAppend = true;
    }
    RenderStateManager::Flush();
}

void VertexBatch_ForgetTexture(const GRTexture* texture) {
    if (g_vb.texture == texture) g_vb.texture = nullptr;
}

void VertexBuilder_Flush() {
    VertexBatch_Flush();
}

void VertexBuilder_EndFrame() {
    ++g_vb.frame;
    g_vb.largestFrameBytes = std::max(g_vb.largestFrameBytes, g_vb.frameBytes);
    g_vb.frameBytes = 0;
    g_vb.unflushedVertices = 0;
    g_vb.kind = -1;
    g_vb.count = 0;
    if (g_vb.stats.frameVertices > g_vb.stats.largestFrame)
        g_vb.stats.largestFrame = g_vb.stats.frameVertices;
    g_vb.stats.frameVertices = 0;
}

namespace {

// Binds what a draw of `formatId` vertices from `buffer` needs: the vertex buffer (at offset 0,
// with the byte offset turned into the first vertex where it is a whole number of vertices), the
// topology, the shaders and input layout, and the pending state. The first vertex, or -1 when
// nothing can be drawn.
int PrepareDraw(int kind, int byteOffset, uint32_t formatId, GpuBuffer* buffer) {
    DisplayState& ds = Display_State();
    if (!ds.context || g_shaders == nullptr) return -1;
    const int stride = StrideOf(formatId);
    if (stride <= 0) return -1;  // unknown user format: nothing sensible to draw
    GR_D3D_NoteDraw(Shader_Current() != nullptr);
    GpuInputLayout* layout = nullptr;
    GpuVertexShader* vs = nullptr;
    GpuPixelShader* ps = nullptr;
    // A script shader in force draws with its own objects and constant buffers.
    const ShaderRecord* shader = Shader_Current();
    ShaderProgram* program = shader != nullptr ? ShaderProgram_Get(shader->programIndex) : nullptr;
    if (program != nullptr && program->vertex && program->pixel) {
        layout = ShaderProgram_GetInputLayout(*program, formatId);
        vs = program->vertex.Get();
        ps = program->pixel.Get();
    } else {
        program = nullptr;
        int pair = kPairColour;
        const VertexFormat* user = IsBuiltinFormat(formatId) ? nullptr : VertexFormat_Find(formatId);
        auto cached = [&](int p) {
            const std::string& source = g_sources[p][0][kVariantFull];
            return VertexBuilder_GetInputLayout(formatId, g_shaders->caches[p],
                                                g_shaders->vs[p][kVariantFog].Get(), source.data(),
                                                source.size());
        };
        if (formatId == kVertexFormatColour) {
            pair = kPairColour;
            layout = g_shaders->layout16.Get();
        } else if (formatId == kVertexFormatTextured) {
            pair = kPairTextured;
            layout = g_shaders->layout24.Get();
        } else if (formatId == kVertexFormatNormal) {
            pair = StateManager_LightingEnabled() ? kPairLit : kPairNormal;
            layout = cached(pair);
        } else if (user != nullptr &&
                   (user->usageMask == 0x6 || user->usageMask == 0x16 || user->usageMask == 0x1e)) {
            pair = user->usageMask == 0x6    ? kPairColour
                   : user->usageMask == 0x16 ? kPairTextured
                                             : (StateManager_LightingEnabled() ? kPairLit : kPairNormal);
            layout = cached(pair);
        } else {
            pair = kPairColour;
            layout = g_shaders->layout36.Get();
        }
        // The variant without the fog or alpha-test switch when the pending state has it off.
        const int variant = PendingVariant();
        vs = BuiltinVertexShader(pair, variant);
        ps = BuiltinPixelShader(pair, variant);
    }
    if (layout == nullptr) {
        OutputConsole().Output("Draw failed due to invalid input layout\n");
        return -1;
    }
    const bool whole = byteOffset % stride == 0;
    GpuBuffer* buffers[1] = {buffer};
    const uint32_t strides[1] = {static_cast<uint32_t>(stride)};
    const uint32_t offsets[1] = {whole ? 0u : static_cast<uint32_t>(byteOffset)};
    ds.context->IASetVertexBuffers(0, 1, buffers, strides, offsets);
    ds.context->IASetPrimitiveTopology(TopologyOf(kind));
    ds.context->IASetInputLayout(layout);
    ds.context->VSSetShader(vs);
    ds.context->PSSetShader(ps);
    if (program != nullptr) {
        ShaderProgram_BindConstantBuffers(*program);
        // The game's blocks now sit in the slots of the built-in ones (matrices and material in slot
        // 0 of each stage): the next built-in draw uploads and binds its own again.
        StateManager_MarkDirty(kSmMatrices | kSmVertexFog | kSmLights | kSmPixelConstants);
    }
    StateManager::Apply(program == nullptr);
    return whole ? byteOffset / stride : 0;
}

// A stretch of this many quads or more wholly inside the clip volume is drawn on its own.
constexpr int kInsideRunQuads = 32;

// Marks each quad with a corner outside the clip volume's sides (x or y beyond the w of its corner,
// times the device's guard band `band` in each) under the matrix `m` (row vectors: clip = (x, y, z,
// 1) x m). The device decides for itself which quads it clips; these marks only guide how the batch
// is cut into draws, so a corner on an edge may go either way.
void MarkQuadsLeavingTheClipVolume(const VertexTextured* v, int quads, const float* m, const float band[2],
                                   std::vector<uint8_t>& out) {
    out.resize(static_cast<size_t>(quads));
    const bool affine = m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
    for (int q = 0; q < quads; ++q, v += 4) {
        bool outside = false;
        for (int k = 0; k < 4; ++k) {
            const float x = v[k].x, y = v[k].y, z = v[k].z;
            const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
            const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
            const float cw = affine ? 1.0f : x * m[3] + y * m[7] + z * m[11] + m[15];
            outside |= !(std::fabs(cx) <= cw * band[0] && std::fabs(cy) <= cw * band[1]);
        }
        out[static_cast<size_t>(q)] = outside ? 1 : 0;
    }
}

// How far inside the clip volume's sides a cut edge is put, in clip units: a small fraction of the
// half pixel between a side and the nearest pixel centre (an eighth of a pixel at 16,384 pixels
// across), so the cut quad covers the same pixel centres, yet enough that the vertex shader's
// rounding of the new corner keeps it inside.
constexpr double kCutInset = 1.0 / 65536;

// Whether a quad is an axis-aligned rectangle with its texture laid straight on it: P0 and P3 share
// x and u, P1 and P2 share x and u, P0 and P1 share y and v, P2 and P3 share y and v, and all four
// corners have one colour and one depth. Across such a quad u follows x alone and v follows y alone,
// each in proportion, so a part of it cut off along x or y is drawn with the same values by a
// smaller quad whose corners carry the values at the cut.
bool IsStraightRectangle(const VertexTextured* v) {
    return v[0].x == v[3].x && v[1].x == v[2].x && v[0].y == v[1].y && v[2].y == v[3].y &&
           v[0].u == v[3].u && v[1].u == v[2].u && v[0].v == v[1].v && v[2].v == v[3].v &&
           v[0].colour == v[1].colour && v[0].colour == v[2].colour && v[0].colour == v[3].colour &&
           v[0].z == v[1].z && v[0].z == v[2].z && v[0].z == v[3].z;
}

// Cuts the span [a, b] of clip coordinates (either way round) to the clip volume where an end lies
// outside it, with the values `s` and `t` at its ends taken along in proportion; the new ends are
// written to a, b, s and t.
void CutSpan(double& a, double& b, float& s, float& t) {
    const double limit = 1.0 - kCutInset;
    const double from = a, to = b, sFrom = s, tTo = t;
    auto at = [&](double c) { return static_cast<float>(sFrom + (tTo - sFrom) * ((c - from) / (to - from))); };
    if (std::fabs(from) > 1.0) {
        a = from < 0 ? -limit : limit;
        s = at(a);
    }
    if (std::fabs(to) > 1.0) {
        b = to < 0 ? -limit : limit;
        t = at(b);
    }
}

// How near a texel's edge, in texels, a pixel centre's sample may come before a quad is left uncut.
constexpr double kTexelEdgeMargin = 1.0 / 64;

// Whether a pixel centre inside the view that the span [a, b] of clip coordinates covers samples the
// texture within kTexelEdgeMargin of a texel's edge, with the texture coordinates sa and sb at the
// span's ends, `pixels` the view's pixels along it and `texels` the texture's. The texel a nearest
// sample picks there turns on the last bits of the device's interpolation, which a cut changes (as
// the device's own clipping does), so a quad that crosses the view's sides is cut only where no pixel
// lies that near an edge: then every pixel samples the texel it did.
bool NearTexelEdge(double a, double b, double sa, double sb, int pixels, int texels) {
    if (pixels <= 0 || texels <= 0 || a == b) return false;
    const double pa = (a + 1.0) * 0.5 * pixels, pb = (b + 1.0) * 0.5 * pixels;
    const double lo = std::max(std::min(pa, pb), 0.0), hi = std::min(std::max(pa, pb), static_cast<double>(pixels));
    const double perPixel = (sb - sa) * texels / (pb - pa);
    for (double c = std::ceil(lo - 0.5) + 0.5; c <= hi; c += 1.0) {
        const double at = sa * texels + (c - pa) * perPixel;
        const double part = at - std::floor(at);
        if (part < kTexelEdgeMargin || part > 1.0 - kTexelEdgeMargin) return true;
    }
    return false;
}

// Where a quad's corners lie under a straight matrix (x scaled by sx and moved by tx, y by sy and
// ty; clip x = x * sx + tx): kCornersWithin when all four lie inside the clip volume's sides,
// kCornersBanded when all four lie inside the guard band `band`, kCornersBeyondASide (only looked at
// when not within) when all four lie on or beyond one side. A NaN corner lies nowhere.
enum : int { kCornersWithin = 1, kCornersBanded = 2, kCornersBeyondASide = 4 };
int PlaceCorners(const VertexTextured* in, float sx, float tx, float sy, float ty, const float band[2]) {
#if defined(__SSE2__)
    // The four corners' x and y, four to a register, worked as the scalar code below would (the
    // same products and sums, the same ordered comparisons): the pass runs for every quad drawn.
    auto pair = [](const VertexTextured& a, const VertexTextured& b) {
        const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&a.x));
        return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(&b.x));  // a.x, a.y, b.x, b.y
    };
    const __m128 c01 = pair(in[0], in[1]), c23 = pair(in[2], in[3]);
    const __m128 xs = _mm_shuffle_ps(c01, c23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 ys = _mm_shuffle_ps(c01, c23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 cx = _mm_add_ps(_mm_mul_ps(xs, _mm_set1_ps(sx)), _mm_set1_ps(tx));
    const __m128 cy = _mm_add_ps(_mm_mul_ps(ys, _mm_set1_ps(sy)), _mm_set1_ps(ty));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 ax = _mm_and_ps(cx, magnitude), ay = _mm_and_ps(cy, magnitude);
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f);
    auto all = [](__m128 mask) { return _mm_movemask_ps(mask) == 0xF; };
    int place = 0;
    if (all(_mm_and_ps(_mm_cmple_ps(ax, one), _mm_cmple_ps(ay, one)))) {
        place |= kCornersWithin;
    } else if (all(_mm_cmple_ps(cx, minusOne)) || all(_mm_cmpge_ps(cx, one)) ||
               all(_mm_cmple_ps(cy, minusOne)) || all(_mm_cmpge_ps(cy, one))) {
        place |= kCornersBeyondASide;
    }
    if (all(_mm_and_ps(_mm_cmple_ps(ax, _mm_set1_ps(band[0])), _mm_cmple_ps(ay, _mm_set1_ps(band[1]))))) {
        place |= kCornersBanded;
    }
    return place;
#else
    float cx[4], cy[4];
    bool within = true, banded = true;
    for (int k = 0; k < 4; ++k) {
        cx[k] = in[k].x * sx + tx;
        cy[k] = in[k].y * sy + ty;
        within = within && std::fabs(cx[k]) <= 1.0f && std::fabs(cy[k]) <= 1.0f;
        banded = banded && std::fabs(cx[k]) <= band[0] && std::fabs(cy[k]) <= band[1];
    }
    int place = (within ? kCornersWithin : 0) | (banded ? kCornersBanded : 0);
    if (!within && ((cx[0] <= -1.0f && cx[1] <= -1.0f && cx[2] <= -1.0f && cx[3] <= -1.0f) ||
                    (cx[0] >= 1.0f && cx[1] >= 1.0f && cx[2] >= 1.0f && cx[3] >= 1.0f) ||
                    (cy[0] <= -1.0f && cy[1] <= -1.0f && cy[2] <= -1.0f && cy[3] <= -1.0f) ||
                    (cy[0] >= 1.0f && cy[1] >= 1.0f && cy[2] >= 1.0f && cy[3] >= 1.0f))) {
        place |= kCornersBeyondASide;
    }
    return place;
#endif
}

// Under a world-view-projection that only scales and moves x and y (an orthographic view without
// rotation, the rooms' and the GUI's), any quad with its four corners on or beyond one side of the
// clip volume is left out (it covers no pixel). A quad inside the device's guard band `band` (the
// clip volume widened by these factors in x and y, see GpuDeviceContext::TriangleGuardBand) is drawn
// whole: the device draws it unclipped. Where no guard band reaches (a factor of 1: viewports that
// leave part of the target uncut, odd sizes) or a quad reaches beyond it, a straight rectangle that
// crosses the clip volume's sides is cut to it here, so the device draws it without clipping. The
// cut quad covers the same pixel centres (its new edges lie a hair inside the sides, and no centre
// lies between) with the same texture coordinates at each, up to the last bits of the
// interpolation's rounding, which pick no other texel away from the texels' edges (NearTexelEdge).
// Other quads, and all quads under other matrices, are only marked. The kept quads are moved down over the ones left out, in order;
// `leaving` gets a mark a kept quad, 1 where a corner still lies outside. `view` is the viewport,
// `texture` the batch's texture (or null).
int PrepareQuadsForClipping(VertexTextured* v, int quads, const float* m, const ViewRect& view,
                            const GRTexture* texture, const float band[2], std::vector<uint8_t>& leaving) {
    const bool straight = m[1] == 0.0f && m[4] == 0.0f && m[8] == 0.0f && m[9] == 0.0f && m[0] != 0.0f &&
                          m[5] != 0.0f && m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
    if (!straight) {
        MarkQuadsLeavingTheClipVolume(v, quads, m, band, leaving);
        return quads;
    }
    leaving.resize(static_cast<size_t>(quads));
    VertexBatchStats& stats = g_vb.stats;
    int texels[2] = {0, 0};
    if (texture != nullptr) {
        texels[0] = texture->gpu != nullptr ? static_cast<int>(texture->gpu->desc.width) : texture->width;
        texels[1] = texture->gpu != nullptr ? static_cast<int>(texture->gpu->desc.height) : texture->height;
    }
    auto inside = [&](const VertexTextured& p) {
        return std::fabs(p.x * m[0] + m[12]) <= 1.0f && std::fabs(p.y * m[5] + m[13]) <= 1.0f;
    };
    // Read once: the marks' byte stores could otherwise alias them.
    const float sx = m[0], tx = m[12], sy = m[5], ty = m[13];
    const float bands[2] = {band[0], band[1]};
    uint8_t* marks = leaving.data();
    int kept = 0;
    for (int q = 0; q < quads; ++q) {
        const VertexTextured* in = v + 4 * q;
        VertexTextured* out = v + 4 * kept;
        // Keeps the quad as it is, moved down over any left out, with its mark.
        auto keepAsIs = [&](uint8_t mark) {
            if (out != in) std::memcpy(out, in, 4 * sizeof(VertexTextured));
            marks[kept++] = mark;
        };
        const int place = PlaceCorners(in, sx, tx, sy, ty, bands);
        // Corners on or beyond one side: the quad (convex) covers no pixel centre inside the view.
        if (place & kCornersBeyondASide) {
            ++stats.quadsDropped;
            continue;
        }
        const bool banded = (place & kCornersBanded) != 0;
        if (banded || !IsStraightRectangle(in)) {
            keepAsIs(banded ? 0 : 1);
            continue;
        }
        // The rectangle's sides in clip coordinates: x of P0 and P1, y of P0 and P3.
        double x0 = in[0].x * static_cast<double>(m[0]) + m[12], x1 = in[1].x * static_cast<double>(m[0]) + m[12];
        double y0 = in[0].y * static_cast<double>(m[5]) + m[13], y1 = in[3].y * static_cast<double>(m[5]) + m[13];
        if (!std::isfinite(x0 + x1 + y0 + y1)) {
            keepAsIs(1);
            continue;
        }
        if (std::max(x0, x1) <= -1.0 || std::min(x0, x1) >= 1.0 || std::max(y0, y1) <= -1.0 ||
            std::min(y0, y1) >= 1.0) {
            ++stats.quadsDropped;
            continue;
        }
        float u0 = in[0].u, u1 = in[1].u, v0 = in[0].v, v1 = in[3].v;
        if (NearTexelEdge(x0, x1, u0, u1, view.width, texels[0]) ||
            NearTexelEdge(y0, y1, v0, v1, view.height, texels[1])) {
            keepAsIs(1);
            continue;
        }
        CutSpan(x0, x1, u0, u1);
        CutSpan(y0, y1, v0, v1);
        const float left = static_cast<float>((x0 - m[12]) / m[0]), right = static_cast<float>((x1 - m[12]) / m[0]);
        const float top = static_cast<float>((y0 - m[13]) / m[5]), bottom = static_cast<float>((y1 - m[13]) / m[5]);
        const uint32_t colour = in[0].colour;
        const float z = in[0].z;
        out[0] = VertexTextured{u0, v0, colour, left, top, z};
        out[1] = VertexTextured{u1, v0, colour, right, top, z};
        out[2] = VertexTextured{u1, v1, colour, right, bottom, z};
        out[3] = VertexTextured{u0, v1, colour, left, bottom, z};
        ++stats.quadsCut;
        // Rounding could leave a new corner a hair outside: the device then clips it as before.
        const bool nowInside = inside(out[0]) && inside(out[2]);
        marks[kept++] = nowInside ? 0 : 1;
    }
    return kept;
}

// Draws `quads` quads from vertex `first` on, in order: each draw from the start of the shared
// indices, which name vertices 0 to four a quad less one, so the draw tells the device that range.
// Draws hold no more quads than the device takes in one pass when it knows the range.
void DrawQuadStretch(GpuDeviceContext* context, int quads, int first) {
    const int limit = static_cast<int>(std::min<uint32_t>(context->RangeDrawIndexLimit() / 6, kQuadRunQuads));
    const int perDraw = limit > 0 ? limit : kQuadRunQuads;
    for (int done = 0; done < quads; done += perDraw) {
        const int run = std::min(quads - done, perDraw);
        context->DrawIndexedRange(static_cast<uint32_t>(run * 6), 0, first + done * 4, 0,
                                  static_cast<uint32_t>(run * 4 - 1));
    }
}

// A software device (the GL device over Mesa's rasteriser) clips on the CPU: once one vertex of a
// draw lies outside the clip volume, every triangle of that draw goes through its slower clipping
// pipeline, which a batch of sprites mostly inside the view pays for the few at its edges. The GL
// device widens the clip volume where it can (its guard band), so quads across the view's sides
// mostly stay inside it; quads wholly outside the view are left out, and where no guard band
// reaches, straight rectangles across the sides are cut to the view beforehand
// (PrepareQuadsForClipping); for the rest the quads are drawn in order, as before, but a long
// stretch of quads wholly inside the clip volume is drawn as a run of its own, apart from the quads that cross its sides; the runs go to the
// device in one call (a draw call of its own costs the driver about as much as a dozen quads in
// its pipeline). Each triangle is rasterised as it was (the device's clip test, not this one,
// picks its path; a triangle that needs no clipping passes the pipeline unchanged), so the pixels
// are the same. Batches of more quads than one indexed draw takes are drawn as before.
void DrawQuads(int quads, int byteOffset, GpuBuffer* buffer, const uint8_t* leaving) {
    const int first = PrepareDraw(kPrimTriangleList, byteOffset, kVertexFormatTextured, buffer);
    if (first < 0 || !g_shaders->quadIndices) return;
    GpuDeviceContext* context = Display_State().context.Get();
    context->IASetIndexBuffer(g_shaders->quadIndices.Get(), GpuFormat::R16_Uint, 0);
    if (quads <= kInsideRunQuads || quads > kQuadRunQuads || leaving == nullptr) {
        DrawQuadStretch(context, quads, first);
        return;
    }
    // The runs' index counts and first indices, each run from the shared indices with the batch's
    // first vertex as the base.
    uint32_t counts[2 * kQuadRunQuads / kInsideRunQuads + 2];
    uint32_t starts[2 * kQuadRunQuads / kInsideRunQuads + 2];
    uint32_t runs = 0;
    auto add = [&](int from, int to) {
        if (to <= from) return;
        counts[runs] = static_cast<uint32_t>((to - from) * 6);
        starts[runs] = static_cast<uint32_t>(from * 6);
        ++runs;
    };
    int drawFrom = 0;  // quads before this one are in runs
    int i = 0;
    while (i < quads) {
        if (leaving[i] != 0) {
            ++i;
            continue;
        }
        int end = i + 1;
        while (end < quads && leaving[end] == 0) ++end;
        if (end - i >= kInsideRunQuads && !(i == 0 && end == quads)) {
            add(drawFrom, i);
            add(i, end);
            drawFrom = end;
        }
        i = end;
    }
    add(drawFrom, quads);
    if (runs == 1) {
        DrawQuadStretch(context, quads, first);
    } else {
        context->DrawIndexedRuns(runs, counts, starts, first);
    }
}

}  // namespace

void VertexBuilder_DrawBuffer(int kind, int vertexCount, int byteOffset, uint32_t formatId,
                              GpuBuffer* buffer) {
    const int first = PrepareDraw(kind, byteOffset, formatId, buffer);
    if (first >= 0)
        Display_State().context->Draw(static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(first));
}

void VertexBuilder_SubmitBuffer(int kind, int vertexCount, int byteOffset, uint32_t formatId,
                                GRTexture* texture, GPUVertexBuffer* buffer) {
    if (buffer == nullptr || !buffer->buffer) return;
    VertexBatch_Flush();
    const int stage = Shader_BaseTextureStage();
    if (stage >= 0) GR_Texture_SetStage(stage, texture);
    VertexBuilder_DrawBuffer(kind, vertexCount, byteOffset, formatId, buffer->buffer.Get());
}

namespace {
// The kinds of target the textures' shapes were drawn into since the device was made.
struct WarmedTarget {
    GpuFormat colour;
    bool depth;
};
std::vector<WarmedTarget> g_warmedTargets;
}  // namespace

void VertexBatch_WarmUpTextureShapes() {
    DisplayState& ds = Display_State();
    if (!ds.device || !ds.context || g_shaders == nullptr || !ds.device->BuildsPipelinesOnFirstDraw()) return;
    if (Shader_Current() != nullptr) return;
    // The render states the next draw will send (not yet flushed into the pending state).
    if (GR_RenderTarget_CurrentLevel() == 0 &&
        (RenderStateManager::GetState(kRsZTestEnable) != 0 ||
         RenderStateManager::GetState(kRsStencilEnable) != 0 || !GR_D3D_FrameTouched()))
        return;
    GpuRenderTargetView* views[4] = {};
    GpuDepthStencilView* depthView = nullptr;
    if (GR_RenderTarget_GetCurrent(views, &depthView) == 0) views[0] = ds.backBufferView.Get();
    const WarmedTarget target{views[0] != nullptr && views[0]->Texture() != nullptr
                                  ? views[0]->Texture()->Desc().format
                                  : GpuFormat::Unknown,
                              depthView != nullptr};
    for (const WarmedTarget& w : g_warmedTargets) {
        if (w.colour == target.colour && w.depth == target.depth) return;
    }
    g_warmedTargets.push_back(target);
    // 1 and 3 texels a side: each of the four power-of-two classes of a texture's width and height.
    static const uint32_t kTexels[9] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                        0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    constexpr int kShapes[4][2] = {{1, 1}, {1, 3}, {3, 1}, {3, 3}};
    VertexBatch_Flush();
    GRTexture* made[4] = {};
    for (int i = 0; i < 4; ++i) {
        made[i] = GRTexture::CreateFromPixels(kTexels, sizeof(kTexels), kShapes[i][0], kShapes[i][1], nullptr,
                                              kTexFormatRGBA8);
        // All four corners on one point: the two triangles have no area and cover no pixel.
        VertexTextured* v = VertexBatch_AllocQuads(made[i], 1);
        if (v != nullptr) {
            for (int k = 0; k < 4; ++k) v[k] = VertexTextured{0, 0, 0, 0, 0, 0};
        }
        VertexBatch_Flush();
    }
    for (GRTexture* t : made) GRTexture::Free(t);
}

void VertexBuilder_Free() {
    GPUVertexBuffer* b = g_vb.ringHead;
    while (b != nullptr) {
        GPUVertexBuffer* next = b->next;
        GPUVertexBuffer_Release(*b);
        delete b;
        b = next;
    }
    g_vb.ringHead = nullptr;
    g_vb.ringCurrent = nullptr;
    g_vb.ringCount = 0;
    delete g_shaders;
    g_shaders = nullptr;
    g_warmedTargets.clear();
}

void VertexBuilder_Init() {
    VertexBuilder_Free();
    BuildSources();
    DisplayState& ds = Display_State();
    g_shaders = new BuiltinShaders;
    if (!ds.device) return;
    for (int i = 0; i < kPairCount; ++i) {
        MakeBuiltinShader(i, false, kVariantFull);
        MakeBuiltinShader(i, true, kVariantFull);
    }
    std::vector<uint16_t> indices(static_cast<size_t>(kQuadRunQuads) * 6);
    for (size_t q = 0; q < static_cast<size_t>(kQuadRunQuads); ++q) {
        for (size_t k = 0; k < 6; ++k)
            indices[q * 6 + k] = static_cast<uint16_t>(q * 4 + kQuadIndexPattern[k]);
    }
    GpuBufferDesc desc;
    desc.byteWidth = static_cast<uint32_t>(indices.size() * sizeof(uint16_t));
    desc.usage = kGpuUsageImmutable;
    desc.bindFlags = kGpuBindIndexBuffer;
    const GpuSubresourceData initial{indices.data(), desc.byteWidth, 0};
    DISPLAY_CHECK(ds.device->CreateBuffer(desc, &initial, g_shaders->quadIndices.Put()),
                  "GR_D3D_Device->CreateBuffer");
    MakeBuiltinLayout(g_shaders->layout36, kVertexFormatNormal, kPairColour);
    MakeBuiltinLayout(g_shaders->layout16, kVertexFormatColour, kPairColour);
    MakeBuiltinLayout(g_shaders->layout24, kVertexFormatTextured, kPairTextured);
}

void VertexBuilder_Shutdown() {
    VertexBuilder_Free();
    MemoryManager_Deallocate(g_vb.memory);
    g_vb = VertexBatchState{};
}

const char* VertexBuilder_BuiltinShaderSource(int pair, bool pixel) {
    BuildSources();
    if (pair < 0 || pair >= kPairCount) return "";
    return g_sources[pair][pixel ? 1 : 0][kVariantFull].c_str();
}

// ------------------------------------------------------------------ clearing

void GR_Clear(uint32_t argb) {
    VertexBatch_Flush();
    // ARGB to the clear's 0xAABBGGRR: red and blue change places.
    const uint32_t abgr = (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
    GR_D3D_Clear(abgr, 1.0f, 3);
}

void VertexFormat_FreeAll() {
    VertexBatch_Flush();
    VertexFormat_ClearTable();
}

void GR_D3D_Clear(uint32_t colour, float depth, int flags) {
    DisplayState& ds = Display_State();
    if (!ds.device || !ds.context || flags == 0) return;
    GpuRenderTargetView* views[4] = {};
    GpuDepthStencilView* depthView = nullptr;
    int count = GR_RenderTarget_GetCurrent(views, &depthView);
    if (count == 0) {
        views[0] = ds.backBufferView.Get();
        count = views[0] != nullptr ? 1 : 0;
    }
    int width = ds.backBufferWidth, height = ds.backBufferHeight;
    if (views[0] != nullptr && views[0]->Texture() != nullptr) {
        width = static_cast<int>(views[0]->Texture()->Desc().width >> views[0]->MipSlice());
        height = static_cast<int>(views[0]->Texture()->Desc().height >> views[0]->MipSlice());
    }
    const ViewRect vp = GR_D3D_GetViewport();
    if (vp.x == 0 && vp.y == 0 && vp.width == width && vp.height == height) {
        GR_D3D_NoteClear(flags, true);
        StateManager_SavePending();
        StateManager_SetRenderState(kRsColorWriteEnable, 15);
        if (flags & 1) {
            const float c[4] = {static_cast<float>(colour & 0xff) / 255.0f,
                                static_cast<float>((colour >> 8) & 0xff) / 255.0f,
                                static_cast<float>((colour >> 16) & 0xff) / 255.0f,
                                static_cast<float>((colour >> 24) & 0xff) / 255.0f};
            for (int i = 0; i < count; ++i) ds.context->ClearRenderTargetView(views[i], c);
        }
        if ((flags & 2) && depthView != nullptr) {
            ds.context->ClearDepthStencilView(depthView, kGpuClearDepth | kGpuClearStencil, 1.0f, 0);
        }
        StateManager_RestorePending();
    } else {
        VertexBatch_Flush();
        Matrix44 saved[3];
        Matrix_Get(kMatrixWorld, saved[0]);
        Matrix_Get(kMatrixView, saved[1]);
        Matrix_Get(kMatrixProjection, saved[2]);
        const Matrix44 identity = Matrix_Identity();
        Matrix_SetAll(&identity, &identity, &identity);
        StateManager_SavePending();
        StateManager_SetRenderState(kRsCullMode, 0);
        StateManager_SetRenderState(kRsAlphaTestEnable, 0);
        StateManager_SetRenderState(kRsBlendEnable, 0);
        // Fog would tint the quad away from the colour a direct clear gives.
        StateManager_SetRenderState(kRsFogEnable, 0);
        StateManager_SetRenderState(kRsColorWriteEnable, (flags & 1) ? 15 : 0);
        if (flags & 2) {
            StateManager_SetRenderState(kRsZTestEnable, 1);
            StateManager_SetRenderState(kRsZFunc, 8);
            StateManager_SetRenderState(kRsZWriteEnable, 1);
        } else {
            StateManager_SetRenderState(kRsZTestEnable, 0);
        }
        // The built-in shaders draw the quad (script shaders, once they exist, are put aside here).
        // Several colour targets are bound one at a time through the render-target stack once it exists.
        auto* v = static_cast<VertexColour*>(
            VertexBatch_Alloc(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
        if (v != nullptr) {
            const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            for (int i = 0; i < 4; ++i) v[i] = VertexColour{corners[i][0], corners[i][1], depth, colour};
            VertexBatch_Flush();
        }
        Matrix_SetAll(&saved[0], &saved[1], &saved[2]);
        StateManager_RestorePending();
    }
    ++g_vb.stats.clears;
}
