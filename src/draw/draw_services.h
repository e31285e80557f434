// What the display device and the frame need from the drawing subsystem: surfaces, the orientation
// pass, the room draw pass and the GUI layer settings.
//
// The drawing subsystem is not built yet; these are its entry points, placed where its code will go.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

struct RValue;

// Drawing work: releases every surface's texture and empties the surface table (display mode
// changes, device reset, shutdown). Empty until surfaces exist.
void GR_Surface_FreeAll();
// Drawing work: whether a surface id names a surface; a new bitmap of a rectangle of its pixels
// (null when the surface is missing or the rectangle lies outside it); the number of surfaces. No
// surface exists until surfaces do.
bool GR_Surface_Exists(int32_t id);
class CBitmap32;
CBitmap32* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t GR_Surface_Count();
// Drawing work: draws the offscreen frame target into the swap chain's back buffer at present time.
// Empty until the frame target and the vertex batch exist.
void Display_DrawOrientation();
// The room draw pass (views, layers, draw events, GUI). It walks rooms, so it lives with them and is
// installed here at start-up; without one nothing is drawn.
void DrawRoom();
void DrawRoom_SetPass(void (*pass)());
// Drawing work: the GUI layer's size, scale, offset and maximise settings back to their defaults
// (scale 1 x 1, offsets 0, size -1 x -1 meaning the window's, not maximised).
void GUI_ResetDefaults();
// Drawing work: converts one pixel of the given format into a script value (a colour number, or an
// array for formats with more than 8 bits a channel). Until the conversion exists the value is left
// as it was given.
void Pixel_ToValue(const void* pixel, GpuFormat format, RValue& value);

// ---- what room transitions need from drawing. Entry points placed where that code will go.
// Drawing work: sizes the window and application surface for the room's views (room start).
void Room_ApplyWindowSize();
// The draw colour and its default live in the draw state (gfx/draw_state.h); the options chunk's
// "@@DrawColour" sets both, and the default is also the colour new instances start from.
// Draw_ResetColour (game preparation) puts the colour back to the default; Draw_ResetGlobals (game
// end and restart) does so too, with the alpha and the other drawing globals.
void Draw_ResetColour();
void Draw_ResetGlobals();
