// Fuzzes the JPEG decoder on image data read from memory, as the sprite loaders hand it over.
//
// Invariants: a decoded image has a size from 1 to the largest side asked for, and its block holds
// width x height RGBA pixels (the last byte is read back); a failed decode reports no size. Fatal
// decoder errors arrive as script errors, which this target takes quietly.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "gfx/image_codecs.h"

namespace {

// Small enough that a decode of the largest image stays well inside the time for one input.
constexpr int32_t kLargestSide = 512;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_jpeg_decode: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        Error_SetHandler([](const char*) {});
        return true;
    }();
    (void)quiet;
    int width = 0, height = 0;
    uint8_t* pixels = DecodeJPEG(data, size, &width, &height, kLargestSide);
    if (pixels == nullptr) {
        Check(width == -1 && height == -1, "a failed decode reported a size");
        return 0;
    }
    Check(width > 0 && height > 0 && width <= kLargestSide && height <= kLargestSide, "decoded size out of range");
    volatile uint8_t last = pixels[size_t(width) * size_t(height) * 4 - 1];
    (void)last;
    MemoryManager_Deallocate(pixels);
    return 0;
}
