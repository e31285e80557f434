// Fuzzes the language data reader: the input is a whole data file image whose "LANG" chunk (found by
// the container walk) is loaded. A kept table must hold exactly the counts it reports, with every
// text inside the image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "system/language_data.h"

namespace {

void CheckText(const char* text, const uint8_t* data, size_t size) {
    if (text == nullptr) return;
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    if (at < data || at >= data + size || std::memchr(at, 0, size_t(data + size - at)) == nullptr) {
        std::fprintf(stderr, "fuzz_lang_chunk: a text lies outside the image\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string error;
    if (!image.WalkChunks(&chunks, &error)) return 0;
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag != DataTag("LANG")) continue;
        LANG_Load(data + chunk.payloadOffset, chunk.size, data, size);
        for (int32_t e = 0; e < Language_EntryCount(); ++e) CheckText(Language_EntryName(e), data, size);
        for (int32_t l = 0; l < Language_Count(); ++l) {
            const LanguageRecord* language = Language_Get(l);
            CheckText(language->name, data, size);
            CheckText(language->region, data, size);
            for (int32_t e = 0; e < Language_EntryCount(); ++e) CheckText(language->texts[e], data, size);
        }
    }
    LANG_FreeAll();
    return 0;
}
