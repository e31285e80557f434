// The engine's plain 32-bit CPU bitmap: pixel words with red in the low byte and alpha in the high
// byte, rows from the top. The frames of sprites made at run time are kept as these. Only the core of
// the bitmap is here (construction, pixels, opaque bounds); conversions and codecs come with the
// image-codec work.
#pragma once

#include <cstdint>

struct OpaqueBounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class CBitmap32 {
public:
    // Width and height at least 1; every pixel the colour (0xBBGGRR taken as 0xRRGGBB, as a window
    // colour is) at alpha 255.
    CBitmap32(int width, int height, uint32_t colour);
    // Pixels copied from a block of width x height words.
    CBitmap32(int width, int height, const uint32_t* pixels);
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    // The rectangle of pixels with alpha above 0: {width - 1, height - 1, 0, 0} when there are none,
    // {0, 0, 0, 0} for an invalid bitmap.
    OpaqueBounds GetOpaqueBounds() const;

    bool valid = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t byteSize = 0;
    uint32_t* pixels = nullptr;
};
