// What the built-in variables need from the drawing subsystem: the application surface's id and
// the font texture page size.
//
// Drawing is not built yet. Both are plain values that the drawing code sets when it makes the
// application surface and reads when it builds font pages.
#pragma once

#include <cstdint>

// The marker of an application surface that does not exist.
constexpr int32_t APPLICATION_SURFACE_INVALID = static_cast<int32_t>(0xFEEEDEADu);

int32_t ApplicationSurface_Id();
void ApplicationSurface_SetId(int32_t id);

int64_t Font_TexturePageSize();
void Font_SetTexturePageSize(int32_t size);
