/*
 * Turns sprite frames into PNG files. A frame's pixels come from the bitmap the sprite keeps or,
 * for a sprite without a bitmap array, from a temporary bitmap read back from its texture page.
 * For a single frame the caller takes a bitmap of its own from Sprite_FrameBitmap and passes it to
 * Sprite_WriteFramePng. A strip is first put together whole in memory, so a frame that is missing
 * stops the save before a file is begun.
 */
#include "sprites/sprite_save.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/image_codecs.h"
#include "gfx/gr_texture.h"
#include "gfx/tbitmap.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "sprites/sprite.h"

namespace {

// The result still belongs to the sprite. An invalid bitmap is answered as null too, so callers
// have one test to make.
const CBitmap32* KeptBitmap(const CSprite* sprite, int32_t frame) {
    if (sprite == nullptr || sprite->bitmaps == nullptr || frame < 0 || frame >= sprite->bitmapCount) return nullptr;
    const CBitmap32* bitmap = sprite->bitmaps[frame];
    return bitmap != nullptr && bitmap->valid ? bitmap : nullptr;
}

// Writes a bitmap's pixels through its image form.
bool WriteImage(const char* fileName, const CBitmap32& bitmap) {
    // The image form is a temporary owned here, so it is unlocked and deleted whether or not the
    // write worked.
    TBitmap* image = bitmap.ToTBitmap();
    if (image == nullptr) return false;
    const uint8_t* pixels = image->Lock(0, nullptr, nullptr);
    const bool written = pixels != nullptr && write_png_file(fileName, pixels, bitmap.width, bitmap.height);
    image->Unlock();
    delete image;
    return written;
}

}  // namespace

CBitmap32* Sprite_ReadFrameFromPage(const CSprite* sprite, int32_t frame) {
    if (sprite == nullptr || frame < 0 || frame >= sprite->frameCount) return nullptr;
    const TexturePageEntry* e = sprite->GetFrameEntry(frame);
    if (e == nullptr || e->w <= 0 || e->h <= 0) return nullptr;
    const TextureRecord* page = GR_Texture_GetLoaded(e->texture, false, false, true, true);
    // The row copy below counts four bytes a pixel, so a page in another format cannot be read
    // this way.
    if (page == nullptr || page->borrowed != 0 || page->gpu == nullptr || page->gpu->format != kTexFormatRGBA8) {
        return nullptr;
    }
    uint8_t* rect = GRTexture::ReadRect(page->gpu, e->x, e->y, e->w, e->h);
    if (rect == nullptr) return nullptr;
    // A page may hold the frame at a smaller scale: the bitmap is the frame's size at that scale.
    const int32_t scale = std::max(1, e->crop_width / e->w);
    // The scale is a whole number of at least 1. A crop 128 wide kept 64 wide on the page gives 2,
    // so a 200 x 100 frame becomes a 100 x 50 bitmap and its offsets are halved as well.
    auto* bitmap = new CBitmap32(std::max(1, e->original_width / scale), std::max(1, e->original_height / scale),
                                 static_cast<const uint32_t*>(nullptr));
    const int32_t left = e->x_offset / scale, top = e->y_offset / scale;
    // Cuts each row at the bitmap's right edge: offset 10 with 64 columns in a bitmap 70 wide
    // copies 60. The source still advances by the full e->w.
    const int32_t columns = std::min<int32_t>(e->w, bitmap->width - left);
    for (int32_t row = 0; bitmap->valid && left >= 0 && columns > 0 && row < e->h; ++row) {
        const int32_t y = top + row;
        if (y < 0 || y >= bitmap->height) continue;
        std::memcpy(bitmap->pixels + int64_t(y) * bitmap->width + left, rect + int64_t(row) * e->w * 4,
                    size_t(columns) * 4);
    }
    // The bitmap is returned even when its allocation failed, so callers must test valid as well
    // as null.
    MemoryManager_Deallocate(rect);
    return bitmap;
}

CBitmap32* Sprite_FrameBitmap(CSprite* sprite, int32_t frame) {
    const CBitmap32* bitmap = KeptBitmap(sprite, frame);
    // Copied so that the caller can delete the result in both cases without touching the sprite's
    // own bitmap.
    if (bitmap != nullptr) return CBitmap32::Copy(*bitmap);
    // Sprites of the data file keep no frame bitmaps: their frames are read back for this save only.
    if (sprite == nullptr || sprite->bitmaps != nullptr) return nullptr;
    return Sprite_ReadFrameFromPage(sprite, frame);
}

bool Sprite_WriteFramePng(const char* fileName, CBitmap32* bitmap, int32_t width, int32_t height) {
    if (bitmap == nullptr || !bitmap->valid) return false;
    // The size asked for can only cut, never enlarge: 64 x 64 asked of a 32 x 48 bitmap writes 32
    // x 48.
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
    // Multiplied in 64 bits, so a large frame count cannot wrap round and slip past the size limit
    // below.
    const int64_t frameWidth = sprite->width, stripWidth = frameWidth * sprite->frameCount;
    const int64_t stripHeight = sprite->height;
    if (frameWidth <= 0 || stripWidth > kImageLargestSide || stripHeight <= 0 || stripHeight > kImageLargestSide) {
        return false;
    }
    CBitmap32 strip(static_cast<int>(stripWidth), static_cast<int>(stripHeight), 0u);  // opaque black
    if (!strip.valid) return false;
    for (int32_t i = 0; i < sprite->frameCount; ++i) {
        const CBitmap32* frame = KeptBitmap(sprite, i);
        // Lives for one turn of the loop, so at most one frame read back is in memory beside the
        // strip.
        std::unique_ptr<CBitmap32> readBack;
        if (frame == nullptr && sprite->bitmaps == nullptr) {
            readBack.reset(Sprite_ReadFrameFromPage(sprite, i));
            if (readBack != nullptr && readBack->valid) frame = readBack.get();
        }
        if (frame == nullptr) {
            DebugConsole().Output("sprite_save_strip() failed - Missing bitmap data\n");
            return false;
        }
        // Without this cut a frame wider than the sprite would run into its right neighbour's
        // columns.
        const int64_t columns = std::min<int64_t>(frameWidth, frame->width);
        const int64_t rows = std::min<int64_t>(stripHeight, frame->height);
        for (int64_t y = 0; y < rows; ++y) {
            std::memcpy(strip.pixels + y * stripWidth + i * frameWidth, frame->pixels + y * frame->width,
                        static_cast<size_t>(columns) * 4);
        }
    }
    return WriteImage(fileName, strip);
}
