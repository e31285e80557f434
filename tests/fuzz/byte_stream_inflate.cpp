// Fuzzes hexadecimal texts and length-prefixed zlib blocks: the input becomes the hex text a stream
// is filled from (so FromHex's scan is reached with odd lengths and stray characters), then the
// block at the stream's position is inflated.
//
// Checked besides "no crash": the source position never passes the data, and an inflated stream
// starts at position 0.
#include "collections/byte_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_byte_stream_inflate: broken invariant: %s\n", what);
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string text;
    if (data[0] & 1) {
        // Raw characters: the scan's own stopping rules.
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    } else {
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 1; i < size; ++i) {
            text.push_back(digits[data[i] >> 4]);
            text.push_back(digits[data[i] & 15]);
        }
    }
    ByteStream source = ByteStream::FromHex(text.c_str());
    const int64_t start = static_cast<int64_t>(data[0] >> 1) - 8;  // some before the data
    source.Seek(start, 0);
    auto out = ZDecompressStream(source);
    Check(source.Position() <= (start > source.Capacity() ? start : source.Capacity()),
          "source position moved past the data");
    if (out != nullptr) Check(out->Position() == 0, "inflated stream not at 0");
    return 0;
}
