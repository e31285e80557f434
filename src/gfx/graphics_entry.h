// Entry points of the graphics subsystem that the runner's start-up, chunk walk and shutdown call:
// textures and their chunks, shaders, the splash quad and the built-in groups this subsystem
// registers. Those whose subsystem part is not built yet are marked where they are defined. The
// device itself (GR_D3D_Init, frames, GR_D3D_Shutdown, the show-at-first-present flag) is the display
// device's (display_device.h); texture filtering and the render state's save and free are
// render_state.h's; GR_Clear and VertexFormat_FreeAll are the vertex batch's (vertex_batch.h).
#pragma once

#include <cstdint>

#include "gfx/display_device.h"  // GR_D3D_Init, frames, GR_ResetShowAtFirstPresent
#include "gfx/gfx_services.h"    // GR_Texture_Free
#include "gfx/render_state.h"    // texture filter, GR_SaveRenderState, GR_FreeRenderState
#include "gfx/shaders.h"         // Shader_LoadChunk, the "Shaders.." groups
#include "gfx/texture_groups.h"  // TextureGroup_Load, EMBI_Load, TextureGroup_FinishLoad
#include "gfx/texture_table.h"   // GR_Texture_SetFileInfo
#include "gfx/vertex_batch.h"    // VertexBatch_Flush, GR_Clear, VertexFormat_FreeAll

#include "gfx/embedded_images.h"  // EmbeddedImages_SetTable (start-up)
// The texture load manager and its lock "TextureLoadMutex" (start-up step 2): texture_groups.h.
void TextureLoadManager_Create();
void TextureLoadManager_Destroy();

// Chunk loaders: TGIN texture groups and EMBI embedded images (texture_groups.h), SHDR shaders
// (shaders.h), FEDS filter and effect definitions (effect_info.h).
#include "gfx/effect_info.h"
// A texture made from an image blob (a texture entry of the data file, or none for one kept in an
// external file; the splash image): its texture id.
int GR_Texture_CreateFromImage(const uint8_t* data, uint32_t size, bool decodeFlag);
// After the walk: the fallback image among the embedded images.
void Texture_FindFallback();

// Shutdown: frees every texture, the texture groups, the embedded-image list and the shader table.
void Texture_FreeAll();

// Start of the "Graphic.." group's registration: the starting draw colour of newer games.
void Graphics_RegisterFunctions();
// Start of the "3D.." group: the gpu state built-ins (gpu_state_builtins.h); the matrix and light
// built-ins follow.
void D3D_RegisterFunctions();

// The splash screen: one textured quad with white vertices at depth 1, corners (x0, y0) top-left to
// (x1, y1) bottom-right, under an orthographic projection of the client size (width cw, height -ch,
// near 1, far 32000).
void GR_DrawSplashQuad(int textureId, float x0, float y0, float x1, float y1, int cw, int ch);
// The pixel size of a texture; false when there is no such texture.
bool GR_Texture_GetSize(int textureId, int* width, int* height);
