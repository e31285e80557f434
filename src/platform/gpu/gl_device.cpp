// The graphics device layer over OpenGL 3.3 core through libepoxy, on the SDL window of the platform
// window layer.
//
// Orientation: texture row 0 is GL's row 0, and every vertex shader ends with a y-flip, so what a
// draw puts at the top of the viewport lands in row 0 as well: render targets, uploads and read-backs
// all share "row 0 is the top" and viewports and scissor rectangles pass to GL unchanged. The flip
// mirrors window-space winding, so a clockwise front face is GL_CCW.
//
// The swap chain's back buffer is the window's own framebuffer, so Present only swaps. There row 0
// is the bottom: a draw into it leaves out the y-flip (a uniform of the vertex epilogue says which
// way), keeps GL's own winding, and turns viewports and scissor rectangles upside down. A back
// buffer that cannot live there for a frame (the window's drawable is another size than the swap
// chain's, it is bound beside other targets or a depth view, sampled, copied or read back) moves
// into a texture of its own until the next Present, which then copies it into the window upside
// down, stretched to the window's size, as every back buffer was presented before.
//
// GL state is changed only through the shadow of what the context holds (GlShadow), so every path
// (draws, clears, copies, uploads) makes only the GL calls that change something, and object
// deletion keeps the shadow in step with what GL unbinds.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "platform/os/platform_log.h"
#include "platform/window/platform_window.h"

namespace {

uint64_t g_glCalls = 0;
bool g_guardBand = true;  // Gpu_SetGuardBand
// The guard band's widest viewport, in viewports across: room for a sprite far beyond the view's
// sides, well within the 16,384 pixels Mesa's viewports reach for the game's targets.
constexpr int kGuardBandMost = 4;
template <class F>
F Counted(F function) {
    ++g_glCalls;
    return function;
}
// Every GL call goes through GL_CALL, which counts it (Gpu_GlCallCount).
#define GL_CALL(function) Counted(function)

constexpr GLenum kBc1 = 0x83F1;  // S3TC DXT1 with alpha
constexpr GLenum kBc2 = 0x83F2;
constexpr GLenum kBc3 = 0x83F3;
constexpr GLenum kMaxAnisotropy = 0x84FE;
constexpr GLenum kMirrorClampToEdge = 0x8743;

struct GlFormat {
    GLenum internal = 0;
    GLenum format = 0;
    GLenum type = 0;
    bool renderable = false;
    bool depth = false;
    bool integer = false;
};

GlFormat FormatInfo(GpuFormat f) {
    switch (f) {
        case GpuFormat::R8G8B8A8_Unorm:
            return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true, false, false};
        case GpuFormat::R8G8B8A8_Uint:
            return {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, true, false, true};
        case GpuFormat::B8G8R8A8_Unorm:
            return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true, false, false};
        case GpuFormat::R16_Float:
            return {GL_R16F, GL_RED, GL_HALF_FLOAT, true, false, false};
        case GpuFormat::R32_Float:
            return {GL_R32F, GL_RED, GL_FLOAT, true, false, false};
        case GpuFormat::R32G32_Float:
            return {GL_RG32F, GL_RG, GL_FLOAT, true, false, false};
        case GpuFormat::R32G32B32_Float:
            return {GL_RGB32F, GL_RGB, GL_FLOAT, false, false, false};
        case GpuFormat::B4G4R4A4_Unorm:
            return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, false, false};
        case GpuFormat::R8_Unorm:
            return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, true, false, false};
        case GpuFormat::R8G8_Unorm:
            return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, true, false, false};
        case GpuFormat::R16G16B16A16_Float:
            return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, true, false, false};
        case GpuFormat::R32G32B32A32_Float:
            return {GL_RGBA32F, GL_RGBA, GL_FLOAT, true, false, false};
        case GpuFormat::D24_Unorm_S8_Uint:
            return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, false};
        case GpuFormat::BC1_Unorm:
            return {kBc1, 0, 0, false, false, false};
        case GpuFormat::BC2_Unorm:
            return {kBc2, 0, 0, false, false, false};
        case GpuFormat::BC3_Unorm:
            return {kBc3, 0, 0, false, false, false};
        case GpuFormat::R16_Uint:
        case GpuFormat::R32_Uint:
        case GpuFormat::Unknown:
            break;
    }
    return {};
}

// How a vertex element of a format is read: components, GL type, normalised, integer.
struct GlAttribFormat {
    GLint components = 0;
    GLenum type = 0;
    bool normalized = false;
    bool integer = false;
};
GlAttribFormat AttribInfo(GpuFormat f) {
    switch (f) {
        case GpuFormat::R32_Float:
            return {1, GL_FLOAT, false, false};
        case GpuFormat::R32G32_Float:
            return {2, GL_FLOAT, false, false};
        case GpuFormat::R32G32B32_Float:
            return {3, GL_FLOAT, false, false};
        case GpuFormat::R32G32B32A32_Float:
            return {4, GL_FLOAT, false, false};
        case GpuFormat::R8G8B8A8_Unorm:
            return {4, GL_UNSIGNED_BYTE, true, false};
        case GpuFormat::B8G8R8A8_Unorm:
            return {GL_BGRA, GL_UNSIGNED_BYTE, true, false};
        case GpuFormat::R8G8B8A8_Uint:
            return {4, GL_UNSIGNED_BYTE, false, true};
        default:
            return {};
    }
}

GLenum BlendFactor(GpuBlend b) {
    switch (b) {
        case GpuBlend::Zero:
            return GL_ZERO;
        case GpuBlend::One:
            return GL_ONE;
        case GpuBlend::SrcColor:
            return GL_SRC_COLOR;
        case GpuBlend::InvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case GpuBlend::SrcAlpha:
            return GL_SRC_ALPHA;
        case GpuBlend::InvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case GpuBlend::DestAlpha:
            return GL_DST_ALPHA;
        case GpuBlend::InvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case GpuBlend::DestColor:
            return GL_DST_COLOR;
        case GpuBlend::InvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
        case GpuBlend::SrcAlphaSat:
            return GL_SRC_ALPHA_SATURATE;
        case GpuBlend::BlendFactor:
            return GL_CONSTANT_COLOR;
        case GpuBlend::InvBlendFactor:
            return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}
// The alpha factor of a blend value: colour factors read their alpha, the blend factor its alpha.
GLenum AlphaFactor(GpuBlend b) {
    switch (b) {
        case GpuBlend::SrcColor:
            return GL_SRC_ALPHA;
        case GpuBlend::InvSrcColor:
            return GL_ONE_MINUS_SRC_ALPHA;
        case GpuBlend::DestColor:
            return GL_DST_ALPHA;
        case GpuBlend::InvDestColor:
            return GL_ONE_MINUS_DST_ALPHA;
        case GpuBlend::BlendFactor:
            return GL_CONSTANT_ALPHA;
        case GpuBlend::InvBlendFactor:
            return GL_ONE_MINUS_CONSTANT_ALPHA;
        default:
            return BlendFactor(b);
    }
}
GLenum BlendOp(GpuBlendOp op) {
    switch (op) {
        case GpuBlendOp::Subtract:
            return GL_FUNC_SUBTRACT;
        case GpuBlendOp::RevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case GpuBlendOp::Min:
            return GL_MIN;
        case GpuBlendOp::Max:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}
GLenum Comparison(GpuComparison c) {
    switch (c) {
        case GpuComparison::Never:
            return GL_NEVER;
        case GpuComparison::Less:
            return GL_LESS;
        case GpuComparison::Equal:
            return GL_EQUAL;
        case GpuComparison::LessEqual:
            return GL_LEQUAL;
        case GpuComparison::Greater:
            return GL_GREATER;
        case GpuComparison::NotEqual:
            return GL_NOTEQUAL;
        case GpuComparison::GreaterEqual:
            return GL_GEQUAL;
        case GpuComparison::Always:
            return GL_ALWAYS;
    }
    return GL_ALWAYS;
}
GLenum StencilOp(GpuStencilOp op) {
    switch (op) {
        case GpuStencilOp::Keep:
            return GL_KEEP;
        case GpuStencilOp::Zero:
            return GL_ZERO;
        case GpuStencilOp::Replace:
            return GL_REPLACE;
        case GpuStencilOp::IncrSat:
            return GL_INCR;
        case GpuStencilOp::DecrSat:
            return GL_DECR;
        case GpuStencilOp::Invert:
            return GL_INVERT;
        case GpuStencilOp::Incr:
            return GL_INCR_WRAP;
        case GpuStencilOp::Decr:
            return GL_DECR_WRAP;
    }
    return GL_KEEP;
}
GLenum AddressMode(GpuAddress a, bool mirrorClampToEdge) {
    switch (a) {
        case GpuAddress::Wrap:
            return GL_REPEAT;
        case GpuAddress::Mirror:
            return GL_MIRRORED_REPEAT;
        case GpuAddress::Border:
            return GL_CLAMP_TO_BORDER;
        case GpuAddress::MirrorOnce:
            return mirrorClampToEdge ? kMirrorClampToEdge : GL_MIRRORED_REPEAT;
        default:
            return GL_CLAMP_TO_EDGE;
    }
}
GLenum Topology(GpuTopology t) {
    switch (t) {
        case GpuTopology::LineList:
            return GL_LINES;
        case GpuTopology::LineStrip:
            return GL_LINE_STRIP;
        case GpuTopology::TriangleList:
            return GL_TRIANGLES;
        case GpuTopology::TriangleStrip:
            return GL_TRIANGLE_STRIP;
        default:
            return GL_POINTS;
    }
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// "<prefix><digits>" optionally followed by "_..." gives the number; false otherwise.
bool ParseSlot(const char* name, const char* prefix, int& slot) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0) return false;
    const char* p = name + n;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    int v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)) && v < 1000) v = v * 10 + (*p++ - '0');
    if (*p != '\0' && *p != '_' && *p != '[') return false;
    slot = v;
    return true;
}

// The semantic and index of a vertex input named like "TEXCOORD1".
GpuShaderInput ParseInput(const std::string& name) {
    size_t end = name.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
    GpuShaderInput in;
    in.semantic = Upper(name.substr(0, end));
    in.index = end < name.size() ? static_cast<uint32_t>(std::strtoul(name.c_str() + end, nullptr, 10)) : 0;
    return in;
}

GpuResult DrainErrors() {
    GpuResult result = GPU_OK;
    for (GLenum e = GL_CALL(glGetError)(); e != GL_NO_ERROR; e = GL_CALL(glGetError)()) {
        if (e == GL_OUT_OF_MEMORY) {
            result = GPU_E_OUTOFMEMORY;
        } else if (result == GPU_OK) {
            result = GPU_E_INVALIDARG;
        }
    }
    return result;
}

class GlDevice;
class GlContext;

// A GL name or value the shadow does not know (the next set makes the call).
constexpr GLuint kUnknown = 0xffffffffu;
// The texture unit uploads, read-backs and mipmap generation bind to, so they never disturb the
// units draws read.
constexpr GLuint kEditUnit = kGpuTextureSlots;
constexpr int kBlockPoints = kGpuPixelBlockBase + kGpuSlots;

// What the GL context holds now, so that a set makes its GL call only when the value changes.
// Floats start as NaN, which equals nothing, so their first set always goes through.
struct GlShadow {
    GLuint program = kUnknown;
    GLuint drawFbo = kUnknown, readFbo = kUnknown;
    GLuint activeUnit = kUnknown;
    GLuint textures[kGpuTextureSlots + 1];
    GLuint samplers[kGpuSamplerSlots];
    GLuint blocks[kBlockPoints];
    GLuint arrayBuffer = kUnknown, elementBuffer = kUnknown, copyRead = kUnknown, copyWrite = kUnknown;
    // Capabilities: -1 unknown, 0 off, 1 on.
    enum Cap {
        kAlphaToCoverage,
        kDepthTest,
        kStencilTest,
        kCullFace,
        kPolygonOffset,
        kDepthClamp,
        kScissor,
        kCaps
    };
    int8_t caps[kCaps];
    int8_t blend[kGpuRenderTargets];
    uint8_t colourMask[kGpuRenderTargets];  // 0xff unknown
    std::array<GLenum, 4> blendFunc;
    std::array<GLenum, 2> blendEquation;
    std::array<float, 4> blendColour;
    int8_t depthMask = -1;
    GLenum depthFunc = kUnknown;
    std::array<GLuint, 3> stencilFunc[2];  // front, back: function, reference, read mask
    std::array<GLenum, 3> stencilOp[2];
    GLuint stencilMask = kUnknown;
    GLenum polygonMode = kUnknown, cullFace = kUnknown, frontFace = kUnknown;
    std::array<float, 2> polygonOffset;
    std::array<GLint, 4> scissor, viewport;
    std::array<float, 2> depthRange;

    GlShadow() { Forget(); }
    void Forget() {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        program = drawFbo = readFbo = activeUnit = kUnknown;
        std::fill(std::begin(textures), std::end(textures), kUnknown);
        std::fill(std::begin(samplers), std::end(samplers), kUnknown);
        std::fill(std::begin(blocks), std::end(blocks), kUnknown);
        arrayBuffer = elementBuffer = copyRead = copyWrite = kUnknown;
        std::fill(std::begin(caps), std::end(caps), int8_t{-1});
        std::fill(std::begin(blend), std::end(blend), int8_t{-1});
        std::fill(std::begin(colourMask), std::end(colourMask), uint8_t{0xff});
        blendFunc.fill(kUnknown);
        blendEquation.fill(kUnknown);
        blendColour.fill(nan);
        depthMask = -1;
        depthFunc = kUnknown;
        for (int f = 0; f < 2; ++f) {
            stencilFunc[f].fill(kUnknown);
            stencilOp[f].fill(kUnknown);
        }
        stencilMask = kUnknown;
        polygonMode = cullFace = frontFace = kUnknown;
        polygonOffset.fill(nan);
        scissor.fill(-1);
        viewport.fill(-1);
        depthRange.fill(nan);
    }
};

// Stores `value` in `shadow`; true when it differed (the GL call is to be made).
template <class T>
bool Changes(T& shadow, const T& value) {
    if (shadow == value) return false;
    shadow = value;
    return true;
}

// What every object of one device shares: the GL context, whether it still exists, what the
// context supports and the shadow of its state.
struct GlShared {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool alive = true;
    GpuResult removed = GPU_OK;
    GlDevice* device = nullptr;
    // Read once when the device is made.
    bool anisotropic = false;
    bool mirrorClampToEdge = false;
    bool s3tc = false;
    GLint maxTextureSize = 0;
    GLint maxViewport[2] = {0, 0};        // GL_MAX_VIEWPORT_DIMS
    GLint viewportBounds[2] = {0, 0};     // GL_VIEWPORT_BOUNDS_RANGE: the origin's least and greatest
    GLint maxElementsIndices = 0;         // GL_MAX_ELEMENTS_INDICES: the ranged draws' recommended size
    // Linked programs by (vertex shader id, pixel shader id); 0 when linking failed.
    struct Program {
        GLuint program = 0;
        uint64_t serial = 0;
        std::vector<std::pair<GLint, GpuShaderInput>> attributes;
        uint32_t textureSlots = 0;  // bit s: the program samples texture slot s
        uint32_t blockPoints = 0;   // bit p: the program reads the block bound at point p
        // The vertex epilogue's factors for x and y: the y sign (-1 flips y for textures, 1 not for the
        // window) over the guard band's widening of the viewport in each (see GlContext::GuardBand).
        GLint xyScaleLocation = -1;
        std::array<float, 2> xyScale{1.0f, -1.0f};
    };
    std::map<std::pair<uint64_t, uint64_t>, Program> programs;
    uint64_t nextShaderId = 1;
    // Serial numbers of buffers, layouts and programs: never reused, unlike GL names and addresses.
    uint64_t nextSerial = 1;
    // GL sampler objects by description, shared by every sampler state of that description.
    struct SharedSampler {
        GLuint sampler = 0;
        int users = 0;
    };
    std::map<std::array<uint32_t, 14>, SharedSampler> samplers;
    GlShadow shadow;

    // Makes the context current; false when it is gone, or cannot be made current any more (the
    // window or the display connection went first): GL must not be called then.
    bool Current() {
        if (!alive) return false;
        if (SDL_GL_GetCurrentContext() != context && SDL_GL_MakeCurrent(window, context) != 0) return false;
        return true;
    }
    void DropPrograms(uint64_t shaderId, bool vertex) {
        for (auto it = programs.begin(); it != programs.end();) {
            if ((vertex ? it->first.first : it->first.second) == shaderId) {
                if (it->second.program != 0) {
                    if (shadow.program == it->second.program) shadow.program = kUnknown;
                    GL_CALL(glDeleteProgram)(it->second.program);
                }
                it = programs.erase(it);
            } else {
                ++it;
            }
        }
    }

    // --- bindings through the shadow ---
    void UseProgram(GLuint p) {
        if (Changes(shadow.program, p)) GL_CALL(glUseProgram)(p);
    }
    void BindDrawFramebuffer(GLuint fbo) {
        if (Changes(shadow.drawFbo, fbo)) GL_CALL(glBindFramebuffer)(GL_DRAW_FRAMEBUFFER, fbo);
    }
    void BindReadFramebuffer(GLuint fbo) {
        if (Changes(shadow.readFbo, fbo)) GL_CALL(glBindFramebuffer)(GL_READ_FRAMEBUFFER, fbo);
    }
    void ActiveUnit(GLuint unit) {
        if (Changes(shadow.activeUnit, unit)) GL_CALL(glActiveTexture)(GL_TEXTURE0 + unit);
    }
    void BindTexture(GLuint unit, GLuint texture) {
        if (shadow.textures[unit] == texture) return;
        ActiveUnit(unit);
        shadow.textures[unit] = texture;
        GL_CALL(glBindTexture)(GL_TEXTURE_2D, texture);
    }
    // Binds a texture for an upload, a read-back or mipmap generation.
    void BindForEdit(GLuint texture) {
        BindTexture(kEditUnit, texture);
        ActiveUnit(kEditUnit);
    }
    void BindSampler(GLuint unit, GLuint sampler) {
        if (Changes(shadow.samplers[unit], sampler)) GL_CALL(glBindSampler)(unit, sampler);
    }
    void BindBlock(GLuint point, GLuint buffer) {
        if (Changes(shadow.blocks[point], buffer))
            GL_CALL(glBindBufferBase)(GL_UNIFORM_BUFFER, point, buffer);
    }
    void BindBuffer(GLenum target, GLuint buffer) {
        GLuint* slot = target == GL_ARRAY_BUFFER           ? &shadow.arrayBuffer
                       : target == GL_ELEMENT_ARRAY_BUFFER ? &shadow.elementBuffer
                       : target == GL_COPY_READ_BUFFER     ? &shadow.copyRead
                                                           : &shadow.copyWrite;
        if (Changes(*slot, buffer)) GL_CALL(glBindBuffer)(target, buffer);
    }

    // --- fixed-function state through the shadow ---
    void Enable(GlShadow::Cap cap, bool on) {
        static constexpr GLenum kCapNames[GlShadow::kCaps] = {
            GL_SAMPLE_ALPHA_TO_COVERAGE, GL_DEPTH_TEST,  GL_STENCIL_TEST, GL_CULL_FACE,
            GL_POLYGON_OFFSET_FILL,      GL_DEPTH_CLAMP, GL_SCISSOR_TEST};
        if (!Changes(shadow.caps[cap], static_cast<int8_t>(on))) return;
        if (on) {
            GL_CALL(glEnable)(kCapNames[cap]);
        } else {
            GL_CALL(glDisable)(kCapNames[cap]);
        }
    }
    void EnableBlend(GLuint target, bool on) {
        if (!Changes(shadow.blend[target], static_cast<int8_t>(on))) return;
        if (on) {
            GL_CALL(glEnablei)(GL_BLEND, target);
        } else {
            GL_CALL(glDisablei)(GL_BLEND, target);
        }
    }
    void ColourMask(GLuint target, uint8_t mask) {
        if (!Changes(shadow.colourMask[target], mask)) return;
        GL_CALL(glColorMaski)
        (target, (mask & kGpuWriteRed) != 0, (mask & kGpuWriteGreen) != 0, (mask & kGpuWriteBlue) != 0,
         (mask & kGpuWriteAlpha) != 0);
    }
    void DepthMask(bool on) {
        if (Changes(shadow.depthMask, static_cast<int8_t>(on))) GL_CALL(glDepthMask)(on ? GL_TRUE : GL_FALSE);
    }
    void StencilMask(GLuint mask) {
        if (Changes(shadow.stencilMask, mask)) GL_CALL(glStencilMask)(mask);
    }

    // --- objects going away: GL unbinds them, and so does the shadow ---
    void ForgetTexture(GLuint texture) {
        for (GLuint& t : shadow.textures) {
            if (t == texture) t = 0;
        }
    }
    void ForgetBuffer(GLuint buffer) {
        for (GLuint* b : {&shadow.arrayBuffer, &shadow.elementBuffer, &shadow.copyRead, &shadow.copyWrite}) {
            if (*b == buffer) *b = 0;
        }
        for (GLuint& b : shadow.blocks) {
            if (b == buffer) b = 0;
        }
    }
    void ForgetFramebuffer(GLuint fbo) {
        if (shadow.drawFbo == fbo) shadow.drawFbo = 0;
        if (shadow.readFbo == fbo) shadow.readFbo = 0;
    }

    // --- sampler objects ---
    static std::array<uint32_t, 14> SamplerKey(const GpuSamplerDesc& d) {
        auto bits = [](float f) {
            uint32_t u = 0;
            std::memcpy(&u, &f, 4);
            return u;
        };
        const bool aniso = (d.filter & 0x40) != 0;
        return {d.filter,
                static_cast<uint32_t>(d.addressU),
                static_cast<uint32_t>(d.addressV),
                static_cast<uint32_t>(d.addressW),
                bits(d.mipLodBias),
                aniso ? std::clamp(d.maxAnisotropy, 1u, 16u) : 1u,
                (d.filter & 0x80) != 0 ? static_cast<uint32_t>(d.comparison) : 0u,
                bits(d.borderColor[0]),
                bits(d.borderColor[1]),
                bits(d.borderColor[2]),
                bits(d.borderColor[3]),
                bits(std::max(d.minLod, -1000.0f)),
                bits(std::min(d.maxLod, 1000.0f)),
                0};
    }
    // The GL sampler of a description (made on first use); ReleaseSampler gives it back.
    GLuint AcquireSampler(const GpuSamplerDesc& d);
    void ReleaseSampler(const GpuSamplerDesc& d) {
        auto found = samplers.find(SamplerKey(d));
        if (found == samplers.end() || --found->second.users > 0) return;
        if (Current()) {
            for (GLuint& s : shadow.samplers) {
                if (s == found->second.sampler) s = 0;
            }
            GL_CALL(glDeleteSamplers)(1, &found->second.sampler);
        }
        samplers.erase(found);
    }
};
using Shared = std::shared_ptr<GlShared>;

class GlTexture final : public GpuTexture2D {
public:
    GlTexture(const Shared& shared, const GpuTexture2DDesc& desc) : GpuTexture2D(desc), m_shared(shared) {}
    ~GlTexture() override {
        if (m_shared->Current()) {
            for (GLuint& fbo : fbos) {
                if (fbo == 0) continue;
                m_shared->ForgetFramebuffer(fbo);
                GL_CALL(glDeleteFramebuffers)(1, &fbo);
            }
            if (texture != 0) {
                m_shared->ForgetTexture(texture);
                GL_CALL(glDeleteTextures)(1, &texture);
            }
        }
    }
    uint32_t LevelWidth(uint32_t level) const { return std::max(1u, Desc().width >> level); }
    uint32_t LevelHeight(uint32_t level) const { return std::max(1u, Desc().height >> level); }
    size_t LevelBytes(uint32_t level) const {
        return static_cast<size_t>(Gpu_RowBytes(Desc().format, static_cast<int>(LevelWidth(level)))) *
               static_cast<size_t>(Gpu_RowCount(Desc().format, static_cast<int>(LevelHeight(level))));
    }
    // The framebuffer that holds level `mip` alone (as colour 0, or as depth and stencil), made on
    // first use and kept, so clears and copies never re-attach.
    // The window's framebuffer (0) for a back buffer that lives there.
    GLuint Framebuffer(uint32_t mip) {
        if (onWindow) return 0;
        if (fbos.size() < Desc().mipLevels) fbos.resize(Desc().mipLevels, 0);
        GLuint& fbo = fbos[mip];
        if (fbo != 0) return fbo;
        GL_CALL(glGenFramebuffers)(1, &fbo);
        m_shared->BindDrawFramebuffer(fbo);
        const bool depth = Desc().format == GpuFormat::D24_Unorm_S8_Uint;
        GL_CALL(glFramebufferTexture2D)
        (GL_DRAW_FRAMEBUFFER, depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
         texture, static_cast<GLint>(mip));
        const GLenum buffer = depth ? GL_NONE : GL_COLOR_ATTACHMENT0;
        GL_CALL(glDrawBuffers)(1, &buffer);
        // The read buffer is the bound read framebuffer's: this one's, not the window's.
        m_shared->BindReadFramebuffer(fbo);
        GL_CALL(glReadBuffer)(buffer);
        return fbo;
    }
    GLuint texture = 0;                     // none for staging textures and back buffers on the window
    std::vector<std::vector<uint8_t>> cpu;  // per level, for textures the CPU maps
    std::vector<GLuint> fbos;               // per level, 0 until used
    bool onWindow = false;                  // a back buffer that lives in the window's framebuffer

private:
    Shared m_shared;
};

class GlBuffer final : public GpuBuffer {
public:
    GlBuffer(const Shared& shared, const GpuBufferDesc& desc)
        : GpuBuffer(desc), serial(shared->nextSerial++), m_shared(shared) {}
    ~GlBuffer() override {
        if (buffer != 0 && m_shared->Current()) {
            m_shared->ForgetBuffer(buffer);
            GL_CALL(glDeleteBuffers)(1, &buffer);
        }
    }
    GLuint buffer = 0;  // none for staging buffers
    uint64_t serial;
    std::vector<uint8_t> cpu;  // staging buffers
    bool mapped = false;

private:
    Shared m_shared;
};

class GlSampler final : public GpuSamplerState {
public:
    GlSampler(const Shared& shared, const GpuSamplerDesc& desc)
        : GpuSamplerState(desc), sampler(shared->AcquireSampler(desc)), m_shared(shared) {}
    ~GlSampler() override { m_shared->ReleaseSampler(GetDesc()); }
    GLuint sampler;

private:
    Shared m_shared;
};

class GlVertexShader final : public GpuVertexShader {
public:
    GlVertexShader(const Shared& shared, GLuint shader, std::vector<std::string> names)
        : m_shared(shared), shader(shader), id(shared->nextShaderId++), names(std::move(names)) {
        for (const std::string& n : this->names) inputs.push_back(ParseInput(n));
    }
    ~GlVertexShader() override {
        if (m_shared->Current()) {
            m_shared->DropPrograms(id, true);
            GL_CALL(glDeleteShader)(shader);
        }
    }
    const GpuShaderInput* Inputs(int& count) const override {
        count = static_cast<int>(inputs.size());
        return inputs.data();
    }

private:
    Shared m_shared;

public:
    GLuint shader;
    uint64_t id;
    std::vector<std::string> names;  // attribute names as written
    std::vector<GpuShaderInput> inputs;
};

class GlPixelShader final : public GpuPixelShader {
public:
    GlPixelShader(const Shared& shared, GLuint shader)
        : m_shared(shared), shader(shader), id(shared->nextShaderId++) {}
    ~GlPixelShader() override {
        if (m_shared->Current()) {
            m_shared->DropPrograms(id, false);
            GL_CALL(glDeleteShader)(shader);
        }
    }

private:
    Shared m_shared;

public:
    GLuint shader;
    uint64_t id;
};

class GlInputLayout final : public GpuInputLayout {
public:
    explicit GlInputLayout(uint64_t serial) : serial(serial) {}
    uint64_t serial;
    uint32_t slots = 0;  // bit s: an element reads vertex buffer slot s
    struct Element {
        GpuShaderInput input;
        GpuFormat format;
        uint32_t slot;
        uint32_t offset;
    };
    std::vector<Element> elements;
};

// The source as GL compiles it: a #version line first, and for vertex shaders the orientation
// epilogue after the shader's own main.
std::string PrepareSource(const void* bytecode, size_t size, bool vertex) {
    std::string src(static_cast<const char*>(bytecode), size);
    std::string header = "#version 330 core\n";
    // The shader's own #version line (comments may come before it) moves to the top.
    for (size_t v = src.find("#version"); v != std::string::npos; v = src.find("#version", v + 1)) {
        const size_t lineStart = src.find_last_of('\n', v);
        const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        if (src.find_first_not_of(" \t", from) != v) continue;
        size_t eol = src.find('\n', v);
        if (eol == std::string::npos) eol = src.size();
        header = src.substr(v, eol - v) + "\n";
        src.erase(v, eol - v);
        break;
    }
    if (!vertex) return header + src;
    return header + "#define main qp_shader_main\n" + src +
           "\n#undef main\n"
           "uniform vec2 qp_xy_scale;\n"
           "void main() {\n"
           "    qp_shader_main();\n"
           "    gl_Position.xy = gl_Position.xy * qp_xy_scale;\n"
           "    gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n"
           "}\n";
}

GLuint CompileShader(GLenum kind, const std::string& source) {
    GLuint shader = GL_CALL(glCreateShader)(kind);
    const char* text = source.c_str();
    GL_CALL(glShaderSource)(shader, 1, &text, nullptr);
    GL_CALL(glCompileShader)(shader);
    GLint ok = 0;
    GL_CALL(glGetShaderiv)(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[2048] = {};
        GL_CALL(glGetShaderInfoLog)(shader, sizeof log - 1, nullptr, log);
        Platform_Log("GPU: %s shader did not compile:\n%s\n",
                              kind == GL_VERTEX_SHADER ? "vertex" : "pixel", log);
        GL_CALL(glDeleteShader)(shader);
        return 0;
    }
    return shader;
}

// The vertex inputs a vertex shader declares: every "in" at file scope (a linker would drop the ones
// whose results no stage reads, so the source is read instead).
std::vector<std::string> DeclaredInputs(const std::string& source) {
    // Comments and preprocessor lines out.
    std::string text;
    for (size_t i = 0; i < source.size();) {
        if (source.compare(i, 2, "//") == 0) {
            while (i < source.size() && source[i] != '\n') ++i;
        } else if (source.compare(i, 2, "/*") == 0) {
            const size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? source.size() : end + 2;
            text += ' ';
        } else if (source[i] == '#' && (text.empty() || text.find_last_not_of(" \t") == std::string::npos ||
                                        text[text.find_last_not_of(" \t")] == '\n')) {
            while (i < source.size() && source[i] != '\n') ++i;
        } else {
            text += source[i++];
        }
    }
    std::vector<std::string> names;
    std::vector<std::string> tokens;
    int depth = 0;
    auto statement = [&]() {
        size_t t = 0;
        while (t < tokens.size()) {
            if (tokens[t] == "layout" && t + 1 < tokens.size() && tokens[t + 1] == "(") {
                while (t < tokens.size() && tokens[t] != ")") ++t;
                ++t;
            } else if (tokens[t] == "flat" || tokens[t] == "smooth" || tokens[t] == "noperspective" ||
                       tokens[t] == "centroid" || tokens[t] == "invariant" || tokens[t] == "highp" ||
                       tokens[t] == "mediump" || tokens[t] == "lowp") {
                ++t;
            } else {
                break;
            }
        }
        if (t + 2 < tokens.size() && tokens[t] == "in") {
            for (size_t k = t + 2; k < tokens.size(); ++k) {
                if (tokens[k] == "[") {
                    while (k < tokens.size() && tokens[k] != "]") ++k;
                } else if (tokens[k] != ",") {
                    names.push_back(tokens[k]);
                }
            }
        }
        tokens.clear();
    };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            size_t j = i;
            while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
                ++j;
            if (depth == 0) tokens.push_back(text.substr(i, j - i));
            i = j;
        } else {
            if (c == '{') {
                ++depth;
                tokens.clear();
            } else if (c == '}') {
                depth = std::max(0, depth - 1);
                tokens.clear();
            } else if (depth == 0 && c == ';') {
                statement();
            } else if (depth == 0) {
                tokens.emplace_back(1, c);
            }
            ++i;
        }
    }
    return names;
}

class GlSwapChain;

GLuint GlShared::AcquireSampler(const GpuSamplerDesc& d) {
    const auto key = SamplerKey(d);
    auto found = samplers.find(key);
    if (found != samplers.end()) {
        ++found->second.users;
        return found->second.sampler;
    }
    SharedSampler made;
    made.users = 1;
    if (Current()) {
        GLuint s = 0;
        GL_CALL(glGenSamplers)(1, &s);
        const bool minLinear = (d.filter & 0x10) != 0;
        const bool magLinear = (d.filter & 0x4) != 0;
        const bool mipLinear = (d.filter & 0x1) != 0;
        const bool aniso = (d.filter & 0x40) != 0;
        GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                     : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        if (aniso) minFilter = GL_LINEAR_MIPMAP_LINEAR;
        GL_CALL(glSamplerParameteri)(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
        GL_CALL(glSamplerParameteri)(s, GL_TEXTURE_MAG_FILTER, magLinear || aniso ? GL_LINEAR : GL_NEAREST);
        GL_CALL(glSamplerParameteri)
        (s, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(d.addressU, mirrorClampToEdge)));
        GL_CALL(glSamplerParameteri)
        (s, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(d.addressV, mirrorClampToEdge)));
        GL_CALL(glSamplerParameteri)
        (s, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(d.addressW, mirrorClampToEdge)));
        GL_CALL(glSamplerParameterf)(s, GL_TEXTURE_LOD_BIAS, d.mipLodBias);
        GL_CALL(glSamplerParameterf)(s, GL_TEXTURE_MIN_LOD, std::max(d.minLod, -1000.0f));
        GL_CALL(glSamplerParameterf)(s, GL_TEXTURE_MAX_LOD, std::min(d.maxLod, 1000.0f));
        GL_CALL(glSamplerParameterfv)(s, GL_TEXTURE_BORDER_COLOR, d.borderColor);
        if ((d.filter & 0x80) != 0) {
            GL_CALL(glSamplerParameteri)(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            GL_CALL(glSamplerParameteri)
            (s, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(Comparison(d.comparison)));
        }
        if (anisotropic) {
            GL_CALL(glSamplerParameterf)
            (s, kMaxAnisotropy, aniso ? static_cast<float>(std::clamp(d.maxAnisotropy, 1u, 16u)) : 1.0f);
        }
        made.sampler = s;
    }
    samplers.emplace(key, made);
    return made.sampler;
}

// The immediate context. Bindings and state objects are only recorded when set; a draw then brings
// GL in line through the shadow of GlShared, so it makes only the calls for what changed: the
// fixed-function state when a state object or rectangle was set, the texture, sampler and block
// bindings of the slots the program reads, and the vertex attribute set-up when the program, layout,
// buffers or strides differ from the last draw's. Clears, copies and presents go through the same
// shadow and keep a framebuffer per texture level.
class GlContext final : public GpuDeviceContext {
public:
    explicit GlContext(const Shared& shared) : m_shared(shared) {}
    ~GlContext() override {
        ClearState();
        if (m_shared->Current()) {
            GL_CALL(glDeleteVertexArrays)(1, &m_vao);
            m_shared->ForgetFramebuffer(m_drawFbo);
            GL_CALL(glDeleteFramebuffers)(1, &m_drawFbo);
            m_shared->ReleaseSampler(GpuSamplerDesc{});
        }
    }

    void Init() {
        GL_CALL(glGenVertexArrays)(1, &m_vao);
        GL_CALL(glBindVertexArray)(m_vao);  // the only vertex array: it stays bound
        GL_CALL(glGenFramebuffers)(1, &m_drawFbo);
        m_defaultSampler = m_shared->AcquireSampler(GpuSamplerDesc{});
        GL_CALL(glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
        GL_CALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
        // The window's framebuffer is read where it is drawn: its back buffer (some drivers start
        // reading the front one).
        m_shared->BindReadFramebuffer(0);
        GL_CALL(glReadBuffer)(GL_BACK);
    }

    // --- binding ---
    void IASetInputLayout(GpuInputLayout* layout) override {
        if (m_layout.Get() != layout) m_layout = GpuRef<GpuInputLayout>::Share(layout);
    }
    void IASetPrimitiveTopology(GpuTopology topology) override { m_topology = topology; }
    void IASetVertexBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers,
                            const uint32_t* strides, const uint32_t* offsets) override {
        for (uint32_t i = 0; i < count && start + i < kGpuVertexSlots; ++i) {
            GpuBuffer* b = buffers != nullptr ? buffers[i] : nullptr;
            if (m_vb[start + i].Get() != b) m_vb[start + i] = GpuRef<GpuBuffer>::Share(b);
            m_strides[start + i] = strides != nullptr ? strides[i] : 0;
            m_offsets[start + i] = offsets != nullptr ? offsets[i] : 0;
        }
    }
    void IASetIndexBuffer(GpuBuffer* buffer, GpuFormat format, uint32_t offset) override {
        if (m_ib.Get() != buffer) m_ib = GpuRef<GpuBuffer>::Share(buffer);
        m_indexFormat = format;
        m_indexOffset = offset;
    }
    void VSSetShader(GpuVertexShader* shader) override {
        if (m_vs.Get() == shader) return;
        m_vs = GpuRef<GpuVertexShader>::Share(shader);
        m_program = nullptr;
    }
    void PSSetShader(GpuPixelShader* shader) override {
        if (m_ps.Get() == shader) return;
        m_ps = GpuRef<GpuPixelShader>::Share(shader);
        m_program = nullptr;
    }
    void VSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override {
        for (uint32_t i = 0; i < count && start + i < kGpuSlots; ++i) Set(m_vsCb[start + i], buffers[i]);
    }
    void PSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override {
        for (uint32_t i = 0; i < count && start + i < kGpuSlots; ++i) Set(m_psCb[start + i], buffers[i]);
    }
    void PSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override {
        for (uint32_t i = 0; i < count && start + i < kGpuTextureSlots; ++i) Set(m_srv[start + i], views[i]);
    }
    void PSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) override {
        for (uint32_t i = 0; i < count && start + i < kGpuSamplerSlots; ++i)
            Set(m_samplers[start + i], samplers[i]);
    }
    void OMSetRenderTargets(uint32_t count, GpuRenderTargetView* const* views,
                            GpuDepthStencilView* depth) override {
        bool same = m_dsv.Get() == depth && m_targetsSet;
        for (uint32_t i = 0; i < kGpuRenderTargets && same; ++i) {
            same = m_rtv[i].Get() == (i < count && views != nullptr ? views[i] : nullptr);
        }
        if (same) return;
        for (uint32_t i = 0; i < kGpuRenderTargets; ++i) {
            m_rtv[i] = GpuRef<GpuRenderTargetView>::Share(i < count && views != nullptr ? views[i] : nullptr);
        }
        m_dsv = GpuRef<GpuDepthStencilView>::Share(depth);
        m_targetsSet = true;
        if (m_shared->Current()) {
            AttachTargets();
        } else {
            m_attached.known = false;  // the views changed without GL seeing it
        }
    }
    void OMSetBlendState(GpuBlendState* state, const float factor[4], uint32_t) override {
        Set(m_blend, state);
        for (int i = 0; i < 4; ++i) m_blendFactor[i] = factor != nullptr ? factor[i] : 1.0f;
        m_stateDirty = true;
    }
    void OMSetDepthStencilState(GpuDepthStencilState* state, uint32_t ref) override {
        Set(m_depth, state);
        m_stencilRef = ref;
        m_stateDirty = true;
    }
    void RSSetState(GpuRasterizerState* state) override {
        Set(m_raster, state);
        m_stateDirty = true;
    }
    void RSSetViewports(uint32_t count, const GpuViewport* viewports) override {
        m_hasViewport = count > 0;
        if (count > 0) m_viewport = viewports[0];
        m_stateDirty = true;
    }
    void RSSetScissorRects(uint32_t count, const GpuRect* rects) override {
        m_scissor = count > 0 ? rects[0] : GpuRect{};
        m_stateDirty = true;
    }

    // --- drawing ---
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void DrawIndexedRange(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex, uint32_t minIndex,
                          uint32_t maxIndex) override;
    uint32_t RangeDrawIndexLimit() override {
        return static_cast<uint32_t>(std::max<GLint>(m_shared->maxElementsIndices, 0));
    }
    void TriangleGuardBand(float& x, float& y) override {
        int gx = 1, gy = 1;
        GuardBand(GpuTopology::TriangleList, gx, gy);
        x = static_cast<float>(gx);
        y = static_cast<float>(gy);
    }
    void DrawIndexedRuns(uint32_t runs, const uint32_t* indexCounts, const uint32_t* startIndices,
                         int32_t baseVertex) override;
    // A clear of a target that is bound for drawing goes through the draw framebuffer; any other
    // through the level's own framebuffer. Binding another framebuffer ends the driver's pending
    // work on the last one (a software rasteriser runs it then), so clearing the bound targets
    // through their own framebuffers would cost a frame two extra rasterising passes.
    void ClearRenderTargetView(GpuRenderTargetView* view, const float colour[4]) override {
        if (view == nullptr || !Ready()) return;
        auto* tex = static_cast<GlTexture*>(view->Texture());
        const int slot = BoundColourSlot(view);
        const GLint buffer = slot >= 0 ? slot : 0;
        const GLuint fbo = slot >= 0 ? TargetFramebuffer() : tex->Framebuffer(view->MipSlice());
        m_shared->BindDrawFramebuffer(fbo);
        m_shared->Enable(GlShadow::kScissor, false);
        m_shared->ColourMask(static_cast<GLuint>(buffer), kGpuWriteAll);
        m_stateDirty = true;
        if (fbo == 0) {
            // The window's own buffer: Mesa's glClearBuffer does not reach it, glClear does.
            GL_CALL(glClearColor)(colour[0], colour[1], colour[2], colour[3]);
            GL_CALL(glClear)(GL_COLOR_BUFFER_BIT);
        } else if (FormatInfo(tex->Desc().format).integer) {
            const GLuint c[4] = {static_cast<GLuint>(colour[0]), static_cast<GLuint>(colour[1]),
                                 static_cast<GLuint>(colour[2]), static_cast<GLuint>(colour[3])};
            GL_CALL(glClearBufferuiv)(GL_COLOR, buffer, c);
        } else {
            GL_CALL(glClearBufferfv)(GL_COLOR, buffer, colour);
        }
    }
    void ClearDepthStencilView(GpuDepthStencilView* view, uint32_t flags, float depth,
                               uint8_t stencil) override {
        if (view == nullptr || !Ready() || (flags & (kGpuClearDepth | kGpuClearStencil)) == 0) return;
        auto* tex = static_cast<GlTexture*>(view->Texture());
        const bool bound = m_targetsComplete && m_dsv && m_dsv->Texture() == view->Texture();
        m_shared->BindDrawFramebuffer(bound ? TargetFramebuffer() : tex->Framebuffer(0));
        m_shared->Enable(GlShadow::kScissor, false);
        m_shared->DepthMask(true);
        m_shared->StencilMask(0xff);
        m_stateDirty = true;
        const float d = std::clamp(depth, 0.0f, 1.0f);
        const GLint s = stencil;
        if ((flags & kGpuClearDepth) != 0 && (flags & kGpuClearStencil) != 0) {
            GL_CALL(glClearBufferfi)(GL_DEPTH_STENCIL, 0, d, s);
        } else if ((flags & kGpuClearDepth) != 0) {
            GL_CALL(glClearBufferfv)(GL_DEPTH, 0, &d);
        } else {
            GL_CALL(glClearBufferiv)(GL_STENCIL, 0, &s);
        }
    }

    // --- data ---
    GpuResult Map(GpuResource* resource, uint32_t sub, GpuMap type, uint32_t,
                  GpuMappedSubresource* mapped) override;
    GpuResult MapRange(GpuBuffer* buffer, uint32_t offset, uint32_t size, GpuMap type,
                       GpuMappedSubresource* mapped) override;
    void Unmap(GpuResource* resource, uint32_t sub) override;
    void UpdateSubresource(GpuResource* resource, uint32_t sub, const GpuBox* box, const void* data,
                           uint32_t rowPitch, uint32_t) override;
    void CopySubresourceRegion(GpuResource* dst, uint32_t dstSub, uint32_t dstX, uint32_t dstY, uint32_t,
                               GpuResource* src, uint32_t srcSub, const GpuBox* srcBox) override;
    void CopyResource(GpuResource* dst, GpuResource* src) override {
        if (dst == nullptr || src == nullptr || dst->Kind() != src->Kind()) return;
        if (dst->Kind() == GpuResourceKind::Buffer) {
            CopySubresourceRegion(dst, 0, 0, 0, 0, src, 0, nullptr);
            return;
        }
        const uint32_t levels = std::min(static_cast<GpuTexture2D*>(dst)->Desc().mipLevels,
                                         static_cast<GpuTexture2D*>(src)->Desc().mipLevels);
        for (uint32_t l = 0; l < levels; ++l) CopySubresourceRegion(dst, l, 0, 0, 0, src, l, nullptr);
    }
    void GenerateMips(GpuShaderResourceView* view) override {
        if (view == nullptr || !Ready()) return;
        auto* tex = static_cast<GlTexture*>(view->Texture());
        if (Storage(tex) == 0 || Gpu_FormatIsCompressed(tex->Desc().format)) return;
        m_shared->BindForEdit(tex->texture);
        GL_CALL(glGenerateMipmap)(GL_TEXTURE_2D);
    }
    void ClearState() override {
        m_layout.Reset();
        m_topology = GpuTopology::Undefined;
        for (int i = 0; i < kGpuVertexSlots; ++i) m_vb[i].Reset();
        m_ib.Reset();
        m_vs.Reset();
        m_ps.Reset();
        m_program = nullptr;
        for (int i = 0; i < kGpuSlots; ++i) m_vsCb[i].Reset(), m_psCb[i].Reset();
        for (int i = 0; i < kGpuTextureSlots; ++i) m_srv[i].Reset();
        for (int i = 0; i < kGpuSamplerSlots; ++i) m_samplers[i].Reset();
        OMSetRenderTargets(0, nullptr, nullptr);
        m_blend.Reset();
        m_depth.Reset();
        m_raster.Reset();
        m_hasViewport = false;
        m_scissor = GpuRect{};
        m_stateDirty = true;
    }
    void Flush() override {
        if (Ready()) GL_CALL(glFlush)();
    }

    // Where the bound targets are drawn: the window's framebuffer for a back buffer bound alone
    // that lives there, else the draw framebuffer with the views attached. Attached at once, so no
    // released texture stays attached to the draw framebuffer. Only the attachments that change are
    // made again (a switch between two targets of one size touches colour 0 and the depth): every
    // GL call on the draw framebuffer makes the driver check and set it up afresh.
    void AttachTargets() {
        // The window's framebuffer holds one colour buffer and no depth of ours.
        bool alone = !m_dsv;
        for (uint32_t i = 1; i < kGpuRenderTargets; ++i) alone = alone && !m_rtv[i];
        for (uint32_t i = 0; i < kGpuRenderTargets; ++i) {
            auto* tex = m_rtv[i] ? static_cast<GlTexture*>(m_rtv[i]->Texture()) : nullptr;
            if (tex != nullptr && tex->onWindow && (!alone || i > 0 || m_rtv[i]->MipSlice() != 0))
                MoveOffWindow(tex);
        }
        auto* first = m_rtv[0] ? static_cast<GlTexture*>(m_rtv[0]->Texture()) : nullptr;
        const bool onWindow = first != nullptr && first->onWindow;
        if (onWindow != m_windowTarget) m_stateDirty = true;  // viewport, scissor and winding turn over
        m_windowTarget = onWindow;
        m_windowHeight = onWindow ? static_cast<GLint>(first->Desc().height) : 0;
        // What the draw framebuffer is to hold: nothing while the window is drawn.
        AttachedTargets wanted;
        if (!onWindow) {
            for (uint32_t i = 0; i < kGpuRenderTargets; ++i) {
                auto* tex = m_rtv[i] ? static_cast<GlTexture*>(m_rtv[i]->Texture()) : nullptr;
                wanted.colour[i] = tex != nullptr ? tex->texture : 0;
                wanted.level[i] = tex != nullptr ? static_cast<GLint>(m_rtv[i]->MipSlice()) : 0;
            }
            auto* ds = m_dsv ? static_cast<GlTexture*>(m_dsv->Texture()) : nullptr;
            wanted.depth = ds != nullptr ? ds->texture : 0;
        }
        const bool known = m_attached.known;
        bool changed = !known || m_windowAttach;
        for (uint32_t i = 0; i < kGpuRenderTargets; ++i) {
            if (known && wanted.colour[i] == m_attached.colour[i] && wanted.level[i] == m_attached.level[i])
                continue;
            m_shared->BindDrawFramebuffer(m_drawFbo);
            GL_CALL(glFramebufferTexture2D)
            (GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, wanted.colour[i], wanted.level[i]);
            changed = true;
        }
        if (!known || wanted.depth != m_attached.depth) {
            m_shared->BindDrawFramebuffer(m_drawFbo);
            GL_CALL(glFramebufferTexture2D)
            (GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, wanted.depth, 0);
            changed = true;
        }
        // The draw buffers stay as they are while the window is drawn.
        wanted.buffers = known ? m_attached.buffers : -1;
        wanted.known = true;
        m_attached = wanted;
        m_windowAttach = onWindow;
        if (onWindow) {
            m_targetsComplete = true;
            return;
        }
        m_shared->BindDrawFramebuffer(m_drawFbo);
        int buffers = 0;
        for (uint32_t i = 0; i < kGpuRenderTargets; ++i) buffers |= wanted.colour[i] != 0 ? 1 << i : 0;
        if (buffers != m_attached.buffers) {
            GLenum names[kGpuRenderTargets];
            for (uint32_t i = 0; i < kGpuRenderTargets; ++i)
                names[i] = (buffers & (1 << i)) != 0 ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
            GL_CALL(glDrawBuffers)(kGpuRenderTargets, names);
            m_attached.buffers = buffers;
            changed = true;
        }
        // Draws with nothing (or nothing usable) bound draw nothing.
        if (changed)
            m_targetsComplete = GL_CALL(glCheckFramebufferStatus)(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    // Moves a back buffer out of the window's framebuffer into a texture of its own (made on first
    // need), keeping what this frame drew, until the next Present. Targets that hold it are
    // attached again.
    void LeaveWindow(GlTexture* back) {
        if (!back->onWindow) return;
        MoveOffWindow(back);
        AttachAgainIfBound(back);
    }
    // A back buffer that the next frame draws in the window's framebuffer: the window is its size.
    void EnterWindow(GlTexture* back, bool fits) {
        if (back->onWindow == fits) return;
        if (!fits) {
            LeaveWindow(back);
            return;
        }
        back->onWindow = true;
        AttachAgainIfBound(back);
    }
    // Attaches the targets again when the back buffer, which just moved, is one of them.
    void AttachAgainIfBound(GlTexture* back) {
        for (const auto& rtv : m_rtv) {
            if (rtv && rtv->Texture() == back) {
                AttachTargets();
                return;
            }
        }
    }

    // Copies a texture into the window, upside down (the window's row 0 is its bottom).
    void PresentTexture(GlTexture* back, int windowWidth, int windowHeight) {
        const int w = static_cast<int>(back->Desc().width);
        const int h = static_cast<int>(back->Desc().height);
        m_shared->BindReadFramebuffer(back->Framebuffer(0));
        m_shared->BindDrawFramebuffer(0);
        m_shared->Enable(GlShadow::kScissor, false);
        m_stateDirty = true;
        GL_CALL(glBlitFramebuffer)
        (0, 0, w, h, 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT,
         w == windowWidth && h == windowHeight ? GL_NEAREST : GL_LINEAR);
    }

private:
    template <class T>
    static void Set(GpuRef<T>& slot, T* value) {
        if (slot.Get() != value) slot = GpuRef<T>::Share(value);
    }
    bool Ready() { return m_shared->removed == GPU_OK && m_shared->Current(); }
    void MoveOffWindow(GlTexture* back);
    // The GL texture behind `tex` for a copy, upload, read-back or sampling: a back buffer on the
    // window leaves it first.
    GLuint Storage(GlTexture* tex) {
        if (tex->onWindow) LeaveWindow(tex);
        return tex->texture;
    }
    // The framebuffer the bound targets are drawn through.
    GLuint TargetFramebuffer() const { return m_windowTarget ? 0 : m_drawFbo; }
    // Everything a draw needs before its GL draw call; false when it draws nothing.
    bool Prepare();
    void ApplyState();
    void GuardBand(GpuTopology topology, int& x, int& y) const;
    void ApplyResources(const GlShared::Program& program);
    bool ApplyInputs(const GlShared::Program& program);
    void ReadLevel(GlTexture* tex, uint32_t level, std::vector<uint8_t>& out);
    void UploadLevel(GlTexture* tex, uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                     const uint8_t* data, uint32_t rowPitch);

    Shared m_shared;
    GLuint m_vao = 0, m_drawFbo = 0, m_defaultSampler = 0;
    GpuRef<GpuInputLayout> m_layout;
    GpuTopology m_topology = GpuTopology::Undefined;
    GpuRef<GpuBuffer> m_vb[kGpuVertexSlots];
    uint32_t m_strides[kGpuVertexSlots] = {};
    uint32_t m_offsets[kGpuVertexSlots] = {};
    GpuRef<GpuBuffer> m_ib;
    GpuFormat m_indexFormat = GpuFormat::R16_Uint;
    uint32_t m_indexOffset = 0;
    GpuRef<GpuVertexShader> m_vs;
    GpuRef<GpuPixelShader> m_ps;
    GlShared::Program* m_program = nullptr;  // of m_vs and m_ps, once looked up
    GpuRef<GpuBuffer> m_vsCb[kGpuSlots];
    GpuRef<GpuBuffer> m_psCb[kGpuSlots];
    GpuRef<GpuShaderResourceView> m_srv[kGpuTextureSlots];
    GpuRef<GpuSamplerState> m_samplers[kGpuSamplerSlots];
    // The draw framebuffer's colour slot that holds `view`'s level, or -1 when it is not bound
    // there (or the draw framebuffer is incomplete).
    int BoundColourSlot(const GpuRenderTargetView* view) const {
        if (!m_targetsComplete) return -1;
        for (int i = 0; i < kGpuRenderTargets; ++i) {
            if (m_rtv[i] && m_rtv[i]->Texture() == view->Texture() && m_rtv[i]->MipSlice() == view->MipSlice())
                return i;
        }
        return -1;
    }
    GpuRef<GpuRenderTargetView> m_rtv[kGpuRenderTargets];
    GpuRef<GpuDepthStencilView> m_dsv;
    GpuRef<GpuBlendState> m_blend;
    float m_blendFactor[4] = {1, 1, 1, 1};
    GpuRef<GpuDepthStencilState> m_depth;
    uint32_t m_stencilRef = 0;
    GpuRef<GpuRasterizerState> m_raster;
    bool m_hasViewport = false;
    GpuViewport m_viewport;
    std::array<int, 2> m_guard{1, 1};  // the guard band's widening of the viewport in x and y
    GpuRect m_scissor;
    bool m_stateDirty = true;
    bool m_targetsSet = false;
    bool m_targetsComplete = false;
    bool m_windowTarget = false;     // the window's framebuffer is drawn (a back buffer alone)
    GLint m_windowHeight = 0;        // its height, to turn viewports and scissor rectangles over
    // What the draw framebuffer holds, by GL texture and level (no texture in it can go away: each
    // is held by a bound view). Not known after the views changed while GL was not current.
    struct AttachedTargets {
        GLuint colour[kGpuRenderTargets] = {};
        GLint level[kGpuRenderTargets] = {};
        GLuint depth = 0;
        int buffers = -1;    // the colour slots the draw buffers name, bit by slot; -1 not known
        bool known = false;  // false: make every attachment again (the first time, and after the
                             // views changed while GL was not current)
    };
    AttachedTargets m_attached;
    bool m_windowAttach = false;  // the last attachment was for the window (nothing attached)
    // The attribute set-up GL holds: by program, layout, and each slot's buffer, stride and offset.
    struct InputKey {
        uint64_t program = 0, layout = 0;
        uint64_t buffers[kGpuVertexSlots] = {};
        uint32_t strides[kGpuVertexSlots] = {};
        uint32_t offsets[kGpuVertexSlots] = {};
        bool operator==(const InputKey&) const = default;
    };
    InputKey m_inputs;
    bool m_inputsValid = false;
    uint32_t m_enabledAttribs = 0;
};

class GlDevice final : public GpuDevice {
public:
    GlDevice(const Shared& shared, GpuFeatureLevel level) : m_shared(shared), m_level(level) {
        m_shared->device = this;
        m_context = new GlContext(shared);
        m_context->Init();
    }
    ~GlDevice() override {
        m_context->ClearState();
        m_context->Release();
        if (m_shared->Current()) {
            for (auto& [key, program] : m_shared->programs) {
                if (program.program != 0) GL_CALL(glDeleteProgram)(program.program);
            }
        }
        m_shared->programs.clear();
        m_shared->device = nullptr;
        m_shared->alive = false;
        SDL_GL_MakeCurrent(m_shared->window, nullptr);
        SDL_GL_DeleteContext(m_shared->context);
    }

    GpuResult CreateTexture2D(const GpuTexture2DDesc& desc, const GpuSubresourceData* initial,
                              GpuTexture2D** out) override {
        if (out == nullptr) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        const GlFormat f = FormatInfo(desc.format);
        const GLint maxSize = m_shared->maxTextureSize;
        m_shared->Current();
        if (f.internal == 0 || desc.width == 0 || desc.height == 0 ||
            desc.width > static_cast<uint32_t>(maxSize) || desc.height > static_cast<uint32_t>(maxSize) ||
            desc.arraySize != 1 || desc.sample.count != 1 ||
            (Gpu_FormatIsCompressed(desc.format) &&
             (desc.bindFlags & (kGpuBindRenderTarget | kGpuBindDepthStencil)) != 0) ||
            ((desc.bindFlags & kGpuBindRenderTarget) != 0 && !f.renderable) ||
            ((desc.bindFlags & kGpuBindDepthStencil) != 0 && !f.depth) ||
            (desc.usage == kGpuUsageStaging && desc.bindFlags != 0) ||
            (desc.usage == kGpuUsageImmutable && initial == nullptr)) {
            return GPU_E_INVALIDARG;
        }
        GpuTexture2DDesc made = desc;
        uint32_t full = 1;
        for (uint32_t s = std::max(desc.width, desc.height); s > 1; s >>= 1) ++full;
        made.mipLevels = desc.mipLevels == 0 ? full : std::min(desc.mipLevels, full);
        auto* tex = new GlTexture(m_shared, made);
        if (made.usage == kGpuUsageStaging || made.usage == kGpuUsageDynamic) {
            tex->cpu.resize(made.mipLevels);
            for (uint32_t l = 0; l < made.mipLevels; ++l) tex->cpu[l].assign(tex->LevelBytes(l), 0);
        }
        if (made.usage != kGpuUsageStaging) {
            const GpuResult r = MakeStorage(tex, initial);
            if (GpuFailed(r)) {
                tex->Release();
                return r;
            }
        } else if (initial != nullptr) {
            for (uint32_t l = 0; l < made.mipLevels; ++l) {
                if (initial[l].data == nullptr) continue;
                const auto w = static_cast<int>(tex->LevelWidth(l));
                const auto h = static_cast<int>(tex->LevelHeight(l));
                tex->cpu[l] = Pack(made.format, static_cast<const uint8_t*>(initial[l].data),
                                   initial[l].rowPitch, w, h);
            }
        }
        *out = tex;
        return GPU_OK;
    }

    // The GL texture of every level of `tex`, filled from `initial` where given.
    GpuResult MakeStorage(GlTexture* tex, const GpuSubresourceData* initial) {
        const GpuTexture2DDesc& made = tex->Desc();
        const GlFormat f = FormatInfo(made.format);
        DrainErrors();
        GL_CALL(glGenTextures)(1, &tex->texture);
        m_shared->BindForEdit(tex->texture);
        GL_CALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        GL_CALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(made.mipLevels - 1));
        for (uint32_t l = 0; l < made.mipLevels; ++l) {
            const GLsizei w = static_cast<GLsizei>(tex->LevelWidth(l));
            const GLsizei h = static_cast<GLsizei>(tex->LevelHeight(l));
            const void* data = nullptr;
            std::vector<uint8_t> packed;
            if (initial != nullptr && initial[l].data != nullptr) {
                packed = Pack(made.format, static_cast<const uint8_t*>(initial[l].data), initial[l].rowPitch,
                              w, h);
                data = packed.data();
            }
            if (Gpu_FormatIsCompressed(made.format)) {
                GL_CALL(glCompressedTexImage2D)
                (GL_TEXTURE_2D, static_cast<GLint>(l), f.internal, w, h, 0,
                 static_cast<GLsizei>(tex->LevelBytes(l)), data);
            } else {
                GL_CALL(glTexImage2D)
                (GL_TEXTURE_2D, static_cast<GLint>(l), static_cast<GLint>(f.internal), w, h, 0, f.format,
                 f.type, data);
            }
        }
        return DrainErrors();
    }

    // Rows of `src` (rowPitch apart; 0 means tightly packed) as one tight block.
    static std::vector<uint8_t> Pack(GpuFormat format, const uint8_t* src, uint32_t rowPitch, int w, int h) {
        const size_t row = static_cast<size_t>(Gpu_RowBytes(format, w));
        const size_t rows = static_cast<size_t>(Gpu_RowCount(format, h));
        const size_t pitch = rowPitch != 0 ? rowPitch : row;
        std::vector<uint8_t> out(row * rows);
        for (size_t y = 0; y < rows; ++y) std::memcpy(out.data() + y * row, src + y * pitch, row);
        return out;
    }

    GpuResult CreateBuffer(const GpuBufferDesc& desc, const GpuSubresourceData* initial,
                           GpuBuffer** out) override {
        if (out == nullptr) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        if (desc.byteWidth == 0 ||
            ((desc.bindFlags & kGpuBindConstantBuffer) != 0 && desc.byteWidth % 16 != 0) ||
            (desc.usage == kGpuUsageDynamic && (desc.cpuAccess & kGpuCpuWrite) == 0) ||
            (desc.usage == kGpuUsageStaging && desc.bindFlags != 0) ||
            (desc.usage == kGpuUsageImmutable && initial == nullptr)) {
            return GPU_E_INVALIDARG;
        }
        auto* buffer = new GlBuffer(m_shared, desc);
        if (desc.usage == kGpuUsageStaging) {
            buffer->cpu.assign(desc.byteWidth, 0);
            if (initial != nullptr && initial->data != nullptr)
                std::memcpy(buffer->cpu.data(), initial->data, desc.byteWidth);
        } else {
            m_shared->Current();
            DrainErrors();
            GL_CALL(glGenBuffers)(1, &buffer->buffer);
            m_shared->BindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
            GL_CALL(glBufferData)
            (GL_COPY_WRITE_BUFFER, desc.byteWidth, initial != nullptr ? initial->data : nullptr,
             desc.usage == kGpuUsageDynamic ? GL_STREAM_DRAW : GL_DYNAMIC_DRAW);
            const GpuResult r = DrainErrors();
            if (GpuFailed(r)) {
                buffer->Release();
                return r;
            }
        }
        *out = buffer;
        return GPU_OK;
    }

    GpuResult CreateShaderResourceView(GpuTexture2D* texture, const GpuShaderResourceViewDesc*,
                                       GpuShaderResourceView** out) override {
        if (out == nullptr || texture == nullptr) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        if ((texture->Desc().bindFlags & kGpuBindShaderResource) == 0) return GPU_E_INVALIDARG;
        *out = new GpuShaderResourceView(texture);
        return GPU_OK;
    }
    GpuResult CreateRenderTargetView(GpuTexture2D* texture, const GpuRenderTargetViewDesc* desc,
                                     GpuRenderTargetView** out) override {
        if (out == nullptr || texture == nullptr) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        const uint32_t mip = desc != nullptr ? desc->mipSlice : 0;
        if ((texture->Desc().bindFlags & kGpuBindRenderTarget) == 0 || mip >= texture->Desc().mipLevels) {
            return GPU_E_INVALIDARG;
        }
        *out = new GpuRenderTargetView(texture, mip);
        return GPU_OK;
    }
    GpuResult CreateDepthStencilView(GpuTexture2D* texture, GpuDepthStencilView** out) override {
        if (out == nullptr || texture == nullptr) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        if ((texture->Desc().bindFlags & kGpuBindDepthStencil) == 0) return GPU_E_INVALIDARG;
        *out = new GpuDepthStencilView(texture);
        return GPU_OK;
    }
    template <class T, class D>
    GpuResult MakeState(const D& desc, T** out) {
        if (out == nullptr) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        *out = new T(desc);
        return GPU_OK;
    }
    GpuResult CreateBlendState(const GpuBlendDesc& desc, GpuBlendState** out) override {
        return MakeState(desc, out);
    }
    GpuResult CreateDepthStencilState(const GpuDepthStencilDesc& desc, GpuDepthStencilState** out) override {
        return MakeState(desc, out);
    }
    GpuResult CreateRasterizerState(const GpuRasterizerDesc& desc, GpuRasterizerState** out) override {
        return MakeState(desc, out);
    }
    GpuResult CreateSamplerState(const GpuSamplerDesc& desc, GpuSamplerState** out) override {
        if (out == nullptr) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        if (desc.maxAnisotropy > 16) return GPU_E_INVALIDARG;
        m_shared->Current();
        *out = new GlSampler(m_shared, desc);
        return GPU_OK;
    }

    GpuResult CreateVertexShader(const void* bytecode, size_t size, GpuVertexShader** out) override {
        if (out == nullptr || bytecode == nullptr || size == 0) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        m_shared->Current();
        GLuint shader = CompileShader(GL_VERTEX_SHADER, PrepareSource(bytecode, size, true));
        if (shader == 0) return GPU_E_INVALIDARG;
        *out = new GlVertexShader(m_shared, shader,
                                  DeclaredInputs(std::string(static_cast<const char*>(bytecode), size)));
        return GPU_OK;
    }
    GpuResult CreatePixelShader(const void* bytecode, size_t size, GpuPixelShader** out) override {
        if (out == nullptr || bytecode == nullptr || size == 0) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        m_shared->Current();
        GLuint shader = CompileShader(GL_FRAGMENT_SHADER, PrepareSource(bytecode, size, false));
        if (shader == 0) return GPU_E_INVALIDARG;
        *out = new GlPixelShader(m_shared, shader);
        return GPU_OK;
    }

    GpuResult CreateInputLayout(const GpuInputElementDesc* elements, uint32_t count, const void* bytecode,
                                size_t size, GpuInputLayout** out) override {
        if (out == nullptr || (count > 0 && elements == nullptr)) return GPU_E_INVALIDARG;
        *out = nullptr;
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        // The shader's inputs, found once per distinct source.
        const std::string source(static_cast<const char*>(bytecode), bytecode != nullptr ? size : 0);
        auto found = m_signatures.find(source);
        if (found == m_signatures.end()) {
            GpuRef<GpuVertexShader> vs;
            const GpuResult r = CreateVertexShader(bytecode, size, vs.Put());
            if (GpuFailed(r)) return r;
            int n = 0;
            const GpuShaderInput* in = vs->Inputs(n);
            found = m_signatures.emplace(source, std::vector<GpuShaderInput>(in, in + n)).first;
        }
        auto* layout = new GlInputLayout(m_shared->nextSerial++);
        uint32_t next[kGpuVertexSlots] = {};
        for (uint32_t i = 0; i < count; ++i) {
            const GpuInputElementDesc& e = elements[i];
            if (e.inputSlot >= kGpuVertexSlots || AttribInfo(e.format).components == 0 ||
                e.semanticName == nullptr) {
                layout->Release();
                return GPU_E_INVALIDARG;
            }
            const uint32_t offset =
                e.alignedByteOffset == kGpuAppendAligned ? next[e.inputSlot] : e.alignedByteOffset;
            next[e.inputSlot] = offset + static_cast<uint32_t>(Gpu_FormatBytes(e.format));
            layout->elements.push_back(
                {{Upper(e.semanticName), e.semanticIndex}, e.format, e.inputSlot, offset});
            layout->slots |= 1u << e.inputSlot;
        }
        for (const GpuShaderInput& in : found->second) {
            const bool fed =
                std::any_of(layout->elements.begin(), layout->elements.end(), [&](const auto& el) {
                    return el.input.semantic == in.semantic && el.input.index == in.index;
                });
            if (!fed) {
                Platform_Log("GPU: input layout feeds no element to the shader input %s%u\n",
                                      in.semantic.c_str(), in.index);
                layout->Release();
                return GPU_E_INVALIDARG;
            }
        }
        *out = layout;
        return GPU_OK;
    }

    GpuResult CreateSwapChain(const GpuSwapChainDesc& desc, GpuSwapChain** out) override;
    // A swap chain's back buffer: the window's framebuffer when `onWindow`, else a texture.
    GpuResult CreateBackBuffer(const GpuTexture2DDesc& desc, bool onWindow, GpuTexture2D** out) {
        *out = nullptr;
        if (!onWindow) return CreateTexture2D(desc, nullptr, out);
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        const auto maxSize = static_cast<uint32_t>(m_shared->maxTextureSize);
        if (!FormatInfo(desc.format).renderable || desc.width == 0 || desc.height == 0 ||
            desc.width > maxSize || desc.height > maxSize) {
            return GPU_E_INVALIDARG;
        }
        GpuTexture2DDesc made = desc;
        made.mipLevels = 1;
        auto* tex = new GlTexture(m_shared, made);
        tex->onWindow = true;
        *out = tex;
        return GPU_OK;
    }

    GpuResult CheckMultisampleQualityLevels(GpuFormat format, uint32_t samples, uint32_t* levels) override {
        if (levels == nullptr) return GPU_E_INVALIDARG;
        // Multisampled targets are not offered: one sample works for every format, more for none.
        *levels = samples == 1 && FormatInfo(format).internal != 0 ? 1 : 0;
        return GPU_OK;
    }
    GpuResult CheckFormatSupport(GpuFormat format, uint32_t* support) override {
        if (support == nullptr) return GPU_E_INVALIDARG;
        *support = 0;
        const GlFormat f = FormatInfo(format);
        if (f.internal == 0) return GPU_E_FAIL;
        if (Gpu_FormatIsCompressed(format)) {
            if (!m_shared->s3tc) return GPU_E_FAIL;
            *support = kGpuSupportTexture2D | kGpuSupportShaderSample;
        } else if (f.depth) {
            *support = kGpuSupportTexture2D | kGpuSupportDepthStencil;
        } else {
            *support = kGpuSupportTexture2D | kGpuSupportShaderSample;
            if (f.renderable) *support |= kGpuSupportRenderTarget | (f.integer ? 0u : kGpuSupportBlendable);
        }
        return GPU_OK;
    }
    GpuResult GetAdapterDesc(GpuAdapterDesc& desc) override {
        if (!m_shared->Current()) return GPU_ERROR_DEVICE_REMOVED;
        const auto* vendor = reinterpret_cast<const char*>(GL_CALL(glGetString)(GL_VENDOR));
        const auto* renderer = reinterpret_cast<const char*>(GL_CALL(glGetString)(GL_RENDERER));
        desc.description =
            std::string(vendor != nullptr ? vendor : "") + " " + (renderer != nullptr ? renderer : "");
        return GPU_OK;
    }
    GpuResult EnumOutputs(uint32_t index, GpuOutputDesc& desc) override {
        PlatformWindow& window = Platform_Window();
        PlatformRect bounds;
        if (static_cast<int>(index) >= window.DisplayCount() ||
            !window.DisplayBounds(static_cast<int>(index), bounds)) {
            return GPU_ERROR_NOT_FOUND;
        }
        desc.name = "Display " + std::to_string(index + 1);
        desc.left = bounds.x;
        desc.top = bounds.y;
        desc.right = bounds.x + bounds.w;
        desc.bottom = bounds.y + bounds.h;
        return GPU_OK;
    }
    GpuResult GetDeviceRemovedReason() override { return m_shared->removed; }
    GpuFeatureLevel GetFeatureLevel() const override { return m_level; }
    void GetImmediateContext(GpuDeviceContext** context) override {
        m_context->AddRef();
        *context = m_context;
    }
    void SimulateDeviceLoss(GpuResult reason) override {
        m_shared->removed = reason != GPU_OK ? reason : GPU_ERROR_DEVICE_REMOVED;
    }
    // GL drivers, the software rasteriser above all, compile a shader's code for the state, the
    // texture kinds and the target formats of the draw when a draw first needs that combination.
    bool BuildsPipelinesOnFirstDraw() const override { return true; }

    GlContext* Context() const { return m_context; }
    const Shared& SharedState() const { return m_shared; }

private:
    Shared m_shared;
    GpuFeatureLevel m_level;
    GlContext* m_context = nullptr;
    std::map<std::string, std::vector<GpuShaderInput>> m_signatures;
};

class GlSwapChain final : public GpuSwapChain {
public:
    GlSwapChain(const Shared& shared, const GpuSwapChainDesc& desc) : m_shared(shared), m_desc(desc) {}

    GpuResult MakeBackBuffer() {
        if (m_shared->device == nullptr) return GPU_ERROR_DEVICE_REMOVED;
        if (m_desc.width == 0 || m_desc.height == 0) {
            int w = 0, h = 0;
            SDL_GetWindowSize(m_desc.outputWindow, &w, &h);
            if (m_desc.width == 0) m_desc.width = static_cast<uint32_t>(std::max(w, 1));
            if (m_desc.height == 0) m_desc.height = static_cast<uint32_t>(std::max(h, 1));
        }
        GpuTexture2DDesc t;
        t.width = m_desc.width;
        t.height = m_desc.height;
        t.format = m_desc.format;
        t.bindFlags = kGpuBindRenderTarget | kGpuBindShaderResource;
        GpuTexture2D* made = nullptr;
        const GpuResult r = m_shared->device->CreateBackBuffer(t, FitsWindow(), &made);
        m_back = GpuRef<GpuTexture2D>(made);
        return r;
    }
    // The window's drawable is the back buffer's size, so the back buffer can be the window's own.
    bool FitsWindow() const {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_desc.outputWindow, &w, &h);
        return static_cast<uint32_t>(w) == m_desc.width && static_cast<uint32_t>(h) == m_desc.height;
    }

    GpuResult GetBuffer(uint32_t index, GpuTexture2D** texture) override {
        if (texture == nullptr || index != 0 || !m_back) return GPU_E_INVALIDARG;
        m_back->AddRef();
        *texture = m_back.Get();
        return GPU_OK;
    }
    GpuResult Present(uint32_t syncInterval, uint32_t) override {
        if (m_shared->removed != GPU_OK)
            return m_shared->removed == GPU_ERROR_DEVICE_RESET ? GPU_ERROR_DEVICE_RESET
                                                               : GPU_ERROR_DEVICE_REMOVED;
        if (!m_shared->Current() || m_shared->device == nullptr || !m_back) return GPU_ERROR_INVALID_CALL;
        auto* back = static_cast<GlTexture*>(m_back.Get());
        GlContext* context = m_shared->device->Context();
        if (!back->onWindow) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(m_desc.outputWindow, &w, &h);
            context->PresentTexture(back, w, h);
        }
        const int interval = static_cast<int>(std::min(syncInterval, 4u));
        if (interval != m_interval) {
            if (SDL_GL_SetSwapInterval(interval) != 0 && interval > 1) SDL_GL_SetSwapInterval(1);
            m_interval = interval;
        }
        SDL_GL_SwapWindow(m_desc.outputWindow);
        // Each frame starts in the window's framebuffer while the window keeps the back buffer's size.
        context->EnterWindow(back, FitsWindow());
        return GPU_OK;
    }
    GpuResult ResizeBuffers(uint32_t, uint32_t width, uint32_t height, GpuFormat format,
                            uint32_t flags) override {
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        if (m_back && m_back->RefCount() > 1) return GPU_ERROR_INVALID_CALL;  // still held elsewhere
        m_back.Reset();
        m_desc.width = width;
        m_desc.height = height;
        if (format != GpuFormat::Unknown) m_desc.format = format;
        m_desc.flags = flags;
        return MakeBackBuffer();
    }
    GpuResult SetFullscreenState(bool fullscreen) override {
        if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
        if (!Platform_Window().SetFullscreen(fullscreen)) return GPU_ERROR_NOT_CURRENTLY_AVAILABLE;
        m_fullscreen = fullscreen;
        m_desc.windowed = !fullscreen;
        return GPU_OK;
    }
    bool GetFullscreenState() const override { return m_fullscreen; }
    const GpuSwapChainDesc& GetDesc() const override { return m_desc; }

private:
    Shared m_shared;
    GpuSwapChainDesc m_desc;
    GpuRef<GpuTexture2D> m_back;
    bool m_fullscreen = false;
    int m_interval = -1;
};

GpuResult GlDevice::CreateSwapChain(const GpuSwapChainDesc& desc, GpuSwapChain** out) {
    if (out == nullptr) return GPU_E_INVALIDARG;
    *out = nullptr;
    if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
    if (desc.outputWindow == nullptr || desc.outputWindow != m_shared->window || desc.sample.count != 1) {
        return GPU_E_INVALIDARG;
    }
    auto* chain = new GlSwapChain(m_shared, desc);
    GpuResult r = chain->MakeBackBuffer();
    if (GpuFailed(r)) {
        chain->Release();
        return r;
    }
    if (!desc.windowed) {
        r = chain->SetFullscreenState(true);
        if (r == GPU_ERROR_NOT_CURRENTLY_AVAILABLE) r = GPU_STATUS_OCCLUDED;
    }
    *out = chain;
    return r;
}

void GlContext::MoveOffWindow(GlTexture* back) {
    if (!back->onWindow) return;
    back->onWindow = false;
    if (back->texture == 0 && GpuFailed(m_shared->device->MakeStorage(back, nullptr))) {
        Platform_Log("GPU: no texture could be made for the back buffer; its frame is lost\n");
        return;
    }
    const auto w = static_cast<GLint>(back->Desc().width), h = static_cast<GLint>(back->Desc().height);
    const GLuint target = back->Framebuffer(0);  // made first: making one binds it for reading
    m_shared->BindReadFramebuffer(0);
    m_shared->BindDrawFramebuffer(target);
    m_shared->Enable(GlShadow::kScissor, false);
    m_stateDirty = true;
    GL_CALL(glBlitFramebuffer)(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// --- context: drawing ---

// The guard band. Mesa's software pipeline clips every triangle of a draw on the CPU, through a
// slower path, once one vertex lies outside the clip volume, which is the viewport. A triangle
// draw instead gets a viewport wider by a power of two in x and y, about the same centre, and its
// positions shrink by the same factor in the vertex epilogue: scaling by a power of two rounds
// nowhere, so every vertex lands on the same window coordinates to the bit, yet a triangle that
// crosses the real viewport's sides lies inside the wider clip volume and is drawn unclipped. The
// pixels beyond the real viewport are cut by the target's own bounds, where the viewport covers the
// whole target, or by the scissor, where that is on and lies inside the viewport; otherwise, and
// for points, lines, wireframe and viewports of odd or fractional sizes (whose wider origin would
// not be a whole pixel), the viewport stays as it is (a factor of 1).
void GlContext::GuardBand(GpuTopology topology, int& x, int& y) const {
    x = y = 1;
    if (!g_guardBand || !m_hasViewport || !m_targetsComplete) return;
    if (topology != GpuTopology::TriangleList && topology != GpuTopology::TriangleStrip) return;
    const GpuRasterizerDesc rs = m_raster ? m_raster->GetDesc() : GpuRasterizerDesc{};
    if (rs.fill != GpuFill::Solid) return;
    const GpuViewport& v = m_viewport;
    const float right = v.x + v.width, bottom = v.y + v.height;
    bool cut = rs.scissor && m_scissor.left >= v.x && m_scissor.top >= v.y && m_scissor.right <= right &&
               m_scissor.bottom <= bottom;
    if (!cut) {
        // The targets' extent: GL draws into the part all of them share.
        uint32_t width = 0, height = 0;
        for (const auto& rtv : m_rtv) {
            if (!rtv) continue;
            const auto* tex = static_cast<const GlTexture*>(rtv->Texture());
            width = std::max(width, tex->LevelWidth(rtv->MipSlice()));
            height = std::max(height, tex->LevelHeight(rtv->MipSlice()));
        }
        if (m_dsv) {
            const auto* tex = static_cast<const GlTexture*>(m_dsv->Texture());
            width = std::max(width, tex->LevelWidth(0));
            height = std::max(height, tex->LevelHeight(0));
        }
        cut = width > 0 && v.x <= 0 && v.y <= 0 && right >= static_cast<float>(width) &&
              bottom >= static_cast<float>(height);
    }
    if (!cut) return;
    const float origin[2] = {v.x, v.y}, size[2] = {v.width, v.height};
    int* factor[2] = {&x, &y};
    for (int axis = 0; axis < 2; ++axis) {
        const float o = origin[axis], n = size[axis];
        // Whole, even sizes only, so the wider origin is a whole pixel.
        if (n <= 0 || n > 65536 || o != std::floor(o) || n != std::floor(n) || static_cast<int64_t>(n) % 2 != 0)
            continue;
        const int64_t from = static_cast<int64_t>(o), span = static_cast<int64_t>(n);
        for (int k = kGuardBandMost; k > 1; k /= 2) {
            const int64_t wideFrom = from - (k - 1) * span / 2, wideTo = wideFrom + k * span;
            if (k * span <= m_shared->maxViewport[axis] && wideFrom >= m_shared->viewportBounds[0] &&
                wideTo <= m_shared->viewportBounds[1]) {
                *factor[axis] = k;
                break;
            }
        }
    }
}

void GlContext::ApplyState() {
    GlShared& gl = *m_shared;
    const GpuBlendDesc blend = m_blend ? m_blend->GetDesc() : GpuBlendDesc{};
    gl.Enable(GlShadow::kAlphaToCoverage, blend.alphaToCoverage);
    for (GLuint i = 0; i < kGpuRenderTargets; ++i) {
        const GpuRenderTargetBlend& t = blend.target[blend.independentBlend ? i : 0];
        gl.EnableBlend(i, t.blendEnable);
        gl.ColourMask(i, t.writeMask & kGpuWriteAll);
    }
    // One blend equation for all targets (per-target equations need a newer GL).
    const GpuRenderTargetBlend& t0 = blend.target[0];
    const std::array<GLenum, 4> func = {BlendFactor(t0.srcBlend), BlendFactor(t0.destBlend),
                                        AlphaFactor(t0.srcBlendAlpha), AlphaFactor(t0.destBlendAlpha)};
    if (Changes(gl.shadow.blendFunc, func)) GL_CALL(glBlendFuncSeparate)(func[0], func[1], func[2], func[3]);
    const std::array<GLenum, 2> equation = {BlendOp(t0.blendOp), BlendOp(t0.blendOpAlpha)};
    if (Changes(gl.shadow.blendEquation, equation))
        GL_CALL(glBlendEquationSeparate)(equation[0], equation[1]);
    const std::array<float, 4> colour = {m_blendFactor[0], m_blendFactor[1], m_blendFactor[2],
                                         m_blendFactor[3]};
    if (Changes(gl.shadow.blendColour, colour))
        GL_CALL(glBlendColor)(colour[0], colour[1], colour[2], colour[3]);

    GpuDepthStencilDesc ds = m_depth ? m_depth->GetDesc() : GpuDepthStencilDesc{};
    if (m_windowTarget) {
        // No depth view is bound with the window: whatever depth buffer the window has is not ours.
        ds.depthEnable = false;
        ds.stencilEnable = false;
    }
    gl.Enable(GlShadow::kDepthTest, ds.depthEnable);
    gl.DepthMask(ds.depthWrite);
    if (Changes(gl.shadow.depthFunc, Comparison(ds.depthFunc))) GL_CALL(glDepthFunc)(gl.shadow.depthFunc);
    gl.Enable(GlShadow::kStencilTest, ds.stencilEnable);
    const GLuint ref = m_stencilRef & 0xff;
    const GpuStencilFace* faces[2] = {&ds.front, &ds.back};
    static constexpr GLenum kFaces[2] = {GL_FRONT, GL_BACK};
    for (int f = 0; f < 2; ++f) {
        const std::array<GLuint, 3> stencilFunc = {Comparison(faces[f]->func), ref, ds.stencilReadMask};
        if (Changes(gl.shadow.stencilFunc[f], stencilFunc)) {
            GL_CALL(glStencilFuncSeparate)
            (kFaces[f], stencilFunc[0], static_cast<GLint>(ref), stencilFunc[2]);
        }
        const std::array<GLenum, 3> op = {StencilOp(faces[f]->failOp), StencilOp(faces[f]->depthFailOp),
                                          StencilOp(faces[f]->passOp)};
        if (Changes(gl.shadow.stencilOp[f], op)) GL_CALL(glStencilOpSeparate)(kFaces[f], op[0], op[1], op[2]);
    }
    gl.StencilMask(ds.stencilWriteMask);

    const GpuRasterizerDesc rs = m_raster ? m_raster->GetDesc() : GpuRasterizerDesc{};
    if (Changes(gl.shadow.polygonMode,
                static_cast<GLenum>(rs.fill == GpuFill::Wireframe ? GL_LINE : GL_FILL))) {
        GL_CALL(glPolygonMode)(GL_FRONT_AND_BACK, gl.shadow.polygonMode);
    }
    gl.Enable(GlShadow::kCullFace, rs.cull != GpuCull::None);
    if (rs.cull != GpuCull::None &&
        Changes(gl.shadow.cullFace, static_cast<GLenum>(rs.cull == GpuCull::Front ? GL_FRONT : GL_BACK))) {
        GL_CALL(glCullFace)(gl.shadow.cullFace);
    }
    // The y-flip of the vertex shaders mirrors the winding seen in window space (not when drawing
    // into the window, which is not flipped).
    if (Changes(gl.shadow.frontFace,
                static_cast<GLenum>(rs.frontCounterClockwise != m_windowTarget ? GL_CW : GL_CCW))) {
        GL_CALL(glFrontFace)(gl.shadow.frontFace);
    }
    const bool offset = rs.depthBias != 0 || rs.slopeScaledDepthBias != 0;
    gl.Enable(GlShadow::kPolygonOffset, offset);
    if (offset &&
        Changes(gl.shadow.polygonOffset, {rs.slopeScaledDepthBias, static_cast<float>(rs.depthBias)})) {
        GL_CALL(glPolygonOffset)(gl.shadow.polygonOffset[0], gl.shadow.polygonOffset[1]);
    }
    gl.Enable(GlShadow::kDepthClamp, !rs.depthClip);
    gl.Enable(GlShadow::kScissor, rs.scissor);
    // The window's row 0 is its bottom: rectangles on it are turned over.
    if (rs.scissor &&
        Changes(
            gl.shadow.scissor,
            {m_scissor.left, m_windowTarget ? m_windowHeight - m_scissor.bottom : m_scissor.top,
             std::max(0, m_scissor.right - m_scissor.left), std::max(0, m_scissor.bottom - m_scissor.top)})) {
        GL_CALL(glScissor)
        (gl.shadow.scissor[0], gl.shadow.scissor[1], gl.shadow.scissor[2], gl.shadow.scissor[3]);
    }
    std::array<GLint, 4> viewport =
        m_hasViewport
            ? std::array<GLint, 4>{static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
                                   static_cast<GLint>(m_viewport.width),
                                   static_cast<GLint>(m_viewport.height)}
            : std::array<GLint, 4>{0, 0, 0, 0};
    // The guard band widens the viewport about its centre (the positions shrink to match).
    for (int axis = 0; axis < 2; ++axis) {
        viewport[axis] -= (m_guard[axis] - 1) * viewport[axis + 2] / 2;
        viewport[axis + 2] *= m_guard[axis];
    }
    if (m_windowTarget) viewport[1] = m_windowHeight - viewport[1] - viewport[3];
    if (Changes(gl.shadow.viewport, viewport))
        GL_CALL(glViewport)(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (m_hasViewport && Changes(gl.shadow.depthRange, {m_viewport.minDepth, m_viewport.maxDepth})) {
        GL_CALL(glDepthRange)(m_viewport.minDepth, m_viewport.maxDepth);
    }
    m_stateDirty = false;
}

// Binds the textures, samplers and constant buffers of the slots the program reads, and only those.
void GlContext::ApplyResources(const GlShared::Program& program) {
    GlShared& gl = *m_shared;
    for (uint32_t slots = program.textureSlots; slots != 0; slots &= slots - 1) {
        const auto i = static_cast<GLuint>(__builtin_ctz(slots));
        // A texture that is also a bound render target is not read.
        GlTexture* tex = m_srv[i] ? static_cast<GlTexture*>(m_srv[i]->Texture()) : nullptr;
        for (const auto& rtv : m_rtv) {
            if (tex != nullptr && rtv && rtv->Texture() == tex) tex = nullptr;
        }
        gl.BindTexture(i, tex != nullptr ? tex->texture : 0);
        gl.BindSampler(
            i, m_samplers[i] ? static_cast<GlSampler*>(m_samplers[i].Get())->sampler : m_defaultSampler);
    }
    for (uint32_t points = program.blockPoints; points != 0; points &= points - 1) {
        const auto p = static_cast<GLuint>(__builtin_ctz(points));
        const GpuRef<GpuBuffer>& b = p < kGpuPixelBlockBase ? m_vsCb[p] : m_psCb[p - kGpuPixelBlockBase];
        gl.BindBlock(p, b ? static_cast<GlBuffer*>(b.Get())->buffer : 0);
    }
}

bool GlContext::ApplyInputs(const GlShared::Program& program) {
    const auto* layout = static_cast<const GlInputLayout*>(m_layout.Get());
    InputKey key;
    key.program = program.serial;
    key.layout = layout->serial;
    for (int s = 0; s < kGpuVertexSlots; ++s) {
        if ((layout->slots & (1u << s)) == 0) continue;
        key.buffers[s] = m_vb[s] ? static_cast<const GlBuffer*>(m_vb[s].Get())->serial : 0;
        key.strides[s] = m_strides[s];
        key.offsets[s] = m_offsets[s];
    }
    if (m_inputsValid && key == m_inputs) return true;
    m_inputsValid = false;
    uint32_t enabled = 0;
    for (const auto& [location, input] : program.attributes) {
        if (location < 0 || location >= 32) continue;
        const GlInputLayout::Element* element = nullptr;
        for (const auto& e : layout->elements) {
            if (e.input.semantic == input.semantic && e.input.index == input.index) {
                element = &e;
                break;
            }
        }
        if (element == nullptr) return false;
        const auto* buffer = static_cast<const GlBuffer*>(m_vb[element->slot].Get());
        if (buffer == nullptr || buffer->buffer == 0) return false;
        const GlAttribFormat f = AttribInfo(element->format);
        m_shared->BindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
        const auto stride = static_cast<GLsizei>(m_strides[element->slot]);
        const auto* pointer =
            reinterpret_cast<const void*>(static_cast<uintptr_t>(m_offsets[element->slot] + element->offset));
        const auto loc = static_cast<GLuint>(location);
        if (f.integer) {
            GL_CALL(glVertexAttribIPointer)(loc, f.components, f.type, stride, pointer);
        } else {
            GL_CALL(glVertexAttribPointer)
            (loc, f.components, f.type, f.normalized ? GL_TRUE : GL_FALSE, stride, pointer);
        }
        if ((m_enabledAttribs & (1u << location)) == 0) GL_CALL(glEnableVertexAttribArray)(loc);
        enabled |= 1u << location;
    }
    for (GLuint i = 0; i < 32; ++i) {
        if ((m_enabledAttribs & ~enabled & (1u << i)) != 0) GL_CALL(glDisableVertexAttribArray)(i);
    }
    m_enabledAttribs = enabled;
    m_inputs = key;
    m_inputsValid = true;
    return true;
}

// Links (once) the program of a vertex and pixel shader pair, binds its blocks and samplers to the
// fixed points their names give and notes which of them it reads.
GlShared::Program& LinkProgram(GlShared& shared, GlVertexShader* vs, GlPixelShader* ps) {
    auto key = std::make_pair(vs->id, ps->id);
    auto found = shared.programs.find(key);
    if (found != shared.programs.end()) return found->second;
    GlShared::Program& program = shared.programs[key];
    program.serial = shared.nextSerial++;
    GLuint p = GL_CALL(glCreateProgram)();
    GL_CALL(glAttachShader)(p, vs->shader);
    GL_CALL(glAttachShader)(p, ps->shader);
    for (GLuint i = 0; i < kGpuRenderTargets; ++i) {
        const std::string name = "SV_Target" + std::to_string(i);
        GL_CALL(glBindFragDataLocation)(p, i, name.c_str());
    }
    GL_CALL(glLinkProgram)(p);
    GLint ok = 0;
    GL_CALL(glGetProgramiv)(p, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        char log[2048] = {};
        GL_CALL(glGetProgramInfoLog)(p, sizeof log - 1, nullptr, log);
        Platform_Log("GPU: shaders did not link:\n%s\n", log);
        GL_CALL(glDeleteProgram)(p);
        return program;
    }
    for (size_t i = 0; i < vs->names.size(); ++i) {
        program.attributes.emplace_back(GL_CALL(glGetAttribLocation)(p, vs->names[i].c_str()), vs->inputs[i]);
    }
    GLint blocks = 0;
    GL_CALL(glGetProgramiv)(p, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
        char name[256] = {};
        GL_CALL(glGetActiveUniformBlockName)(p, static_cast<GLuint>(i), sizeof name - 1, nullptr, name);
        int slot = 0;
        int point = -1;
        if (ParseSlot(name, "vs_cb", slot) && slot < kGpuSlots) {
            point = slot;
        } else if (ParseSlot(name, "ps_cb", slot) && slot < kGpuSlots) {
            point = kGpuPixelBlockBase + slot;
        } else {
            Platform_Log("GPU: uniform block %s has no stage and slot in its name\n", name);
            continue;
        }
        GL_CALL(glUniformBlockBinding)(p, static_cast<GLuint>(i), static_cast<GLuint>(point));
        program.blockPoints |= 1u << point;
    }
    shared.UseProgram(p);
    program.xyScaleLocation = GL_CALL(glGetUniformLocation)(p, "qp_xy_scale");
    if (program.xyScaleLocation >= 0)
        GL_CALL(glUniform2f)(program.xyScaleLocation, program.xyScale[0], program.xyScale[1]);
    GLint uniforms = 0;
    GL_CALL(glGetProgramiv)(p, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint i = 0; i < uniforms; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        GL_CALL(glGetActiveUniform)(p, static_cast<GLuint>(i), sizeof name - 1, nullptr, &size, &type, name);
        if (type != GL_SAMPLER_2D && type != GL_SAMPLER_2D_SHADOW && type != GL_INT_SAMPLER_2D &&
            type != GL_UNSIGNED_INT_SAMPLER_2D) {
            continue;
        }
        int slot = 0;
        if (ParseSlot(name, "ps_t", slot) && slot < kGpuTextureSlots) {
            GL_CALL(glUniform1i)(GL_CALL(glGetUniformLocation)(p, name), slot);
            program.textureSlots |= 1u << slot;
        } else {
            Platform_Log("GPU: texture %s has no slot in its name\n", name);
        }
    }
    program.program = p;
    return program;
}

bool GlContext::Prepare() {
    if (!Ready() || !m_vs || !m_ps || !m_layout || !m_targetsComplete) return false;
    if (m_program == nullptr) {
        m_program = &LinkProgram(*m_shared, static_cast<GlVertexShader*>(m_vs.Get()),
                                 static_cast<GlPixelShader*>(m_ps.Get()));
    }
    if (m_program->program == 0) return false;
    // A back buffer sampled while it lives in the window moves into its texture first (a bound
    // target is not read).
    for (uint32_t slots = m_program->textureSlots; slots != 0; slots &= slots - 1) {
        const GpuRef<GpuShaderResourceView>& view = m_srv[__builtin_ctz(slots)];
        auto* tex = view ? static_cast<GlTexture*>(view->Texture()) : nullptr;
        if (tex != nullptr && tex->onWindow && !(m_windowTarget && m_rtv[0]->Texture() == tex))
            LeaveWindow(tex);
    }
    m_shared->BindDrawFramebuffer(TargetFramebuffer());
    m_shared->UseProgram(m_program->program);
    std::array<int, 2> guard{1, 1};
    GuardBand(m_topology, guard[0], guard[1]);
    if (guard != m_guard) {
        m_guard = guard;
        m_stateDirty = true;
    }
    // Draws into the window keep GL's orientation; every other target takes the y-flip. Positions
    // shrink by the guard band's widening (a power of two, so exactly).
    const std::array<float, 2> xyScale{1.0f / static_cast<float>(guard[0]),
                                       (m_windowTarget ? 1.0f : -1.0f) / static_cast<float>(guard[1])};
    if (m_program->xyScale != xyScale && m_program->xyScaleLocation >= 0) {
        GL_CALL(glUniform2f)(m_program->xyScaleLocation, xyScale[0], xyScale[1]);
        m_program->xyScale = xyScale;
    }
    if (!ApplyInputs(*m_program)) return false;
    if (m_stateDirty) ApplyState();
    ApplyResources(*m_program);
    return true;
}

void GlContext::Draw(uint32_t vertexCount, uint32_t startVertex) {
    if (vertexCount == 0 || !Prepare()) return;
    GL_CALL(glDrawArrays)
    (Topology(m_topology), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
}

void GlContext::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
    const auto* indices = static_cast<const GlBuffer*>(m_ib.Get());
    if (indexCount == 0 || indices == nullptr || indices->buffer == 0 || !Prepare()) return;
    const bool wide = m_indexFormat == GpuFormat::R32_Uint;
    // The element buffer belongs to the vertex array, which stays bound.
    m_shared->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->buffer);
    const uintptr_t first = m_indexOffset + static_cast<uintptr_t>(startIndex) * (wide ? 4u : 2u);
    GL_CALL(glDrawElementsBaseVertex)
    (Topology(m_topology), static_cast<GLsizei>(indexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
     reinterpret_cast<const void*>(first), baseVertex);
}

// The range lets the driver fetch the vertices it names as one stretch and hand the index list on
// as it is (without it, a software vertex pipeline looks each index up in a small cache, and cuts
// the list into pieces of about a thousand).
void GlContext::DrawIndexedRange(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex, uint32_t minIndex,
                                 uint32_t maxIndex) {
    const auto* indices = static_cast<const GlBuffer*>(m_ib.Get());
    if (indexCount == 0 || indices == nullptr || indices->buffer == 0 || !Prepare()) return;
    const bool wide = m_indexFormat == GpuFormat::R32_Uint;
    m_shared->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->buffer);
    const uintptr_t first = m_indexOffset + static_cast<uintptr_t>(startIndex) * (wide ? 4u : 2u);
    GL_CALL(glDrawRangeElementsBaseVertex)
    (Topology(m_topology), minIndex, maxIndex, static_cast<GLsizei>(indexCount),
     wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(first), baseVertex);
}

// One call for all the runs: the driver validates its state and sets up its vertex processing once,
// not once a run, and still processes each run as a draw of its own.
void GlContext::DrawIndexedRuns(uint32_t runs, const uint32_t* indexCounts, const uint32_t* startIndices,
                                int32_t baseVertex) {
    const auto* indices = static_cast<const GlBuffer*>(m_ib.Get());
    if (runs == 0 || indices == nullptr || indices->buffer == 0 || !Prepare()) return;
    const bool wide = m_indexFormat == GpuFormat::R32_Uint;
    m_shared->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->buffer);
    std::vector<GLsizei> counts;
    std::vector<const void*> offsets;
    counts.reserve(runs);
    offsets.reserve(runs);
    for (uint32_t i = 0; i < runs; ++i) {
        if (indexCounts[i] == 0) continue;
        counts.push_back(static_cast<GLsizei>(indexCounts[i]));
        offsets.push_back(reinterpret_cast<const void*>(m_indexOffset + static_cast<uintptr_t>(startIndices[i]) *
                                                                            (wide ? 4u : 2u)));
    }
    if (counts.empty()) return;
    const std::vector<GLint> bases(counts.size(), baseVertex);
    GL_CALL(glMultiDrawElementsBaseVertex)
    (Topology(m_topology), counts.data(), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, offsets.data(),
     static_cast<GLsizei>(counts.size()), const_cast<GLint*>(bases.data()));
}

// --- context: data ---

void GlContext::ReadLevel(GlTexture* tex, uint32_t level, std::vector<uint8_t>& out) {
    out.assign(tex->LevelBytes(level), 0);
    m_shared->BindForEdit(tex->texture);
    const GlFormat f = FormatInfo(tex->Desc().format);
    if (Gpu_FormatIsCompressed(tex->Desc().format)) {
        GL_CALL(glGetCompressedTexImage)(GL_TEXTURE_2D, static_cast<GLint>(level), out.data());
        return;
    }
    GL_CALL(glGetTexImage)(GL_TEXTURE_2D, static_cast<GLint>(level), f.format, f.type, out.data());
    if (f.depth) {
        // GL packs depth above stencil; the read-back keeps depth in the low 24 bits.
        for (size_t i = 0; i + 4 <= out.size(); i += 4) {
            uint32_t v = 0;
            std::memcpy(&v, out.data() + i, 4);
            v = (v >> 8) | (v << 24);
            std::memcpy(out.data() + i, &v, 4);
        }
    }
}

void GlContext::UploadLevel(GlTexture* tex, uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                            const uint8_t* data, uint32_t rowPitch) {
    const GpuFormat format = tex->Desc().format;
    const GlFormat f = FormatInfo(format);
    std::vector<uint8_t> packed =
        GlDevice::Pack(format, data, rowPitch, static_cast<int>(w), static_cast<int>(h));
    m_shared->BindForEdit(tex->texture);
    if (Gpu_FormatIsCompressed(format)) {
        GL_CALL(glCompressedTexSubImage2D)
        (GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
         static_cast<GLsizei>(w), static_cast<GLsizei>(h), f.internal, static_cast<GLsizei>(packed.size()),
         packed.data());
    } else {
        GL_CALL(glTexSubImage2D)
        (GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
         static_cast<GLsizei>(w), static_cast<GLsizei>(h), f.format, f.type, packed.data());
    }
}

GpuResult GlContext::Map(GpuResource* resource, uint32_t sub, GpuMap type, uint32_t,
                         GpuMappedSubresource* mapped) {
    if (resource == nullptr || mapped == nullptr) return GPU_E_INVALIDARG;
    *mapped = GpuMappedSubresource{};
    if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
    if (resource->Kind() == GpuResourceKind::Buffer) {
        auto* buffer = static_cast<GlBuffer*>(resource);
        const GpuBufferDesc& d = buffer->Desc();
        if (buffer->mapped || sub != 0) return GPU_E_INVALIDARG;
        if (d.usage == kGpuUsageStaging) {
            mapped->data = buffer->cpu.data();
        } else {
            if (d.usage != kGpuUsageDynamic ||
                (type != GpuMap::WriteDiscard && type != GpuMap::WriteNoOverwrite)) {
                return GPU_E_INVALIDARG;
            }
            if (!m_shared->Current()) return GPU_ERROR_DEVICE_REMOVED;
            const GLbitfield access =
                GL_MAP_WRITE_BIT |
                (type == GpuMap::WriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT);
            m_shared->BindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
            mapped->data = GL_CALL(glMapBufferRange)(GL_COPY_WRITE_BUFFER, 0, d.byteWidth, access);
            if (mapped->data == nullptr) return GPU_E_OUTOFMEMORY;
        }
        buffer->mapped = true;
        mapped->rowPitch = d.byteWidth;
        mapped->depthPitch = d.byteWidth;
        return GPU_OK;
    }
    auto* tex = static_cast<GlTexture*>(resource);
    const GpuTexture2DDesc& d = tex->Desc();
    if (sub >= d.mipLevels || tex->cpu.empty()) return GPU_E_INVALIDARG;
    if (d.usage == kGpuUsageDynamic && type != GpuMap::WriteDiscard) return GPU_E_INVALIDARG;
    mapped->data = tex->cpu[sub].data();
    mapped->rowPitch = static_cast<uint32_t>(Gpu_RowBytes(d.format, static_cast<int>(tex->LevelWidth(sub))));
    mapped->depthPitch = static_cast<uint32_t>(tex->cpu[sub].size());
    return GPU_OK;
}

GpuResult GlContext::MapRange(GpuBuffer* resource, uint32_t offset, uint32_t size, GpuMap type,
                              GpuMappedSubresource* mapped) {
    if (resource == nullptr || mapped == nullptr) return GPU_E_INVALIDARG;
    *mapped = GpuMappedSubresource{};
    if (m_shared->removed != GPU_OK) return GPU_ERROR_DEVICE_REMOVED;
    auto* buffer = static_cast<GlBuffer*>(resource);
    const GpuBufferDesc& d = buffer->Desc();
    if (buffer->mapped || size == 0 || offset > d.byteWidth || size > d.byteWidth - offset ||
        d.usage != kGpuUsageDynamic || (type != GpuMap::WriteDiscard && type != GpuMap::WriteNoOverwrite)) {
        return GPU_E_INVALIDARG;
    }
    if (!m_shared->Current()) return GPU_ERROR_DEVICE_REMOVED;
    // Discard drops the whole buffer's old contents; no-overwrite promises not to touch bytes a
    // pending draw reads, so GL need not wait, and only the range is handed over.
    const GLbitfield access =
        GL_MAP_WRITE_BIT |
        (type == GpuMap::WriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT
                                      : GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    m_shared->BindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
    mapped->data = GL_CALL(glMapBufferRange)(GL_COPY_WRITE_BUFFER, offset, size, access);
    if (mapped->data == nullptr) return GPU_E_OUTOFMEMORY;
    buffer->mapped = true;
    mapped->rowPitch = size;
    mapped->depthPitch = size;
    return GPU_OK;
}

void GlContext::Unmap(GpuResource* resource, uint32_t sub) {
    if (resource == nullptr) return;
    if (resource->Kind() == GpuResourceKind::Buffer) {
        auto* buffer = static_cast<GlBuffer*>(resource);
        if (!buffer->mapped) return;
        buffer->mapped = false;
        if (buffer->buffer != 0 && m_shared->Current()) {
            m_shared->BindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
            GL_CALL(glUnmapBuffer)(GL_COPY_WRITE_BUFFER);
        }
        return;
    }
    auto* tex = static_cast<GlTexture*>(resource);
    if (tex->texture != 0 && sub < tex->cpu.size() && Ready()) {
        UploadLevel(tex, sub, 0, 0, tex->LevelWidth(sub), tex->LevelHeight(sub), tex->cpu[sub].data(), 0);
    }
}

void GlContext::UpdateSubresource(GpuResource* resource, uint32_t sub, const GpuBox* box, const void* data,
                                  uint32_t rowPitch, uint32_t) {
    if (resource == nullptr || data == nullptr || !Ready()) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (resource->Kind() == GpuResourceKind::Buffer) {
        auto* buffer = static_cast<GlBuffer*>(resource);
        const uint32_t size = buffer->Desc().byteWidth;
        const uint32_t left = box != nullptr ? std::min(box->left, size) : 0;
        const uint32_t right = box != nullptr ? std::min(box->right, size) : size;
        if (right <= left) return;
        if (buffer->buffer == 0) {
            std::memcpy(buffer->cpu.data() + left, bytes, right - left);
            return;
        }
        m_shared->BindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
        GL_CALL(glBufferSubData)(GL_COPY_WRITE_BUFFER, left, right - left, bytes);
        return;
    }
    auto* tex = static_cast<GlTexture*>(resource);
    if (sub >= tex->Desc().mipLevels) return;
    const uint32_t lw = tex->LevelWidth(sub), lh = tex->LevelHeight(sub);
    GpuBox b = box != nullptr ? *box : GpuBox{0, 0, 0, lw, lh, 1};
    b.right = std::min(b.right, lw);
    b.bottom = std::min(b.bottom, lh);
    if (b.right <= b.left || b.bottom <= b.top) return;
    if (Storage(tex) == 0) {
        const GpuFormat f = tex->Desc().format;
        const size_t row = static_cast<size_t>(Gpu_RowBytes(f, static_cast<int>(lw)));
        const size_t bpp = static_cast<size_t>(Gpu_FormatBytes(f));
        const size_t n = static_cast<size_t>(Gpu_RowBytes(f, static_cast<int>(b.right - b.left)));
        for (uint32_t y = 0; y < static_cast<uint32_t>(Gpu_RowCount(f, static_cast<int>(b.bottom - b.top)));
             ++y) {
            std::memcpy(tex->cpu[sub].data() + (b.top + y) * row + b.left * bpp,
                        bytes + y * static_cast<size_t>(rowPitch), n);
        }
        return;
    }
    UploadLevel(tex, sub, b.left, b.top, b.right - b.left, b.bottom - b.top, bytes, rowPitch);
}

void GlContext::CopySubresourceRegion(GpuResource* dst, uint32_t dstSub, uint32_t dstX, uint32_t dstY,
                                      uint32_t, GpuResource* src, uint32_t srcSub, const GpuBox* srcBox) {
    if (dst == nullptr || src == nullptr || dst->Kind() != src->Kind() || !Ready()) return;
    if (dst->Kind() == GpuResourceKind::Buffer) {
        auto* d = static_cast<GlBuffer*>(dst);
        auto* s = static_cast<GlBuffer*>(src);
        const uint32_t left = srcBox != nullptr ? srcBox->left : 0;
        uint32_t right = srcBox != nullptr ? srcBox->right : s->Desc().byteWidth;
        right = std::min(right, s->Desc().byteWidth);
        if (right <= left || dstX >= d->Desc().byteWidth) return;
        const uint32_t n = std::min(right - left, d->Desc().byteWidth - dstX);
        if (s->buffer != 0 && d->buffer != 0) {
            m_shared->BindBuffer(GL_COPY_READ_BUFFER, s->buffer);
            m_shared->BindBuffer(GL_COPY_WRITE_BUFFER, d->buffer);
            GL_CALL(glCopyBufferSubData)(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, left, dstX, n);
        } else if (s->buffer != 0) {
            m_shared->BindBuffer(GL_COPY_READ_BUFFER, s->buffer);
            GL_CALL(glGetBufferSubData)(GL_COPY_READ_BUFFER, left, n, d->cpu.data() + dstX);
        } else if (d->buffer != 0) {
            m_shared->BindBuffer(GL_COPY_WRITE_BUFFER, d->buffer);
            GL_CALL(glBufferSubData)(GL_COPY_WRITE_BUFFER, dstX, n, s->cpu.data() + left);
        } else {
            std::memmove(d->cpu.data() + dstX, s->cpu.data() + left, n);
        }
        return;
    }
    auto* d = static_cast<GlTexture*>(dst);
    auto* s = static_cast<GlTexture*>(src);
    const GpuFormat format = s->Desc().format;
    if (d->Desc().format != format &&
        !(Gpu_FormatBytes(d->Desc().format) == Gpu_FormatBytes(format) && !Gpu_FormatIsCompressed(format) &&
          !Gpu_FormatIsCompressed(d->Desc().format))) {
        return;
    }
    if (dstSub >= d->Desc().mipLevels || srcSub >= s->Desc().mipLevels) return;
    const uint32_t sw = s->LevelWidth(srcSub), sh = s->LevelHeight(srcSub);
    GpuBox b = srcBox != nullptr ? *srcBox : GpuBox{0, 0, 0, sw, sh, 1};
    b.right = std::min(b.right, sw);
    b.bottom = std::min(b.bottom, sh);
    const uint32_t dw = d->LevelWidth(dstSub), dh = d->LevelHeight(dstSub);
    if (b.right <= b.left || b.bottom <= b.top || dstX >= dw || dstY >= dh) return;
    const uint32_t w = std::min(b.right - b.left, dw - dstX);
    const uint32_t h = std::min(b.bottom - b.top, dh - dstY);
    Storage(d);
    Storage(s);
    if (Gpu_FormatIsCompressed(format) && (s->texture != 0 && d->texture != 0))
        return;  // no GPU block copies

    if (s->texture != 0 && d->texture != 0) {
        const GlFormat f = FormatInfo(format);
        const GLuint to = d->Framebuffer(dstSub);  // made first: making one binds it for reading
        m_shared->BindReadFramebuffer(s->Framebuffer(srcSub));
        m_shared->BindDrawFramebuffer(to);
        m_shared->Enable(GlShadow::kScissor, false);
        m_stateDirty = true;
        GL_CALL(glBlitFramebuffer)
        (static_cast<GLint>(b.left), static_cast<GLint>(b.top), static_cast<GLint>(b.left + w),
         static_cast<GLint>(b.top + h), static_cast<GLint>(dstX), static_cast<GLint>(dstY),
         static_cast<GLint>(dstX + w), static_cast<GLint>(dstY + h),
         f.depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
        return;
    }
    // At least one side is in CPU memory: copy rows (of blocks for compressed formats).
    std::vector<uint8_t> whole;
    const uint8_t* from = nullptr;
    if (s->texture != 0) {
        ReadLevel(s, srcSub, whole);
        from = whole.data();
    } else {
        from = s->cpu[srcSub].data();
    }
    const size_t srcRow = static_cast<size_t>(Gpu_RowBytes(format, static_cast<int>(sw)));
    const size_t bpp = static_cast<size_t>(Gpu_FormatBytes(format));
    const bool blocks = Gpu_FormatIsCompressed(format);
    const size_t sx = blocks ? b.left / 4 : b.left, sy = blocks ? b.top / 4 : b.top;
    const size_t rows = static_cast<size_t>(Gpu_RowCount(format, static_cast<int>(h)));
    const size_t n = static_cast<size_t>(Gpu_RowBytes(format, static_cast<int>(w)));
    if (d->texture != 0) {
        UploadLevel(d, dstSub, dstX, dstY, w, h, from + sy * srcRow + sx * bpp,
                    static_cast<uint32_t>(srcRow));
        return;
    }
    const size_t dstRow = static_cast<size_t>(Gpu_RowBytes(format, static_cast<int>(dw)));
    const size_t dx = blocks ? dstX / 4 : dstX, dy = blocks ? dstY / 4 : dstY;
    for (size_t y = 0; y < rows; ++y) {
        std::memmove(d->cpu[dstSub].data() + (dy + y) * dstRow + dx * bpp,
                     from + (sy + y) * srcRow + sx * bpp, n);
    }
}

}  // namespace

uint64_t Gpu_GlCallCount() {
    return g_glCalls;
}

bool Gpu_SetGuardBand(bool on) {
    const bool was = g_guardBand;
    g_guardBand = on;
    return was;
}

GpuResult Gpu_CreateGlDevice(GpuDriverType, uint32_t, const GpuFeatureLevel* levels, uint32_t levelCount,
                             GpuDevice** device, GpuFeatureLevel* level, GpuDeviceContext** context) {
    if (device != nullptr) *device = nullptr;
    if (context != nullptr) *context = nullptr;
    SDL_Window* window = Platform_Window().NativeHandle();
    if (window == nullptr) {
        Platform_Log("GPU: no window to make an OpenGL context on\n");
        return GPU_E_FAIL;
    }
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (gl == nullptr) {
        Platform_Log("GPU: OpenGL context creation failed: %s\n", SDL_GetError());
        return GPU_E_FAIL;
    }
    SDL_GL_MakeCurrent(window, gl);
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
        Platform_Log("GPU: OpenGL 3.3 core is needed\n");
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(gl);
        return GPU_E_FAIL;
    }
    // The highest level asked for that the texture size limit supports (11_1 is not offered).
    GLint maxSize = 0;
    GL_CALL(glGetIntegerv)(GL_MAX_TEXTURE_SIZE, &maxSize);
    const GpuFeatureLevel top = maxSize >= 16384  ? GpuFeatureLevel::Level11_0
                                : maxSize >= 8192 ? GpuFeatureLevel::Level10_1
                                                  : GpuFeatureLevel::Level9_3;
    static constexpr GpuFeatureLevel kDefault[] = {GpuFeatureLevel::Level11_0, GpuFeatureLevel::Level10_1,
                                                   GpuFeatureLevel::Level10_0, GpuFeatureLevel::Level9_3,
                                                   GpuFeatureLevel::Level9_2,  GpuFeatureLevel::Level9_1};
    if (levels == nullptr || levelCount == 0) {
        levels = kDefault;
        levelCount = 6;
    }
    bool found = false;
    GpuFeatureLevel chosen = top;
    for (uint32_t i = 0; i < levelCount && !found; ++i) {
        if (static_cast<uint32_t>(levels[i]) <= static_cast<uint32_t>(top)) {
            chosen = levels[i];
            found = true;
        }
    }
    if (!found) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(gl);
        return GPU_E_INVALIDARG;
    }
    // Keep freed heap in the process. A GL driver that renders on the CPU allocates its per-frame
    // command and state memory from the C library and frees it once the frame is drawn; returned to
    // the system at each free, every page of it faults in again on the next frame, which costs more
    // than the drawing when the texture changes often. Up to 64 MiB of free heap is kept instead.
    // Setting the trim threshold also stops the C library from raising its mmap threshold as blocks
    // are freed, so every block of 128 KiB or more (texture copies, decoded images, font caches, file
    // contents) would be mapped afresh and fault in page by page at each allocation: blocks below
    // 32 MiB, the ceiling that raising would reach, come from the heap and its free memory instead.
    static const bool heapKept = mallopt(M_TRIM_THRESHOLD, 64 << 20) != 0 && mallopt(M_MMAP_THRESHOLD, 32 << 20) != 0;
    (void)heapKept;
    auto shared = std::make_shared<GlShared>();
    shared->window = window;
    shared->context = gl;
    // What the context supports, read once: extension lookups scan a long list.
    shared->maxTextureSize = maxSize;
    GL_CALL(glGetIntegerv)(GL_MAX_VIEWPORT_DIMS, shared->maxViewport);
    GL_CALL(glGetIntegerv)(GL_MAX_ELEMENTS_INDICES, &shared->maxElementsIndices);
    if (epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_viewport_array")) {
        GLfloat bounds[2] = {0, 0};
        GL_CALL(glGetFloatv)(GL_VIEWPORT_BOUNDS_RANGE, bounds);
        shared->viewportBounds[0] = static_cast<GLint>(bounds[0]);
        shared->viewportBounds[1] = static_cast<GLint>(bounds[1]);
    } else {
        // Without the query, the least range later versions promise.
        const GLint most = std::max(shared->maxViewport[0], shared->maxViewport[1]);
        shared->viewportBounds[0] = -2 * most;
        shared->viewportBounds[1] = 2 * most - 1;
    }
    shared->anisotropic = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                          epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    shared->mirrorClampToEdge =
        epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge");
    shared->s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    auto* made = new GlDevice(shared, chosen);
    if (level != nullptr) *level = chosen;
    if (context != nullptr) made->GetImmediateContext(context);
    if (device != nullptr) {
        *device = made;
    } else {
        made->Release();
    }
    return GPU_OK;
}
