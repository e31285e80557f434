// Shaders the builder writes into SHDR: GLSL 330 sources are put into the form the engine's device
// layer reads (uniforms gathered into one std140 block per stage, "vs_cb0_Globals" or
// "ps_cb0_Globals"; samplers named "ps_t<slot>_<name>"; vertex inputs named by semantic) and their
// reflection tables (constant buffers, variables with std140 offsets, samplers, inputs) are computed
// here, without a GPU. The device compiles and links the GLSL when the game makes the program.
//
// Source conventions: one declaration per line at file scope; "uniform <type> <name>;" or
// "uniform <type> <name>[N];" with float, int, bool, vec2-4, ivec2-4, mat2-4, and sampler2D;
// vertex inputs "in <type> in_Position;" (also in_Colour, in_Color, in_TextureCoord, in_TextureCoordN,
// in_Normal, or a semantic name such as TEXCOORD1). The base texture is the sampler cv_BaseTexture
// (slot 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

struct ShaderVariableInfo {
    std::string name;
    int32_t buffer = 0;
    int32_t offset = 0;
    int32_t size = 0;
    int32_t kind = 0;  // 0 bool, 1 int, 3 float, 5 float matrix
    int32_t columns = 0;
    int32_t rows = 0;
    int32_t elements = 0;
};

struct ShaderStageInfo {
    std::string code;  // the GLSL the device compiles
    int32_t bufferSize = 0;  // of the one block; 0: no uniforms
    std::string bufferName;
    int32_t bufferSlot = 0;
    std::vector<ShaderVariableInfo> variables;
    std::vector<std::pair<std::string, int32_t>> samplers;  // name, slot
    std::vector<std::pair<std::string, int32_t>> inputs;    // semantic, index
};

// Rewrites one stage's source and computes its reflection; false with the problem named.
bool Shader_TranslateStage(const std::string& source, bool pixel, ShaderStageInfo* out, std::string* error);

struct ShaderSourceRecord {
    std::string name;
    int32_t kind = 4;
    std::string vertex;
    std::string pixel;
    std::vector<std::string> attributes;
    // A shader whose build failed: its error text is written in place of the stage that failed.
    std::string errorText;
    int errorStage = 0;
    bool empty = false;  // a free index: offset 0 in the list
};

// SHDR: {u32 count, offsets}; entries {name, kind, six text offsets (0), vertex stage, pixel stage,
// attribute count and names}; stage records with their tables and code. A stage that does not
// translate is written as that shader's error text.
void WriteShaders(GameDataBuilder& builder, const std::vector<ShaderSourceRecord>& shaders);

// One filter or effect description: its name and its JSON text.
struct EffectDefinitionRecord {
    std::string name;
    std::string description;
};
// FEDS: {u32 0, u32 count, entry offsets}; entries {name, description text}.
void WriteEffectDefinitions(GameDataBuilder& builder, const std::vector<EffectDefinitionRecord>& effects);

}  // namespace gamedata
