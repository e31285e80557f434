// Fuzzes the scripts chunk reader: the input is the payload of a "SCPT" chunk inside a minimal data
// file image.
//
// Besides "no crash, no read outside the image", it checks what the script table relies on: a
// rejected chunk gives an error and leaves the table as it was; an accepted one gives one position
// per declared script, every name points into the image before its terminating zero, and every
// loaded name is found again by the lookups.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/scripts.h"
#include "datafile/game_data_container.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_scripts_chunk: broken invariant: %s\n", what);
    std::abort();
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> bytes(16 + size);
    std::memcpy(bytes.data(), "FORM", 4);
    PutU32(bytes, 4, static_cast<uint32_t>(8 + size));
    std::memcpy(bytes.data() + 8, "SCPT", 4);
    PutU32(bytes, 12, static_cast<uint32_t>(size));
    if (size > 0) std::memcpy(bytes.data() + 16, data, size);
    const GameDataImage image(bytes.data(), bytes.size());
    const DataChunk chunk{DataTag("SCPT"), 8, 16, static_cast<uint32_t>(size)};

    std::vector<ScriptChunkRecord> records;
    std::string error;
    if (!Script_ParseChunk(image, chunk, &records, &error)) {
        Check(!error.empty(), "chunk rejected without an error");
        Check(records.empty(), "records left behind by a rejected chunk");
        return 0;
    }
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    for (const ScriptChunkRecord& record : records) {
        if (record.name == nullptr) continue;
        const auto* name = reinterpret_cast<const uint8_t*>(record.name);
        Check(name >= begin && name < end, "name outside the image");
        Check(std::memchr(name, 0, static_cast<size_t>(end - name)) != nullptr, "name without its zero");
    }

    Check(Script_Load(image, chunk, &error), "a parsed chunk failed to load");
    Check(Script_Count() == static_cast<int32_t>(records.size()), "one position per declared script");
    for (size_t i = 0; i < records.size(); ++i) {
        const bool present = records[i].name != nullptr;
        Check(Script_Exists(static_cast<int32_t>(i)) == present, "empty positions stay empty");
        if (!present) continue;
        const int32_t found = Script_FindByName(records[i].name);
        Check(found >= static_cast<int32_t>(i), "a loaded name is found at its index or a later one");
        // Short names are looked up with the prefix added to at most 1023 characters.
        if (std::strlen(records[i].name) < 1000) {
            Check(Script_FindByShortName(Script_GetShortName(static_cast<int32_t>(i))) >= SCRIPT_ID_BASE,
                  "a short name is found again");
        }
    }
    return 0;
}
