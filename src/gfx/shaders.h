// Script shaders: the data file's SHDR chunk becomes the shader table; each compiled shader has a
// program with its device shaders, a CPU copy of every constant buffer that uniform writes change and
// draws upload, its samplers and uniforms found by name, and its input signature. The current and
// pending shader: a shader set by script or a layer becomes pending and is applied (with the built-in
// uniforms: the five matrices, the lights, the ambient colour and the lighting switch) before the
// next draw or uniform write. The vertex batch draws with the current shader's objects.
//
// Our data files carry GLSL in the bytecode slot with reflection tables written for std140 (the
// builder computes them); the device layer compiles and links the GLSL when a program is made.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gfx/vertex_batch.h"
#include "platform/gpu/gpu_device.h"

struct Matrix44;

// One stage record, copied out of the data file.
struct ShaderStageDesc {
    uint32_t header = 0;
    struct ConstantBuffer {
        std::string name;
        int slot = 0;
        int size = 0;
    };
    struct Variable {
        std::string name;
        int buffer = 0;  // within the stage
        int offset = 0;
        int size = 0;
        int kind = 0;  // 5: a float matrix
        int columns = 0;
        int rows = 0;
        int elements = 0;  // 0: not an array
    };
    struct Sampler {
        std::string name;
        int slot = 0;
    };
    struct Input {
        std::string semantic;
        int index = 0;
    };
    std::vector<ConstantBuffer> buffers;
    std::vector<Variable> variables;
    std::vector<Sampler> samplers;
    std::vector<Input> inputs;
    std::string bytecode;
};

struct ShaderRecord {
    int index = 0;
    const char* name = "";
    int kind = 0;
    uint32_t otherTexts[6] = {};
    uint32_t extensionBlobs[4][2] = {};
    uint32_t extensionOffsets[2] = {};
    ShaderStageDesc stages[2];  // vertex, pixel (parsed at load)
    bool hasStage[2] = {};
    std::vector<const char*> attributes;
    std::string errorText;  // empty: no error
    bool hasError = false;
    int errorStage = 0;  // 0 vertex, 1 pixel
    int programIndex = -1;
    int baseTextureSlot = -1;
    int uMatrices = -1, uLightsDirection = -1, uLightsPosRange = -1, uLightsColour = -1, uAmbientColour = -1,
        uLightingEnabled = -1;
};

struct ShaderConstantBuffer {
    int slot = 0;
    int size = 0;
    int stage = 0;
    std::vector<uint8_t> cpu;
    GpuRef<GpuBuffer> buffer;
    bool dirty = true;
};
struct ShaderSampler {
    std::string name;
    int slot = 0;
    int stage = 0;
};
struct ShaderUniform {
    std::string name;
    int buffer = 0;  // program-wide
    int offset = 0;
    int size = 0;
    int kind = 0;
    int columns = 0;
    int rows = 0;
    int elements = 0;
};
struct ShaderProgram {
    GpuRef<GpuVertexShader> vertex;
    GpuRef<GpuPixelShader> pixel;
    ShaderStageDesc stages[2];
    std::vector<ShaderConstantBuffer> buffers;
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderUniform> uniforms;
    std::vector<std::pair<int, int>> signature;  // usage code, semantic index
    InputLayoutCache layouts;
};

// The SHDR chunk: every record parsed and checked before the table changes; false with the error
// console told what was bad and where.
bool Shader_LoadChunk(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
// The chunk as Shader_LoadChunk reads it, without changing the table or making programs: the records
// in index order (free entries passed over); false with *error naming what and where.
bool Shader_ParseChunk(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize,
                       std::vector<std::unique_ptr<ShaderRecord>>* out, std::string* error);
bool Shader_Prepare(ShaderRecord& record);
// A shader of the engine's own, appended to the table after the data file's (its stages in the form
// the data file's take); its index, or -1 when its program cannot be made (nothing is added). The
// name is kept as given: it must outlive the table.
int Shader_AddBuiltin(const char* name, const ShaderStageDesc& vertex, const ShaderStageDesc& pixel);
// The program's index, -1 (vertex shader not made) or -2 (pixel shader not made).
int ShaderProgram_Create(const ShaderStageDesc& vertex, const ShaderStageDesc& pixel);
void ShaderProgram_ReleaseAll();
void ShaderProgram_RecreateAll();
// Shutdown: the table, the programs and the current and pending shader.
void Shader_FreeAll();

int Shader_Count();
int Shader_Find(const char* name);
ShaderRecord* Shader_Get(int index);
bool Shader_Exists(int index);
const char* Shader_GetNameOrUndefined(int index);
int Shader_FindSampler(const ShaderRecord* record, const char* name);
int Shader_FindUniform(const ShaderRecord* record, const char* name);
ShaderProgram* ShaderProgram_Get(int index);

// Uniform writers into the current shader's CPU copies; false when nothing was written.
bool Shader_SetUniformInts(int uniform, int count, const double* values);
bool Shader_SetUniformFloats(int uniform, int count, const double* values);
bool Shader_SetUniformArray(int uniform, int count, const uint32_t* words);
bool Shader_SetUniformMatrices(int uniform, int count, const Matrix44* matrices);

void Shader_SetPending(ShaderRecord* record);
// Chooses shader `index` (-1: none) as the pending shader and applies it at once when that changed
// the shader in force; false for any other index not in the table (nothing changes).
bool Shader_Select(int index);
void Shader_ApplyPending();
ShaderRecord* Shader_Current();
ShaderRecord* Shader_Pending();
bool Shader_Changed();
// The sampler stage the batch binds its texture to: 0 without a shader, -1 for a shader without one.
int Shader_BaseTextureStage();

void ShaderProgram_BindConstantBuffers(ShaderProgram& program);
GpuInputLayout* ShaderProgram_GetInputLayout(ShaderProgram& program, uint32_t formatId);

// A texture value of the built-ins: a texture index of the table whose texture is loaded, or a
// texture page entry the engine issued (any other number names no texture). `known` is false for a
// page entry whose page is still loading.
GRTexture* Texture_ResolveValue(int64_t value, bool* known);

// Built-in group "Shaders..": the shader built-ins (the vertex-format built-ins: vertex_buffers.h).
void Shader_RegisterFunctions();
