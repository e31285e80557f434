// Sprite frames written as PNG files into the save area: one frame, or every frame side by side in a
// strip. Sprites made or duplicated at run time keep frame bitmaps; the frames of a sprite that keeps
// none (every sprite of the data file) are read back from their texture pages for the save.
#pragma once

#include <cstdint>

class CBitmap32;
class CSprite;

// A new bitmap of a frame's pixels: the kept bitmap, else (a sprite keeping none) the frame read back
// from its page; null when neither can be had. The caller frees it.
CBitmap32* Sprite_FrameBitmap(CSprite* sprite, int32_t frame);
// A frame read back from its texture page, made resident: a bitmap of the frame's size (at the
// page's scale, crop width over page width) cleared to 0 with the page's rectangle at the entry's
// offset. Null when the page is missing, still loading, not RGBA8 or cannot be read.
CBitmap32* Sprite_ReadFrameFromPage(const CSprite* sprite, int32_t frame);
// Writes a frame's bitmap as a PNG file of width x height, cut to the bitmap's own size.
bool Sprite_WriteFramePng(const char* fileName, CBitmap32* bitmap, int32_t width, int32_t height);
// Writes every frame side by side (frame i from column i x sprite width) as one PNG file of the
// sprite's height, opaque black where a frame bitmap is smaller than the sprite (frames read back as
// for one frame when the sprite keeps no bitmaps). A frame without a bitmap prints
// "sprite_save_strip() failed - Missing bitmap data\n" on the debug console and nothing is written;
// so is nothing for a strip of 0 or more than 16384 pixels on a side.
bool Sprite_SaveStrip(CSprite* sprite, const char* fileName);
