// The display device: the graphics device, its immediate context and the swap chain of the game
// window. It makes them at start-up, keeps the back buffer bound as the default render target,
// switches between windowed and full-screen modes, resizes the window and the swap chain, rebuilds
// everything after the device is lost, reports failed device calls, and begins, paces and presents
// each frame. Main thread only; one display per process.
//
// It hooks into the game window through WindowDisplayHooks and into the display size and viewport
// code (display_view.h) through DisplayViewHooks; frame pacing itself is frame_pacing.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gpu/gpu_device.h"

struct SDL_Window;

// Init flag bits the display reads (the whole word is kept for every swap-chain rebuild).
constexpr uint32_t kDisplayStartFullscreen = 0x1;
constexpr uint32_t kDisplayVsync = 0x2;
constexpr uint32_t kDisplayLinearFiltering = 0x8;
constexpr uint32_t kDisplayKeepAspect = 0x10;
constexpr uint32_t kDisplayShowWindowOnce = 0x4000;

struct DisplayState {
    GpuRef<GpuDevice> device;
    GpuRef<GpuDeviceContext> context;
    GpuFeatureLevel featureLevel = GpuFeatureLevel::Level9_1;
    GpuRef<GpuSwapChain> swapChain;
    GpuRef<GpuTexture2D> backBuffer;
    GpuRef<GpuRenderTargetView> backBufferView;
    SDL_Window* window = nullptr;
    uint32_t initFlags = 0;
    int backBufferWidth = 0, backBufferHeight = 0;
    int requestedWidth = 0, requestedHeight = 0;  // the swap-chain size last asked for
    int clientWidth = 0, clientHeight = 0;  // the largest drawing area (window, or monitor in full screen)
    int desktopWidth = 0, desktopHeight = 0;
    GpuAdapterDesc adapter;
    bool fullscreenRequested = false;
    bool fullscreenActive = false;
    bool resizingSwapChain = false;
    bool deviceLossReported = false;
    bool deviceReady = false;
    bool windowNotShown = true;
    bool keepWindowPosition = false;
    int pendingWidth = -1, pendingHeight = -1;
    int savedWindowedWidth = 0, savedWindowedHeight = 0;
    int startupWindowedWidth = -1, startupWindowedHeight = -1;
    bool vsync = false;
    uint32_t multisampleBits = 0;  // bit 1: 2 samples, bit 2: 4, bit 3: 8, bit 4: 16
    int antialias = 0;
    bool linearFiltering = false;
    bool keepAspect = false;
    int whiteTextureIndex = -1;
    bool frameBegun = false;
    int lastMonitor = -1;
};

DisplayState& Display_State();

// Start-up: device, swap chain, frame targets, capability test, then the graphics defaults.
bool GR_D3D_Init(SDL_Window* window, int width, int height, uint32_t flags);
bool Display_Init(SDL_Window* window, int width, int height, uint32_t flags);
void Display_CreateDevice();
// Creates the swap chain, or resizes the existing one; the back buffer becomes the render target.
void Display_SetupSwapChain(SDL_Window* window, int width, int height, uint32_t flags);
// Applies a requested full-screen switch or size change (the frame loop's countdown reached 1).
bool GR_D3D_ApplyDisplayMode();
void Display_ApplyFullscreen();
// Resizes the window to the pending size while the countdown runs (installed as the window's hook).
void Window_ApplyRequestedSize();
// Rebuilds device, swap chain and every device object after the device was lost.
void Display_ResetDevice();
void GR_D3D_Shutdown();
// After the game window is destroyed: the next window is shown at its first present again.
void GR_ResetShowAtFirstPresent();

// The failure report of a device call: nothing for a success or once a device loss was reported.
void Display_CheckResult(GpuResult hr, const char* call, const char* file, int line);
#define DISPLAY_CHECK(hr, call) Display_CheckResult((hr), (call), __FILE__, __LINE__)
// Where failure reports go (text, caption); the runner installs its message box. Unset: the error
// console.
using DisplayMessageBoxFn = void (*)(const char* text, const char* caption);
void Display_SetMessageBox(DisplayMessageBoxFn show);
// Shows a text in that message box (the error console until one is installed).
void Display_ShowMessage(const char* text);

void Display_GetMonitorSize(int& width, int& height);
int Display_GetCursorX();
int Display_GetCursorY();
void Display_SetCursorPos(int x, int y);
void Display_SetAntialias(int level);
void Display_SetVsync(bool vsync);
void Display_GetDesktopSize(int& width, int& height);
void Display_GetWindowClientSize(int& width, int& height);

// --- frames ---
bool GR_D3D_BeginFrame();
bool GR_D3D_EndFrame(bool present);
// Paces, presents and refreshes the refresh rate; true.
bool Display_Present();
