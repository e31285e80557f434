// The graphics device layer over OpenGL 3.3 core through libepoxy, on the SDL window of the platform
// window layer.
//
// Orientation: texture row 0 is GL's row 0, and every vertex shader ends with a y-flip, so what a
// draw puts at the top of the viewport lands in row 0 as well: render targets, uploads and read-backs
// all share "row 0 is the top" and viewports and scissor rectangles pass to GL unchanged. The flip
// mirrors window-space winding, so a clockwise front face is GL_CCW. The back buffer is a texture of
// its own; Present copies it upside down into the window's framebuffer, where row 0 is the bottom.
//
// The context applies its whole pipeline state at every draw, so clears and copies may change GL
// state freely.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/gpu_device.h"
#include "platform/os/platform_log.h"
#include "platform/window/platform_window.h"

namespace {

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
GLenum AddressMode(GpuAddress a) {
    switch (a) {
        case GpuAddress::Wrap:
            return GL_REPEAT;
        case GpuAddress::Mirror:
            return GL_MIRRORED_REPEAT;
        case GpuAddress::Border:
            return GL_CLAMP_TO_BORDER;
        case GpuAddress::MirrorOnce:
            return epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge")
                       ? kMirrorClampToEdge
                       : GL_MIRRORED_REPEAT;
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
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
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

// What every object of one device shares: the GL context and whether it still exists.
struct GlShared {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool alive = true;
    GpuResult removed = GPU_OK;
    GlDevice* device = nullptr;
    // Linked programs by (vertex shader id, pixel shader id); 0 when linking failed.
    struct Program {
        GLuint program = 0;
        std::vector<std::pair<GLint, GpuShaderInput>> attributes;
    };
    std::map<std::pair<uint64_t, uint64_t>, Program> programs;
    uint64_t nextShaderId = 1;

    // Makes the context current; false when it is gone.
    bool Current() {
        if (!alive) return false;
        if (SDL_GL_GetCurrentContext() != context) SDL_GL_MakeCurrent(window, context);
        return true;
    }
    void DropPrograms(uint64_t shaderId, bool vertex) {
        for (auto it = programs.begin(); it != programs.end();) {
            if ((vertex ? it->first.first : it->first.second) == shaderId) {
                if (it->second.program != 0) glDeleteProgram(it->second.program);
                it = programs.erase(it);
            } else {
                ++it;
            }
        }
    }
};
using Shared = std::shared_ptr<GlShared>;

class GlTexture final : public GpuTexture2D {
public:
    GlTexture(const Shared& shared, const GpuTexture2DDesc& desc) : GpuTexture2D(desc), m_shared(shared) {}
    ~GlTexture() override {
        if (texture != 0 && m_shared->Current()) glDeleteTextures(1, &texture);
    }
    uint32_t LevelWidth(uint32_t level) const { return std::max(1u, Desc().width >> level); }
    uint32_t LevelHeight(uint32_t level) const { return std::max(1u, Desc().height >> level); }
    size_t LevelBytes(uint32_t level) const {
        return static_cast<size_t>(Gpu_RowBytes(Desc().format, static_cast<int>(LevelWidth(level)))) *
               static_cast<size_t>(Gpu_RowCount(Desc().format, static_cast<int>(LevelHeight(level))));
    }
    GLuint texture = 0;                     // none for staging textures
    std::vector<std::vector<uint8_t>> cpu;  // per level, for textures the CPU maps

private:
    Shared m_shared;
};

class GlBuffer final : public GpuBuffer {
public:
    GlBuffer(const Shared& shared, const GpuBufferDesc& desc) : GpuBuffer(desc), m_shared(shared) {}
    ~GlBuffer() override {
        if (buffer != 0 && m_shared->Current()) glDeleteBuffers(1, &buffer);
    }
    GLuint buffer = 0;         // none for staging buffers
    std::vector<uint8_t> cpu;  // staging buffers
    bool mapped = false;

private:
    Shared m_shared;
};

class GlSampler final : public GpuSamplerState {
public:
    GlSampler(const Shared& shared, const GpuSamplerDesc& desc) : GpuSamplerState(desc), m_shared(shared) {}
    ~GlSampler() override {
        if (sampler != 0 && m_shared->Current()) glDeleteSamplers(1, &sampler);
    }
    GLuint sampler = 0;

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
            glDeleteShader(shader);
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
            glDeleteShader(shader);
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
           "void main() {\n"
           "    qp_shader_main();\n"
           "    gl_Position.y = -gl_Position.y;\n"
           "    gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n"
           "}\n";
}

GLuint CompileShader(GLenum kind, const std::string& source) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        Platform_Log("GPU: %s shader did not compile:\n%s\n",
                              kind == GL_VERTEX_SHADER ? "vertex" : "pixel", log);
        glDeleteShader(shader);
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

class GlContext final : public GpuDeviceContext {
public:
    explicit GlContext(const Shared& shared) : m_shared(shared) {}
    ~GlContext() override {
        ClearState();
        if (m_shared->Current()) {
            glDeleteVertexArrays(1, &m_vao);
            GLuint fbos[3] = {m_drawFbo, m_scratchRead, m_scratchDraw};
            glDeleteFramebuffers(3, fbos);
            glDeleteSamplers(1, &m_defaultSampler);
        }
    }

    void Init() {
        glGenVertexArrays(1, &m_vao);
        glGenFramebuffers(1, &m_drawFbo);
        glGenFramebuffers(1, &m_scratchRead);
        glGenFramebuffers(1, &m_scratchDraw);
        glGenSamplers(1, &m_defaultSampler);
        ApplySampler(m_defaultSampler, GpuSamplerDesc{});
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }

    static void ApplySampler(GLuint s, const GpuSamplerDesc& d) {
        const bool minLinear = (d.filter & 0x10) != 0;
        const bool magLinear = (d.filter & 0x4) != 0;
        const bool mipLinear = (d.filter & 0x1) != 0;
        const bool aniso = (d.filter & 0x40) != 0;
        GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                     : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        if (aniso) minFilter = GL_LINEAR_MIPMAP_LINEAR;
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear || aniso ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(d.addressU)));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(d.addressV)));
        glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(d.addressW)));
        glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, d.mipLodBias);
        glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, std::max(d.minLod, -1000.0f));
        glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, std::min(d.maxLod, 1000.0f));
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, d.borderColor);
        if ((d.filter & 0x80) != 0) {
            glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(Comparison(d.comparison)));
        }
        if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
            epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
            glSamplerParameterf(s, kMaxAnisotropy,
                                aniso ? static_cast<float>(std::clamp(d.maxAnisotropy, 1u, 16u)) : 1.0f);
        }
    }

    // --- binding ---
    void IASetInputLayout(GpuInputLayout* layout) override {
        m_layout = GpuRef<GpuInputLayout>::Share(layout);
    }
    void IASetPrimitiveTopology(GpuTopology topology) override { m_topology = topology; }
    void IASetVertexBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers,
                            const uint32_t* strides, const uint32_t* offsets) override {
        for (uint32_t i = 0; i < count && start + i < kGpuVertexSlots; ++i) {
            m_vb[start + i] = GpuRef<GpuBuffer>::Share(buffers != nullptr ? buffers[i] : nullptr);
            m_strides[start + i] = strides != nullptr ? strides[i] : 0;
            m_offsets[start + i] = offsets != nullptr ? offsets[i] : 0;
        }
    }
    void VSSetShader(GpuVertexShader* shader) override { m_vs = GpuRef<GpuVertexShader>::Share(shader); }
    void PSSetShader(GpuPixelShader* shader) override { m_ps = GpuRef<GpuPixelShader>::Share(shader); }
    void VSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override {
        for (uint32_t i = 0; i < count && start + i < kGpuSlots; ++i)
            m_vsCb[start + i] = GpuRef<GpuBuffer>::Share(buffers[i]);
    }
    void PSSetConstantBuffers(uint32_t start, uint32_t count, GpuBuffer* const* buffers) override {
        for (uint32_t i = 0; i < count && start + i < kGpuSlots; ++i)
            m_psCb[start + i] = GpuRef<GpuBuffer>::Share(buffers[i]);
    }
    void PSSetShaderResources(uint32_t start, uint32_t count, GpuShaderResourceView* const* views) override {
        for (uint32_t i = 0; i < count && start + i < kGpuTextureSlots; ++i) {
            m_srv[start + i] = GpuRef<GpuShaderResourceView>::Share(views[i]);
        }
    }
    void PSSetSamplers(uint32_t start, uint32_t count, GpuSamplerState* const* samplers) override {
        for (uint32_t i = 0; i < count && start + i < kGpuSamplerSlots; ++i) {
            m_samplers[start + i] = GpuRef<GpuSamplerState>::Share(samplers[i]);
        }
    }
    void OMSetRenderTargets(uint32_t count, GpuRenderTargetView* const* views,
                            GpuDepthStencilView* depth) override {
        for (uint32_t i = 0; i < kGpuRenderTargets; ++i) {
            m_rtv[i] = GpuRef<GpuRenderTargetView>::Share(i < count && views != nullptr ? views[i] : nullptr);
        }
        m_dsv = GpuRef<GpuDepthStencilView>::Share(depth);
        // Attached at once, so no released texture stays attached to the draw framebuffer.
        if (!m_shared->Current()) return;
        glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
        GLenum buffers[kGpuRenderTargets];
        for (uint32_t i = 0; i < kGpuRenderTargets; ++i) {
            auto* tex = m_rtv[i] ? static_cast<GlTexture*>(m_rtv[i]->Texture()) : nullptr;
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D,
                                   tex != nullptr ? tex->texture : 0,
                                   tex != nullptr ? static_cast<GLint>(m_rtv[i]->MipSlice()) : 0);
            buffers[i] = tex != nullptr ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        }
        glDrawBuffers(kGpuRenderTargets, buffers);
        auto* ds = m_dsv ? static_cast<GlTexture*>(m_dsv->Texture()) : nullptr;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                               ds != nullptr ? ds->texture : 0, 0);
        // Draws with nothing (or nothing usable) bound draw nothing.
        m_targetsComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    void OMSetBlendState(GpuBlendState* state, const float factor[4], uint32_t) override {
        m_blend = GpuRef<GpuBlendState>::Share(state);
        for (int i = 0; i < 4; ++i) m_blendFactor[i] = factor != nullptr ? factor[i] : 1.0f;
    }
    void OMSetDepthStencilState(GpuDepthStencilState* state, uint32_t ref) override {
        m_depth = GpuRef<GpuDepthStencilState>::Share(state);
        m_stencilRef = ref;
    }
    void RSSetState(GpuRasterizerState* state) override {
        m_raster = GpuRef<GpuRasterizerState>::Share(state);
    }
    void RSSetViewports(uint32_t count, const GpuViewport* viewports) override {
        m_hasViewport = count > 0;
        if (count > 0) m_viewport = viewports[0];
    }
    void RSSetScissorRects(uint32_t count, const GpuRect* rects) override {
        m_scissor = count > 0 ? rects[0] : GpuRect{};
    }

    // --- drawing ---
    void Draw(uint32_t vertexCount, uint32_t startVertex) override;
    void ClearRenderTargetView(GpuRenderTargetView* view, const float colour[4]) override {
        if (view == nullptr || !Ready()) return;
        auto* tex = static_cast<GlTexture*>(view->Texture());
        glBindFramebuffer(GL_FRAMEBUFFER, m_scratchDraw);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->texture,
                               static_cast<GLint>(view->MipSlice()));
        GLenum buffer = GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (FormatInfo(tex->Desc().format).integer) {
            const GLuint c[4] = {static_cast<GLuint>(colour[0]), static_cast<GLuint>(colour[1]),
                                 static_cast<GLuint>(colour[2]), static_cast<GLuint>(colour[3])};
            glClearBufferuiv(GL_COLOR, 0, c);
        } else {
            glClearBufferfv(GL_COLOR, 0, colour);
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    void ClearDepthStencilView(GpuDepthStencilView* view, uint32_t flags, float depth,
                               uint8_t stencil) override {
        if (view == nullptr || !Ready() || (flags & (kGpuClearDepth | kGpuClearStencil)) == 0) return;
        auto* tex = static_cast<GlTexture*>(view->Texture());
        glBindFramebuffer(GL_FRAMEBUFFER, m_scratchDraw);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, tex->texture, 0);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glStencilMask(0xff);
        const float d = std::clamp(depth, 0.0f, 1.0f);
        const GLint s = stencil;
        if ((flags & kGpuClearDepth) != 0 && (flags & kGpuClearStencil) != 0) {
            glClearBufferfi(GL_DEPTH_STENCIL, 0, d, s);
        } else if ((flags & kGpuClearDepth) != 0) {
            glClearBufferfv(GL_DEPTH, 0, &d);
        } else {
            glClearBufferiv(GL_STENCIL, 0, &s);
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    }

    // --- data ---
    GpuResult Map(GpuResource* resource, uint32_t sub, GpuMap type, uint32_t,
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
        if (tex->texture == 0 || Gpu_FormatIsCompressed(tex->Desc().format)) return;
        glBindTexture(GL_TEXTURE_2D, tex->texture);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    void ClearState() override {
        m_layout.Reset();
        m_topology = GpuTopology::Undefined;
        for (int i = 0; i < kGpuVertexSlots; ++i) m_vb[i].Reset();
        m_vs.Reset();
        m_ps.Reset();
        for (int i = 0; i < kGpuSlots; ++i) m_vsCb[i].Reset(), m_psCb[i].Reset();
        for (int i = 0; i < kGpuTextureSlots; ++i) m_srv[i].Reset();
        for (int i = 0; i < kGpuSamplerSlots; ++i) m_samplers[i].Reset();
        OMSetRenderTargets(0, nullptr, nullptr);
        m_blend.Reset();
        m_depth.Reset();
        m_raster.Reset();
        m_hasViewport = false;
        m_scissor = GpuRect{};
    }
    void Flush() override {
        if (Ready()) glFlush();
    }

    // Copies a texture into the window, upside down (the window's row 0 is its bottom).
    void PresentTexture(GlTexture* back, int windowWidth, int windowHeight) {
        const int w = static_cast<int>(back->Desc().width);
        const int h = static_cast<int>(back->Desc().height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchRead);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back->texture, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitFramebuffer(0, 0, w, h, 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT,
                          w == windowWidth && h == windowHeight ? GL_NEAREST : GL_LINEAR);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }

private:
    bool Ready() { return m_shared->removed == GPU_OK && m_shared->Current(); }
    void ApplyState();
    bool ApplyInputs(const GlShared::Program& program);
    void ReadLevel(GlTexture* tex, uint32_t level, std::vector<uint8_t>& out);
    void UploadLevel(GlTexture* tex, uint32_t level, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                     const uint8_t* data, uint32_t rowPitch);

    Shared m_shared;
    GLuint m_vao = 0, m_drawFbo = 0, m_scratchRead = 0, m_scratchDraw = 0, m_defaultSampler = 0;
    GpuRef<GpuInputLayout> m_layout;
    GpuTopology m_topology = GpuTopology::Undefined;
    GpuRef<GpuBuffer> m_vb[kGpuVertexSlots];
    uint32_t m_strides[kGpuVertexSlots] = {};
    uint32_t m_offsets[kGpuVertexSlots] = {};
    GpuRef<GpuVertexShader> m_vs;
    GpuRef<GpuPixelShader> m_ps;
    GpuRef<GpuBuffer> m_vsCb[kGpuSlots];
    GpuRef<GpuBuffer> m_psCb[kGpuSlots];
    GpuRef<GpuShaderResourceView> m_srv[kGpuTextureSlots];
    GpuRef<GpuSamplerState> m_samplers[kGpuSamplerSlots];
    GpuRef<GpuRenderTargetView> m_rtv[kGpuRenderTargets];
    GpuRef<GpuDepthStencilView> m_dsv;
    GpuRef<GpuBlendState> m_blend;
    float m_blendFactor[4] = {1, 1, 1, 1};
    GpuRef<GpuDepthStencilState> m_depth;
    uint32_t m_stencilRef = 0;
    GpuRef<GpuRasterizerState> m_raster;
    bool m_hasViewport = false;
    GpuViewport m_viewport;
    GpuRect m_scissor;
    uint32_t m_enabledAttribs = 0;
    bool m_targetsComplete = false;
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
                if (program.program != 0) glDeleteProgram(program.program);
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
        GLint maxSize = 0;
        m_shared->Current();
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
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
            DrainErrors();
            glGenTextures(1, &tex->texture);
            glBindTexture(GL_TEXTURE_2D, tex->texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(made.mipLevels - 1));
            for (uint32_t l = 0; l < made.mipLevels; ++l) {
                const GLsizei w = static_cast<GLsizei>(tex->LevelWidth(l));
                const GLsizei h = static_cast<GLsizei>(tex->LevelHeight(l));
                const void* data = nullptr;
                std::vector<uint8_t> packed;
                if (initial != nullptr && initial[l].data != nullptr) {
                    packed = Pack(made.format, static_cast<const uint8_t*>(initial[l].data),
                                  initial[l].rowPitch, w, h);
                    data = packed.data();
                }
                if (Gpu_FormatIsCompressed(made.format)) {
                    glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), f.internal, w, h, 0,
                                           static_cast<GLsizei>(tex->LevelBytes(l)), data);
                } else {
                    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), static_cast<GLint>(f.internal), w, h,
                                 0, f.format, f.type, data);
                }
            }
            const GpuResult r = DrainErrors();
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
            glGenBuffers(1, &buffer->buffer);
            glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
            glBufferData(GL_COPY_WRITE_BUFFER, desc.byteWidth, initial != nullptr ? initial->data : nullptr,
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
        auto* sampler = new GlSampler(m_shared, desc);
        glGenSamplers(1, &sampler->sampler);
        GlContext::ApplySampler(sampler->sampler, desc);
        *out = sampler;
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
        auto* layout = new GlInputLayout();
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
            if (!epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) return GPU_E_FAIL;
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
        const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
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
        const GpuResult r = m_shared->device->CreateTexture2D(t, nullptr, &made);
        m_back = GpuRef<GpuTexture2D>(made);
        return r;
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
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_desc.outputWindow, &w, &h);
        m_shared->device->Context()->PresentTexture(static_cast<GlTexture*>(m_back.Get()), w, h);
        const int interval = static_cast<int>(std::min(syncInterval, 4u));
        if (interval != m_interval) {
            if (SDL_GL_SetSwapInterval(interval) != 0 && interval > 1) SDL_GL_SetSwapInterval(1);
            m_interval = interval;
        }
        SDL_GL_SwapWindow(m_desc.outputWindow);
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

// --- context: drawing ---

void GlContext::ApplyState() {
    const GpuBlendDesc blend = m_blend ? m_blend->GetDesc() : GpuBlendDesc{};
    if (blend.alphaToCoverage) {
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    } else {
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    }
    for (GLuint i = 0; i < kGpuRenderTargets; ++i) {
        const GpuRenderTargetBlend& t = blend.target[blend.independentBlend ? i : 0];
        if (t.blendEnable) {
            glEnablei(GL_BLEND, i);
        } else {
            glDisablei(GL_BLEND, i);
        }
        glColorMaski(i, (t.writeMask & kGpuWriteRed) != 0, (t.writeMask & kGpuWriteGreen) != 0,
                     (t.writeMask & kGpuWriteBlue) != 0, (t.writeMask & kGpuWriteAlpha) != 0);
    }
    // One blend equation for all targets (per-target equations need a newer GL).
    const GpuRenderTargetBlend& t0 = blend.target[0];
    glBlendFuncSeparate(BlendFactor(t0.srcBlend), BlendFactor(t0.destBlend), AlphaFactor(t0.srcBlendAlpha),
                        AlphaFactor(t0.destBlendAlpha));
    glBlendEquationSeparate(BlendOp(t0.blendOp), BlendOp(t0.blendOpAlpha));
    glBlendColor(m_blendFactor[0], m_blendFactor[1], m_blendFactor[2], m_blendFactor[3]);

    const GpuDepthStencilDesc ds = m_depth ? m_depth->GetDesc() : GpuDepthStencilDesc{};
    if (ds.depthEnable) {
        glEnable(GL_DEPTH_TEST);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(ds.depthWrite ? GL_TRUE : GL_FALSE);
    glDepthFunc(Comparison(ds.depthFunc));
    if (ds.stencilEnable) {
        glEnable(GL_STENCIL_TEST);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const GLint ref = static_cast<GLint>(m_stencilRef & 0xff);
    glStencilFuncSeparate(GL_FRONT, Comparison(ds.front.func), ref, ds.stencilReadMask);
    glStencilFuncSeparate(GL_BACK, Comparison(ds.back.func), ref, ds.stencilReadMask);
    glStencilOpSeparate(GL_FRONT, StencilOp(ds.front.failOp), StencilOp(ds.front.depthFailOp),
                        StencilOp(ds.front.passOp));
    glStencilOpSeparate(GL_BACK, StencilOp(ds.back.failOp), StencilOp(ds.back.depthFailOp),
                        StencilOp(ds.back.passOp));
    glStencilMask(ds.stencilWriteMask);

    const GpuRasterizerDesc rs = m_raster ? m_raster->GetDesc() : GpuRasterizerDesc{};
    glPolygonMode(GL_FRONT_AND_BACK, rs.fill == GpuFill::Wireframe ? GL_LINE : GL_FILL);
    if (rs.cull == GpuCull::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(rs.cull == GpuCull::Front ? GL_FRONT : GL_BACK);
    }
    // The y-flip of every vertex shader mirrors the winding seen in window space.
    glFrontFace(rs.frontCounterClockwise ? GL_CW : GL_CCW);
    if (rs.depthBias != 0 || rs.slopeScaledDepthBias != 0) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(rs.slopeScaledDepthBias, static_cast<float>(rs.depthBias));
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (rs.depthClip) {
        glDisable(GL_DEPTH_CLAMP);
    } else {
        glEnable(GL_DEPTH_CLAMP);
    }
    if (rs.scissor) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_scissor.left, m_scissor.top, std::max(0, m_scissor.right - m_scissor.left),
                  std::max(0, m_scissor.bottom - m_scissor.top));
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (m_hasViewport) {
        glViewport(static_cast<GLint>(m_viewport.x), static_cast<GLint>(m_viewport.y),
                   static_cast<GLsizei>(m_viewport.width), static_cast<GLsizei>(m_viewport.height));
        glDepthRange(m_viewport.minDepth, m_viewport.maxDepth);
    } else {
        glViewport(0, 0, 0, 0);
    }

    // Textures and samplers; a texture that is also a bound render target is not read.
    for (GLuint i = 0; i < kGpuTextureSlots; ++i) {
        GlTexture* tex = m_srv[i] ? static_cast<GlTexture*>(m_srv[i]->Texture()) : nullptr;
        for (const auto& rtv : m_rtv) {
            if (tex != nullptr && rtv && rtv->Texture() == tex) tex = nullptr;
        }
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, tex != nullptr ? tex->texture : 0);
        glBindSampler(
            i, m_samplers[i] ? static_cast<GlSampler*>(m_samplers[i].Get())->sampler : m_defaultSampler);
    }
    glActiveTexture(GL_TEXTURE0);
    for (GLuint i = 0; i < kGpuSlots; ++i) {
        glBindBufferBase(GL_UNIFORM_BUFFER, i,
                         m_vsCb[i] ? static_cast<GlBuffer*>(m_vsCb[i].Get())->buffer : 0);
        glBindBufferBase(GL_UNIFORM_BUFFER, kGpuPixelBlockBase + i,
                         m_psCb[i] ? static_cast<GlBuffer*>(m_psCb[i].Get())->buffer : 0);
    }
}

bool GlContext::ApplyInputs(const GlShared::Program& program) {
    const auto* layout = static_cast<const GlInputLayout*>(m_layout.Get());
    glBindVertexArray(m_vao);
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
        glBindBuffer(GL_ARRAY_BUFFER, buffer->buffer);
        const auto stride = static_cast<GLsizei>(m_strides[element->slot]);
        const auto* pointer =
            reinterpret_cast<const void*>(static_cast<uintptr_t>(m_offsets[element->slot] + element->offset));
        const auto loc = static_cast<GLuint>(location);
        if (f.integer) {
            glVertexAttribIPointer(loc, f.components, f.type, stride, pointer);
        } else {
            glVertexAttribPointer(loc, f.components, f.type, f.normalized ? GL_TRUE : GL_FALSE, stride,
                                  pointer);
        }
        glEnableVertexAttribArray(loc);
        enabled |= 1u << location;
    }
    for (GLuint i = 0; i < 32; ++i) {
        if ((m_enabledAttribs & ~enabled & (1u << i)) != 0) glDisableVertexAttribArray(i);
    }
    m_enabledAttribs = enabled;
    return true;
}

// Links (once) the program of a vertex and pixel shader pair and binds its blocks and samplers to
// the fixed points their names give.
const GlShared::Program& LinkProgram(GlShared& shared, GlVertexShader* vs, GlPixelShader* ps) {
    auto key = std::make_pair(vs->id, ps->id);
    auto found = shared.programs.find(key);
    if (found != shared.programs.end()) return found->second;
    GlShared::Program& program = shared.programs[key];
    GLuint p = glCreateProgram();
    glAttachShader(p, vs->shader);
    glAttachShader(p, ps->shader);
    for (GLuint i = 0; i < kGpuRenderTargets; ++i) {
        const std::string name = "SV_Target" + std::to_string(i);
        glBindFragDataLocation(p, i, name.c_str());
    }
    glLinkProgram(p);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof log - 1, nullptr, log);
        Platform_Log("GPU: shaders did not link:\n%s\n", log);
        glDeleteProgram(p);
        return program;
    }
    for (size_t i = 0; i < vs->names.size(); ++i) {
        program.attributes.emplace_back(glGetAttribLocation(p, vs->names[i].c_str()), vs->inputs[i]);
    }
    GLint blocks = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
        char name[256] = {};
        glGetActiveUniformBlockName(p, static_cast<GLuint>(i), sizeof name - 1, nullptr, name);
        int slot = 0;
        if (ParseSlot(name, "vs_cb", slot) && slot < kGpuSlots) {
            glUniformBlockBinding(p, static_cast<GLuint>(i), static_cast<GLuint>(slot));
        } else if (ParseSlot(name, "ps_cb", slot) && slot < kGpuSlots) {
            glUniformBlockBinding(p, static_cast<GLuint>(i), static_cast<GLuint>(kGpuPixelBlockBase + slot));
        } else {
            Platform_Log("GPU: uniform block %s has no stage and slot in its name\n", name);
        }
    }
    glUseProgram(p);
    GLint uniforms = 0;
    glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint i = 0; i < uniforms; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(p, static_cast<GLuint>(i), sizeof name - 1, nullptr, &size, &type, name);
        if (type != GL_SAMPLER_2D && type != GL_SAMPLER_2D_SHADOW && type != GL_INT_SAMPLER_2D &&
            type != GL_UNSIGNED_INT_SAMPLER_2D) {
            continue;
        }
        int slot = 0;
        if (ParseSlot(name, "ps_t", slot) && slot < kGpuTextureSlots) {
            glUniform1i(glGetUniformLocation(p, name), slot);
        } else {
            Platform_Log("GPU: texture %s has no slot in its name\n", name);
        }
    }
    program.program = p;
    return program;
}

void GlContext::Draw(uint32_t vertexCount, uint32_t startVertex) {
    if (vertexCount == 0 || !Ready() || !m_vs || !m_ps || !m_layout || !m_targetsComplete) return;
    const GlShared::Program& program = LinkProgram(*m_shared, static_cast<GlVertexShader*>(m_vs.Get()),
                                                   static_cast<GlPixelShader*>(m_ps.Get()));
    if (program.program == 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_drawFbo);
    glUseProgram(program.program);
    if (!ApplyInputs(program)) return;
    ApplyState();
    glDrawArrays(Topology(m_topology), static_cast<GLint>(startVertex), static_cast<GLsizei>(vertexCount));
}

// --- context: data ---

void GlContext::ReadLevel(GlTexture* tex, uint32_t level, std::vector<uint8_t>& out) {
    out.assign(tex->LevelBytes(level), 0);
    glBindTexture(GL_TEXTURE_2D, tex->texture);
    const GlFormat f = FormatInfo(tex->Desc().format);
    if (Gpu_FormatIsCompressed(tex->Desc().format)) {
        glGetCompressedTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), out.data());
        return;
    }
    glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), f.format, f.type, out.data());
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
    glBindTexture(GL_TEXTURE_2D, tex->texture);
    if (Gpu_FormatIsCompressed(format)) {
        glCompressedTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(x),
                                  static_cast<GLint>(y), static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                                  f.internal, static_cast<GLsizei>(packed.size()), packed.data());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(x),
                        static_cast<GLint>(y), static_cast<GLsizei>(w), static_cast<GLsizei>(h), f.format,
                        f.type, packed.data());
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
            glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
            mapped->data = glMapBufferRange(GL_COPY_WRITE_BUFFER, 0, d.byteWidth, access);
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

void GlContext::Unmap(GpuResource* resource, uint32_t sub) {
    if (resource == nullptr) return;
    if (resource->Kind() == GpuResourceKind::Buffer) {
        auto* buffer = static_cast<GlBuffer*>(resource);
        if (!buffer->mapped) return;
        buffer->mapped = false;
        if (buffer->buffer != 0 && m_shared->Current()) {
            glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
            glUnmapBuffer(GL_COPY_WRITE_BUFFER);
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
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->buffer);
        glBufferSubData(GL_COPY_WRITE_BUFFER, left, right - left, bytes);
        return;
    }
    auto* tex = static_cast<GlTexture*>(resource);
    if (sub >= tex->Desc().mipLevels) return;
    const uint32_t lw = tex->LevelWidth(sub), lh = tex->LevelHeight(sub);
    GpuBox b = box != nullptr ? *box : GpuBox{0, 0, 0, lw, lh, 1};
    b.right = std::min(b.right, lw);
    b.bottom = std::min(b.bottom, lh);
    if (b.right <= b.left || b.bottom <= b.top) return;
    if (tex->texture == 0) {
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
            glBindBuffer(GL_COPY_READ_BUFFER, s->buffer);
            glBindBuffer(GL_COPY_WRITE_BUFFER, d->buffer);
            glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, left, dstX, n);
        } else if (s->buffer != 0) {
            glBindBuffer(GL_COPY_READ_BUFFER, s->buffer);
            glGetBufferSubData(GL_COPY_READ_BUFFER, left, n, d->cpu.data() + dstX);
        } else if (d->buffer != 0) {
            glBindBuffer(GL_COPY_WRITE_BUFFER, d->buffer);
            glBufferSubData(GL_COPY_WRITE_BUFFER, dstX, n, s->cpu.data() + left);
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
    if (Gpu_FormatIsCompressed(format) && (s->texture != 0 && d->texture != 0))
        return;  // no GPU block copies

    if (s->texture != 0 && d->texture != 0) {
        const GlFormat f = FormatInfo(format);
        const GLenum attach = f.depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_COLOR_ATTACHMENT0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scratchRead);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attach, GL_TEXTURE_2D, s->texture,
                               static_cast<GLint>(srcSub));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_scratchDraw);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attach, GL_TEXTURE_2D, d->texture,
                               static_cast<GLint>(dstSub));
        GLenum buffer = f.depth ? GL_NONE : GL_COLOR_ATTACHMENT0;
        glDrawBuffers(1, &buffer);
        glReadBuffer(buffer);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xff);
        glBlitFramebuffer(
            static_cast<GLint>(b.left), static_cast<GLint>(b.top), static_cast<GLint>(b.left + w),
            static_cast<GLint>(b.top + h), static_cast<GLint>(dstX), static_cast<GLint>(dstY),
            static_cast<GLint>(dstX + w), static_cast<GLint>(dstY + h),
            f.depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attach, GL_TEXTURE_2D, 0, 0);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attach, GL_TEXTURE_2D, 0, 0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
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
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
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
    auto shared = std::make_shared<GlShared>();
    shared->window = window;
    shared->context = gl;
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
