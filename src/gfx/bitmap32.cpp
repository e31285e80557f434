/*
 * Keeps an image as one block of 32-bit words, alpha in the top byte and rows packed without
 * padding, and converts it to and from the engine's TBitmap. Allocate and Release manage the block
 * together with the size fields and the valid flag, and the factories return a new object even on
 * failure, so callers have to look at valid. Conversions end in Finish, which can key out the
 * background colour and then soften the edges that this leaves. The remaining methods read or
 * change the finished pixels and do nothing useful on an invalid bitmap.
 */
#include "gfx/bitmap32.h"

#include <algorithm>
#include <cstring>

#include "core/base/memory_manager.h"
#include "gfx/tbitmap.h"

namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;
constexpr uint32_t kColourMask = 0x00FFFFFFu;

// Alpha is the top byte, so a word no greater than 0x00FFFFFF has alpha 0, whatever its colour.
bool Transparent(uint32_t word) {
    return word <= kColourMask;
}

}  // namespace

// Drops the old block first, so a refused size or a failed allocation leaves an empty, invalid
// bitmap rather than the previous image. The callers here fill the whole block themselves after
// success.
bool CBitmap32::Allocate(int64_t newWidth, int64_t newHeight) {
    Release();
    if (newWidth <= 0 || newHeight <= 0 || newWidth > INT32_MAX || newHeight > INT32_MAX) return false;
    const int64_t bytes = newWidth * newHeight * 4;
    pixels = static_cast<uint32_t*>(QP_ALLOC(static_cast<size_t>(bytes), false));
    if (pixels == nullptr) return false;
    width = static_cast<int32_t>(newWidth);
    height = static_cast<int32_t>(newHeight);
    byteSize = bytes;
    valid = true;
    return true;
}

void CBitmap32::Release() {
    QP_FREE(pixels);
    // Cleared so that a later Release, such as the destructor's, does not free the same block
    // twice.
    pixels = nullptr;
    byteSize = 0;
    width = height = 0;
    valid = false;
}

CBitmap32::CBitmap32(int w, int h, uint32_t colour) {
    if (!Allocate(std::max(w, 1), std::max(h, 1))) return;
    // Swaps the first and third colour bytes and sets full alpha: 0x112233 becomes 0xFF332211.
    const uint32_t word = 0xFF000000u + ((colour & 0xFF) << 16) + (colour & 0xFF00) + ((colour >> 16) & 0xFF);
    std::fill(pixels, pixels + byteSize / 4, word);
}

// Sizes below 1 are raised to 1, so a given source must hold at least that many words, packed row
// after row. Without a source the image starts fully transparent.
CBitmap32::CBitmap32(int w, int h, const uint32_t* source) {
    if (!Allocate(std::max(w, 1), std::max(h, 1))) return;
    if (source != nullptr) {
        std::memcpy(pixels, source, static_cast<size_t>(byteSize));
    } else {
        std::memset(pixels, 0, static_cast<size_t>(byteSize));
    }
}

CBitmap32::~CBitmap32() {
    Release();
}

// ---- conversions

void CBitmap32::ConvertTBitmap(IBitmap* source, bool removeBackground, bool smooth) {
    Release();
    if (source == nullptr) return;
    const int32_t kind = source->GetFormat();
    if (kind != kBitmapKind24 && kind != kBitmapKind32) return;
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    if (source->Lock(0, nullptr, nullptr) == nullptr || !Allocate(w, h)) {
        Release();
        return;
    }
    const int step = kind == kBitmapKind24 ? 3 : 4;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        // Asks for each row's address separately, so the source's row order and padding do not
        // matter here.
        source->Lock(y, &row, nullptr);
        uint32_t* out = pixels + int64_t(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + int64_t(x) * step;
            // Bytes 10, 20, 30 (hex) become 0xFF302010. The fourth byte of a 32-bit source is
            // ignored: every pixel starts opaque.
            out[x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | kAlphaMask;
        }
    }
    source->Unlock();
    Finish(removeBackground, smooth);
}

CBitmap32* CBitmap32::FromTBitmap(IBitmap* source, bool removeBackground, bool smooth) {
    auto* bitmap = new CBitmap32();
    if (source == nullptr) return bitmap;
    const int32_t kind = source->GetFormat();
    if (kind == kBitmapKind24 || kind == kBitmapKind32) {
        bitmap->ConvertTBitmap(source, removeBackground, smooth);
        return bitmap;
    }
    // Other depths: a copy takes its kind from the block header, which may name 24 or 32 bits.
    TBitmap copy;
    copy.CopyFrom(source);
    bitmap->ConvertTBitmap(&copy, removeBackground, smooth);
    return bitmap;
}

// Unlike FromTBitmap this copies whole words, so the source's alpha survives. Only 32-bit sources
// are taken; others give an empty bitmap.
CBitmap32* CBitmap32::FromTBitmapOpaque(IBitmap* source, bool removeBackground, bool smooth) {
    auto* bitmap = new CBitmap32();
    if (source == nullptr) return bitmap;
    if (source->GetSharedBlock() != nullptr) source->CopyFrom(source);
    if (source->GetFormat() != kBitmapKind32) return bitmap;
    const int32_t w = source->GetWidth(), h = source->GetHeight();
    if (source->Lock(0, nullptr, nullptr) == nullptr || !bitmap->Allocate(w, h)) {
        bitmap->Release();
        return bitmap;
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = nullptr;
        source->Lock(y, &row, nullptr);
        std::memcpy(bitmap->pixels + int64_t(y) * w, row, size_t(w) * 4);
    }
    source->Unlock();
    bitmap->Finish(removeBackground, smooth);
    return bitmap;
}

CBitmap32* CBitmap32::CreateFromTBitmap(IBitmap* source, bool removeBackground, bool smooth, bool keepAlpha) {
    return keepAlpha ? FromTBitmapOpaque(source, removeBackground, smooth)
                     : FromTBitmap(source, removeBackground, smooth);
}

CBitmap32* CBitmap32::Copy(const CBitmap32& other) {
    auto* bitmap = new CBitmap32();
    bitmap->Assign(other);
    return bitmap;
}

CBitmap32* CBitmap32::FromRect(const CBitmap32& other, int x, int y, int w, int h) {
    auto* bitmap = new CBitmap32();
    if (!other.valid || other.pixels == nullptr || x < 0 || y < 0 || w <= 0 || h <= 0) return bitmap;
    // The rectangle is not clipped: one that sticks out anywhere yields an empty bitmap. The sums
    // are 64-bit so that a large x plus w cannot wrap and pass the test.
    if (int64_t(x) + w > other.width || int64_t(y) + h > other.height) return bitmap;
    if (!bitmap->Allocate(w, h)) return bitmap;
    for (int row = 0; row < h; ++row) {
        std::memcpy(bitmap->pixels + int64_t(row) * w, other.pixels + (int64_t(y) + row) * other.width + x,
                    size_t(w) * 4);
    }
    return bitmap;
}

void CBitmap32::Assign(const CBitmap32& other) {
    // Without this, Release would free the very pixels about to be copied.
    if (&other == this) return;
    Release();
    if (!other.valid || other.pixels == nullptr || !Allocate(other.width, other.height)) return;
    std::memcpy(pixels, other.pixels, static_cast<size_t>(byteSize));
}

// ---- background removal and smoothing

void CBitmap32::Finish(bool removeBackground, bool smooth) {
    // Smoothing depends on background removal: asking for smooth alone changes nothing.
    if (!removeBackground || !valid) return;
    RemoveBackground();
    if (smooth) SmoothEdges();
}

void CBitmap32::RemoveBackground() {
    const int64_t w = width, h = height;
    // The first pixel of the last row supplies the background colour, compared without alpha.
    // Every pixel of that colour becomes transparent, including ones enclosed by the picture.
    const uint32_t key = pixels[(h - 1) * w] & kColourMask;
    for (int64_t i = 0; i < w * h; ++i) {
        if ((pixels[i] & kColourMask) == key) pixels[i] &= kColourMask;
    }
    // Gives each transparent pixel the colour of an opaque neighbour, tried in the order left,
    // right, above, below. The copy keeps alpha 0, so it never serves as a source itself and the
    // colour spreads just one pixel: of two transparent pixels right of 0xFF0000FF, the first
    // becomes 0x000000FF and the second finds nothing on its left.
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            uint32_t& p = pixels[y * w + x];
            if (!Transparent(p)) continue;
            const uint32_t* from = nullptr;
            if (x >= 1 && !Transparent(pixels[y * w + x - 1])) {
                from = &pixels[y * w + x - 1];
            } else if (x < w - 1 && !Transparent(pixels[y * w + x + 1])) {
                from = &pixels[y * w + x + 1];
            } else if (y >= 1 && !Transparent(pixels[(y - 1) * w + x])) {
                from = &pixels[(y - 1) * w + x];
            } else if (y < h - 1 && !Transparent(pixels[(y + 1) * w + x])) {
                from = &pixels[(y + 1) * w + x];
            }
            if (from != nullptr) p = *from & kColourMask;
        }
    }
}

// Each transparent pixel takes 32 alpha from every pixel around it, diagonals included, so the
// loss grows with the number of transparent neighbours. An opaque pixel on a straight edge has
// three and drops from 255 to 159; an isolated one stops at 31, as lower values are left alone.
// The scan works in place: an alpha that is a multiple of 32 can reach 0, and then counts as
// transparent if the scan has yet to reach it.
void CBitmap32::SmoothEdges() {
    const int64_t w = width, h = height;
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            if (!Transparent(pixels[y * w + x])) continue;
            for (int64_t ny = std::max<int64_t>(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
                for (int64_t nx = std::max<int64_t>(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                    uint32_t& n = pixels[ny * w + nx];
                    if (n > 0x1FFFFFFFu) n -= 0x20000000u;  // alpha 32 or more loses 32
                }
            }
        }
    }
}

// ---- queries and changes

OpaqueBounds CBitmap32::GetOpaqueBounds() const {
    if (!valid || pixels == nullptr) return OpaqueBounds{};
    // Starts inverted so the first opaque pixel sets all four sides. Right and bottom are
    // inclusive: a single pixel at (3, 2) gives 3, 2, 3, 2. A fully transparent 10 by 8 image
    // keeps the starting values 9, 7, 0, 0.
    OpaqueBounds b{static_cast<float>(width - 1), static_cast<float>(height - 1), 0, 0};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (Transparent(pixels[int64_t(y) * width + x])) continue;
            b.left = std::min(b.left, static_cast<float>(x));
            b.top = std::min(b.top, static_cast<float>(y));
            b.right = std::max(b.right, static_cast<float>(x));
            b.bottom = std::max(b.bottom, static_cast<float>(y));
        }
    }
    return b;
}

// The caller owns the returned bitmap; null means there were no pixels or the new bitmap could not
// be locked.
TBitmap* CBitmap32::ToTBitmap() const {
    if (!valid || pixels == nullptr) return nullptr;
    TBitmap* bitmap = TBitmap_New();
    bitmap->SetFormat(kBitmapKind32);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    uint8_t* base = bitmap->Lock(0, nullptr, nullptr);
    if (base == nullptr) {
        delete bitmap;
        return nullptr;
    }
    // One copy for the whole image relies on the locked block holding its rows back to back, width
    // * 4 bytes each.
    std::memcpy(base, pixels, static_cast<size_t>(byteSize));
    bitmap->Unlock();
    return bitmap;
}

void CBitmap32::ApplyAlphaMask(const CBitmap32* mask) {
    if (!valid || pixels == nullptr || mask == nullptr || !mask->valid || mask->pixels == nullptr) return;
    const int32_t w = std::min(width, mask->width), h = std::min(height, mask->height);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = pixels[int64_t(y) * width + x];
            const uint32_t m = mask->pixels[int64_t(y) * mask->width + x];
            // The mask's brightness is the limit and its own alpha is ignored. Mask 0x00FF8000
            // gives (0 + 128 + 255) / 3 = 127, so alpha 200 falls to 127 while 50 stays. Pixels
            // outside the mask's area are unchanged.
            const uint32_t level = ((m & 0xFF) + ((m >> 8) & 0xFF) + ((m >> 16) & 0xFF)) / 3;
            const uint32_t alpha = std::min(p >> 24, level);
            p = (p & kColourMask) | alpha << 24;
        }
    }
}

void CBitmap32::Resize(int newWidth, int newHeight) {
    if (!valid || pixels == nullptr || newWidth <= 0 || newHeight <= 0) return;
    if (newWidth == width && newHeight == height) return;
    const int64_t bytes = int64_t(newWidth) * newHeight * 4;
    auto* resized = static_cast<uint32_t*>(QP_ALLOC(static_cast<size_t>(bytes), false));
    if (resized == nullptr) return;
    for (int64_t y = 0; y < newHeight; ++y) {
        // Picks the nearest source row, rounding down, with no blending; columns work the same
        // way. Going from 4 to 2 takes 0 and 2, from 2 to 4 takes 0, 0, 1, 1. The result stays
        // below the old size, so the read is in range.
        const int64_t sy = y * height / newHeight;
        for (int64_t x = 0; x < newWidth; ++x) {
            resized[y * newWidth + x] = pixels[sy * width + x * width / newWidth];
        }
    }
    // The old block is freed only now, since the loop reads from it and a failed allocation must
    // leave the image as it was.
    QP_FREE(pixels);
    pixels = resized;
    width = newWidth;
    height = newHeight;
    byteSize = bytes;
}
