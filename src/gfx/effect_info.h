// Effect descriptions: what a filter (a shader applied to what was drawn) or a scripted effect (a
// struct made by a script constructor) is called and which parameters it takes. They come from the
// data file's FEDS chunk, from a global variable "<name>_info" holding the description text, or, for
// a name with neither, a default description made from the name alone. Effect layers (rooms/
// effect_layers.h) create their effects from them. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Parameter kinds.
enum EffectParameterKind : int32_t {
    kEffectParamOther = 0,
    kEffectParamFloat = 1,
    kEffectParamInt = 2,
    kEffectParamBool = 3,
    kEffectParamSampler = 4,
};
// Effect types.
enum EffectType : int32_t { kEffectTypeOther = 0, kEffectTypeFilter = 1, kEffectTypeEffect = 2 };

// A parameter's default, min or max values: elements x max(array size, 1) of them, floats held in
// single precision, ints truncated, bools 0 or 1; samplers hold texts (sprite names).
struct EffectValueBlock {
    bool present = false;
    std::vector<double> numbers;
    std::vector<std::string> texts;
};

struct EffectParameter {
    std::string name;
    std::string displayName;
    int32_t kind = kEffectParamOther;
    int32_t elements = 0;
    int32_t arraySize = 0;
    EffectValueBlock defaults, min, max;
    bool repeat = false;
    bool filter = false;
    // elements x max(array size, 1), formed in 64 bits and capped (kEffectMaxValues).
    int64_t ValueCount() const;
};

struct EffectInfo {
    std::string name;
    std::string displayName;
    std::string targetName;  // type 2: the constructor; otherwise the filter's shader, name + "_shader"
    int32_t type = kEffectTypeOther;
    std::vector<EffectParameter> parameters;
};

// The most values one parameter may declare; a parameter declaring more is malformed.
constexpr int64_t kEffectMaxValues = 65536;

// Parses a description text. False when the text is no JSON (the caller raises "JSON parse error");
// a text that is not a JSON object gives an empty description. Malformed parameters are skipped
// with "Malformed parameter in filter/effect %s\n" on the console.
bool EffectInfo_Parse(const char* text, EffectInfo* out);

// The FEDS chunk: each entry's description parsed and stored under its name. Offsets, entries and
// texts are checked against the image; false with the error console told what was bad and where.
bool EffectDefs_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
// The description of a name: the stored one, else one from the global "<name>_info", else a default
// (type 2 for names beginning "effect_" or "_effect_", else a filter). Never null.
const EffectInfo* Effects_GetInfo(const char* name);
// Forgets every description (shutdown, tests).
void Effects_FreeInfos();
