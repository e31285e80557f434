// The graphics-device modules the display device drives at start-up, mode changes, device loss and
// shutdown: textures and render targets, the texture table, the vertex batch, shaders, the render
// state and state-object managers, and the matrices.
//
// Those modules are not built yet; these are their entry points, placed where their code will go.
// Each says what it will do; until then none of them has device objects to make or release.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/gpu_device.h"

// --- textures and render targets ---
// The largest texture side the device takes: 16384 for levels 11_x, 8192 for 10_x, 4096 for 9_3,
// 2048 otherwise.
void GR_D3D_SetMaxTextureSize(GpuFeatureLevel level);
int GR_D3D_GetMaxTextureSize();
// Texture work: the 16x16 white texture and the offscreen frame target (window client size).
void GR_D3D_CreateFrameTargets();
void GR_D3D_FreeFrameTargets();
// Texture work: frees and creates only the frame target (after a mode change or a failed present).
void GR_D3D_RecreateFrameTarget();
// Texture work: the white texture on all 8 stages.
void GR_D3D_ResetTextureStages();
// Texture work: makes the offscreen frame target colour target 0 of the frame's render-target entry.
void GR_D3D_SetFrameTargetAsRenderTarget();
// Texture work: flushes the batch and reads a rectangle of the offscreen frame target (row 0 on top,
// zero where it leaves the target) and reports the target's format; false when nothing was read.
bool GR_Screen_ReadPixels(int x, int y, int width, int height, std::vector<uint8_t>& pixels,
                          GpuFormat& format);
// Texture work: the vertical flip factor (+1 or -1) of the current render target. Every target of
// this device layer keeps row 0 on top, so it is +1.
float GR_RenderTarget_GetFlipFactor();

// --- texture table ---
// Texture-table work: empties the table.
void GR_Texture_ResetTable();
// Texture-table work: releases the GPU objects of every texture (they are made again when used).
void GR_Texture_FlushAll();
// Texture-table work: a table entry made from RGBA8 pixels; -1 until the table exists.
int GR_Texture_CreateFromData(int width, int height, const void* data, int size);
// Texture-table work: frees an entry; out of range does nothing.
void GR_Texture_Free(int index);

// --- vertex batch (vertex_batch.h), render state (render_state.h), state objects (state_manager.h)
// and matrices (matrix.h) ---
// Script vertex buffers: releases the GPU buffer of every frozen vertex buffer (shutdown).
void VertexBuffer_FreeAllGPU();

// --- shaders ---
// Shader work: releases / recreates every shader program's device objects (uniform values survive).
void ShaderProgram_ReleaseAll();
void ShaderProgram_RecreateAll();

// --- texture stages and render targets (texture work) ---
struct GRTexture;
// Texture work: binds a texture (null unbinds) to a pixel-shader stage; binding one to an empty stage
// marks that stage's sampler dirty.
void GR_Texture_SetStage(int stage, GRTexture* texture);
// Texture work: whether a texture is bound to the stage (none are until textures exist).
bool GR_Texture_StageHasTexture(int stage);
// Texture work: the colour targets (up to 4) and depth target of the current render-target entry;
// returns the number of colour targets (0 until the render-target stack exists: the back buffer).
int GR_RenderTarget_GetCurrent(GpuRenderTargetView* views[4], GpuDepthStencilView** depth);

// --- shaders (shader work) ---
struct Matrix44;
// Shader work: whether a script shader is current (none until shaders exist).
bool Shader_HasCurrent();
// Shader work: writes the five current matrices to the current shader's "cv_Matrices".
void Shader_SetUniformMatrices(const Matrix44* matrices);

#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/state_manager.h"
#include "gfx/vertex_batch.h"
