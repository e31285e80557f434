// Fuzzes the reader of the code chunk: the input is a whole data file image whose "CODE" chunk (found
// by the container walk) is parsed. Besides "no crash, no read outside the image", it checks what the
// interpreter relies on: an accepted entry's bytecode and line table lie inside the chunk, the
// bytecode is a multiple of 4 bytes and its entry offset inside it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "core/vm/vm_code.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_code_chunk: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string error;
    if (!image.WalkChunks(&chunks, &error)) return 0;
    for (const DataChunk& chunk : chunks) {
        if (chunk.tag != DataTag("CODE")) continue;
        std::vector<VMCodeRecord> records;
        bool hasBytecode = false;
        if (!VM_ParseCodeChunk(image, chunk, &records, &hasBytecode, &error)) {
            Check(!error.empty(), "chunk rejected without an error");
            Check(records.empty(), "records left behind by a rejected chunk");
            continue;
        }
        const uint8_t* begin = data + chunk.payloadOffset;
        const uint8_t* end = begin + chunk.size;
        for (const VMCodeRecord& record : records) {
            if (record.bytes == nullptr) continue;
            Check(record.bytes >= begin && record.bytes + record.length <= end, "bytecode outside the chunk");
            Check(record.length % 4 == 0, "bytecode not in words");
            Check(record.entryOffset >= 0 && record.entryOffset < record.length, "entry outside the bytecode");
            if (record.lineTable != nullptr)
                Check(record.lineTable >= begin && record.lineTable + record.lineTableSize <= end,
                      "line table outside the chunk");
        }
    }
    return 0;
}
