// What the display device and the frame need from the drawing subsystem: surfaces, the orientation
// pass, the room draw pass, the GUI layer settings and pixel values.
#pragma once

#include <cstdint>

#include "draw/gui_layer.h"
#include "draw/surfaces.h"
#include "platform/gpu/gpu_device.h"

struct RValue;

// Surfaces (surfaces.h) and the GUI layer with the application surface (gui_layer.h).
// The frame's final copy onto the back buffer, turned for the display orientation (installed as the
// display device's orientation pass).
void Display_DrawOrientation();
// The room draw pass (views, layers, draw events, GUI). It walks rooms, so it lives with them and is
// installed here at start-up; without one nothing is drawn.
void DrawRoom();
void DrawRoom_SetPass(void (*pass)());
// Converts one read-back pixel of the given format into a script value: a colour number
// (R + G x 256 + B x 65536 + A x 16777216 for the 8-bit and 4-bit formats, the channels present for
// the one- and two-channel byte formats), or an array of four reals for the float formats. Other
// formats leave the value as it was given.
void Pixel_ToValue(const void* pixel, GpuFormat format, RValue& value);

// The draw colour and its default live in the draw state (gfx/draw_state.h); the options chunk's
// "@@DrawColour" sets both, and the default is also the colour new instances start from.
// Draw_ResetColour (game preparation) puts the colour back to the default; Draw_ResetGlobals (game
// end and restart) does so too, with the alpha and the other drawing globals.
void Draw_ResetColour();
void Draw_ResetGlobals();
