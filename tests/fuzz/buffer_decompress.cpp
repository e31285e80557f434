// Fuzzes inflating any bytes as a buffer's zlib stream, under a small output limit.
//
// Checked besides "no crash": the output never passes the limit, and whatever inflates compresses
// and inflates back to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/memory_manager.h"
#include "files/buffer.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_buffer_decompress: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    Buffer_SetDecompressLimit(1 << 20);
    Buffer_Standard buffer(0, buffer_grow, 1);
    buffer.WriteBlock(data, static_cast<int32_t>(size), 1);
    int32_t length = 0;
    uint8_t* inflated = buffer.Decompress(&length);
    if (inflated == nullptr) return 0;
    Check(length >= 0 && length <= Buffer_DecompressLimit(), "output past the limit");
    if (length > 0) {
        Buffer_Standard plain(0, buffer_grow, 1);
        plain.WriteBlock(inflated, length, 1);
        int32_t packedLength = 0;
        uint8_t* packed = plain.Compress(0, -1, &packedLength);
        Check(packed != nullptr, "inflated bytes do not compress");
        Buffer_Standard again(packed, packedLength, buffer_grow, 1, true);
        again.RaiseUsedSize(packedLength);
        int32_t roundLength = 0;
        uint8_t* round = again.Decompress(&roundLength);
        Check(round != nullptr && roundLength == length && std::memcmp(round, inflated, size_t(length)) == 0,
              "a round trip changed the bytes");
        MemoryManager_Deallocate(round);
    }
    MemoryManager_Deallocate(inflated);
    return 0;
}
