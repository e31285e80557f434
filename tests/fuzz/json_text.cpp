// Fuzzes JSON text through both readers: json_parse's conversion into script values and
// json_decode's text rules into ds_maps and ds_lists; what was read is written back.
//
// Checked besides "no crash": a decoded map exists and writes as text that decodes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <json-c/json.h>

#include "collections/ds_pools.h"
#include "collections/ds_map.h"
#include "core/runtime/rvalue.h"
#include "files/json_services.h"

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_json_text: broken invariant: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // a script text ends at its first zero byte
    json_object* json = nullptr;
    if (Json_Parse(text.c_str(), &json)) {
        RValue value;
        RValue_InitUndefined(value);
        Json_ToValue(json, value);
        json_object* back = Json_FromValue(value);
        json_object_put(back);
        RValue_Release(value);
        json_object_put(json);
    }
    int32_t map = Json_DecodeText(text.c_str());
    if (map >= 0) {
        Check(DsMap_Find(map) != nullptr, "decoded map missing");
        std::string encoded;
        Json_EncodeDsMap(map, encoded);
        int32_t again = Json_DecodeText(encoded.c_str());
        Check(again >= 0, "an encoded map does not decode");
    }
    DataStructures_FreeAll();
    return 0;
}
