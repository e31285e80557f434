#include "gfx/bitmap32.h"

#include <algorithm>
#include <cstring>

#include "core/memory_manager.h"

namespace {
uint32_t* AllocatePixels(int width, int height) {
    return static_cast<uint32_t*>(
        MemoryManager_Allocate(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, __FILE__, __LINE__, false));
}
}  // namespace

CBitmap32::CBitmap32(int w, int h, uint32_t colour) {
    width = std::max(w, 1);
    height = std::max(h, 1);
    byteSize = width * height * 4;
    pixels = AllocatePixels(width, height);
    const uint32_t word = 0xFF000000u + ((colour & 0xFF) << 16) + (colour & 0xFF00) + ((colour >> 16) & 0xFF);
    std::fill(pixels, pixels + static_cast<size_t>(width) * height, word);
    valid = true;
}

CBitmap32::CBitmap32(int w, int h, const uint32_t* source) {
    width = std::max(w, 1);
    height = std::max(h, 1);
    byteSize = width * height * 4;
    pixels = AllocatePixels(width, height);
    if (source != nullptr) {
        std::memcpy(pixels, source, static_cast<size_t>(byteSize));
    } else {
        std::memset(pixels, 0, static_cast<size_t>(byteSize));
    }
    valid = true;
}

CBitmap32::~CBitmap32() {
    if (pixels != nullptr) MemoryManager_Deallocate(pixels);
    pixels = nullptr;
    byteSize = 0;
    valid = false;
}

OpaqueBounds CBitmap32::GetOpaqueBounds() const {
    if (!valid || pixels == nullptr) return OpaqueBounds{};
    OpaqueBounds b{static_cast<float>(width - 1), static_cast<float>(height - 1), 0, 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixels[static_cast<size_t>(y) * width + x] <= 0x00FFFFFFu) continue;
            b.left = std::min(b.left, static_cast<float>(x));
            b.top = std::min(b.top, static_cast<float>(y));
            b.right = std::max(b.right, static_cast<float>(x));
            b.bottom = std::max(b.bottom, static_cast<float>(y));
        }
    }
    return b;
}
