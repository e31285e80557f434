// Fuzzes decoding base64 text into buffers of each type, size and offset the first bytes choose, and
// encoding what was decoded.
//
// Checked besides "no crash": a buffer never reports a used size above its size; decoding into an
// empty grow buffer places exactly the bytes the decoder produced, and encoding them decodes back
// to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/script_string.h"
#include "core/runtime/text_utils.h"
#include "files/buffer.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_buffer_base64: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int32_t type = data[0] % 5 == buffer_fast ? buffer_fixed : data[0] % 5;
    const int32_t bufferSize = data[1] % 64;
    const int32_t offset = static_cast<int8_t>(data[2]);
    const int32_t count = static_cast<int8_t>(data[3]);
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);

    Buffer_Standard buffer(bufferSize, type, 1);
    buffer.Base64Decode(text.c_str(), offset, count);
    Check(buffer.UsedSize() <= buffer.Size(), "used size above the size");

    Buffer_Standard grow(0, buffer_grow, 1);
    const int placed = grow.Base64Decode(text.c_str(), 0, -1);
    std::vector<uint8_t> decoded(text.size() + 4);
    const int n = Base64_DecodeBuffer(text.c_str(), static_cast<int>(decoded.size()), decoded.data(), false);
    Check(placed == (n > 0 ? 1 : 0), "decode result differs from the decoder's");
    Check(grow.Size() == (n > 0 ? n : 0), "placed bytes differ from the decoded bytes");
    Check(n <= 0 || std::memcmp(grow.Data(), decoded.data(), static_cast<size_t>(n)) == 0, "placed other bytes");

    RValue encoded;
    RValue_InitUndefined(encoded);
    grow.Base64Encode(encoded, 0, -1);
    if (n > 0) {
        Buffer_Standard again(0, buffer_grow, 1);
        again.Base64Decode(RValue_TextOrEmpty(encoded), 0, -1);
        Check(again.Size() == n && std::memcmp(again.Data(), grow.Data(), static_cast<size_t>(n)) == 0,
              "encoding does not decode back");
    }
    RValue_ReleaseIfCounted(encoded);
    return 0;
}
