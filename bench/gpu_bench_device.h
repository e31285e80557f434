// The benchmarks that draw through the engine's whole path open the same device: SDL's offscreen
// window, the GPU layer's device, the frame targets and a view mapping pixels 1:1, plain 2D state.
#pragma once

#include <SDL2/SDL.h>

#include <cstdlib>

#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_table.h"
#include "platform/gpu/gpu_device.h"
#include "platform/window/platform_window.h"

// Opens and closes the offscreen device that a drawing benchmark runs on. Opening goes from SDL to
// window to device, then installs the view's hooks, the default states, the frame targets and a
// viewport of the asked size. The hooks capture nothing, so they reach the context through this
// function's static, a plain pointer taken from Display_State and good only until
// GpuBench_CloseDevice resets that state.
inline GpuDeviceContext*& GpuBench_Context() {
    static GpuDeviceContext* context = nullptr;
    return context;
}

inline bool GpuBench_OpenDevice(int width, int height) {
    // The final 0 leaves a driver already set in the environment in place; SDL reads the variable
    // when video starts, so this comes first.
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
    // Set before the hooks go in, since the viewport hook uses it without a check.
    GpuBench_Context() = ds.context.Get();
    ds.clientWidth = ds.backBufferWidth = width;
    ds.clientHeight = ds.backBufferHeight = height;
    GR_D3D_SetMaxTextureSize(ds.featureLevel);
    DisplayViewHooks hooks;
    hooks.hasDevice = [] { return true; };
    hooks.flushBatch = VertexBuilder_Flush;
    hooks.setViewportAndScissor = [](int x, int y, int w, int h) {
        GpuViewport vp{float(x), float(y), float(w), float(h), 0, 1};
        GpuBench_Context()->RSSetViewports(1, &vp);
        // The viewport takes a size but the rectangle takes edges: x 10 with w 100 ends at 110.
        GpuRect r{x, y, x + w, y + h};
        GpuBench_Context()->RSSetScissorRects(1, &r);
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
    GR_D3D_SetViewArea(0, 0, width, height, 0);
    RenderStateManager::SetState(kRsZTestEnable, 0);
    return true;
}

// Every texture, the frame targets, the batch and the state objects, and the device.
inline void GpuBench_CloseDevice() {
    GR_Texture_FreeAll();
    GR_D3D_FreeFrameTargets();
    VertexBuilder_Shutdown();
    StateManager::ReleaseAll();
    // Last, because it drops the held device and context that the calls above may still need.
    Display_State() = DisplayState{};
}
