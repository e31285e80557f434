// The graphics-device modules the display device drives at start-up, mode changes, device loss and
// shutdown: textures and render targets (gr_texture.h), the texture table (texture_table.h), the
// vertex batch, shaders (shaders.h), the render state and state-object managers, and the matrices.
// This header gathers the entry points the display code calls; each module's own header has the rest.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/gpu_device.h"

// --- textures and render targets (gr_texture.h) ---
// The largest texture side the device takes: 16384 for levels 11_x, 8192 for 10_x, 4096 for 9_3,
// 2048 otherwise.
void GR_D3D_SetMaxTextureSize(GpuFeatureLevel level);
int GR_D3D_GetMaxTextureSize();
// The 16x16 white texture and the offscreen frame target (window client size, a pinned render target
// with a depth buffer, its device objects made at once).
void GR_D3D_CreateFrameTargets();
void GR_D3D_FreeFrameTargets();
// Frees and creates only the frame target (after a mode change or a failed present).
void GR_D3D_RecreateFrameTarget();
// Frames may go straight into the back buffer again after a read between frames kept the frame
// target (the display's shutdown).
void GR_D3D_ForgetFrameTargetReads();
// The white texture on all 8 stages.
void GR_D3D_ResetTextureStages();
// Makes the offscreen frame target colour target 0 of the frame's render-target entry.
void GR_D3D_SetFrameTargetAsRenderTarget();
// Flushes the batch and reads a rectangle of the offscreen frame target (row 0 on top, zero where it
// leaves the target) and reports the target's format; false when nothing was read.
bool GR_Screen_ReadPixels(int x, int y, int width, int height, std::vector<uint8_t>& pixels,
                          GpuFormat& format);
// The vertical flip factor (+1 or -1) of the current render target. Every target of this device
// layer keeps row 0 on top, so it is +1.
float GR_RenderTarget_GetFlipFactor();

// --- texture table (texture_table.h) ---
void GR_Texture_ResetTable();
void GR_Texture_FlushAll(bool all);
int GR_Texture_CreateFromData(int width, int height, const void* data, int size);
void GR_Texture_Free(int index);

// --- vertex batch (vertex_batch.h), render state (render_state.h), state objects (state_manager.h)
// and matrices (matrix.h) ---
// Script vertex buffers (vertex_buffers.h): releases the GPU buffer of every frozen vertex buffer
// (shutdown).
void VertexBuffer_FreeAllGPU();

// --- shaders (shaders.h) ---
// Releases / recreates every shader program's device objects (uniform values survive).
void ShaderProgram_ReleaseAll();
void ShaderProgram_RecreateAll();

// --- texture stages and render targets (gr_texture.h) ---
struct GRTexture;
// Binds a texture (null unbinds) to a pixel-shader stage; binding one to an empty stage marks that
// stage's sampler dirty.
void GR_Texture_SetStage(int stage, GRTexture* texture);
bool GR_Texture_StageHasTexture(int stage);
// The colour targets (up to 4) and depth target of the current render-target entry; returns the
// number of colour targets (0: the back buffer).
int GR_RenderTarget_GetCurrent(GpuRenderTargetView* views[4], GpuDepthStencilView** depth);

// --- shaders (shaders.h) ---
struct Matrix44;
// Whether a script shader is current.
bool Shader_HasCurrent();
// Writes the five current matrices to the current shader's "cv_Matrices".
void Shader_SetUniformMatrices(const Matrix44* matrices);

#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/state_manager.h"
#include "gfx/vertex_batch.h"
