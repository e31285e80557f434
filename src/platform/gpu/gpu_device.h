// The graphics device layer: a small device of our own with the shape the graphics code expects
// (a device that makes resources, one immediate context that binds and draws, a swap chain that
// presents), implemented over OpenGL 3.3 core (gl_device.cpp) and, for tests that need no GL, by a
// recording fake (recording_gpu.h). Engine code calls this layer and never GL directly.
//
// Conventions every implementation keeps:
// - Orientation: row 0 of every render target, texture upload and read-back is the top row. The GL
//   implementation appends a y-flip and a depth remap (0..1 to GL's -1..1) to every vertex shader,
//   so viewports and scissor rectangles are given with y measured from the top and clockwise
//   triangles (as seen on screen) are front-facing unless the rasterizer state says otherwise.
// - Clears ignore the scissor rectangle and every write mask.
// - Textures sample only the mip levels they were made with (the maximum level is always set).
// - Textures are single 2D images with one sample (arrays and multisampling are not offered);
//   shader-resource views see every level of their texture, render-target views one level.
// - Objects are reference counted: creation hands out one reference, Release drops it, and the
//   context keeps its own references to whatever is bound.
//
// Shaders: the "bytecode" given to CreateVertexShader, CreatePixelShader and CreateInputLayout is
// GLSL source text (the #version line may be left out; 330 core is then assumed). Names carry what
// the other shading language keeps in registers:
// - vertex inputs are named by semantic and index: "POSITION0", "COLOR0", "TEXCOORD1" (a name
//   without a trailing number has index 0); an input layout must feed every input the shader reads;
// - constant buffers are std140 uniform blocks named "vs_cb<slot>" or "ps_cb<slot>" (stage prefix,
//   register slot, optionally "_" and any name after it), bound at fixed binding points: vertex
//   slot s at s, pixel slot s at kGpuPixelBlockBase + s;
// - textures are sampler2D uniforms named "ps_t<slot>" (optionally "_" and a name), read through
//   texture slot <slot> with the sampler state of the same slot;
// - pixel shader outputs are "SV_Target0" .. "SV_Target3" (a single output of any name goes to 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// --- result codes (the values of the platform's HRESULTs, so reports print the familiar numbers) ---
using GpuResult = int32_t;
constexpr GpuResult GPU_OK = 0;
constexpr GpuResult GPU_FALSE = 1;
constexpr GpuResult GPU_STATUS_OCCLUDED = 0x087A0001;
constexpr GpuResult GPU_E_FAIL = static_cast<GpuResult>(0x80004005u);
constexpr GpuResult GPU_E_INVALIDARG = static_cast<GpuResult>(0x80070057u);
constexpr GpuResult GPU_E_OUTOFMEMORY = static_cast<GpuResult>(0x8007000Eu);
constexpr GpuResult GPU_ERROR_INVALID_CALL = static_cast<GpuResult>(0x887A0001u);
constexpr GpuResult GPU_ERROR_NOT_FOUND = static_cast<GpuResult>(0x887A0002u);
constexpr GpuResult GPU_ERROR_DEVICE_REMOVED = static_cast<GpuResult>(0x887A0005u);
constexpr GpuResult GPU_ERROR_DEVICE_HUNG = static_cast<GpuResult>(0x887A0006u);
constexpr GpuResult GPU_ERROR_DEVICE_RESET = static_cast<GpuResult>(0x887A0007u);
constexpr GpuResult GPU_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<GpuResult>(0x887A0022u);
inline bool GpuFailed(GpuResult r) {
    return r < 0;
}

// --- enumerations (numbered as the graphics code's state values are) ---
enum class GpuFormat : uint32_t {
    Unknown = 0,
    R32G32B32A32_Float = 2,
    R32G32B32_Float = 6,
    R16G16B16A16_Float = 10,
    R32G32_Float = 16,
    R8G8B8A8_Unorm = 28,
    R8G8B8A8_Uint = 30,
    R32_Float = 41,
    R32_Uint = 42,
    D24_Unorm_S8_Uint = 45,
    R8G8_Unorm = 49,
    R16_Float = 54,
    R16_Uint = 57,
    R8_Unorm = 61,
    BC1_Unorm = 71,
    BC2_Unorm = 74,
    BC3_Unorm = 77,
    B8G8R8A8_Unorm = 87,
    B4G4R4A4_Unorm = 115,
};
// Bytes per pixel (per 4x4 block for the block-compressed formats); 0 for unknown formats.
int Gpu_FormatBytes(GpuFormat format);
bool Gpu_FormatIsCompressed(GpuFormat format);
// Bytes of one row of a level `width` pixels wide (a row of blocks when compressed).
int Gpu_RowBytes(GpuFormat format, int width);
// Rows of a level `height` pixels high (rows of blocks when compressed).
int Gpu_RowCount(GpuFormat format, int height);

enum class GpuFeatureLevel : uint32_t {
    Level9_1 = 0x9100,
    Level9_2 = 0x9200,
    Level9_3 = 0x9300,
    Level10_0 = 0xa000,
    Level10_1 = 0xa100,
    Level11_0 = 0xb000,
    Level11_1 = 0xb100,
};
enum class GpuDriverType : uint32_t { Hardware = 1, Warp = 5 };
constexpr uint32_t kGpuCreateBgraSupport = 0x20;

enum GpuUsage : uint32_t {
    kGpuUsageDefault = 0,
    kGpuUsageImmutable = 1,
    kGpuUsageDynamic = 2,
    kGpuUsageStaging = 3
};
enum GpuBindFlag : uint32_t {
    kGpuBindVertexBuffer = 0x1,
    kGpuBindIndexBuffer = 0x2,
    kGpuBindConstantBuffer = 0x4,
    kGpuBindShaderResource = 0x8,
    kGpuBindRenderTarget = 0x20,
    kGpuBindDepthStencil = 0x40,
};
enum GpuCpuAccess : uint32_t { kGpuCpuWrite = 0x10000, kGpuCpuRead = 0x20000 };
constexpr uint32_t kGpuMiscGenerateMips = 0x1;

enum class GpuMap : uint32_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };
enum class GpuTopology : uint32_t {
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5
};

enum class GpuBlend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BlendFactor = 14,
    InvBlendFactor = 15,
};
enum class GpuBlendOp : uint32_t { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };
enum GpuColorWrite : uint8_t {
    kGpuWriteRed = 1,
    kGpuWriteGreen = 2,
    kGpuWriteBlue = 4,
    kGpuWriteAlpha = 8,
    kGpuWriteAll = 15
};
enum class GpuComparison : uint32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8
};
enum class GpuStencilOp : uint32_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8
};
enum class GpuFill : uint32_t { Wireframe = 2, Solid = 3 };
enum class GpuCull : uint32_t { None = 1, Front = 2, Back = 3 };
enum class GpuAddress : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };
// Filter codes: bit 0x1 linear mip, 0x4 linear magnification, 0x10 linear minification, 0x40
// anisotropic, 0x80 comparison.
enum GpuFilter : uint32_t { kGpuFilterPoint = 0, kGpuFilterLinear = 0x15, kGpuFilterAnisotropic = 0x55 };
constexpr uint32_t kGpuClearDepth = 1;
constexpr uint32_t kGpuClearStencil = 2;
constexpr uint32_t kGpuAppendAligned = 0xffffffffu;
constexpr int kGpuSlots = 14;  // constant-buffer slots per stage
constexpr int kGpuPixelBlockBase = 14;
constexpr int kGpuTextureSlots = 16;
constexpr int kGpuSamplerSlots = 16;
constexpr int kGpuRenderTargets = 4;
constexpr int kGpuVertexSlots = 4;
constexpr float kGpuFloatMax = 3.402823466e+38f;

// Format-support bits answered by CheckFormatSupport.
enum GpuFormatSupport : uint32_t {
    kGpuSupportTexture2D = 0x20,
    kGpuSupportShaderSample = 0x100,
    kGpuSupportRenderTarget = 0x4000,
    kGpuSupportBlendable = 0x8000,
    kGpuSupportDepthStencil = 0x10000,
};

// --- descriptions ---
struct GpuSampleDesc {
    uint32_t count = 1;
    uint32_t quality = 0;
};
struct GpuTexture2DDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;  // 0: the full chain down to 1x1
    uint32_t arraySize = 1;
    GpuFormat format = GpuFormat::Unknown;
    GpuSampleDesc sample;
    uint32_t usage = kGpuUsageDefault;
    uint32_t bindFlags = 0;
    uint32_t cpuAccess = 0;
    uint32_t miscFlags = 0;
};
struct GpuBufferDesc {
    uint32_t byteWidth = 0;
    uint32_t usage = kGpuUsageDefault;
    uint32_t bindFlags = 0;
    uint32_t cpuAccess = 0;
    uint32_t miscFlags = 0;
    uint32_t structureStride = 0;
};
struct GpuSubresourceData {
    const void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
};
struct GpuMappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};
struct GpuBox {
    uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 1;
};
struct GpuViewport {
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};
struct GpuRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct GpuRenderTargetBlend {
    bool blendEnable = false;
    GpuBlend srcBlend = GpuBlend::One;
    GpuBlend destBlend = GpuBlend::Zero;
    GpuBlendOp blendOp = GpuBlendOp::Add;
    GpuBlend srcBlendAlpha = GpuBlend::One;
    GpuBlend destBlendAlpha = GpuBlend::Zero;
    GpuBlendOp blendOpAlpha = GpuBlendOp::Add;
    uint8_t writeMask = kGpuWriteAll;
};
struct GpuBlendDesc {
    bool alphaToCoverage = false;
    bool independentBlend = false;
    GpuRenderTargetBlend target[8];
};
struct GpuStencilFace {
    GpuStencilOp failOp = GpuStencilOp::Keep;
    GpuStencilOp depthFailOp = GpuStencilOp::Keep;
    GpuStencilOp passOp = GpuStencilOp::Keep;
    GpuComparison func = GpuComparison::Always;
};
struct GpuDepthStencilDesc {
    bool depthEnable = true;
    bool depthWrite = true;
    GpuComparison depthFunc = GpuComparison::Less;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xff;
    uint8_t stencilWriteMask = 0xff;
    GpuStencilFace front;
    GpuStencilFace back;
};
struct GpuRasterizerDesc {
    GpuFill fill = GpuFill::Solid;
    GpuCull cull = GpuCull::Back;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0;
    float slopeScaledDepthBias = 0;
    bool depthClip = true;
    bool scissor = false;
    bool multisample = false;
    bool antialiasedLine = false;
};
struct GpuSamplerDesc {
    uint32_t filter = kGpuFilterLinear;
    GpuAddress addressU = GpuAddress::Clamp;
    GpuAddress addressV = GpuAddress::Clamp;
    GpuAddress addressW = GpuAddress::Clamp;
    float mipLodBias = 0;
    uint32_t maxAnisotropy = 1;
    GpuComparison comparison = GpuComparison::Never;
    float borderColor[4] = {1, 1, 1, 1};
    float minLod = -kGpuFloatMax;
    float maxLod = kGpuFloatMax;
};
struct GpuInputElementDesc {
    const char* semanticName = "";
    uint32_t semanticIndex = 0;
    GpuFormat format = GpuFormat::Unknown;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;  // kGpuAppendAligned: right after the previous element
    uint32_t perInstance = 0;
    uint32_t instanceStepRate = 0;
};
struct GpuShaderResourceViewDesc {
    GpuFormat format = GpuFormat::Unknown;
    uint32_t mostDetailedMip = 0;
    uint32_t mipLevels = ~0u;
};
struct GpuRenderTargetViewDesc {
    GpuFormat format = GpuFormat::Unknown;
    uint32_t mipSlice = 0;
};
struct GpuSwapChainDesc {
    uint32_t width = 0;  // 0: the window's client size
    uint32_t height = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 1;
    GpuFormat format = GpuFormat::B8G8R8A8_Unorm;
    GpuSampleDesc sample;
    uint32_t bufferUsage = 0x20;  // render-target output
    uint32_t bufferCount = 1;
    struct SDL_Window* outputWindow = nullptr;
    bool windowed = true;
    uint32_t swapEffect = 0;  // discard
    uint32_t flags = 0;
};
constexpr uint32_t kGpuSwapChainAllowModeSwitch = 2;
struct GpuAdapterDesc {
    std::string description;
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    uint64_t dedicatedVideoMemory = 0;
};
struct GpuOutputDesc {
    std::string name;
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // desktop rectangle
};

// --- objects ---
class GpuObject {
public:
    GpuObject() = default;
    GpuObject(const GpuObject&) = delete;
    GpuObject& operator=(const GpuObject&) = delete;
    uint32_t AddRef() { return ++m_refs; }
    // Drops one reference; the object is destroyed when none is left. Returns the references left.
    uint32_t Release() {
        const uint32_t left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    uint32_t RefCount() const { return m_refs; }

protected:
    virtual ~GpuObject() = default;

private:
    uint32_t m_refs = 1;
};

// An owning reference, released when it goes (the usual smart pointer for these objects).
template <class T>
class GpuRef {
public:
    GpuRef() = default;
    // Adopts a reference already held (as creation hands them out).
    explicit GpuRef(T* adopt) : m_p(adopt) {}
    GpuRef(const GpuRef& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    GpuRef(GpuRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    GpuRef& operator=(const GpuRef& o) {
        if (o.m_p) o.m_p->AddRef();
        Reset();
        m_p = o.m_p;
        return *this;
    }
    GpuRef& operator=(GpuRef&& o) noexcept {
        if (this != &o) {
            Reset();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }
    ~GpuRef() { Reset(); }
    // Takes a new reference to a borrowed object.
    static GpuRef Share(T* p) {
        if (p) p->AddRef();
        return GpuRef(p);
    }
    void Reset() {
        if (m_p) std::exchange(m_p, nullptr)->Release();
    }
    // Address for a creation call's output; releases what was held.
    T** Put() {
        Reset();
        return &m_p;
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

enum class GpuResourceKind : uint8_t { Buffer, Texture2D };
class GpuResource : public GpuObject {
public:
    virtual GpuResourceKind Kind() const = 0;
};
class GpuBuffer : public GpuResource {
public:
    explicit GpuBuffer(const GpuBufferDesc& desc) : m_desc(desc) {}
    GpuResourceKind Kind() const override { return GpuResourceKind::Buffer; }
    const GpuBufferDesc& Desc() const { return m_desc; }

private:
    GpuBufferDesc m_desc;
};
class GpuTexture2D : public GpuResource {
public:
    // The description as made (mipLevels resolved to the real count).
    explicit GpuTexture2D(const GpuTexture2DDesc& desc) : m_desc(desc) {}
    GpuResourceKind Kind() const override { return GpuResourceKind::Texture2D; }
    const GpuTexture2DDesc& Desc() const { return m_desc; }

private:
    GpuTexture2DDesc m_desc;
};
class GpuShaderResourceView : public GpuObject {
public:
    explicit GpuShaderResourceView(GpuTexture2D* texture) : m_texture(GpuRef<GpuTexture2D>::Share(texture)) {}
    GpuTexture2D* Texture() const { return m_texture.Get(); }

private:
    GpuRef<GpuTexture2D> m_texture;
};
class GpuRenderTargetView : public GpuObject {
public:
    GpuRenderTargetView(GpuTexture2D* texture, uint32_t mip)
        : m_texture(GpuRef<GpuTexture2D>::Share(texture)), m_mip(mip) {}
    GpuTexture2D* Texture() const { return m_texture.Get(); }
    uint32_t MipSlice() const { return m_mip; }

private:
    GpuRef<GpuTexture2D> m_texture;
    uint32_t m_mip;
};
class GpuDepthStencilView : public GpuObject {
public:
    explicit GpuDepthStencilView(GpuTexture2D* texture) : m_texture(GpuRef<GpuTexture2D>::Share(texture)) {}
    GpuTexture2D* Texture() const { return m_texture.Get(); }

private:
    GpuRef<GpuTexture2D> m_texture;
};
template <class Desc>
class GpuStateObject : public GpuObject {
public:
    explicit GpuStateObject(const Desc& desc) : m_desc(desc) {}
    const Desc& GetDesc() const { return m_desc; }

private:
    Desc m_desc;
};
using GpuBlendState = GpuStateObject<GpuBlendDesc>;
using GpuDepthStencilState = GpuStateObject<GpuDepthStencilDesc>;
using GpuRasterizerState = GpuStateObject<GpuRasterizerDesc>;
using GpuSamplerState = GpuStateObject<GpuSamplerDesc>;

// One vertex input a shader reads: semantic (upper case) and index.
struct GpuShaderInput {
    std::string semantic;
    uint32_t index = 0;
};
class GpuVertexShader : public GpuObject {
public:
    virtual const GpuShaderInput* Inputs(int& count) const = 0;
};
class GpuPixelShader : public GpuObject {};
class GpuInputLayout : public GpuObject {};

class GpuSwapChain : public GpuObject {
public:
    // The back buffer (index 0 only), a new reference.
    virtual GpuResult GetBuffer(uint32_t index, GpuTexture2D** texture) = 0;
    // Shows the back buffer; syncInterval 0 presents at once, n waits for n vertical blanks.
    virtual GpuResult Present(uint32_t syncInterval, uint32_t flags) = 0;
    // Remakes the back buffer (width or height 0: the window's client size; Unknown keeps the
    // format). Fails with GPU_ERROR_INVALID_CALL while anything but the swap chain holds it.
    virtual GpuResult ResizeBuffers(uint32_t count, uint32_t width, uint32_t height, GpuFormat format,
                                    uint32_t flags) = 0;
    virtual GpuResult SetFullscreenState(bool fullscreen) = 0;
    virtual bool GetFullscreenState() const = 0;
    virtual const GpuSwapChainDesc& GetDesc() const = 0;
};

class GpuDeviceContext : public GpuObject {
public:
    virtual void IASetInputLayout(GpuInputLayout* layout) = 0;
    virtual void IASetPrimitiveTopology(GpuTopology topology) = 0;
    virtual void IASetVertexBuffers(uint32_t startSlot, uint32_t count, GpuBuffer* const* buffers,
                                    const uint32_t* strides, const uint32_t* offsets) = 0;
    // The index buffer of indexed draws: 16- or 32-bit unsigned indices (R16_Uint, R32_Uint) from
    // byte `offset` on.
    virtual void IASetIndexBuffer(GpuBuffer* buffer, GpuFormat format, uint32_t offset) = 0;
    virtual void VSSetShader(GpuVertexShader* shader) = 0;
    virtual void PSSetShader(GpuPixelShader* shader) = 0;
    virtual void VSSetConstantBuffers(uint32_t startSlot, uint32_t count, GpuBuffer* const* buffers) = 0;
    virtual void PSSetConstantBuffers(uint32_t startSlot, uint32_t count, GpuBuffer* const* buffers) = 0;
    virtual void PSSetShaderResources(uint32_t startSlot, uint32_t count,
                                      GpuShaderResourceView* const* views) = 0;
    virtual void PSSetSamplers(uint32_t startSlot, uint32_t count, GpuSamplerState* const* samplers) = 0;
    virtual void OMSetRenderTargets(uint32_t count, GpuRenderTargetView* const* views,
                                    GpuDepthStencilView* depth) = 0;
    // Null state objects select the defaults of each description.
    virtual void OMSetBlendState(GpuBlendState* state, const float blendFactor[4], uint32_t sampleMask) = 0;
    virtual void OMSetDepthStencilState(GpuDepthStencilState* state, uint32_t stencilRef) = 0;
    virtual void RSSetState(GpuRasterizerState* state) = 0;
    virtual void RSSetViewports(uint32_t count, const GpuViewport* viewports) = 0;
    virtual void RSSetScissorRects(uint32_t count, const GpuRect* rects) = 0;
    virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    // Draws `indexCount` indices from index `startIndex` of the index buffer; every index has
    // `baseVertex` added before it picks a vertex.
    virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    // DrawIndexed where every index drawn is known to lie in [minIndex, maxIndex] (before
    // `baseVertex` is added). A driver that fetches and shades vertices on the CPU then takes the
    // vertices as one stretch instead of looking each index up in a cache; the pixels are the same.
    virtual void DrawIndexedRange(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex, uint32_t minIndex,
                                  uint32_t maxIndex) {
        (void)minIndex;
        (void)maxIndex;
        DrawIndexed(indexCount, startIndex, baseVertex);
    }
    // The most indices one DrawIndexedRange should hold for the driver to take it in one pass (the
    // limit it recommends); 0 for no limit.
    virtual uint32_t RangeDrawIndexLimit() { return 0; }
    // How far the clip volume of a triangle draw under the current state reaches beyond the
    // viewport, in viewports across (x and y; 1: not beyond it). A triangle inside that wider volume
    // is drawn without the device clipping it, with the same pixels inside the viewport. The pixels
    // beyond the viewport are not drawn either way.
    virtual void TriangleGuardBand(float& x, float& y) {
        x = 1.0f;
        y = 1.0f;
    }
    // `runs` indexed draws in order, the i-th of `indexCounts[i]` indices from `startIndices[i]`,
    // all with `baseVertex`: the same pixels as the draws one by one, which is what a device that
    // cannot take them in one call does.
    virtual void DrawIndexedRuns(uint32_t runs, const uint32_t* indexCounts, const uint32_t* startIndices,
                                 int32_t baseVertex) {
        for (uint32_t i = 0; i < runs; ++i) DrawIndexed(indexCounts[i], startIndices[i], baseVertex);
    }
    virtual void ClearRenderTargetView(GpuRenderTargetView* view, const float colour[4]) = 0;
    virtual void ClearDepthStencilView(GpuDepthStencilView* view, uint32_t flags, float depth,
                                       uint8_t stencil) = 0;
    // Staging textures map for reading and writing; dynamic buffers and textures for writing with
    // discard (and buffers with no-overwrite).
    virtual GpuResult Map(GpuResource* resource, uint32_t subresource, GpuMap type, uint32_t flags,
                          GpuMappedSubresource* mapped) = 0;
    // Maps only bytes [offset, offset + size) of a dynamic buffer for writing (WriteDiscard or
    // WriteNoOverwrite); mapped->data points at byte `offset`. Unmap ends it as it ends Map.
    virtual GpuResult MapRange(GpuBuffer* buffer, uint32_t offset, uint32_t size, GpuMap type,
                               GpuMappedSubresource* mapped) = 0;
    virtual void Unmap(GpuResource* resource, uint32_t subresource) = 0;
    virtual void UpdateSubresource(GpuResource* resource, uint32_t subresource, const GpuBox* box,
                                   const void* data, uint32_t rowPitch, uint32_t depthPitch) = 0;
    virtual void CopySubresourceRegion(GpuResource* dst, uint32_t dstSubresource, uint32_t dstX,
                                       uint32_t dstY, uint32_t dstZ, GpuResource* src,
                                       uint32_t srcSubresource, const GpuBox* srcBox) = 0;
    virtual void CopyResource(GpuResource* dst, GpuResource* src) = 0;
    virtual void GenerateMips(GpuShaderResourceView* view) = 0;
    // Unbinds everything and returns every state to its default.
    virtual void ClearState() = 0;
    virtual void Flush() = 0;
};

class GpuDevice : public GpuObject {
public:
    virtual GpuResult CreateTexture2D(const GpuTexture2DDesc& desc, const GpuSubresourceData* initial,
                                      GpuTexture2D** out) = 0;
    virtual GpuResult CreateBuffer(const GpuBufferDesc& desc, const GpuSubresourceData* initial,
                                   GpuBuffer** out) = 0;
    virtual GpuResult CreateShaderResourceView(GpuTexture2D* texture, const GpuShaderResourceViewDesc* desc,
                                               GpuShaderResourceView** out) = 0;
    virtual GpuResult CreateRenderTargetView(GpuTexture2D* texture, const GpuRenderTargetViewDesc* desc,
                                             GpuRenderTargetView** out) = 0;
    virtual GpuResult CreateDepthStencilView(GpuTexture2D* texture, GpuDepthStencilView** out) = 0;
    virtual GpuResult CreateBlendState(const GpuBlendDesc& desc, GpuBlendState** out) = 0;
    virtual GpuResult CreateDepthStencilState(const GpuDepthStencilDesc& desc,
                                              GpuDepthStencilState** out) = 0;
    virtual GpuResult CreateRasterizerState(const GpuRasterizerDesc& desc, GpuRasterizerState** out) = 0;
    virtual GpuResult CreateSamplerState(const GpuSamplerDesc& desc, GpuSamplerState** out) = 0;
    virtual GpuResult CreateVertexShader(const void* bytecode, size_t size, GpuVertexShader** out) = 0;
    virtual GpuResult CreatePixelShader(const void* bytecode, size_t size, GpuPixelShader** out) = 0;
    // Fails with GPU_E_INVALIDARG when an input of the shader is fed by no element.
    virtual GpuResult CreateInputLayout(const GpuInputElementDesc* elements, uint32_t count,
                                        const void* bytecode, size_t size, GpuInputLayout** out) = 0;
    virtual GpuResult CreateSwapChain(const GpuSwapChainDesc& desc, GpuSwapChain** out) = 0;
    virtual GpuResult CheckMultisampleQualityLevels(GpuFormat format, uint32_t samples, uint32_t* levels) = 0;
    virtual GpuResult CheckFormatSupport(GpuFormat format, uint32_t* support) = 0;
    virtual GpuResult GetAdapterDesc(GpuAdapterDesc& desc) = 0;
    // The desktop rectangle of output `index`; GPU_ERROR_NOT_FOUND past the last one.
    virtual GpuResult EnumOutputs(uint32_t index, GpuOutputDesc& desc) = 0;
    // GPU_OK while the device works; after a loss the reason it was lost.
    virtual GpuResult GetDeviceRemovedReason() = 0;
    virtual GpuFeatureLevel GetFeatureLevel() const = 0;
    // The immediate context, a new reference.
    virtual void GetImmediateContext(GpuDeviceContext** context) = 0;

    // Test hook: the device behaves as lost from now on (presents and creations fail with
    // GPU_ERROR_DEVICE_REMOVED, draws do nothing, GetDeviceRemovedReason answers `reason`).
    virtual void SimulateDeviceLoss(GpuResult reason) = 0;

    // Whether the device builds the code of a pipeline state combination on the first draw that
    // uses it (a software rasteriser does, taking tens of milliseconds a combination), so that a
    // draw made early for a combination spares a later frame the wait.
    virtual bool BuildsPipelinesOnFirstDraw() const { return false; }
};

// Creates a device and its immediate context. Levels are tried in the order given; null takes
// 11_0 down to 9_1. The OpenGL device makes its context on Platform_Window().NativeHandle().
GpuResult Gpu_CreateDevice(GpuDriverType driver, uint32_t flags, const GpuFeatureLevel* levels,
                           uint32_t levelCount, GpuDevice** device, GpuFeatureLevel* level,
                           GpuDeviceContext** context);

// Replaces the device maker (tests install the recording fake); null restores the OpenGL one.
using GpuDeviceFactory = GpuResult (*)(GpuDriverType driver, uint32_t flags, const GpuFeatureLevel* levels,
                                       uint32_t levelCount, GpuDevice** device, GpuFeatureLevel* level,
                                       GpuDeviceContext** context);
GpuDeviceFactory Gpu_SetDeviceFactory(GpuDeviceFactory factory);

// GL calls the OpenGL devices have made since the process started (the draw path's cost: a draw
// whose state did not change makes only the calls for what did).
uint64_t Gpu_GlCallCount();
// Whether the OpenGL devices draw triangles with a guard band (a viewport wider than the one set,
// see TriangleGuardBand; on by default); returns the setting before. Tests compare against the
// device's own clipping with it off.
bool Gpu_SetGuardBand(bool on);

// The OpenGL implementation itself.
GpuResult Gpu_CreateGlDevice(GpuDriverType driver, uint32_t flags, const GpuFeatureLevel* levels,
                             uint32_t levelCount, GpuDevice** device, GpuFeatureLevel* level,
                             GpuDeviceContext** context);
