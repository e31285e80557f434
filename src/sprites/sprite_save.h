// Sprite frames written as PNG files into the save area: one frame, or every frame side by side in a
// strip. Only sprites made or duplicated at run time keep the frame bitmaps these read.
#pragma once

#include <cstdint>

class CBitmap32;
class CSprite;

// A new bitmap of a frame's pixels, or null when the sprite keeps no bitmap for the frame; the caller
// frees it.
CBitmap32* Sprite_FrameBitmap(CSprite* sprite, int32_t frame);
// Writes a frame's bitmap as a PNG file of width x height, cut to the bitmap's own size.
bool Sprite_WriteFramePng(const char* fileName, CBitmap32* bitmap, int32_t width, int32_t height);
// Writes every frame side by side (frame i from column i x sprite width) as one PNG file of the
// sprite's height, opaque black where a frame bitmap is smaller than the sprite. A frame without a
// bitmap prints "sprite_save_strip() failed - Missing bitmap data\n" on the debug console and nothing
// is written; so is nothing for a strip of 0 or more than 16384 pixels on a side.
bool Sprite_SaveStrip(CSprite* sprite, const char* fileName);
