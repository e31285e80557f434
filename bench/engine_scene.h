// What the scene benchmarks share: an offscreen window with the OpenGL device set up as the runner
// sets it up (display state, view hooks, frame targets, a 1:1 view, no depth test), a 32x32
// soft-edged disc sprite made at run time, the wait for the GPU and the release at the end.
#pragma once

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gfx/bitmap32.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_table.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/platform_window.h"
#include "sprites/sprite.h"

inline GpuDeviceContext*& EngineScene_Context() {
    static GpuDeviceContext* context = nullptr;
    return context;
}

// False when no window or device could be made (SDL_GetError says why).
inline bool EngineScene_Open(int width, int height) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || SDL_GL_LoadLibrary(nullptr) != 0) return false;
    WindowCreateParams params;
    params.title = "bench";
    params.width = width;
    params.height = height;
    if (!Platform_Window().Create(params)) return false;
    DisplayState& ds = Display_State();
    if (GpuFailed(Gpu_CreateDevice(GpuDriverType::Hardware, kGpuCreateBgraSupport, nullptr, 0, ds.device.Put(),
                                   &ds.featureLevel, ds.context.Put()))) {
        return false;
    }
    EngineScene_Context() = ds.context.Get();
    ds.clientWidth = ds.backBufferWidth = width;
    ds.clientHeight = ds.backBufferHeight = height;
    GR_D3D_SetMaxTextureSize(ds.featureLevel);
    DisplayViewHooks hooks;
    hooks.hasDevice = [] { return true; };
    hooks.flushBatch = VertexBuilder_Flush;
    hooks.setViewportAndScissor = [](int x, int y, int w, int h) {
        GpuViewport vp{float(x), float(y), float(w), float(h), 0, 1};
        EngineScene_Context()->RSSetViewports(1, &vp);
        GpuRect r{x, y, x + w, y + h};
        EngineScene_Context()->RSSetScissorRects(1, &r);
    };
    hooks.setMatrices = [](const float view[16], const float projection[16]) {
        Matrix44 v, p;
        for (int i = 0; i < 16; ++i) v.m[i] = view[i], p.m[i] = projection[i];
        Matrix_SetAll(nullptr, &v, &p);
    };
    GR_D3D_SetDisplayViewHooks(hooks);
    RenderStateManager::SetDefaults();
    StateManager_MarkAllDirty();
    VertexBuilder_Init();
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &identity, &identity);
    GR_D3D_ResetDeviceState();
    GR_D3D_CreateFrameTargets();
    GR_D3D_ResetTextureStages();
    GR_D3D_SetFrameTargetAsRenderTarget();
    GR_D3D_SetViewport(0, 0, width, height);
    GR_D3D_SetViewArea(0, 0, float(width), float(height), 0);
    RenderStateManager::SetState(kRsZTestEnable, 0);
    return true;
}

// A 32x32 sprite with a soft-edged white disc, origin at its centre, added to the sprite table.
inline CSprite* EngineScene_DiscSprite() {
    std::vector<uint32_t> pixels(32 * 32);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const float dx = x - 15.5f, dy = y - 15.5f;
            const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 16.0f);
            pixels[static_cast<size_t>(y * 32 + x)] = 0x00ffffffu | (static_cast<uint32_t>(a * 255) << 24);
        }
    }
    Sprite_Init();
    auto* sprite = new CSprite;
    sprite->width = sprite->height = 32;
    sprite->xOrigin = sprite->yOrigin = 16;
    sprite->frameCount = sprite->bitmapCount = 1;
    sprite->bitmaps = new CBitmap32*[1]{new CBitmap32(32, 32, pixels.data())};
    sprite->CreateTextures();
    sprite->BuildTexturePageEntries();
    sprite->ComputeCullRadius();
    Sprite_Add(sprite, "spr_disc");
    return sprite;
}

// Reads one pixel of the frame target: returns once the GPU has finished the frame.
inline void EngineScene_WaitForGpu() {
    std::vector<uint8_t> pixel;
    GpuFormat format;
    GR_Screen_ReadPixels(0, 0, 1, 1, pixel, format);
}

inline void EngineScene_Close() {
    Sprite_FreeAll();
    GR_Texture_FreeAll();
    GR_D3D_FreeFrameTargets();
    VertexBuilder_Shutdown();
    StateManager::ReleaseAll();
    Display_State() = DisplayState{};
}
