// What the built-in view and display variables need from the graphics layer.
//
// The graphics device use is not built yet; these are its entry points, placed where its code will
// go.
#pragma once

#include <cstdint>

// Sets the graphics layer's view-changed flag (gfx/display_view.h).
void GR_D3D_FlagViewChange();
// Graphics work: the anti-aliasing levels the display supports, as a bit mask. 0 until the device exists.
int32_t GR_D3D_AntiAliasLevels();
