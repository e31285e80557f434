// GIF recordings that scripts make from surfaces: the table of open recordings (ids are slot
// indices, reused once a recording is saved), each a giflib encoder writing into an engine buffer.
#pragma once

#include <cstdint>

// A new recording of the size, its background the 3-3-2 index of the colour when one is given
// (colour < 0: none). The id, or -1 for a size outside 1 to 65535 or a failed encoder.
int32_t Gif_Open(int64_t width, int64_t height, int64_t colour);
// Appends the surface's pixels from (x, y) as one frame of delay hundredths of a second; the
// factor is NeuQuant's sampling factor, 0 for the fixed 3-3-2 palette. -1 when the id or surface
// names nothing or the surface has another format (with a notice); 0 otherwise. Raises
// "Gif too small" for a quantised frame of fewer than 503 pixels.
int32_t Gif_AddSurface(int32_t id, int32_t surface, int32_t delay, int32_t x, int32_t y, int32_t factor);
// Writes the file into the recording's buffer and closes the recording: the buffer id, or -1.
int32_t Gif_Finish(int32_t id);
// The game ended: open recordings are dropped with their buffers.
void Gif_FreeAll();

// The 3-3-2 palette index of an engine colour (red in the low byte).
uint8_t Gif_Index332(uint32_t colour);
