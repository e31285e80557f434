// What the built-in view and display variables need from the graphics layer: the view-changed flag
// of the display's view area, and the anti-aliasing levels of display_aa, which still answers 0
// (the device does not report its multisample levels yet).
#pragma once

#include <cstdint>

// Sets the graphics layer's view-changed flag (gfx/display_view.h).
void GR_D3D_FlagViewChange();
// Graphics work: the anti-aliasing levels the display supports, as a bit mask. 0 until the device exists.
int32_t GR_D3D_AntiAliasLevels();
