/*
 * Owns the DirectX 11 device, context, swap chain and back buffer, and carries the display from
 * start through frames, mode changes and device loss to shutdown. Sizes, flags and GPU objects
 * live in one shared g_display; calls up to the window, overlay and surface code go through
 * g_services, and that window and view code calls back down through hooks. GR_D3D_Init comes
 * first, then each frame runs from GR_D3D_BeginFrame to GR_D3D_EndFrame, which presents and paces.
 * Mode changes and resizes meet in Display_SetupSwapChain; Display_ResetDevice rebuilds everything
 * after a removed device.
 */
#include "gfx/display_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/console.h"
#include "core/runtime/profiler_markers.h"
#include "gfx/display_services.h"
#include "gfx/display_view.h"
#include "gfx/frame_pacing.h"
#include "gfx/gfx_services.h"
#include "gfx/matrix.h"
#include "platform/os/os_clock.h"
#include "platform/window/platform_window.h"

namespace {

DisplayState g_display;
DisplayMessageBoxFn g_messageBox = nullptr;
// Starts with null entries as far as the wrappers below are concerned: each tests its pointer
// first, so a service that was not installed is skipped or answered with a neutral value.
DisplayServices g_services;

// ---- the layers above, through the installed services ----
void WindowSetFullscreenInForce(bool inForce) {
    if (g_services.setFullscreenInForce != nullptr) g_services.setFullscreenInForce(inForce);
}
void WindowClearRequestedSize() {
    if (g_services.clearRequestedSize != nullptr) g_services.clearRequestedSize();
}
void WindowRequestedSize(int& width, int& height) {
    // Without the service both arguments keep what the caller put in them, so callers preset a
    // value that means no request (-1 in Display_ApplyFullscreen).
    if (g_services.requestedSize != nullptr) g_services.requestedSize(width, height);
}
bool WindowFullscreenRequested() {
    return g_services.fullscreenRequested != nullptr && g_services.fullscreenRequested();
}
void WindowSetWindowedStyle() {
    if (g_services.setWindowedStyle != nullptr) g_services.setWindowedStyle();
}
void WindowKeepOnScreen() {
    if (g_services.keepOnScreen != nullptr) g_services.keepOnScreen();
}
void WindowResizeClientToRequested() {
    if (g_services.resizeClientToRequested != nullptr) g_services.resizeClientToRequested();
}
int FindMonitor(int x1, int y1, int x2, int y2, bool nearest) {
    return g_services.findMonitor != nullptr ? g_services.findMonitor(x1, y1, x2, y2, nearest) : -1;
}
const char* WindowCaption() {
    const char* caption = g_services.caption != nullptr ? g_services.caption() : nullptr;
    return caption != nullptr ? caption : "";
}
int WindowMouseX() {
    return g_services.mouseX != nullptr ? g_services.mouseX() : 0;
}
int WindowMouseY() {
    return g_services.mouseY != nullptr ? g_services.mouseY() : 0;
}
void WindowSetMousePosition(int x, int y) {
    if (g_services.setMousePosition != nullptr) g_services.setMousePosition(x, y);
}
bool WindowHasFocus() {
    // A missing service counts as having focus, unlike the other yes-or-no wrapper, so cursor
    // moves and swap chain repair still work without a window layer.
    return g_services.hasFocus == nullptr || g_services.hasFocus();
}
void WindowProcessMessages() {
    if (g_services.processMessages != nullptr) g_services.processMessages();
}
void WindowSetHooks(const WindowDisplayHooks& hooks) {
    if (g_services.setWindowHooks != nullptr) g_services.setWindowHooks(hooks);
}
void OverlayInit() {
    if (g_services.overlayInit != nullptr) g_services.overlayInit();
}
void OverlayBeginFrame() {
    if (g_services.overlayBeginFrame != nullptr) g_services.overlayBeginFrame();
}
void OverlayDraw() {
    if (g_services.overlayDraw != nullptr) g_services.overlayDraw();
}
void FreeSurfaces() {
    if (g_services.freeSurfaces != nullptr) g_services.freeSurfaces();
}
void DrawOrientation() {
    if (g_services.drawOrientation != nullptr) g_services.drawOrientation();
}

// Highest level first, because device creation takes the first one it can support.
// Display_CreateDevice also relies on 11_1 being entry 0: it skips that entry by passing kLevels +
// 1.
constexpr GpuFeatureLevel kLevels[] = {GpuFeatureLevel::Level11_1, GpuFeatureLevel::Level11_0,
                                       GpuFeatureLevel::Level10_1, GpuFeatureLevel::Level10_0,
                                       GpuFeatureLevel::Level9_3,  GpuFeatureLevel::Level9_2,
                                       GpuFeatureLevel::Level9_1};
constexpr const char* kOccluded =
    "Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n";

// Goes through one place so that the flag here and the window layer's copy cannot disagree.
void SetFullscreenActive(bool active) {
    g_display.fullscreenActive = active;
    WindowSetFullscreenInForce(active);
}

// -1 means that no size is waiting. The window's own request is dropped too, or the next
// Display_ApplyFullscreen would read it and apply it again.
void ClearPending() {
    g_display.pendingWidth = g_display.pendingHeight = -1;
    WindowClearRequestedSize();
}

// Client size and position of a window centred on the monitor the window is nearest to.
void CentreWindow(int width, int height, bool decorated) {
    PlatformWindow& win = Platform_Window();
    int mw = 0, mh = 0;
    Display_GetMonitorSize(mw, mh);
    // The monitor's origin stays 0, 0 when no monitor is found, which centres the window as if the
    // display began at the desktop's corner.
    int ox = 0, oy = 0;
    int x = 0, y = 0, cw = 0, ch = 0;
    win.GetClientPosition(x, y);
    win.GetClientSize(cw, ch);
    const int monitor = FindMonitor(x, y, x + cw, y + ch, true);
    PlatformRect bounds;
    if (monitor >= 0 && win.DisplayBounds(monitor, bounds)) {
        ox = bounds.x;
        oy = bounds.y;
    }
    int left = 0, top = 0;
    if (decorated) win.GetBorders(left, top);
    // The side border's width also stands for the bottom border. With borders of 8 and 31, an 800
    // x 600 client on a 1920 x 1080 monitor is 816 x 639 outside, so the client lands at (1920 -
    // 816) / 2 + 8 = 560 and (1080 - 639) / 2 + 31 = 251.
    const int outerW = width + 2 * left;
    const int outerH = height + top + left;
    win.SetClientSize(width, height);
    win.SetClientPosition(ox + (mw - outerW) / 2 + left, oy + (mh - outerH) / 2 + top);
}

// --- hooks handed to the window and the viewport code ---
bool HookResizing() {
    return g_display.resizingSwapChain;
}
bool HookDesktopSize(int& width, int& height) {
    // Until a desktop size is known the answer is false and the caller's values are left alone.
    if (g_display.desktopWidth <= 0 || g_display.desktopHeight <= 0) return false;
    width = g_display.desktopWidth;
    height = g_display.desktopHeight;
    return true;
}
bool HookHasDevice() {
    return static_cast<bool>(g_display.device);
}
void HookSetViewportAndScissor(int x, int y, int width, int height) {
    if (!g_display.context) return;
    GpuViewport vp;
    vp.x = static_cast<float>(x);
    vp.y = static_cast<float>(y);
    vp.width = static_cast<float>(width);
    vp.height = static_cast<float>(height);
    g_display.context->RSSetViewports(1, &vp);
    // The scissor takes edges where the viewport takes a size: x 10 and width 100 give a right
    // edge of 110. Both cover the same area, so nothing drawn outside the viewport's rectangle
    // survives.
    const GpuRect rect{x, y, x + width, y + height};
    g_display.context->RSSetScissorRects(1, &rect);
}

// The view area's matrices become the current view and projection, the world matrix kept.
void HookSetMatrices(const float view[16], const float projection[16]) {
    Matrix44 v;
    Matrix44 p;
    std::memcpy(v.m, view, sizeof v.m);
    std::memcpy(p.m, projection, sizeof p.m);
    Matrix_SetAll(nullptr, &v, &p);
}

// GR_D3D_Shutdown puts empty hook sets in place of these, so the window and view code do not call
// into a display that has been taken down.
void InstallHooks() {
    WindowDisplayHooks window;
    window.applyRequestedSize = Window_ApplyRequestedSize;
    window.resizingSwapChain = HookResizing;
    window.displaySize = HookDesktopSize;
    WindowSetHooks(window);
    DisplayViewHooks view;
    view.hasDevice = HookHasDevice;
    view.flushBatch = VertexBuilder_Flush;
    view.setViewportAndScissor = HookSetViewportAndScissor;
    view.setMatrices = HookSetMatrices;
    GR_D3D_SetDisplayViewHooks(view);
}

// The monitor the window is on (the one it overlaps most, else the nearest); -1 when unknown.
int CurrentMonitor() {
    PlatformWindow& win = Platform_Window();
    int x = 0, y = 0, w = 0, h = 0;
    if (!win.GetClientPosition(x, y) || !win.GetClientSize(w, h)) return -1;
    return FindMonitor(x, y, x + w, y + h, true);
}

// The counterpart of CreateDeviceObjects. Both callers have already dropped the device and context
// by now, so nothing released here may need them.
void ReleaseDeviceObjects() {
    GR_D3D_FreeFrameTargets();
    VertexBuilder_Free();
    ShaderProgram_ReleaseAll();
    GR_Texture_FlushAll(true);
    StateManager::ReleaseAll();
    g_display.deviceReady = false;
}

// Full screen asked for but refused leaves the window at the size it has: the back buffer takes that
// size, so the frame fills the window rather than being drawn for the display and cut or squeezed.
void FitRefusedFullscreen(uint32_t& width, uint32_t& height) {
    DisplayState& s = g_display;
    // Acts when full screen was asked for and is not in force, so SetFullscreenActive must have
    // recorded the outcome first. A request for 1920 x 1080 refused on a 1280 x 720 window turns
    // the back buffer, the client size and the caller's width and height into 1280 x 720. An
    // unknown or empty client size changes nothing.
    if (!s.fullscreenRequested || s.fullscreenActive) return;
    int cw = 0, ch = 0;
    if (!Platform_Window().GetClientSize(cw, ch) || cw <= 0 || ch <= 0) return;
    s.backBufferWidth = s.clientWidth = cw;
    s.backBufferHeight = s.clientHeight = ch;
    width = static_cast<uint32_t>(cw);
    height = static_cast<uint32_t>(ch);
}

void CreateDeviceObjects() {
    GR_D3D_CreateFrameTargets();
    VertexBuilder_Init();
    ShaderProgram_RecreateAll();
    // A new context holds none of the state set on the old one, so everything is marked for
    // sending again. The ready flag goes up last, once the objects exist.
    StateManager_MarkAllDirty();
    g_display.deviceReady = true;
}

}  // namespace

DisplayState& Display_State() {
    return g_display;
}

void Display_SetMessageBox(DisplayMessageBoxFn show) {
    g_messageBox = show;
}

void Display_ShowMessage(const char* text) {
    if (g_messageBox != nullptr) {
        g_messageBox(text, WindowCaption());
    } else {
        ErrorConsole().Output("%s", text);
    }
}

// --- failure report ---

void Display_CheckResult(GpuResult hr, const char* call, const char* file, int line) {
    // Results of 0 and above are successes, status codes included. After one reported device loss
    // the following failures stay silent, since they tend to come from the same loss;
    // Display_CreateDevice clears the flag.
    if (hr >= 0 || g_display.deviceLossReported) return;
    const char* name = file != nullptr ? file : "";
    const char* slash = std::strrchr(name, '/');
    const char* backslash = std::strrchr(name, '\\');
    const char* last = slash > backslash ? slash : backslash;
    if (last != nullptr) name = last;
    char text[1024];
    int n = std::snprintf(text, sizeof text,
                          "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                          static_cast<unsigned>(hr), call != nullptr ? call : "", line, name);
    // snprintf returns the length the whole text would have had, or a negative number on error. A
    // result of 1500 becomes 1023, so the append below starts inside the buffer and still has room
    // for the terminator.
    n = std::clamp(n, 0, static_cast<int>(sizeof text) - 1);
    if (hr == GPU_ERROR_DEVICE_REMOVED) {
        g_display.deviceLossReported = true;
        // The device knows why it was removed; without a device the failing result itself is the
        // reason.
        const GpuResult reason = g_display.device ? g_display.device->GetDeviceRemovedReason() : hr;
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "\nDevice lost - reason: 0x%x\n",
                      static_cast<unsigned>(reason));
        // When the reason says no more than that the device was removed, the report goes to the
        // console without a message box, so the game is not held up while the device is rebuilt.
        if (reason == GPU_ERROR_DEVICE_REMOVED) {
            ErrorConsole().Output("%s", text);
            return;
        }
    }
    if (g_messageBox != nullptr) {
        g_messageBox(text, WindowCaption());
    } else {
        ErrorConsole().Output("%s\n", text);
    }
}

// --- device and swap chain ---

void Display_CreateDevice() {
    g_display.deviceLossReported = false;
    // Both are dropped before creation, since Put below hands out the place for a new pointer.
    g_display.context.Reset();
    g_display.device.Reset();
    GpuResult hr = GPU_E_FAIL;
    GpuDriverType used = GpuDriverType::Hardware;
    // The hardware driver is tried first, then WARP, the software rasteriser. The loop stops at
    // the first success, and used remembers which driver it was for the message.
    for (GpuDriverType driver : {GpuDriverType::Hardware, GpuDriverType::Warp}) {
        used = driver;
        hr = Gpu_CreateDevice(driver, kGpuCreateBgraSupport, kLevels, 7, g_display.device.Put(),
                              &g_display.featureLevel, g_display.context.Put());
        if (hr == GPU_E_INVALIDARG) {
            // A runtime that does not know level 11_1: the six levels from 11_0 down.
            hr = Gpu_CreateDevice(driver, kGpuCreateBgraSupport, kLevels + 1, 6, g_display.device.Put(),
                                  &g_display.featureLevel, g_display.context.Put());
        }
        if (!GpuFailed(hr)) break;
    }
    DISPLAY_CHECK(hr, "");
    if (!GpuFailed(hr)) {
        OutputConsole().Output(used == GpuDriverType::Hardware ? "DirectX11: Using hardware device\n"
                                                               : "DirectX11: Using warp device\n");
    } else {
        // After a failure neither pointer is left set, so the rest of the code can test the device
        // alone to know whether there is anything to draw with.
        g_display.context.Reset();
        g_display.device.Reset();
    }
}

void Display_SetupSwapChain(SDL_Window* window, int width, int height, uint32_t flags) {
    DisplayState& s = g_display;
    // The request is recorded even when there is no device, because Display_ResetDevice passes
    // these same values back in to build the swap chain again.
    s.window = window;
    s.initFlags = flags;
    s.backBufferWidth = s.requestedWidth = width;
    s.backBufferHeight = s.requestedHeight = height;
    if (!s.device || !s.context) return;

    if (s.swapChain) {
        OutputConsole().Output("Resizing swap chain...\n");
        s.resizingSwapChain = true;
        // ResizeBuffers fails while anything still refers to the back buffer, so it is unbound
        // from the context and both its view and texture are released first.
        s.context->OMSetRenderTargets(0, nullptr, nullptr);
        s.backBufferView.Reset();
        s.backBuffer.Reset();
        auto w = static_cast<uint32_t>(std::max(width, 1)), h = static_cast<uint32_t>(std::max(height, 1));
        s.swapChain->ResizeBuffers(2, w, h, GpuFormat::B8G8R8A8_Unorm, 0);  // only the second answer counts
        if (s.fullscreenRequested) {
            // This one answer means that the display refused for now. The flag is then cleared,
            // which lets FitRefusedFullscreen below shrink the back buffer to the window.
            if (s.swapChain->SetFullscreenState(true) == GPU_ERROR_NOT_CURRENTLY_AVAILABLE) {
                OutputConsole().Output("%s", kOccluded);
                SetFullscreenActive(false);
            } else {
                SetFullscreenActive(true);
            }
        } else {
            s.swapChain->SetFullscreenState(false);
            SetFullscreenActive(false);
        }
        FitRefusedFullscreen(w, h);
        // The buffers are sized again after the switch, because changing mode or being refused can
        // leave them at a size that no longer fits. The width and height are those
        // FitRefusedFullscreen may have replaced.
        const GpuResult hr = s.swapChain->ResizeBuffers(2, w, h, GpuFormat::B8G8R8A8_Unorm, 0);
        s.resizingSwapChain = false;
        if (hr == GPU_ERROR_DEVICE_REMOVED) {
            // Display_ResetDevice runs this function again from the start with a new device, so
            // the back buffer is already set up on return and the rest must not run twice.
            Display_ResetDevice();
            return;
        }
        DISPLAY_CHECK(hr, "");
    } else {
        s.context->OMSetRenderTargets(0, nullptr, nullptr);
        s.backBufferView.Reset();
        s.backBuffer.Reset();
        // Direct3D 11 puts off destroying released objects; the flush makes those releases happen
        // before a new swap chain is made for the window.
        s.context->Flush();
        DISPLAY_CHECK(s.device->GetAdapterDesc(s.adapter), "pDXGIAdapter->GetDesc");
        GpuOutputDesc output;
        if (s.device->EnumOutputs(0, output) != GPU_ERROR_NOT_FOUND) {
            // The first output's right and bottom edges serve as the desktop size.
            // Display_GetMonitorSize falls back on it when the window system gives no bounds.
            s.desktopWidth = output.right;
            s.desktopHeight = output.bottom;
        }
        GpuSwapChainDesc desc;
        desc.width = static_cast<uint32_t>(std::max(width, 1));
        desc.height = static_cast<uint32_t>(std::max(height, 1));
        desc.refreshNumerator = 0;
        desc.refreshDenominator = 1;
        desc.format = GpuFormat::B8G8R8A8_Unorm;
        desc.bufferCount = 1;
        desc.outputWindow = window;
        desc.windowed = !s.fullscreenRequested;
        desc.flags = kGpuSwapChainAllowModeSwitch;
        const GpuResult hr = s.device->CreateSwapChain(desc, s.swapChain.Put());
        DISPLAY_CHECK(hr, "pDXGIFactory->CreateSwapChain");
        if (s.fullscreenRequested) {
            // Occlusion is tested by name because it is a status and not an error, yet full screen
            // did not take effect.
            if (hr == GPU_STATUS_OCCLUDED) {
                OutputConsole().Output("%s", kOccluded);
                SetFullscreenActive(false);
            } else {
                SetFullscreenActive(!GpuFailed(hr));
            }
            uint32_t w = desc.width, h = desc.height;
            FitRefusedFullscreen(w, h);
            // Nothing is resized unless the refusal changed the size; width and height otherwise
            // still equal the description's.
            if (s.swapChain && (w != desc.width || h != desc.height)) {
                DISPLAY_CHECK(s.swapChain->ResizeBuffers(2, w, h, GpuFormat::B8G8R8A8_Unorm, 0), "");
            }
        }
    }
    if (!s.swapChain) return;
    DISPLAY_CHECK(s.swapChain->GetBuffer(0, s.backBuffer.Put()), "g_SwapChain->GetBuffer");
    if (!s.backBuffer) return;
    DISPLAY_CHECK(s.device->CreateRenderTargetView(s.backBuffer.Get(), nullptr, s.backBufferView.Put()),
                  "GR_D3D_Device->CreateRenderTargetView");
    GpuViewport vp;
    // Read from the state and not from the parameters, because a refused full screen may have
    // changed the back buffer size on the way here.
    vp.width = static_cast<float>(s.backBufferWidth);
    vp.height = static_cast<float>(s.backBufferHeight);
    s.context->RSSetViewports(1, &vp);
    GpuRenderTargetView* view = s.backBufferView.Get();
    // If the view could not be created, zero targets are bound and the clear is skipped, leaving
    // the context with no render target.
    s.context->OMSetRenderTargets(view != nullptr ? 1 : 0, &view, nullptr);
    const float black[4] = {0, 0, 0, 1};
    if (view != nullptr) s.context->ClearRenderTargetView(view, black);
    ClearPending();
}

bool Display_Init(SDL_Window* window, int width, int height, uint32_t flags) {
    DisplayState& s = g_display;
    if ((flags & kDisplayStartFullscreen) != 0) {
        // Kept before the next call overwrites width and height with the monitor's size.
        // Display_ApplyFullscreen uses these the first time full screen is left.
        s.startupWindowedWidth = width;
        s.startupWindowedHeight = height;
        Display_GetMonitorSize(width, height);
        s.backBufferWidth = s.clientWidth = width;
        s.backBufferHeight = s.clientHeight = height;
        s.fullscreenRequested = true;
        // Marked in force ahead of the swap chain, which does not exist yet;
        // Display_SetupSwapChain reads fullscreenRequested and corrects this flag if the display
        // refuses.
        SetFullscreenActive(true);
    } else {
        s.fullscreenRequested = false;
        SetFullscreenActive(false);
        s.savedWindowedWidth = width;
        s.savedWindowedHeight = height;
    }
    // Recorded now so that the first present does not take the starting monitor for a change of
    // monitor.
    s.lastMonitor = CurrentMonitor();
    s.antialias = 0;
    s.vsync = (flags & kDisplayVsync) != 0;
    Display_CreateDevice();
    Display_SetupSwapChain(window, width, height, flags);
    if (s.device) {
        GR_D3D_SetMaxTextureSize(s.featureLevel);
        CreateDeviceObjects();
    }
    s.linearFiltering = (flags & kDisplayLinearFiltering) != 0;
    s.keepAspect = (flags & kDisplayKeepAspect) != 0;
    s.multisampleBits = 0;
    if (s.device) {
        int bit = 1;
        for (uint32_t samples : {2u, 4u, 8u, 16u}) {
            uint32_t levels = 0;
            DISPLAY_CHECK(
                s.device->CheckMultisampleQualityLevels(GpuFormat::R8G8B8A8_Unorm, samples, &levels),
                "GR_D3D_Device->CheckMultisampleQualityLevels");
            // A sample count needs both the colour and the depth format: the first sets the bit
            // and the second may take it away. Bits 1 to 4 have the values 2, 4, 8 and 16, the
            // same as the sample counts, so support up to 8 samples gives 2 + 4 + 8 = 14.
            if (levels != 0) s.multisampleBits |= 1u << bit;
            DISPLAY_CHECK(
                s.device->CheckMultisampleQualityLevels(GpuFormat::D24_Unorm_S8_Uint, samples, &levels),
                "GR_D3D_Device->CheckMultisampleQualityLevels");
            if (levels == 0) s.multisampleBits &= ~(1u << bit);
            ++bit;
        }
    }
    return true;
}

bool GR_D3D_Init(SDL_Window* window, int width, int height, uint32_t flags) {
    DisplayState& s = g_display;
    int cw = width, ch = height;
    // A failed call or an empty client area falls back to the size asked for.
    if (!Platform_Window().GetClientSize(cw, ch) || cw <= 0 || ch <= 0) {
        cw = width;
        ch = height;
    }
    s.clientWidth = cw;
    s.clientHeight = ch;
    // Pacing starts afresh with each display: no timestamps, an empty vertical-blank ring, no
    // fallback (a relaunch in the same process starts as the process did).
    Display_ResetPacing();
    InstallHooks();
    // The display is never larger than the window's client area: 1920 x 1080 asked for in a 1366 x
    // 768 client becomes 1366 x 768.
    const int dw = std::min(width, s.clientWidth), dh = std::min(height, s.clientHeight);
    GR_D3D_SetDisplayLimit(s.clientWidth, s.clientHeight);
    GR_D3D_SetDisplaySize(dw, dh);
    const bool result = Display_Init(window, dw, dh, flags);
    // Set a second time because a full-screen start changes the client size to the monitor's
    // inside Display_Init.
    GR_D3D_SetDisplayLimit(s.clientWidth, s.clientHeight);
    Matrix_SetWorldIdentity();
    GR_Texture_ResetTable();
    RenderStateManager::SetDefaults();
    GR_D3D_ResetDeviceState();
    GR_D3D_Clear(0, 1.0f, 7);
    if (s.device) {
        // Vertices still batched must be drawn before the viewport changes, or they would land in
        // the new one.
        VertexBuilder_Flush();
        GR_D3D_SetViewportRect(0, 0, s.backBufferWidth, s.backBufferHeight);
    }
    GR_D3D_SetViewArea(0, 0, static_cast<float>(s.backBufferWidth), static_cast<float>(s.backBufferHeight),
                       0);
    OverlayInit();
    // Made after GR_Texture_ResetTable above, so that the reset cannot take its entry away.
    // GR_D3D_Shutdown sets the index back to -1, and the next start makes the texture anew.
    if (s.whiteTextureIndex < 0) {
        const uint32_t white = 0xffffffffu;
        s.whiteTextureIndex = GR_Texture_CreateFromData(1, 1, &white, 4);
    }
    return result;
}

// --- display mode changes ---

bool GR_D3D_ApplyDisplayMode() {
    // Surfaces go before the swap chain is touched, and the states are applied after the change,
    // because Display_SetupSwapChain binds its own viewport and render target.
    FreeSurfaces();
    Display_ApplyFullscreen();
    GR_D3D_Clear(0, 1.0f, 7);
    if (Console_Settings().gameFormat2) {
        RenderStateManager::ApplyAll();
    } else {
        GR_D3D_ResetDeviceState();
    }
    return true;
}

void Display_ApplyFullscreen() {
    DisplayState& s = g_display;
    Display_Pacing().sleepFallback = false;
    // If these stay at -1, the window has no new size to offer and a size already pending is kept.
    int rw = -1, rh = -1;
    WindowRequestedSize(rw, rh);
    if (rw > 0 && rh > 0) {
        s.pendingWidth = rw;
        s.pendingHeight = rh;
    }
    s.fullscreenRequested = WindowFullscreenRequested();
    const bool fs = s.fullscreenRequested;
    bool wasFullscreen = false, stay = false;
    // The first time a full-screen start becomes a window. Started as 1024 x 768 on a 1920 x 1080
    // display, the pending size becomes 1024 x 768 unless another was requested; it differs from
    // the back buffer, so the window is resized and centred. Setting -1 afterwards makes this
    // happen once.
    if (!fs && s.startupWindowedWidth != -1) {
        if (s.pendingWidth == -1) {
            s.pendingWidth = s.startupWindowedWidth;
            s.pendingHeight = s.startupWindowedHeight;
        }
        s.startupWindowedWidth = s.startupWindowedHeight = -1;
        // Counted as leaving full screen even if the display had refused it, so that the windowed
        // style is still set below.
        wasFullscreen = true;
        stay = false;
    } else {
        wasFullscreen = s.fullscreenActive;
        // Already in full screen and still wanting it: the monitor size is not read again and a
        // requested size is not applied.
        stay = fs && s.fullscreenActive;
    }
    const bool pending = s.pendingWidth != -1;
    int targetW = s.backBufferWidth, targetH = s.backBufferHeight;
    if (pending && !stay) {
        targetW = s.pendingWidth;
        targetH = s.pendingHeight;
    }
    // An unchanged size leaves the window where the user put it. Asking for 1280 x 720 with a back
    // buffer of that size skips the centring in both branches below.
    if ((targetW == s.backBufferWidth && targetH == s.backBufferHeight) || stay) s.keepWindowPosition = true;

    if (fs && !stay) {
        int mw = 0, mh = 0;
        Display_GetMonitorSize(mw, mh);
        s.backBufferWidth = s.clientWidth = s.desktopWidth = mw;
        s.backBufferHeight = s.clientHeight = s.desktopHeight = mh;
    }
    // Leaving full screen (or a full-screen start): the window takes its windowed style again.
    if (!fs && wasFullscreen) WindowSetWindowedStyle();
    if (!fs) {
        int w = s.savedWindowedWidth, h = s.savedWindowedHeight;
        if (pending) {
            w = s.backBufferWidth = s.savedWindowedWidth = s.pendingWidth;
            h = s.backBufferHeight = s.savedWindowedHeight = s.pendingHeight;
        }
        if (!s.keepWindowPosition) {
            s.clientWidth = s.backBufferWidth = w;
            s.clientHeight = s.backBufferHeight = h;
        }
        // The swap chain comes first here: it leaves full screen in this call, and after that the
        // window can take its own size and place.
        Display_SetupSwapChain(s.window, s.backBufferWidth, s.backBufferHeight, s.initFlags);
        if (s.keepWindowPosition) {
            Platform_Window().SetClientSize(s.clientWidth, s.clientHeight);
        } else {
            OutputConsole().Output("Resizing window...");
            CentreWindow(s.clientWidth, s.clientHeight, true);
            WindowKeepOnScreen();
        }
    } else {
        if (pending && !stay) {
            // A size requested on the way into full screen does not change the display; it is
            // remembered as the windowed size.
            s.savedWindowedWidth = s.pendingWidth;
            s.savedWindowedHeight = s.pendingHeight;
        }
        if (!s.keepWindowPosition) {
            OutputConsole().Output("Resizing fullscreen window...");
            // The opposite order to the windowed branch: the borderless window covers its monitor
            // before the swap chain asks for full screen.
            CentreWindow(s.backBufferWidth, s.backBufferHeight, false);
        }
        Display_SetupSwapChain(s.window, s.backBufferWidth, s.backBufferHeight, s.initFlags);
    }
    s.keepWindowPosition = false;
    GR_D3D_RecreateFrameTarget();
    // The limit and the display size follow the swap chain, which may have replaced the client and
    // back buffer sizes after a refusal.
    GR_D3D_SetDisplayLimit(s.clientWidth, s.clientHeight);
    GR_D3D_SetDisplaySize(s.backBufferWidth, s.backBufferHeight);
    GR_D3D_Clear(0, 1.0f, 7);
    // Display_SetupSwapChain clears the request when it reaches its end; this also covers its
    // early returns, such as having no device.
    if (!stay) ClearPending();
}

void Display_SetServices(const DisplayServices& services) {
    g_services = services;
}

const DisplayServices& Display_Services() {
    return g_services;
}

void Window_ApplyRequestedSize() {
    // Either flag is enough to hold back: during a refused or unfinished switch the two differ,
    // and resizing the window then would disturb the full-screen size.
    if (g_display.fullscreenRequested || g_display.fullscreenActive) return;
    WindowResizeClientToRequested();
}

// --- device loss and shutdown ---

void Display_ResetDevice() {
    DisplayState& s = g_display;
    // With the swap chain gone, Display_SetupSwapChain below takes its creation branch. That
    // branch does not call back into this function, so a reset cannot start another from there.
    s.swapChain.Reset();
    if (s.context) {
        // Clearing the state drops the context's own references to bound objects, and the flush
        // carries out the releases.
        s.context->ClearState();
        s.context->Flush();
    }
    FreeSurfaces();
    s.backBufferView.Reset();
    s.backBuffer.Reset();
    s.context.Reset();
    s.device.Reset();
    ReleaseDeviceObjects();
    Display_CreateDevice();
    // Without a new device deviceReady stays false, and GR_D3D_BeginFrame and GR_D3D_EndFrame
    // return false.
    if (!s.device) return;
    Display_SetupSwapChain(s.window, s.requestedWidth, s.requestedHeight, s.initFlags);
    CreateDeviceObjects();
}

void GR_ResetShowAtFirstPresent() {
    g_display.windowNotShown = true;
}

void GR_D3D_Shutdown() {
    DisplayState& s = g_display;
    // Freed while the device is still there, and the index goes back to -1 so that a later
    // GR_D3D_Init makes a new texture.
    if (s.whiteTextureIndex >= 0) {
        GR_Texture_Free(s.whiteTextureIndex);
        s.whiteTextureIndex = -1;
    }
    FreeSurfaces();
    VertexBuffer_FreeAllGPU();
    GR_D3D_FreeFrameTargets();
    VertexBuilder_Free();
    StateManager::ReleaseAll();
    s.backBufferView.Reset();
    s.backBuffer.Reset();
    s.swapChain.Reset();
    if (s.context && s.device) {
        s.context->ClearState();
        s.context->Flush();
        FreeSurfaces();
        s.context.Reset();
        s.device.Reset();
        ReleaseDeviceObjects();
    }
    s.context.Reset();
    s.device.Reset();
    s.deviceReady = false;
    // A shutdown in the middle of a frame would otherwise make the next start skip the setup in
    // GR_D3D_BeginFrame.
    s.frameBegun = false;
    GR_D3D_ForgetFrameTargetReads();
    WindowSetHooks(WindowDisplayHooks{});
    GR_D3D_SetDisplayViewHooks(DisplayViewHooks{});
}

// --- monitor, cursor, settings ---

void Display_GetMonitorSize(int& width, int& height) {
    PlatformWindow& win = Platform_Window();
    int x = 0, y = 0, w = 0, h = 0;
    // Tries the monitor nearest to the window, then the primary one, and last the desktop size
    // remembered from the swap chain's output or an earlier switch to full screen.
    int monitor = -1;
    if (win.GetClientPosition(x, y) && win.GetClientSize(w, h)) {
        monitor = FindMonitor(x, y, x + w, y + h, true);
    }
    if (monitor < 0) monitor = win.PrimaryDisplay();
    PlatformRect bounds;
    if (monitor >= 0 && win.DisplayBounds(monitor, bounds)) {
        width = bounds.w;
        height = bounds.h;
        return;
    }
    width = g_display.desktopWidth;
    height = g_display.desktopHeight;
}

namespace {

// The pointer's screen position; when the desktop does not say, the window's last mouse position
// placed on the screen.
void CursorScreenPosition(int& x, int& y) {
    if (Platform_Window().GetCursorScreenPosition(x, y)) return;
    x = y = 0;
    Platform_Window().GetClientPosition(x, y);
    x += WindowMouseX();
    y += WindowMouseY();
}

}  // namespace

int Display_GetCursorX() {
    int x = 0, y = 0;
    CursorScreenPosition(x, y);
    return x;
}

int Display_GetCursorY() {
    int x = 0, y = 0;
    CursorScreenPosition(x, y);
    return y;
}

void Display_SetCursorPos(int x, int y) {
    // Without focus the pointer belongs to another window and is left where it is.
    if (!WindowHasFocus()) return;
    int cx = 0, cy = 0;
    Platform_Window().GetClientPosition(cx, cy);
    // Screen to client coordinates: with the client area at (100, 50), screen point (300, 200)
    // becomes (200, 150).
    WindowSetMousePosition(x - cx, y - cy);
}

void Display_SetAntialias(int level) {
    // Works because each supported bit has the value of its sample count. With 14 in the mask,
    // level 4 is kept, while 16 shares no bit and turns antialiasing off.
    g_display.antialias = (static_cast<uint32_t>(level) & g_display.multisampleBits) != 0 ? level : 0;
}

void Display_SetVsync(bool vsync) {
    g_display.vsync = vsync;
}

void Display_GetDesktopSize(int& width, int& height) {
    width = g_display.desktopWidth;
    height = g_display.desktopHeight;
}

void Display_GetWindowClientSize(int& width, int& height) {
    width = g_display.clientWidth;
    height = g_display.clientHeight;
}

// --- frames ---

namespace {

// A profiler section around one frame operation: a runner-stage marker while profiling measures.
class FrameSection {
public:
    // Whether profiling is active is read once and remembered, so the destructor pops exactly when
    // this pushed, even if profiling starts or stops in between.
    explicit FrameSection(int32_t stage) : m_open(ProfilerMarker_Active()) {
        if (m_open) ProfilerMarker_Push(kProfilerKindStage, stage);
    }
    ~FrameSection() {
        if (m_open) ProfilerMarker_Pop();
    }
    FrameSection(const FrameSection&) = delete;
    FrameSection& operator=(const FrameSection&) = delete;

private:
    bool m_open;
};

}  // namespace

bool GR_D3D_BeginFrame() {
    if (!g_display.device) return false;
    FrameSection section(kProfilerStageStartFrame);
    // Calling this again before GR_D3D_EndFrame changes nothing, so the render target and the
    // overlay's frame are not restarted halfway.
    if (!g_display.frameBegun) {
        GR_D3D_ResetTextureStages();
        GR_D3D_SetFrameTargetAsRenderTarget();
        g_display.frameBegun = true;
        OverlayBeginFrame();
    }
    return true;
}

bool GR_D3D_EndFrame(bool present) {
    if (!g_display.device) return false;
    FrameSection section(kProfilerStageEndFrame);
    GR_D3D_AdvanceFrameCounter();
    if (g_display.frameBegun) {
        // The overlay adds its drawing before the flush, which sends the last batch to the device;
        // the vertex builder's frame can end after that.
        OverlayDraw();
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
        g_display.frameBegun = false;
    }
    FramePacingState& pacing = Display_Pacing();
    if (present) {
        const int64_t start = Platform_TimeMicros();
        Display_Present();
        // Leaves the cost of presenting without the waiting: 16000 microseconds in all with 14000
        // of waiting give 2000. Display_Present resets waitTime, so the wait of an earlier frame
        // is not subtracted.
        pacing.presentTime = Platform_TimeMicros() - start - pacing.waitTime;
    } else {
        Display_WaitForFrame();
        pacing.presentTime = 0;
    }
    return true;
}

bool Display_Present() {
    DisplayState& s = g_display;
    FramePacingState& pacing = Display_Pacing();
    if (s.windowNotShown) {
        // The window appears at the first present, when there is a picture for it. Each round
        // shows it and then handles messages, so the window system's answers are dealt with
        // between tries.
        const int n = (s.initFlags & kDisplayShowWindowOnce) != 0 ? 1 : 10;
        for (int i = 0; i < n; ++i) {
            Platform_Window().Show();
            WindowProcessMessages();
        }
        s.windowNotShown = false;
    }
    DrawOrientation();
    pacing.waitTime = 0;
    // A countdown of exactly 1 skips both the pacing and the present; the monitor and refresh rate
    // are still looked at below.
    if (pacing.displayCountdown != 1 && s.swapChain) {
        // Raised to 0 before the cast, since -1 as an unsigned number would be 4294967295.
        const int interval = std::max(0, Display_PaceForPresent(s.vsync));
        const GpuResult hr = s.swapChain->Present(static_cast<uint32_t>(interval), 0);
        if (hr == GPU_ERROR_DEVICE_REMOVED || hr == GPU_ERROR_DEVICE_RESET) {
            Display_ResetDevice();
        } else if (hr == GPU_ERROR_INVALID_CALL) {
            if (WindowHasFocus()) {
                // The swap chain no longer suits the window, so it is set up again at the last
                // requested size and the frame target with it. The pause of one second (1000000
                // microseconds) keeps repeated failures from rebuilding it without a break.
                // Without focus nothing is done, and a later present tries again.
                Display_SetupSwapChain(s.window, s.requestedWidth, s.requestedHeight, s.initFlags);
                GR_D3D_RecreateFrameTarget();
                Platform_SleepMicros(1000000, false);
            }
        } else {
            DISPLAY_CHECK(hr, "");
        }
    }
    // There is no desktop composition timing to read here, so the composition rate keeps its value;
    // the display mode of the monitor the window is on may still lower the refresh rate. A move to
    // another monitor gives vertical-blank timing another chance.
    const int monitor = CurrentMonitor();
    // An unknown monitor (-1) is compared like any other value, so losing and regaining the
    // window's position each count as a change.
    if (monitor != s.lastMonitor) {
        s.lastMonitor = monitor;
        Display_OnMonitorChanged();
    }
    const int modeFrequency = monitor >= 0 ? Platform_Window().DisplayRefreshRate(monitor) : 0;
    Display_UpdateRefreshRate(false, 0.0, modeFrequency);
    return true;
}
