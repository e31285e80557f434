// Fuzzes the GIF decoder on image data read from memory, as the sprite loaders hand it over.
//
// Invariants: a decoded image has a size from 1 to the largest side asked for, and its block holds
// width x height RGBA pixels of the logical screen (the last byte is read back); a failed decode
// reports no size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/base/memory_manager.h"
#include "gfx/image_codecs.h"

namespace {

// Small enough that a decode of the largest image stays well inside the time for one input.
constexpr int32_t kLargestSide = 512;

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_gif_decode: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int width = 0, height = 0;
    uint8_t* pixels = ReadGIF(data, size, &width, &height, kLargestSide);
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
