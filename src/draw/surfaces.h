// Surfaces: off-screen render targets that scripts create, draw into, draw from and read back, and
// the application surface the room is drawn into each frame. Every surface has an id that scripts
// hold; the surface table maps it to the render-target texture of the texture table behind it. Ids
// rise from a counter that is never reset, so a freed id is not handed out again. Binding surfaces
// for drawing is the target stack (surface_targets.h). Main thread only.
#pragma once

#include <cstdint>

struct SurfaceEntry {
    int32_t id = -1;
    int32_t texture = -1;  // texture-table index; -1 while the surface has none
    int32_t width = 0;     // the size the texture was made with (0 while a resize is under way)
    int32_t height = 0;
};

// Surface formats (the texture format kinds a surface may have).
constexpr int32_t kSurfaceFormatDefault = 6;
bool GR_Surface_IsValidFormat(int32_t format);
// "surface_rgba8unorm" and the like; "surface_unknown" for any other code.
const char* GR_Surface_FormatName(int32_t format);

// id -1: a new surface with the next free id; id >= 0: a new texture for that existing surface.
// The new id, or -1 when the texture could not be made (the entry is removed then). Sizes above the
// device's largest texture side fail.
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, int32_t format);
// Receives the "Create %ix%i surface (id %i)", "Resize surface to %ix%i (id %i)" and "Free surface
// (id %i)" lines for the remote debugger (installed by the runner while a debugger server exists).
using SurfaceDebuggerOutputFn = void (*)(const char* text);
void GR_Surface_SetDebuggerOutput(SurfaceDebuggerOutputFn output);
bool GR_Surface_Exists(int32_t id);
SurfaceEntry* GR_Surface_Get(int32_t id);
int32_t GR_Surface_GetTexture(int32_t id);
// The format kind of the surface's texture; 0 for an id not in the table.
int32_t GR_Surface_GetFormat(int32_t id);
// The entry's size (-1 for an id not in the table); the application surface's recorded size for its id.
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
// A new texture of the size, always of the default format; refused (with a script error) while
// the surface is bound or saved in the target stack.
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
// Without force the application surface is left alone.
void GR_Surface_Free(int32_t id, bool force);
void GR_Surface_FreeAll();
// Frees the surface's texture (popping the target stack once when it is bound) and returns the entry.
SurfaceEntry* GR_Surface_ReleaseTexture(int32_t id);
int32_t GR_Surface_Count();
// Calls fn(entry, context) for every entry of the surface table, in the table's own order.
void GR_Surface_ForEach(void (*fn)(const SurfaceEntry& entry, void* context), void* context);
// The surface depth flag: textures made for surfaces get a depth buffer while it is set.
void GR_Surface_SetDepthEnabled(bool enabled);
bool GR_Surface_DepthEnabled();

class CBitmap32;
// A new bitmap of a rectangle of a default-format surface; pixels outside the surface are
// transparent black. Null when the surface or its texture is missing or has another format.
CBitmap32* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// The application surface: its id (APPLICATION_SURFACE_INVALID while there is none) and the size it
// was last made with (-1 x -1 at start).
int32_t AppSurface_Width();
// Makes the id the application surface's, recording its size.
void GR_Surface_SetApplicationSurface(int32_t id);
int32_t AppSurface_Height();

// Drawing a surface's texture with origin (0, 0): nothing for an id not in the table.
void GR_Surface_DrawSimple(int32_t id, float x, float y);
void GR_Surface_Draw(int32_t id, float x, float y, float xscale, float yscale, float angleRadians, int32_t colour,
                     float alpha);
void GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, int32_t colour, float alpha);
// Raises "Trying to use non-existing surface." itself for an id not in the table.
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, int32_t colour, float alpha);
void GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angleRadians, int32_t c1, int32_t c2, int32_t c3,
                            int32_t c4, float alpha);
void GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                          float left, float top, float right, float bottom, int32_t colour, float alpha);

// Hands the byte buffers their access to surfaces and script vertex buffers (buffer_graphics.cpp).
void BufferGraphics_Install();
