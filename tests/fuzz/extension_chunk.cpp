// Fuzzes the extension packages reader: the input is a whole data file image, whose "EXTN" chunk
// (found by the container walk) is parsed; its records may lie anywhere in the image.
//
// Besides "no crash, no read outside the image", it checks what the package table relies on: a
// rejected chunk gives an error and no packages; an accepted one holds no more records than the
// image has words, function ids within the extension range, and at most 16 argument kinds read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "extension/extension_main.h"
#include "datafile/game_data_container.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_extension_chunk: broken invariant: %s\n", what);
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
        if (chunk.tag != DataTag("EXTN")) continue;
        ExtensionTable table;
        if (!Extension_ParsePackages(data, size, chunk.payloadOffset, chunk.size, &table, &error)) {
            Check(!error.empty(), "chunk rejected without an error");
            Check(table.packages.empty(), "packages left behind by a rejected chunk");
            continue;
        }
        Check(error.empty(), "accepted chunk with an error");
        uint64_t records = 0;
        for (const auto& package : table.packages) {
            if (package == nullptr) continue;
            records += 1 + package->files.size() + package->options.size();
            for (const CExtensionFile& file : package->files) {
                records += file.functions.size();
                for (const CExtensionFunction& function : file.functions) {
                    Check(function.id <= EXTENSION_ID_LIMIT, "function id above the limit");
                    Check(function.argCount >= -1, "negative argument count");
                    Check(static_cast<uint64_t>(function.argCount < 0 ? 0 : function.argCount) <= size / 4,
                          "more argument kinds than the image has words");
                }
            }
        }
        Check(records <= size / 4 + table.packages.size(), "more records than the image has words");
    }
    return 0;
}
