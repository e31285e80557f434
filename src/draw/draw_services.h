// What the display device needs from the drawing subsystem: surfaces and the orientation pass.
//
// The drawing subsystem is not built yet; these are its entry points, placed where its code will go.
#pragma once

// Drawing work: releases every surface's texture and empties the surface table (display mode
// changes, device reset, shutdown). Empty until surfaces exist.
void GR_Surface_FreeAll();
// Drawing work: draws the offscreen frame target into the swap chain's back buffer at present time.
// Empty until the frame target and the vertex batch exist.
void Display_DrawOrientation();
