// seed_effect_defs DIR: writes small data files holding a "FEDS" chunk for fuzz_effect_defs, made with
// the builder: a filter with every parameter kind, a scripted effect, and a description without type.
#include <cstdio>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "records.h"
#include "seed_files.h"
#include "shader_records.h"

using namespace gamedata;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_effect_defs DIR\n");
        return 2;
    }
    GameDataBuilder builder;
    WriteHeader(builder, HeaderRecord{});
    WriteEffectDefinitions(
        builder,
        {{"fx_glow", R"({"name": "fx_glow", "type": "filter", "parameters": [
            {"name": "g_Size", "type": "float", "elements": 1, "default": 0.1, "min": 0, "max": 1},
            {"name": "g_Tint", "type": "float", "elements": 4, "defaults": [1, 0.5, 0, 1]},
            {"name": "g_Count", "type": "int", "elements": 1, "arraysize": 3, "default": [1, 2, 3]},
            {"name": "g_On", "type": "bool", "elements": 1, "default": true},
            {"name": "g_Noise", "type": "sampler", "elements": 1, "default": "spr_noise", "options": "repeat|filter"}]})"},
         {"effect_rain", R"({"name": "effect_rain", "displayname": "Rain", "type": "effect"})"},
         {"fx_plain", R"({"name": "fx_plain"})"}});
    std::vector<uint8_t> bytes;
    std::string error;
    if (!builder.Build(&bytes, &error)) {
        std::fprintf(stderr, "seed_effect_defs: %s\n", error.c_str());
        return 1;
    }
    Seed_Save("seed_effect_defs", std::string(argv[1]), "effects.win", bytes);
    return Seed_Failed() ? 1 : 0;
}
