// What the built-in variables need from the drawing subsystem: the application surface's id and
// the font texture page size.
//
// Both are plain values: the surface table sets the id when it makes or frees the application
// surface (surfaces.cpp), and the glyph cache of font files reads the page size for each new cache
// texture (font_freetype.cpp).
#pragma once

#include <cstdint>

// The marker of an application surface that does not exist.
constexpr int32_t APPLICATION_SURFACE_INVALID = static_cast<int32_t>(0xFEEEDEADu);

int32_t ApplicationSurface_Id();
void ApplicationSurface_SetId(int32_t id);

int64_t Font_TexturePageSize();
void Font_SetTexturePageSize(int32_t size);
