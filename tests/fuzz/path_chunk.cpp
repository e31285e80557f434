// Fuzzes the path reader: the input is a whole data file image whose "PATH" chunk (found by the
// container walk) is loaded; names and records may lie anywhere in the image.
//
// Besides "no crash, no read outside the image", it checks what path following relies on: a loaded
// smooth path stays within the points its clamped precision allows, and position lookups answer
// for any position.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "objects/objects_entry.h"
#include "objects/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string error;
    if (!image.WalkChunks(&chunks, &error)) return 0;
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag != DataTag("PATH")) continue;
        Path_Init();
        if (!Path_Load(data + chunk.payloadOffset, chunk.size, data, size)) continue;
        for (int32_t i = 0; i < Path_TableLength(); ++i) {
            const CPath* path = Path_Get(i);
            if (path == nullptr) continue;
            // Each control point gives at most one curve piece of 2^8 - 1 points, plus the ends.
            const size_t most = (size_t(path->GetPointCount()) + 2) << kPathMaxPrecision;
            if (path->ComputedPoints().size() > most) {
                std::fprintf(stderr, "fuzz_path_chunk: more computed points than the precision allows\n");
                std::abort();
            }
            for (float t : {-1.0f, 0.0f, 0.25f, 0.5f, 0.999f, 1.0f, 2.0f}) path->GetPosition(t);
            Path_FindByName(Path_GetName(i));
        }
    }
    Path_FreeAll();
    return 0;
}
