// The draw state every textured quad reads: the draw colour word with its alpha byte, the default
// draw colour, the corner-id mode and the cached corner colours of quads, the current draw depth
// (the z of every vertex) and the culling-off flag of sprite drawing. It lives with the quad
// primitives because they read it for every quad; the drawing subsystem (draw/draw_colour.h) owns the
// colour arithmetic, the circle tables and the colour built-ins over it. Main thread only.
#pragma once

#include <cstdint>

// colour word := alpha byte << 24 | (colour & 0xFFFFFF); returns the new word.
uint32_t GR_Draw_SetColour(int32_t colour);
// alpha byte := trunc(clamp(alpha, 0, 1) x 255) (NaN gives 0); returns the new colour word.
uint32_t GR_Draw_SetAlpha(float alpha);
float GR_Draw_GetAlpha();
uint32_t GR_Draw_GetColour();
uint32_t GR_Draw_GetAlphaByte();
// The whole colour word, alpha bits included (the options chunk's draw colour, resets); the alpha
// byte is left as it is.
void GR_Draw_SetColourWord(uint32_t word);
void GR_Draw_SetAlphaByte(uint32_t alpha);
uint32_t GR_Draw_GetDefaultColour();
void GR_Draw_SetDefaultColour(uint32_t colour);
// Back to process start: colour 0xFF000000, alpha 255, default colour 0xFFFFFFFF, corner-id mode off.
void GR_Draw_ResetState();

// The alpha byte of an alpha: clamped to 0..1, times 255, truncated (NaN gives 0).
uint32_t Colour_AlphaToByte(float alpha);
// alpha byte << 24 | colour & 0xFFFFFF.
uint32_t Colour_CombineAlpha(int32_t colour, uint32_t alphaByte);
// The alpha byte of textured quads: trunc(alpha x 255), 255 from 256 up, 0 below 0.
uint32_t Colour_AlphaToByteTruncated(float alpha);
// Alpha x 255 clamped to 0..255 and rounded to nearest.
uint32_t Colour_AlphaToByteRounded(float alpha);

void GR_Draw_SetCornerIdMode(bool on);
bool GR_Draw_CornerIdMode();
// The four corner colours (top-left, top-right, bottom-right, bottom-left) of a textured quad in the
// colour (-1: white) at the alpha, with corner codes in bits 0 and 16 in corner-id mode. Valid until
// the next call.
const uint32_t* GR_Draw_QuadColours(int32_t colour, float alpha);

// The current draw depth, limited to -16000..16000.
void GR_Draw_SetDepth(float depth);
float GR_Draw_GetDepth();

// While set, no sprite draw culls (surface copies and the room pass's own projections set it).
void GR_Draw_SetCullingOff(bool off);
bool GR_Draw_CullingOff();
