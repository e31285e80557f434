// Entry points of the graphics subsystem that the runner's start-up, chunk walk and shutdown call
// and that are not built yet: textures and their chunks, shaders and the built-in groups this
// subsystem registers. Each is placed where its code will go and does nothing until it arrives. The
// device itself (GR_D3D_Init, frames, GR_D3D_Shutdown, the show-at-first-present flag) is the display
// device's (display_device.h); texture filtering and the render state's save and free are
// render_state.h's; GR_Clear and VertexFormat_FreeAll are the vertex batch's (vertex_batch.h).
#pragma once

#include <cstdint>

#include "gfx/display_device.h"  // GR_D3D_Init, frames, GR_ResetShowAtFirstPresent
#include "gfx/gfx_services.h"    // GR_Texture_Free
#include "gfx/render_state.h"    // texture filter, GR_SaveRenderState, GR_FreeRenderState
#include "gfx/vertex_batch.h"    // VertexBatch_Flush, GR_Clear, VertexFormat_FreeAll

// The table of images built into the engine (start-up).
void EmbeddedImages_SetTable();
// The texture load manager and its lock "TextureLoadMutex" (start-up step 2).
void TextureLoadManager_Create();
void TextureLoadManager_Destroy();

// Chunk loaders: TGIN texture groups, SHDR shaders, FEDS filter and effect definitions, EMBI
// embedded images.
bool TextureGroup_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
bool Shader_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
bool EffectDefs_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
bool EmbeddedImage_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
// A texture made from an embedded image (null: a 1 x 1 placeholder); its texture id, or -1 when no
// texture was made.
int GR_Texture_CreateFromImage(const uint8_t* data, uint32_t size, bool decodeFlag);
// Stores a TXTR entry's values in the texture record: its number in the file, values B and A, and
// for a texture without GPU image the entry's width and height.
void GR_Texture_SetFileInfo(int textureId, int fileIndex, uint32_t valueB, uint32_t valueA, uint32_t width,
                            uint32_t height);
// After TXTR: the texture groups' loading finished; after the walk: the texture table finished.
void TextureGroup_FinishLoad();
void Texture_FindFallback();

// Shutdown: textures.
void Texture_FreeAll();

// Built-in groups: "Graphic.." (with the display and window built-ins), "3D..", "Shaders.." (two).
void Graphics_RegisterFunctions();
void D3D_RegisterFunctions();
void Shader_RegisterFunctions();
void ShaderUniform_RegisterFunctions();

// The splash screen: one textured quad with white vertices at depth 1, corners (x0, y0) top-left to
// (x1, y1) bottom-right, under an orthographic projection of the client size (width cw, height -ch,
// near 1, far 32000).
void GR_DrawSplashQuad(int textureId, float x0, float y0, float x1, float y1, int cw, int ch);
// The pixel size of a texture; false when there is no such texture.
bool GR_Texture_GetSize(int textureId, int* width, int* height);
