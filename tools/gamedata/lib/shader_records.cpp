/*
 * Turns GLSL stage sources into binary shader records and writes the SHDR and FEDS chunks.
 * WriteShaders passes a shader's vertex source and then its pixel source to Shader_TranslateStage,
 * which rewrites uniforms, samplers and vertex inputs line by line and fills a ShaderStageInfo
 * with the new code and its reflection. StageRecord packs that result into bytes whose offsets
 * count from the record's own start, so they hold wherever the record lands in the chunk. Both
 * chunk writers emit their list of label references first and place the labels afterwards, in the
 * same order.
 */
#include "shader_records.h"

#include <cctype>
#include <sstream>

namespace gamedata {

namespace {

// The std140 layout of one value outside an array, size and align in bytes; kind uses the codes of
// ShaderVariableInfo::kind.
struct TypeInfo {
    int kind, columns, rows, size, align;
};

// Looks the type up by its exact GLSL name and leaves out untouched when it is not in the table. A
// vec3 is 12 bytes but aligns to 16, so a float declared after it lands at byte 12; a mat3 is
// three columns padded to 16 bytes each, hence 48.
bool TypeOf(const std::string& type, TypeInfo* out) {
    static const struct {
        const char* name;
        TypeInfo info;
    } kTypes[] = {
        {"float", {3, 1, 1, 4, 4}},   {"int", {1, 1, 1, 4, 4}},     {"bool", {0, 1, 1, 4, 4}},
        {"vec2", {3, 2, 1, 8, 8}},    {"vec3", {3, 3, 1, 12, 16}},  {"vec4", {3, 4, 1, 16, 16}},
        {"ivec2", {1, 2, 1, 8, 8}},   {"ivec3", {1, 3, 1, 12, 16}}, {"ivec4", {1, 4, 1, 16, 16}},
        {"mat2", {5, 2, 2, 32, 16}},  {"mat3", {5, 3, 3, 48, 16}},  {"mat4", {5, 4, 4, 64, 16}},
    };
    for (const auto& t : kTypes) {
        if (type == t.name) {
            *out = t.info;
            return true;
        }
    }
    return false;
}

// A declaration "<keyword> <type> <name>;" or "<keyword> <type> <name>[N];" alone on its line
// (a trailing // comment allowed). elements is -1 without brackets.
struct Declaration {
    std::string type, name;
    int elements = -1;
};
// Walks one cursor, i, through the line; the two lambdas move it on. On false, out may already
// hold a type and name from the partial match, so callers may use it only after true.
bool ParseDeclaration(const std::string& line, const char* keyword, Declaration* out) {
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    };
    auto word = [&] {
        const size_t start = i;
        while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) ++i;
        return line.substr(start, i - start);
    };
    skipSpace();
    // The whole word is compared, so a longer identifier that merely begins with the keyword does
    // not match.
    if (word() != keyword) return false;
    skipSpace();
    out->type = word();
    skipSpace();
    out->name = word();
    if (out->type.empty() || out->name.empty()) return false;
    skipSpace();
    out->elements = -1;
    if (i < line.size() && line[i] == '[') {
        ++i;
        skipSpace();
        const std::string digits = word();
        // Only a literal count passes: empty brackets or a named constant make the line no
        // declaration. The limit of six digits keeps std::stoi within int.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) return false;
        out->elements = std::stoi(digits);
        skipSpace();
        if (i >= line.size() || line[i] != ']') return false;
        ++i;
        skipSpace();
    }
    if (i >= line.size() || line[i] != ';') return false;
    ++i;
    skipSpace();
    // Anything but a comment after the semicolon, such as a second declaration, rejects the line,
    // because the caller replaces the line as a whole.
    return i == line.size() || line.compare(i, 2, "//") == 0;
}

// Allows blanks before and after the '#', as the GLSL preprocessor does.
bool IsVersionLine(const std::string& line) {
    const size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return false;
    const size_t j = line.find_first_not_of(" \t", i + 1);
    return j != std::string::npos && line.compare(j, 7, "version") == 0;
}

// Next multiple of to at or above value, for value >= 0 and to > 0: RoundUp(28, 16) is 43 / 16 *
// 16 = 32, and RoundUp(32, 16) stays 32.
int RoundUp(int value, int to) {
    return (value + to - 1) / to * to;
}

// The semantic of a vertex input name: in_Position -> POSITION 0, in_TextureCoord2 -> TEXCOORD 2, or a
// semantic name as it stands (TEXCOORD1).
bool SemanticOf(const std::string& name, std::string* semantic, int* index) {
    static const struct {
        const char* prefix;
        const char* semantic;
    } kNames[] = {{"in_Position", "POSITION"}, {"in_Colour", "COLOR"},     {"in_Color", "COLOR"},
                  {"in_TextureCoord", "TEXCOORD"}, {"in_TexCoord", "TEXCOORD"}, {"in_Normal", "NORMAL"}};
    for (const auto& n : kNames) {
        const std::string prefix = n.prefix;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        // A prefix followed by something other than digits is not a match; such a name goes on to
        // the upper-case test below, where its leading "in_" fails.
        if (!rest.empty() && rest.find_first_not_of("0123456789") != std::string::npos) continue;
        *semantic = n.semantic;
        *index = rest.empty() ? 0 : std::stoi(rest);
        return true;
    }
    // Splits the name into leading capitals and up to two digits: TEXCOORD1 gives TEXCOORD and 1,
    // and NORMAL alone gives index 0.
    size_t letters = 0;
    while (letters < name.size() && std::isupper(static_cast<unsigned char>(name[letters]))) ++letters;
    const std::string digits = name.substr(letters);
    if (letters == 0 || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    *semantic = name.substr(0, letters);
    *index = digits.empty() ? 0 : std::stoi(digits);
    return true;
}

// Overwrites four existing bytes, low byte first; out must already reach at + 4, since nothing is
// appended here.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A stage record: header, tables, names and code; offsets within it count from its start.
std::vector<uint8_t> StageRecord(const ShaderStageInfo& s) {
    const int buffers = s.bufferSize > 0 ? 1 : 0;
    // The header and the four tables, laid out in one go; names and code follow.
    const size_t cbTable = 0x34;
    // Each table starts where the one before it ends. With one buffer, two variables, one sampler
    // and one input the tables start at 52, 72, 136 and 148, and the names begin at 168.
    const size_t varTable = cbTable + 20 * static_cast<size_t>(buffers);
    const size_t samplerTable = varTable + 32 * s.variables.size();
    const size_t inputTable = samplerTable + 12 * s.samplers.size();
    std::vector<uint8_t> out(inputTable + 20 * s.inputs.size(), 0);
    // Appends the text with a closing zero and returns its offset. The tables must have their full
    // size before the first call, or the text would land inside them. Growth may move the vector's
    // storage, so the code keeps offsets rather than pointers into it.
    auto name = [&](const std::string& text) {
        const size_t at = out.size();
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
        return static_cast<uint32_t>(at);
    };
    if (buffers != 0) {
        Put32(out, cbTable, name(s.bufferName));
        Put32(out, cbTable + 4, static_cast<uint32_t>(s.bufferSlot));
        // The words at 8 and 12 of this 20-byte entry keep the zeros the vector was filled with,
        // as do the unwritten words of the sampler and input entries.
        Put32(out, cbTable + 16, static_cast<uint32_t>(s.bufferSize));
    }
    for (size_t i = 0; i < s.variables.size(); ++i) {
        const ShaderVariableInfo& v = s.variables[i];
        const size_t at = varTable + 32 * i;
        Put32(out, at, name(v.name));
        const int32_t fields[7] = {v.buffer, v.offset, v.size, v.kind, v.columns, v.rows, v.elements};
        for (int k = 0; k < 7; ++k) Put32(out, at + 4 + 4 * k, static_cast<uint32_t>(fields[k]));
    }
    for (size_t i = 0; i < s.samplers.size(); ++i) {
        Put32(out, samplerTable + 12 * i, name(s.samplers[i].first));
        Put32(out, samplerTable + 12 * i + 4, static_cast<uint32_t>(s.samplers[i].second));
    }
    for (size_t i = 0; i < s.inputs.size(); ++i) {
        Put32(out, inputTable + 20 * i, name(s.inputs[i].first));
        Put32(out, inputTable + 20 * i + 4, static_cast<uint32_t>(s.inputs[i].second));
    }
    // The code is stored like a name, with a closing zero, but the length in the header leaves
    // that zero out.
    const uint32_t code = name(s.code);
    // Thirteen words make 52 bytes, which is the 0x34 where the first table starts; adding a word
    // means moving cbTable too. A table without entries gets offset 0 instead of the place it
    // would have had.
    const uint32_t header[13] = {0x4C534C47u,  // "GLSL"
                                 static_cast<uint32_t>(buffers),
                                 static_cast<uint32_t>(s.variables.size()),
                                 static_cast<uint32_t>(s.samplers.size()),
                                 0,
                                 static_cast<uint32_t>(s.inputs.size()),
                                 static_cast<uint32_t>(s.code.size()),
                                 buffers != 0 ? static_cast<uint32_t>(cbTable) : 0u,
                                 s.variables.empty() ? 0u : static_cast<uint32_t>(varTable),
                                 s.samplers.empty() ? 0u : static_cast<uint32_t>(samplerTable),
                                 0,
                                 s.inputs.empty() ? 0u : static_cast<uint32_t>(inputTable),
                                 code};
    for (int i = 0; i < 13; ++i) Put32(out, 4 * i, header[i]);
    return out;
}

}  // namespace

// Works in two steps: the loop over the lines collects body, block members and defines, then
// sampler slots are assigned and the pieces joined. On false, error names the source line and out
// is only partly filled.
bool Shader_TranslateStage(const std::string& source, bool pixel, ShaderStageInfo* out, std::string* error) {
    const char* prefix = pixel ? "ps" : "vs";
    *out = ShaderStageInfo{};
    std::ostringstream body, members, defines;
    std::vector<std::string> samplerNames;
    int offset = 0;
    std::istringstream in(source);
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        Declaration d;
        if (IsVersionLine(line)) {
            // The output begins with its own #version, which GLSL allows only ahead of everything
            // else, so the source's one becomes an empty line. Each source line yields one line of
            // body, which keeps line numbers in the device's compile messages equal to those of
            // the source.
            body << "\n";
            continue;
        }
        if (ParseDeclaration(line, "uniform", &d)) {
            const std::string type = d.type, name = d.name;
            const int elements = d.elements > 0 ? d.elements : 0;
            if (type == "sampler2D") {
                if (!pixel) {
                    *error = "line " + std::to_string(lineNumber) + ": samplers belong to the pixel stage";
                    return false;
                }
                samplerNames.push_back(name);
                // The slot depends on whether cv_BaseTexture appears anywhere in the source, which
                // is not known yet, so a numbered mark stands in until all lines are read.
                body << "uniform sampler2D @SAMPLER" << samplerNames.size() - 1 << "@;\n";
                continue;
            }
            TypeInfo t;
            if (!TypeOf(type, &t)) {
                *error = "line " + std::to_string(lineNumber) + ": uniform type " + type + " is not supported";
                return false;
            }
            // Brackets with 0 are told apart from no brackets, which give -1; elements above is 0
            // for both.
            if (d.elements == 0) {
                *error = "line " + std::to_string(lineNumber) + ": array of no elements";
                return false;
            }
            // std140 starts an array on a 16-byte boundary and pads each element to a multiple of
            // 16. For "float a; vec3 b; float c[3];" a is at 0, b at 16 and c at 32; c has size 16
            // * 2 + 4 = 36, and offset moves on by 48 to 80.
            const int align = elements > 0 ? 16 : t.align;
            const int stride = RoundUp(t.size, 16);
            offset = RoundUp(offset, align);
            ShaderVariableInfo v;
            v.name = name;
            v.offset = offset;
            // The reported size leaves out the padding after the last element, while offset below
            // advances past it.
            v.size = elements > 0 ? stride * (elements - 1) + t.size : t.size;
            v.kind = t.kind;
            v.columns = t.columns;
            v.rows = t.rows;
            v.elements = elements;
            out->variables.push_back(v);
            offset += elements > 0 ? stride * elements : t.size;
            members << "    " << type << " " << name;
            if (elements > 0) members << "[" << elements << "]";
            members << ";\n";
            // The block has an instance name, so its members are reachable only through it; the
            // macro lets the source go on using the bare uniform name.
            defines << "#define " << name << " " << prefix << "_globals." << name << "\n";
            body << "\n";
            continue;
        }
        // In the pixel stage "in" lines are values from the vertex stage and pass through as they
        // are.
        if (!pixel && ParseDeclaration(line, "in", &d) && d.elements < 0) {
            const std::string name = d.name;
            std::string semantic;
            int index = 0;
            if (!SemanticOf(name, &semantic, &index)) {
                *error = "line " + std::to_string(lineNumber) + ": vertex input " + name + " has no semantic";
                return false;
            }
            out->inputs.emplace_back(semantic, index);
            // The device reads inputs by their declared names: the declaration names the semantic.
            const std::string glslName = semantic + std::to_string(index);
            if (glslName != name) defines << "#define " << name << " " << glslName << "\n";
            body << "in " << d.type << " " << glslName << ";\n";
            continue;
        }
        body << line << "\n";
    }
    // The base texture takes slot 0; the other samplers follow in declaration order.
    int next = 0;
    // Without a base texture the others start at 0. Samplers a, cv_BaseTexture, b get slots 1, 0,
    // 2; a and b alone get 0 and 1.
    for (const std::string& name : samplerNames) {
        if (name == "cv_BaseTexture") next = 1;
    }
    std::ostringstream samplers;
    std::string text = body.str();
    for (size_t i = 0; i < samplerNames.size(); ++i) {
        const std::string& name = samplerNames[i];
        const int slot = name == "cv_BaseTexture" ? 0 : next++;
        out->samplers.emplace_back(name, slot);
        const std::string glslName = "ps_t" + std::to_string(slot) + "_" + name;
        samplers << "#define " << name << " " << glslName << "\n";
        // The closing '@' keeps mark 1 from matching the start of mark 10.
        const std::string mark = "@SAMPLER" + std::to_string(i) + "@";
        text.replace(text.find(mark), mark.size(), glslName);
    }
    std::ostringstream code;
    code << "#version 330 core\n";
    if (!out->variables.empty()) {
        out->bufferName = std::string(prefix) + "_cb0_Globals";
        // Rounded up to whole 16-byte units: members ending at byte 24 give a block of 32.
        out->bufferSize = RoundUp(offset, 16);
        code << "layout(std140) uniform " << out->bufferName << " {\n" << members.str() << "} " << prefix
             << "_globals;\n";
    }
    code << defines.str() << samplers.str() << "#line 1\n" << text;
    out->code = code.str();
    return true;
}

// An empty record keeps its place in the list as a null offset, so the indexes of later shaders do
// not shift.
void WriteShaders(GameDataBuilder& builder, const std::vector<ShaderSourceRecord>& shaders) {
    ChunkWriter& w = builder.Chunk("SHDR");
    w.U32(static_cast<uint32_t>(shaders.size()));
    std::vector<Label> entries;
    for (size_t i = 0; i < shaders.size(); ++i) {
        entries.push_back(shaders[i].empty ? Label() : w.NewLabel());
        w.RefOrNull(entries.back());
    }
    for (size_t i = 0; i < shaders.size(); ++i) {
        const ShaderSourceRecord& s = shaders[i];
        if (s.empty) continue;
        ShaderStageInfo stages[2];
        std::string errorText = s.errorText;
        int errorStage = s.errorStage;
        // Translation stops at the first failure, and a record that arrives with an error text is
        // not translated at all.
        for (int k = 0; k < 2 && errorText.empty(); ++k) {
            std::string error;
            if (!Shader_TranslateStage(k == 0 ? s.vertex : s.pixel, k == 1, &stages[k], &error)) {
                errorText = error;
                errorStage = k;
            }
        }
        Label stageLabels[2] = {w.NewLabel(), w.NewLabel()};
        w.Align4();
        w.Place(entries[i]);
        w.String(s.name);
        w.I32(s.kind);
        for (int k = 0; k < 6; ++k) w.U32(0);
        for (int k = 0; k < 2; ++k) {
            // With an error only the failing stage gets a reference, which leads to the text; the
            // other gets 0. The loop that places the labels uses the same test, and the two must
            // agree, or a reference would point to a label that is not placed.
            if (errorText.empty() || k == errorStage) {
                w.Ref(stageLabels[k]);
            } else {
                w.U32(0);
            }
        }
        w.I32(static_cast<int32_t>(s.attributes.size()));
        for (const std::string& a : s.attributes) w.String(a);
        for (int k = 0; k < 2; ++k) {
            if (!errorText.empty() && k != errorStage) continue;
            w.Align4();
            w.Place(stageLabels[k]);
            if (!errorText.empty()) {
                w.Raw(errorText.data(), errorText.size());
                w.U8(0);
            } else {
                const std::vector<uint8_t> record = StageRecord(stages[k]);
                w.Raw(record.data(), record.size());
            }
        }
    }
}

// Every effect gets an entry; unlike the shader list, this one has no null offsets.
void WriteEffectDefinitions(GameDataBuilder& builder, const std::vector<EffectDefinitionRecord>& effects) {
    ChunkWriter& w = builder.Chunk("FEDS");
    w.U32(0);
    w.U32(static_cast<uint32_t>(effects.size()));
    std::vector<Label> entries;
    for (size_t i = 0; i < effects.size(); ++i) {
        entries.push_back(w.NewLabel());
        w.Ref(entries.back());
    }
    for (size_t i = 0; i < effects.size(); ++i) {
        w.Place(entries[i]);
        w.String(effects[i].name);
        w.String(effects[i].description);
    }
}

}  // namespace gamedata
