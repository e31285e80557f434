/*
 * Turns the shader records of a data image into device programs, tracks which shader is in force
 * and holds its uniform values. Loading parses the records first, then builds a program for each,
 * and records refer to programs by index. A selection is first pending; applying it flushes the
 * batch, makes it current and fills the built-in uniforms. Uniform writes reach only CPU copies of
 * the current program's constant buffers, and binding uploads the copies marked dirty. Stage
 * descriptions and CPU copies outlive a release of the device objects, so programs can be
 * recreated with their values.
 */
#include "gfx/shaders.h"

#include <cstring>
#include <memory>

#include "core/base/console.h"
#include "datafile/data_image.h"
#include "core/runtime/script_error.h"
#include "gfx/display_device.h"
#include "gfx/matrix.h"
#include "gfx/matrix_builtins.h"
#include "gfx/state_manager.h"

namespace {

// A record's index is its position here. The records are held by pointer, so growing the list does
// not move what g_current and g_pending point to.
std::vector<std::unique_ptr<ShaderRecord>> g_shaders;
// Entries are removed only all together in Shader_FreeAll, because records hold positions in this
// list.
std::vector<std::unique_ptr<ShaderProgram>> g_programs;
// The shader whose program receives uniform writes; null when none is in force.
ShaderRecord* g_current = nullptr;
ShaderRecord* g_pending = nullptr;
// True while the pending shader differs from the current one.
bool g_changed = false;
// Texture slot of the current shader's base texture: 0 without a shader, -1 when the shader has no
// such sampler.
int g_baseStage = 0;

// Reads one stage record (offsets within it are relative to its start).
bool ParseStage(DataImageReader& in, uint64_t at, ShaderStageDesc* out) {
    // 0x34 bytes are the 13 words read below, so the loop need not test each read.
    if (!in.Contains(at, 0x34)) return in.Fail("stage record", at);
    uint32_t f[13];
    for (int i = 0; i < 13; ++i) in.U32(at + 4ull * i, &f[i], "stage record");
    out->header = f[0];
    // Word 0 is the header, words 1 to 6 are counts and words 7 to 12 the offsets of their tables,
    // so count k belongs to offset word 7 + k. The fourth count is forced to 0 because its table
    // is not read.
    const int32_t counts[6] = {static_cast<int32_t>(f[1]), static_cast<int32_t>(f[2]), static_cast<int32_t>(f[3]),
                               0, static_cast<int32_t>(f[5]), static_cast<int32_t>(f[6])};
    for (int32_t c : counts) {
        // Must come before the table checks, where a negative count would turn into a huge
        // unsigned size.
        if (c < 0) return in.Fail("stage record count", at, "is negative");
    }
    // Checks a whole table at once: three samplers of 12 bytes need 36 bytes inside the image. An
    // empty table may have any offset, but a filled one may not have offset 0.
    auto table = [&](uint32_t offset, int32_t count, int entrySize, const char* what) {
        if (count == 0) return true;
        if (offset == 0 || !in.Contains(at + offset, static_cast<uint64_t>(count) * entrySize)) {
            return in.Fail(what, at + offset);
        }
        return true;
    };
    if (!table(f[7], counts[0], 20, "constant-buffer table") || !table(f[8], counts[1], 32, "variable table") ||
        !table(f[9], counts[2], 12, "sampler table") || !table(f[11], counts[4], 20, "input table") ||
        !table(f[12], counts[5], 1, "shader code")) {
        return false;
    }
    // Name offsets count from the start of the stage record. The text is copied, so the
    // description does not depend on the image afterwards.
    auto name = [&](uint64_t field, std::string* text, const char* what) {
        uint32_t offset = 0;
        const char* s = nullptr;
        if (!in.U32(field, &offset, what) || !in.Text(at + offset, &s, what)) return false;
        *text = s;
        return true;
    };
    for (int32_t i = 0; i < counts[0]; ++i) {
        const uint64_t e = at + f[7] + 20ull * i;
        ShaderStageDesc::ConstantBuffer b;
        int32_t slot = 0, size = 0;
        if (!name(e, &b.name, "constant-buffer name") || !in.I32(e + 4, &slot, "slot") || !in.I32(e + 16, &size, "size")) {
            return false;
        }
        // A bad buffer fails the whole parse, as variables refer to buffers by position and
        // leaving one out would shift the rest. The limit of 65536 bytes equals 4096 constants of
        // 16 bytes.
        if (slot < 0 || slot >= kGpuSlots || size < 0 || size > 65536) return in.Fail("constant buffer", e, "is out of range");
        b.slot = slot;
        b.size = size;
        out->buffers.push_back(std::move(b));
    }
    for (int32_t i = 0; i < counts[1]; ++i) {
        // An entry is the name offset followed by seven words, 32 bytes in all. The buffers had to
        // be parsed first, since each variable is checked against the size of its own.
        const uint64_t e = at + f[8] + 32ull * i;
        ShaderStageDesc::Variable v;
        int32_t w[7];
        if (!name(e, &v.name, "variable name")) return false;
        for (int k = 0; k < 7; ++k) in.I32(e + 4 + 4ull * k, &w[k], "variable");
        v.buffer = w[0];
        v.offset = w[1];
        v.size = w[2];
        v.kind = w[3];
        v.columns = w[4];
        v.rows = w[5];
        v.elements = w[6];
        // A variable that does not lie inside its buffer is left out: writes to it would pass the copy.
        if (v.buffer < 0 || static_cast<size_t>(v.buffer) >= out->buffers.size() || v.offset < 0 || v.size < 0 ||
            static_cast<int64_t>(v.offset) + v.size > out->buffers[static_cast<size_t>(v.buffer)].size) {
            // In a 64-byte buffer, a variable at offset 48 with size 32 would end at 80 and is
            // skipped. The sum is 64 bits wide, so large offsets cannot wrap around the test.
            continue;
        }
        out->variables.push_back(std::move(v));
    }
    for (int32_t i = 0; i < counts[2]; ++i) {
        const uint64_t e = at + f[9] + 12ull * i;
        ShaderStageDesc::Sampler s;
        int32_t slot = 0;
        if (!name(e, &s.name, "sampler name") || !in.I32(e + 4, &slot, "sampler slot")) return false;
        s.slot = slot;
        out->samplers.push_back(std::move(s));
    }
    for (int32_t i = 0; i < counts[4]; ++i) {
        const uint64_t e = at + f[11] + 20ull * i;
        ShaderStageDesc::Input input;
        int32_t index = 0;
        if (!name(e, &input.semantic, "input name") || !in.I32(e + 4, &index, "input index")) return false;
        input.index = index;
        out->inputs.push_back(std::move(input));
    }
    // Copied out of the image because the bytecode is needed again when the device shaders are
    // recreated and when input layouts are made.
    out->bytecode.assign(reinterpret_cast<const char*>(in.Image() + at + f[12]), static_cast<size_t>(counts[5]));
    return in.Ok();
}

// Reads one shader entry. Its offsets for names, stages and error texts count from the start of
// the image, unlike those inside a stage record. The name is kept as the pointer the reader gives,
// not as a copy.
bool ParseEntry(DataImageReader& in, uint64_t at, ShaderRecord* r) {
    uint32_t nameOffset = 0;
    int32_t kindWord = 0, attributes = 0;
    uint32_t stages[2] = {};
    if (!in.U32(at, &nameOffset, "shader name offset") || !in.Text(nameOffset, &r->name, "shader name") ||
        !in.I32(at + 4, &kindWord, "shader kind")) {
        return false;
    }
    // The top bit only marks that an extension block follows the attribute list: a word of
    // 0x80000001 is kind 1 with an extension.
    r->kind = kindWord & 0x7FFFFFFF;
    for (int i = 0; i < 6; ++i) in.U32(at + 8 + 4ull * i, &r->otherTexts[i], "shader text offset");
    in.U32(at + 0x20, &stages[0], "vertex stage offset");
    in.U32(at + 0x24, &stages[1], "pixel stage offset");
    if (!in.I32(at + 0x28, &attributes, "attribute count")) return false;
    if (attributes < 0 || !in.Contains(at + 0x2C, static_cast<uint64_t>(attributes) * 4)) {
        return in.Fail("attribute list", at + 0x2C);
    }
    for (int32_t i = 0; i < attributes; ++i) {
        uint32_t offset = 0;
        const char* text = nullptr;
        if (!in.U32(at + 0x2C + 4ull * i, &offset, "attribute name offset") || !in.Text(offset, &text, "attribute name")) {
            return false;
        }
        r->attributes.push_back(text);
    }
    // The extension block starts right after the attribute offsets; with two attributes that is at
    // + 0x34.
    const uint64_t e = at + 0x2C + 4ull * static_cast<uint32_t>(attributes);
    if (kindWord < 0) {
        int32_t version = 0;
        if (!in.I32(e, &version, "extension version")) return false;
        // Version 1 holds four pairs of words from byte 4 to byte 35. Version 2 keeps those and
        // adds words at 36 and 44; the word at 40 is not read.
        if (version >= 1) {
            for (int i = 0; i < 4; ++i) {
                in.U32(e + 4 + 8ull * i, &r->extensionBlobs[i][0], "extension blob");
                in.U32(e + 8 + 8ull * i, &r->extensionBlobs[i][1], "extension blob");
            }
        }
        if (version >= 2) {
            in.U32(e + 36, &r->extensionOffsets[0], "extension offset");
            in.U32(e + 44, &r->extensionOffsets[1], "extension offset");
        }
    }
    // Two offsets mean a built shader.
    if (stages[0] != 0 && stages[1] != 0) {
        r->hasStage[0] = r->hasStage[1] = true;
        return ParseStage(in, stages[0], &r->stages[0]) && ParseStage(in, stages[1], &r->stages[1]);
    }
    // A shader that failed to build: one offset names its error text.
    for (int s = 0; s < 2; ++s) {
        if (stages[s] == 0) continue;
        const char* text = nullptr;
        if (!in.Text(stages[s], &text, "shader error text")) return false;
        r->errorText = text;
        r->hasError = true;
        r->errorStage = s;
    }
    // With neither offset set, the entry has no stages and no error text. Shader_LoadChunk marks
    // such a record as invalid later.
    return in.Ok();
}

void MakeDeviceBuffers(ShaderProgram& p) {
    DisplayState& ds = Display_State();
    for (ShaderConstantBuffer& b : p.buffers) {
        b.buffer.Reset();
        // A new device buffer has none of the uniform values, so the CPU copy must be uploaded at
        // the next bind. This is how values survive a recreated device.
        b.dirty = true;
        if (!ds.device || b.size <= 0) continue;
        GpuBufferDesc desc;
        desc.byteWidth = static_cast<uint32_t>(b.size);
        desc.usage = kGpuUsageDefault;
        desc.bindFlags = kGpuBindConstantBuffer;
        DISPLAY_CHECK(ds.device->CreateBuffer(desc, nullptr, b.buffer.Put()), "GR_D3D_Device->CreateBuffer");
    }
}

// Rebuilds the lookup lists from the stage descriptions, vertex stage before pixel stage. The same
// input gives the same order, so uniform numbers handed out earlier stay valid after a recreate.
void MakeReflection(ShaderProgram& p) {
    p.samplers.clear();
    p.uniforms.clear();
    p.signature.clear();
    for (int stage = 0; stage < 2; ++stage) {
        for (const ShaderStageDesc::Sampler& s : p.stages[stage].samplers) p.samplers.push_back({s.name, s.slot, stage});
    }
    const int vertexBuffers = static_cast<int>(p.stages[0].buffers.size());
    for (int stage = 0; stage < 2; ++stage) {
        for (const ShaderStageDesc::Variable& v : p.stages[stage].variables) {
            // The program keeps both stages' buffers in one list, vertex buffers first. With two
            // vertex buffers, the pixel stage's buffer 0 is entry 2.
            const int buffer = v.buffer + (stage == 1 ? vertexBuffers : 0);
            if (buffer < 0 || static_cast<size_t>(buffer) >= p.buffers.size()) continue;
            p.uniforms.push_back({v.name, buffer, v.offset, v.size, v.kind, v.columns, v.rows, v.elements});
        }
    }
    for (const ShaderStageDesc::Input& input : p.stages[0].inputs) {
        p.signature.emplace_back(VertexFormat_UsageFromName(input.semantic.c_str()), input.index);
    }
}

// On failure the code is -1 for the vertex shader or a missing device and -2 for the pixel shader;
// Shader_Prepare chooses its error text from it.
bool MakeShaders(ShaderProgram& p, int* failure) {
    DisplayState& ds = Display_State();
    if (!ds.device) {
        *failure = -1;
        return false;
    }
    const std::string& vs = p.stages[0].bytecode;
    const std::string& ps = p.stages[1].bytecode;
    if (GpuFailed(ds.device->CreateVertexShader(vs.data(), vs.size(), p.vertex.Put()))) {
        *failure = -1;
        return false;
    }
    if (GpuFailed(ds.device->CreatePixelShader(ps.data(), ps.size(), p.pixel.Put()))) {
        // The vertex shader is dropped too, so a program has both shaders or neither.
        p.vertex.Reset();
        *failure = -2;
        return false;
    }
    return true;
}

// Accepts the plain name or the name behind a prefix: "cv_BaseTexture" also finds
// "sampler__cv_BaseTexture". A candidate that is just the prefix does not match, even for an empty
// name.
bool NameMatches(const std::string& candidate, const char* name, const char* prefix) {
    if (candidate == name) return true;
    const size_t n = std::strlen(prefix);
    return candidate.size() > n && candidate.compare(0, n, prefix) == 0 && candidate.compare(n, std::string::npos, name) == 0;
}

ShaderProgram* CurrentProgram() {
    if (g_current == nullptr) return nullptr;
    return ShaderProgram_Get(g_current->programIndex);
}

// Writes into the CPU copy of the buffer; the device sees it at the next bind. An index of -1 or a
// missing program returns false without a message, so callers may pass the result of a failed
// lookup.
bool WriteUniform(int index, const uint8_t* data, int bytes) {
    ShaderProgram* p = CurrentProgram();
    if (index < 0 || p == nullptr || static_cast<size_t>(index) >= p->uniforms.size()) return false;
    const ShaderUniform& u = p->uniforms[static_cast<size_t>(index)];
    ShaderConstantBuffer& buffer = p->buffers[static_cast<size_t>(u.buffer)];
    uint8_t* address = buffer.cpu.data() + u.offset;
    const int c = u.columns, r = u.rows, e = u.elements, s = u.size;
    if (c != 4 && e != 0 && r == 1) {
        // An array of vectors shorter than four: each element takes a 16-byte slot.
        const int element = 4 * c;
        // Only whole elements count here: 28 bytes for a three-component array make n = 2 with 4
        // bytes over.
        const int n = element > 0 ? bytes / element : 0;
        if (n <= 0) {
            OutputConsole().Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        // The last element need not fill its 16-byte slot. An array of three two-component vectors
        // takes 16 * 3 + 8 - 16 = 40 bytes; a fourth element would need 56, so that write is
        // refused and nothing is stored.
        if (s < 16 * n + element - 16) {
            OutputConsole().Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        for (int i = 0; i < n; ++i) std::memcpy(address + 16 * i, data + element * i, static_cast<size_t>(element));
        const int rest = bytes - n * element;
        const int room = s - 16 * n;
        // Bytes left over from an incomplete element go into the next slot, as far as the uniform
        // has room for them.
        if (rest > 0 && room > 0) std::memcpy(address + 16 * n, data + element * n, static_cast<size_t>(std::min(rest, room)));
    } else if (g_current->kind == 1 && c == 4 && r == 4 && u.kind == 5) {
        // Matrices written transposed: row j of the stored matrix is column j of the given one.
        for (int m = 0; (m + 1) * 64 <= bytes && (m + 1) * 64 <= s; ++m) {
            // Only matrices that fit whole in both the data and the uniform are written: five
            // matrices sent to a 128-byte uniform store the first two.
            float given[16], stored[16];
            std::memcpy(given, data + 64 * m, 64);
            for (int j = 0; j < 4; ++j) {
                // For example stored[1] is given[4]. The copy through a local array is needed
                // because the source is only bytes.
                for (int k = 0; k < 4; ++k) stored[j * 4 + k] = given[k * 4 + j];
            }
            std::memcpy(address + 64 * m, stored, 64);
        }
    } else {
        // Clipping to the uniform's size keeps the copy inside the buffer, since ParseStage kept
        // only variables that fit their buffer. Extra data is dropped silently.
        std::memcpy(address, data, static_cast<size_t>(std::min(bytes, s)));
    }
    buffer.dirty = true;
    return true;
}

// The lights and ambient colour as the scripts defined them (the light built-ins' state, not the
// built-in shaders' copy on the device).
void WriteBuiltinUniforms(ShaderRecord* r) {
    const Matrix44* matrices = Matrix_Current();
    // The writes here do not test whether the shader has the uniform: a missing one has index -1,
    // which WriteUniform turns away.
    Shader_SetUniformMatrices(r->uMatrices, 5, matrices);
    const ScriptLightState& lights = MatrixBuiltins_Lights();
    double ambient[4];
    // The lowest byte comes first, so 0xFF0000FF gives 1, 0, 0, 1.
    for (int i = 0; i < 4; ++i) ambient[i] = double((lights.ambient >> (8 * i)) & 0xFFu) / 255.0;
    Shader_SetUniformFloats(r->uAmbientColour, 4, ambient);
    float direction[32] = {}, posRange[32] = {}, colour[32] = {};
    for (int i = 0; i < 8; ++i) {
        const ScriptLight& l = lights.lights[i];
        for (int k = 0; k < 4; ++k) {
            direction[i * 4 + k] = l.direction[k];
            posRange[i * 4 + k] = l.positionRange[k];
            // A light that is off has enabled 0 and becomes black, so no separate on/off value has
            // to be sent.
            colour[i * 4 + k] = l.colour[k] * l.enabled;
        }
    }
    uint32_t words[32];
    std::memcpy(words, direction, sizeof words);
    Shader_SetUniformArray(r->uLightsDirection, 32, words);
    std::memcpy(words, colour, sizeof words);
    Shader_SetUniformArray(r->uLightsColour, 32, words);
    std::memcpy(words, posRange, sizeof words);
    Shader_SetUniformArray(r->uLightsPosRange, 32, words);
    // Passed as a double because the integer setter takes doubles and converts them itself.
    const double lighting = lights.lightingEnabled ? 1.0 : 0.0;
    Shader_SetUniformInts(r->uLightingEnabled, 1, &lighting);
}

}  // namespace

// ------------------------------------------------------------------ loading

bool Shader_ParseChunk(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize,
                       std::vector<std::unique_ptr<ShaderRecord>>* out, std::string* error) {
    DataImageReader in(image, imageSize, "SHDR");
    // The payload is turned into an image offset so that each read goes through the reader's
    // bounds checks.
    const uint64_t base = in.OffsetOf(payload);
    uint32_t count = 0;
    std::vector<std::unique_ptr<ShaderRecord>> records;
    // The size test comes first, since size - 4 would wrap for a smaller chunk. A 12-byte chunk
    // can list at most (12 - 4) / 4 = 2 shaders, and dividing avoids overflow for a huge count.
    if (size < 4 || !in.U32(base, &count, "shader count")) {
        in.Fail("chunk header", base, "is shorter than 4 bytes");
    } else if (count > (size - 4) / 4) {
        in.Fail("shader count", base, "is larger than the chunk can hold");
    }
    for (uint32_t i = 0; in.Ok() && i < count; ++i) {
        uint32_t entry = 0;
        if (!in.U32(base + 4 + 4ull * i, &entry, "shader entry offset")) break;
        // Empty entries are skipped and leave no gap: of the offsets a, 0, b the last gets index
        // 1.
        if (entry == 0) continue;
        auto r = std::make_unique<ShaderRecord>();
        if (!ParseEntry(in, entry, r.get())) break;
        r->index = static_cast<int>(records.size());
        records.push_back(std::move(r));
    }
    // All or nothing: after any error the caller's list is left as it was.
    if (!in.Ok()) {
        *error = in.Error();
        return false;
    }
    *out = std::move(records);
    return true;
}

bool Shader_LoadChunk(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    std::vector<std::unique_ptr<ShaderRecord>> records;
    std::string error;
    if (!Shader_ParseChunk(payload, size, image, imageSize, &records, &error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }
    // The old shaders go only once the new chunk has parsed, so a broken chunk leaves them in
    // place. This must also precede the Prepare calls, which append to the program list cleared
    // here.
    Shader_FreeAll();
    g_shaders = std::move(records);
    for (auto& r : g_shaders) {
        // A shader that cannot be built keeps its record, so the indices of the others do not
        // shift and the load still succeeds. This branch supplies an error text where neither the
        // chunk nor Shader_Prepare gave one.
        if (!Shader_Prepare(*r) && !r->hasError) {
            OutputConsole().Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n", r->name);
            r->errorText = "Invalid shader";
            r->hasError = true;
        }
    }
    return true;
}

bool Shader_Prepare(ShaderRecord& r) {
    if (!r.hasStage[0] || !r.hasStage[1]) {
        // Returns without setting an error text, because the record may already hold one from the
        // chunk.
        r.programIndex = -1;
        return false;
    }
    const int result = ShaderProgram_Create(r.stages[0], r.stages[1]);
    if (result < 0) {
        r.errorText = result == -1 ? "Vertex shader not compatible with this device" : "Pixel shader not compatible with this device";
        r.hasError = true;
        r.errorStage = result == -1 ? 0 : 1;
        r.programIndex = -1;
        return false;
    }
    // Must be set before the uniform lookups below, which reach the program through this index.
    r.programIndex = result;
    const ShaderProgram& p = *g_programs[static_cast<size_t>(result)];
    r.baseTextureSlot = -1;
    for (const ShaderSampler& s : p.samplers) {
        if (NameMatches(s.name, "cv_BaseTexture", "sampler__")) {
            r.baseTextureSlot = s.slot;
            break;
        }
    }
    // Looked up once here so that applying the shader needs no name search; absent ones stay -1.
    r.uMatrices = Shader_FindUniform(&r, "cv_Matrices");
    r.uLightsDirection = Shader_FindUniform(&r, "cv_Lights_Direction");
    r.uLightsPosRange = Shader_FindUniform(&r, "cv_Lights_PosRange");
    r.uLightsColour = Shader_FindUniform(&r, "cv_Lights_Colour");
    r.uAmbientColour = Shader_FindUniform(&r, "cv_AmbientColour");
    r.uLightingEnabled = Shader_FindUniform(&r, "cv_LightingEnabled");
    return true;
}

int Shader_AddBuiltin(const char* name, const ShaderStageDesc& vertex, const ShaderStageDesc& pixel) {
    auto r = std::make_unique<ShaderRecord>();
    // The pointer is stored without a copy, so the name must live as long as the record.
    r->name = name;
    // A kind other than 1 makes WriteUniform store matrices as given, not transposed.
    r->kind = 4;
    r->stages[0] = vertex;
    r->stages[1] = pixel;
    r->hasStage[0] = r->hasStage[1] = true;
    r->index = static_cast<int>(g_shaders.size());
    // On failure the new record is dropped and the list is unchanged.
    if (!Shader_Prepare(*r)) return -1;
    g_shaders.push_back(std::move(r));
    return g_shaders.back()->index;
}

int ShaderProgram_Create(const ShaderStageDesc& vertex, const ShaderStageDesc& pixel) {
    auto p = std::make_unique<ShaderProgram>();
    p->stages[0] = vertex;
    p->stages[1] = pixel;
    // The vertex buffers must come before the pixel buffers: MakeReflection computes buffer
    // positions from this order. The CPU copies start as zeros.
    for (int stage = 0; stage < 2; ++stage) {
        for (const ShaderStageDesc::ConstantBuffer& b : p->stages[stage].buffers) {
            ShaderConstantBuffer record;
            record.slot = b.slot;
            record.size = b.size;
            record.stage = stage;
            record.cpu.assign(static_cast<size_t>(b.size), 0);
            p->buffers.push_back(std::move(record));
        }
    }
    int failure = 0;
    // Programs that fail are never added, so a result of 0 or more is a usable index and a
    // negative one says which stage failed.
    if (!MakeShaders(*p, &failure)) return failure;
    MakeDeviceBuffers(*p);
    MakeReflection(*p);
    g_programs.push_back(std::move(p));
    return static_cast<int>(g_programs.size() - 1);
}

void ShaderProgram_ReleaseAll() {
    for (auto& p : g_programs) {
        p->vertex.Reset();
        p->pixel.Reset();
        for (ShaderConstantBuffer& b : p->buffers) b.buffer.Reset();  // the CPU copies stay
        // Cached input layouts belong to the old device and vertex shader; the last hit must be
        // reset with them, as it would point into an empty list.
        p->layouts.entries.clear();
        p->layouts.lastHit = -1;
        p->samplers.clear();
        // Until the program is recreated, a uniform write finds no entry here and returns false.
        p->uniforms.clear();
        p->signature.clear();
    }
}

void ShaderProgram_RecreateAll() {
    for (auto& p : g_programs) {
        int failure = 0;
        // A program that fails keeps its place in the list, without shaders and with empty
        // lookups, so the indices held by records remain right.
        if (!MakeShaders(*p, &failure)) continue;
        MakeDeviceBuffers(*p);
        MakeReflection(*p);
    }
}

void Shader_FreeAll() {
    // The pointers are cleared before the records they point to are destroyed.
    g_current = g_pending = nullptr;
    g_changed = false;
    g_baseStage = 0;
    g_programs.clear();
    g_shaders.clear();
}

// ------------------------------------------------------------------ lookups

int Shader_Count() {
    return static_cast<int>(g_shaders.size());
}

int Shader_Find(const char* name) {
    if (name == nullptr) return -1;
    for (const auto& r : g_shaders) {
        // The comparison is case-sensitive, and of two shaders with the same name the first one
        // wins.
        if (std::strcmp(r->name, name) == 0) return r->index;
    }
    return -1;
}

ShaderRecord* Shader_Get(int index) {
    // The list keeps ownership; the pointer is valid until Shader_FreeAll.
    return index >= 0 && static_cast<size_t>(index) < g_shaders.size() ? g_shaders[static_cast<size_t>(index)].get()
                                                                          : nullptr;
}

bool Shader_Exists(int index) {
    return Shader_Get(index) != nullptr;
}

const char* Shader_GetNameOrUndefined(int index) {
    const ShaderRecord* r = Shader_Get(index);
    return r != nullptr ? r->name : "<undefined>";
}

ShaderProgram* ShaderProgram_Get(int index) {
    // A record without a program holds -1 and gets null here, which the lookups and WriteUniform
    // handle.
    return index >= 0 && static_cast<size_t>(index) < g_programs.size() ? g_programs[static_cast<size_t>(index)].get()
                                                                           : nullptr;
}

int Shader_FindSampler(const ShaderRecord* r, const char* name) {
    const ShaderProgram* p = r != nullptr ? ShaderProgram_Get(r->programIndex) : nullptr;
    if (p == nullptr || name == nullptr) return -1;
    for (const ShaderSampler& s : p->samplers) {
        if (NameMatches(s.name, name, "sampler__")) return s.slot;
    }
    return -1;
}

int Shader_FindUniform(const ShaderRecord* r, const char* name) {
    const ShaderProgram* p = r != nullptr ? ShaderProgram_Get(r->programIndex) : nullptr;
    if (p == nullptr || name == nullptr) return -1;
    for (size_t i = 0; i < p->uniforms.size(); ++i) {
        // The number is a position in this program's list, while WriteUniform uses the current
        // program. It therefore has meaning only while the same shader is in force.
        if (NameMatches(p->uniforms[i].name, name, "_")) return static_cast<int>(i);
    }
    return -1;
}

// ------------------------------------------------------------------ uniforms

bool Shader_SetUniformInts(int uniform, int count, const double* values) {
    if (count < 0) return false;
    count = std::min(count, 4);
    int32_t words[4] = {};
    // The conversion drops the fraction, so 2.9 becomes 2 and -2.9 becomes -2.
    for (int i = 0; i < count; ++i) words[i] = static_cast<int32_t>(values[i]);
    return WriteUniform(uniform, reinterpret_cast<const uint8_t*>(words), count * 4);
}

bool Shader_SetUniformFloats(int uniform, int count, const double* values) {
    if (count < 0) return false;
    count = std::min(count, 4);
    float words[4] = {};
    for (int i = 0; i < count; ++i) words[i] = static_cast<float>(values[i]);
    return WriteUniform(uniform, reinterpret_cast<const uint8_t*>(words), count * 4);
}

bool Shader_SetUniformArray(int uniform, int count, const uint32_t* words) {
    if (count < 0 || words == nullptr) return false;
    // The count is not clipped to four here; WriteUniform limits the copy by the uniform's own
    // size.
    return WriteUniform(uniform, reinterpret_cast<const uint8_t*>(words), count * 4);
}

bool Shader_SetUniformMatrices(int uniform, int count, const Matrix44* matrices) {
    if (count < 0 || matrices == nullptr) return false;
    // A matrix is 16 floats, 64 bytes.
    return WriteUniform(uniform, reinterpret_cast<const uint8_t*>(matrices), count * 64);
}

bool Shader_HasCurrent() {
    return g_current != nullptr;
}

void Shader_SetUniformMatrices(const Matrix44* matrices) {
    // The caller must supply five matrices, as they are read without a count.
    if (g_current != nullptr) Shader_SetUniformMatrices(g_current->uMatrices, 5, matrices);
}

// ------------------------------------------------------------------ current and pending

void Shader_SetPending(ShaderRecord* record) {
    if (record == g_pending) return;
    g_pending = record;
    // Compared with the current shader and not the previous pending one: going from A to none and
    // back to A before an apply clears the flag, and no switch takes place.
    g_changed = record != g_current;
}

bool Shader_Select(int index) {
    // -1 is the valid request for no shader; any other unknown index changes nothing.
    if (index != -1 && Shader_Get(index) == nullptr) return false;
    Shader_SetPending(index == -1 ? nullptr : Shader_Get(index));
    if (g_changed) Shader_ApplyPending();
    return true;
}

void Shader_ApplyPending() {
    // The vertices already batched belong to the old shader, so they must be drawn before
    // g_current changes.
    VertexBatch_Flush();
    g_current = g_pending;
    // Cleared before the error check, so a broken shader raises its error once per switch and not
    // on each later test of the flag.
    g_changed = false;
    if (g_current != nullptr && g_current->hasError) {
        ErrorContext& context = Error_Context();
        // The context is changed only for this one error, so that it names the shader and stage,
        // and is put back afterwards.
        const ErrorContext saved = context;
        context.eventType = ERROR_EVENT_SHADER;
        context.shaderName = g_current->name;
        context.shaderFragment = g_current->errorStage == 1;
        const std::string text = g_current->errorText;
        // The text goes in as an argument, because a percent sign in it would otherwise be read as
        // a format.
        Error_Raise("%s", text.c_str());
        Error_Context() = saved;
        return;
    }
    if (g_current == nullptr) {
        g_baseStage = 0;
        return;
    }
    g_baseStage = g_current->baseTextureSlot;
    // Must follow the assignment of g_current, since WriteUniform stores into the current program.
    WriteBuiltinUniforms(g_current);
}

ShaderRecord* Shader_Current() {
    return g_current;
}
ShaderRecord* Shader_Pending() {
    return g_pending;
}
bool Shader_Changed() {
    return g_changed;
}
int Shader_BaseTextureStage() {
    return g_baseStage;
}

// ------------------------------------------------------------------ drawing

void ShaderProgram_BindConstantBuffers(ShaderProgram& p) {
    DisplayState& ds = Display_State();
    if (!ds.context) return;
    for (ShaderConstantBuffer& b : p.buffers) {
        // Buffers of size 0, or those made without a device, have no device object to bind.
        if (!b.buffer) continue;
        // Several uniform writes between two draws cost one upload, because they all land in the
        // CPU copy first.
        if (b.dirty) {
            ds.context->UpdateSubresource(b.buffer.Get(), 0, nullptr, b.cpu.data(), 0, 0);
            b.dirty = false;
        }
        GpuBuffer* buffer = b.buffer.Get();
        // Slots are numbered separately for each stage, so slot 0 can be bound once for the vertex
        // shader and once for the pixel shader.
        if (b.stage == 0) {
            ds.context->VSSetConstantBuffers(static_cast<uint32_t>(b.slot), 1, &buffer);
        } else {
            ds.context->PSSetConstantBuffers(static_cast<uint32_t>(b.slot), 1, &buffer);
        }
    }
}

GpuInputLayout* ShaderProgram_GetInputLayout(ShaderProgram& p, uint32_t formatId) {
    if (!p.vertex) return nullptr;
    const std::string& code = p.stages[0].bytecode;
    // The bytecode goes along because Direct3D checks an input layout against the vertex shader's
    // input signature.
    return VertexBuilder_GetInputLayout(formatId, p.layouts, p.vertex.Get(), code.data(), code.size());
}
