// The image codecs of the CPU bitmaps: the PNG writer behind the screen, surface and sprite saves, and
// the JPEG and GIF decoders the sprite loaders read image files with. Main thread.
//
// Pixels are RGBA8 (red in the low byte of a word, bytes R, G, B, A), rows from the top, 4 x width
// bytes each. Decoded blocks belong to the memory manager (free with MemoryManager_Deallocate).
// Images of 0 or more than kImageLargestSide pixels on a side are neither written nor decoded.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kImageLargestSide = 16384;

// Maps the name into the save area, creates its folders and writes the pixels as an 8-bit RGBA PNG.
// The file is written whole through a temporary file and renamed into place, so a failed write leaves
// what was there. False (a "[write_png_file] ..." line on the debug console for encoder faults) when
// the name leaves the save area, the size is out of range or anything fails.
bool write_png_file(const char* fileName, const void* pixels, int32_t width, int32_t height);

// Decodes a JPEG image held in memory. Null on a malformed or truncated header, a size out of range
// (above largestSide on a side) or a fatal decoder error; a fatal error is also printed on standard
// error and raised as a script error with the decoder's message. Truncated image data decodes as far
// as it goes (the rest is filled by the decoder). The size through width and height.
uint8_t* DecodeJPEG(const uint8_t* data, size_t length, int* width, int* height,
                    int32_t largestSide = kImageLargestSide);
// As DecodeJPEG, but a fatal decoder error only prints "JPEG decoding failed: <message>" on the
// debug console: for loads that answer a failure themselves (a sprite added from a file or a URL).
uint8_t* DecodeJPEGQuietly(const uint8_t* data, size_t length, int* width, int* height,
                           int32_t largestSide = kImageLargestSide);

// Decodes the first image of a GIF held in memory onto its logical screen (transparent black outside
// the image's own rectangle). The transparent index of the image's graphics control block gives
// alpha 0 (the map's colour kept); indices past the colour map are transparent black. Null, with
// "ReadGIF :: a GIF error occured\n" on the debug console when the data cannot be read, or for a
// screen or image out of range (above largestSide on a side). Reentrant: everything lives in the call.
uint8_t* ReadGIF(const uint8_t* data, size_t length, int* width, int* height,
                 int32_t largestSide = kImageLargestSide);
