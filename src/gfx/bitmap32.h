// The engine's plain 32-bit CPU bitmap: pixel words with red in the low byte and alpha in the high
// byte (bytes R, G, B, A in memory, as RGBA8 textures and PNG rows hold them), rows from the top, no
// padding. The frames of sprites made at run time are kept as these, and the screen, surface and
// sprite saves write them.
//
// A pixel counts as transparent exactly when its word is at most 0x00FFFFFF (alpha 0). Conversions
// that cannot be made give an invalid bitmap (valid false, no pixels): callers test valid.
#pragma once

#include <cstdint>

class IBitmap;
class TBitmap;

struct OpaqueBounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct BitmapData {
    int64_t byteSize = 0;
    uint32_t* pixels = nullptr;
};

class CBitmap32 {
public:
    // Width and height at least 1 (0 or below becomes 1); every pixel the colour (0xBBGGRR taken as
    // 0xRRGGBB, as a window colour is) at alpha 255.
    CBitmap32(int width, int height, uint32_t colour);
    // Pixels copied from a block of width x height words (zero when the block is null).
    CBitmap32(int width, int height, const uint32_t* pixels);
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    // ---- conversions; each gives a new bitmap, invalid when the conversion cannot be made ----
    // Any source: a 24- or 32-bit bitmap is read as it is, any other is first copied through its
    // block header (which names its real depth). Every pixel opaque.
    static CBitmap32* FromTBitmap(IBitmap* source, bool removeBackground, bool smooth);
    // A 32-bit source only, its bytes (alpha included) kept.
    static CBitmap32* FromTBitmapOpaque(IBitmap* source, bool removeBackground, bool smooth);
    // FromTBitmapOpaque when keepAlpha is set, else FromTBitmap.
    static CBitmap32* CreateFromTBitmap(IBitmap* source, bool removeBackground, bool smooth, bool keepAlpha);
    static CBitmap32* Copy(const CBitmap32& other);
    // The rectangle of other; invalid when other is invalid, any of x, y, width, height is negative,
    // the width or height is 0, or the rectangle leaves other.
    static CBitmap32* FromRect(const CBitmap32& other, int x, int y, int width, int height);

    // Reads a 24- or 32-bit source (its first three bytes of each pixel as red, green, blue; alpha
    // 255), rows in the source's order, then removes the background and smooths when asked. Invalid
    // for any other depth or a source whose rows cannot be locked.
    void ConvertTBitmap(IBitmap* source, bool removeBackground, bool smooth);
    // Takes other's validity, size and a copy of its pixels.
    void Assign(const CBitmap32& other);

    // The rectangle of pixels with alpha above 0: {width - 1, height - 1, 0, 0} when there are none,
    // {0, 0, 0, 0} for an invalid bitmap.
    OpaqueBounds GetOpaqueBounds() const;
    // A new 32-bit TBitmap holding the pixel words byte for byte; null for an invalid bitmap.
    TBitmap* ToTBitmap() const;
    BitmapData GetData() const { return BitmapData{byteSize, pixels}; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }

    // Over the area both cover, each alpha becomes min(alpha, (mask red + green + blue) / 3).
    void ApplyAlphaMask(const CBitmap32* mask);
    // Nearest-pixel resampling: destination (x, y) takes source (x * old width / new width,
    // y * old height / new height). Nothing for an invalid bitmap, the same size or a size of 0 or
    // below.
    void Resize(int newWidth, int newHeight);

    bool valid = false;
    int32_t width = 0;
    int32_t height = 0;
    int64_t byteSize = 0;
    uint32_t* pixels = nullptr;

private:
    CBitmap32() = default;  // invalid, no pixels
    // Replaces the pixels with a new block of width x height words (uninitialised); false when the
    // size is not positive.
    bool Allocate(int64_t newWidth, int64_t newHeight);
    void Release();
    // The colour at the start of the last row becomes transparent; transparent pixels take the colour
    // of an opaque neighbour (left, right, above, below) so filtered edges do not darken.
    void RemoveBackground();
    // Opaque pixels around each transparent one lose 32 of alpha per transparent neighbour.
    void SmoothEdges();
    void Finish(bool removeBackground, bool smooth);
};
