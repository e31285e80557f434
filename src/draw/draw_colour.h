// The draw colour and alpha seen from the drawing subsystem: the circle precision with its unit-
// circle tables, the pixel offset of primitive shapes, the engine's colour arithmetic (channels,
// composition, HSV, merging) and the shader selection compiled code calls directly. The colour word,
// alpha byte, default colour, corner-id mode and quad colours themselves live with the quad
// primitives (gfx/draw_state.h). Main thread only.
#pragma once

#include <cstdint>

#include "gfx/draw_state.h"

// --- circle precision ---
// n := max(n, 4); above 64: 64; else rounded down to a multiple of 4; rebuilds the tables.
void GR_Draw_SetCirclePrecision(int32_t n);
int32_t GR_Draw_GetCirclePrecision();
// Precision 24 (start-up).
void GR_Draw_InitCirclePrecision();
// Entries 0..precision of cos(2 pi i / n) and sin(2 pi i / n) (entry n repeats entry 0).
const float* GR_Draw_CircleCos();
const float* GR_Draw_CircleSin();

// The offset primitive shapes add to their coordinates: (1, 1), never changed while the game runs.
struct PixelOffset {
    float x = 1.0f;
    float y = 1.0f;
};
const PixelOffset& GR_Draw_PixelOffset();

// --- colour arithmetic ---
struct ColourHSV {
    float hue = 0.0f;  // 0..255 (255 is 360 degrees)
    float saturation = 0.0f;
    float value = 0.0f;
};
struct ColourBytes {
    uint8_t blue, green, red;
};

uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue);
// red + green x 256 + blue x 65536, unmasked (make_colour_rgb).
int32_t Colour_Compose(int32_t red, int32_t green, int32_t blue);
int32_t Colour_GetRed(int32_t colour);
int32_t Colour_GetGreen(int32_t colour);
int32_t Colour_GetBlue(int32_t colour);
ColourHSV Colour_RGBToHSV(uint32_t colour);
// Each argument clamped to 0..255.
ColourHSV Colour_MakeHSV(float hue, float saturation, float value);
uint32_t Colour_HSVToRGB(const ColourHSV& hsv);
// Per channel c1 x (1 - amount) + c2 x amount, rounded to even, low 8 bits (amount not clamped).
uint32_t Colour_Merge(int32_t colour1, int32_t colour2, float amount);
ColourBytes ColourBytes_Make(int32_t red, int32_t green, int32_t blue);
uint32_t ColourBytes_Pack(const ColourBytes& bytes);

// shader_set as compiled code calls it: -1 chooses none; an index not in the shader table raises
// "Illegal shader handle" and changes nothing.
void ShaderSet_Direct(int32_t index);
