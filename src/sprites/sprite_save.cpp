#include "sprites/sprite_save.h"

#include <algorithm>
#include <cstring>

#include "core/console.h"
#include "gfx/bitmap32.h"
#include "gfx/image_codecs.h"
#include "gfx/tbitmap.h"
#include "sprites/sprite.h"

namespace {

const CBitmap32* KeptBitmap(const CSprite* sprite, int32_t frame) {
    if (sprite == nullptr || sprite->bitmaps == nullptr || frame < 0 || frame >= sprite->bitmapCount) return nullptr;
    const CBitmap32* bitmap = sprite->bitmaps[frame];
    return bitmap != nullptr && bitmap->valid ? bitmap : nullptr;
}

// Writes a bitmap's pixels through its image form.
bool WriteImage(const char* fileName, const CBitmap32& bitmap) {
    TBitmap* image = bitmap.ToTBitmap();
    if (image == nullptr) return false;
    const uint8_t* pixels = image->Lock(0, nullptr, nullptr);
    const bool written = pixels != nullptr && write_png_file(fileName, pixels, bitmap.width, bitmap.height);
    image->Unlock();
    delete image;
    return written;
}

}  // namespace

CBitmap32* Sprite_FrameBitmap(CSprite* sprite, int32_t frame) {
    const CBitmap32* bitmap = KeptBitmap(sprite, frame);
    return bitmap != nullptr ? CBitmap32::Copy(*bitmap) : nullptr;
}

bool Sprite_WriteFramePng(const char* fileName, CBitmap32* bitmap, int32_t width, int32_t height) {
    if (bitmap == nullptr || !bitmap->valid) return false;
    if (width == bitmap->width && height == bitmap->height) return WriteImage(fileName, *bitmap);
    // A frame of another size than the sprite: only what the bitmap holds is written.
    CBitmap32* part = CBitmap32::FromRect(*bitmap, 0, 0, std::min(width, bitmap->width),
                                          std::min(height, bitmap->height));
    const bool written = part->valid && WriteImage(fileName, *part);
    delete part;
    return written;
}

bool Sprite_SaveStrip(CSprite* sprite, const char* fileName) {
    if (sprite == nullptr || fileName == nullptr || sprite->frameCount < 1) return false;
    const int64_t frameWidth = sprite->width, stripWidth = frameWidth * sprite->frameCount;
    const int64_t stripHeight = sprite->height;
    if (frameWidth <= 0 || stripWidth > kImageLargestSide || stripHeight <= 0 || stripHeight > kImageLargestSide) {
        return false;
    }
    CBitmap32 strip(static_cast<int>(stripWidth), static_cast<int>(stripHeight), 0u);  // opaque black
    if (!strip.valid) return false;
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        const CBitmap32* frame = KeptBitmap(sprite, i);
        if (frame == nullptr) {
            DebugConsole().Output("sprite_save_strip() failed - Missing bitmap data\n");
            return false;
        }
        const int64_t columns = std::min<int64_t>(frameWidth, frame->width);
        const int64_t rows = std::min<int64_t>(stripHeight, frame->height);
        for (int64_t y = 0; y < rows; ++y) {
            std::memcpy(strip.pixels + y * stripWidth + i * frameWidth, frame->pixels + y * frame->width,
                        static_cast<size_t>(columns) * 4);
        }
    }
    return WriteImage(fileName, strip);
}
