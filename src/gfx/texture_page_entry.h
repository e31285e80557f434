// Where one frame lies on a texture page: eleven signed 16-bit fields (22 bytes). Entries of the data
// file live in its texture page chunk and are referenced in place; sprites made at run time own
// theirs. Scripts hold entries as pointer values, so every entry the engine hands out is registered
// here and a number that was not handed out is never read as an entry.
#pragma once

#include <cstdint>

struct TexturePageEntry {
    int16_t x, y;                      // top-left of the rectangle on the page
    int16_t w, h;                      // its size on the page
    int16_t x_offset, y_offset;        // where it falls inside the frame
    int16_t crop_width, crop_height;   // the size it covers in the frame (0 drawn as 1)
    int16_t original_width, original_height;  // the whole frame
    int16_t texture;                   // texture index of the page
};
static_assert(sizeof(TexturePageEntry) == 22, "a texture page entry is 22 bytes");

void TPE_Register(const TexturePageEntry* entry);
void TPE_Unregister(const TexturePageEntry* entry);
bool TPE_IsIssued(const void* entry);
void TPE_ClearRegistry();

// Where an issued entry lies on its page, as eight values: the rectangle on the page as texture
// coordinates (left, top, right, bottom; computed in single precision from the page's allocated size),
// where it falls inside its frame (x, y offsets) and the share of the frame's width and height it
// keeps. False, with [0, 0, 1, 1, 0, 0, 1, 1], for anything but an issued entry whose page is loaded.
bool TPE_GetUVs(const void* entry, double out[8]);
