// The graphics-device modules the display device drives at start-up, mode changes, device loss and
// shutdown: textures and render targets, the texture table, the vertex batch, shaders, the render
// state and state-object managers, and the matrices.
//
// Those modules are not built yet; these are their entry points, placed where their code will go.
// Each says what it will do; until then none of them has device objects to make or release.
#pragma once

#include <cstdint>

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

// --- texture table ---
// Texture-table work: empties the table.
void GR_Texture_ResetTable();
// Texture-table work: releases the GPU objects of every texture (they are made again when used).
void GR_Texture_FlushAll();
// Texture-table work: a table entry made from RGBA8 pixels; -1 until the table exists.
int GR_Texture_CreateFromData(int width, int height, const void* data, int size);
// Texture-table work: frees an entry; out of range does nothing.
void GR_Texture_Free(int index);

// --- vertex batch ---
// Batch work: the ring of dynamic vertex buffers, the built-in shaders and their input layouts.
void VertexBuilder_Init();
void VertexBuilder_Free();
// Batch work: submits the pending vertices.
void VertexBuilder_Flush();
// Batch work: the end-of-frame bookkeeping (frame counter).
void VertexBuilder_EndFrame();
// Batch work: clears the current targets (flag 1 colour 0xAABBGGRR, flag 2 depth and stencil).
void GR_D3D_Clear(uint32_t colour, float depth, int flags);
// Script vertex buffers: releases the GPU buffer of every frozen vertex buffer (shutdown).
void VertexBuffer_FreeAllGPU();

// --- shaders ---
// Shader work: releases / recreates every shader program's device objects (uniform values survive).
void ShaderProgram_ReleaseAll();
void ShaderProgram_RecreateAll();

// --- render state and state objects ---
class RenderStateManager {
public:
    // Render-state work: the default render and sampler states, everything dirty.
    static void SetDefaults();
    // Render-state work: sends every render and sampler state again.
    static void ApplyAll();
};
// Render-state work: resets the device side of the render state.
void GR_D3D_ResetDeviceState();
// State-object work: marks every block (blend, depth, rasterizer, samplers, constant buffers) dirty.
void StateManager_MarkAllDirty();
class StateManager {
public:
    // State-object work: releases every state object and constant buffer.
    static void ReleaseAll();
};

// --- matrices ---
// Matrix work: the world matrix becomes the identity.
void Matrix_SetWorldIdentity();
