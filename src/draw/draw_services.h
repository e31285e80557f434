// What the display device needs from the drawing subsystem: surfaces and the orientation pass.
//
// The drawing subsystem is not built yet; these are its entry points, placed where its code will go.
#pragma once

#include "platform/gpu/gpu_device.h"

struct RValue;

// Drawing work: releases every surface's texture and empties the surface table (display mode
// changes, device reset, shutdown). Empty until surfaces exist.
void GR_Surface_FreeAll();
// Drawing work: draws the offscreen frame target into the swap chain's back buffer at present time.
// Empty until the frame target and the vertex batch exist.
void Display_DrawOrientation();
// Drawing work: converts one pixel of the given format into a script value (a colour number, or an
// array for formats with more than 8 bits a channel). Until the conversion exists the value is left
// as it was given.
void Pixel_ToValue(const void* pixel, GpuFormat format, RValue& value);
