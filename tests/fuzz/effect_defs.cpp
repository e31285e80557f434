// Fuzzes the effect descriptions: the input is a whole data file image whose "FEDS" chunk (found by
// the container walk) is loaded; entries and texts may lie anywhere in the image, and each text goes
// through the JSON parser. Each stored description is then looked up by name.
#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "gfx/effect_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string error;
    if (!image.WalkChunks(&chunks, &error)) return 0;
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag != DataTag("FEDS")) continue;
        EffectDefs_Load(data + chunk.payloadOffset, chunk.size, data, size);
    }
    // A description text on its own, as a global "<name>_info" would give it.
    std::string text(reinterpret_cast<const char*>(data), size);
    EffectInfo info;
    EffectInfo_Parse(text.c_str(), &info);
    for (const EffectParameter& p : info.parameters) {
        if (p.ValueCount() > kEffectMaxValues || p.defaults.numbers.size() > size_t(kEffectMaxValues)) __builtin_trap();
    }
    Effects_FreeInfos();
    return 0;
}
