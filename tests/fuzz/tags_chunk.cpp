// Fuzzes the asset tag reader: the input is a whole data file image whose "TAGS" chunk (found by
// the container walk) is loaded; tag texts and asset entries may lie anywhere in the image.
//
// Besides "no crash, no read outside the image", it checks what the tag built-ins rely on: every
// tag text the maps hold lies inside the image, and the queries answer without reading further.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "system/tag_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string error;
    if (!image.WalkChunks(&chunks, &error)) return 0;
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag != DataTag("TAGS")) continue;
        TAGS_Load(data + chunk.payloadOffset, chunk.size, data, size);
        // Walk what was kept: every asset's list, every query over the first list's tags.
        for (int32_t type = 0; type < 14; ++type) {
            for (int32_t index = 0; index < 4; ++index) {
                const AssetTagList* list = TagManager_GetTags(index, type);
                if (list == nullptr) continue;
                std::vector<const char*> tags;
                for (int32_t i = 0; i < list->count; ++i) {
                    if (list->tags[i] == nullptr) continue;
                    const auto* at = reinterpret_cast<const uint8_t*>(list->tags[i]);
                    if (at < data || at >= data + size) {
                        std::fprintf(stderr, "fuzz_tags_chunk: a tag text lies outside the image\n");
                        std::abort();
                    }
                    tags.push_back(list->tags[i]);
                }
                TagManager_HasTags(index, type, tags, true);
                TagManager_GetAssetIds(tags, -1);
            }
        }
    }
    TagManager_FreeAll();
    return 0;
}
