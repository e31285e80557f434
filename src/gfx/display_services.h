// What the display device and the view code call in the layers above them: the game window and the
// debug overlay (runner) and the drawing subsystem (surfaces, the orientation pass, pixel values).
// The runner installs the record at start-up (Display_SetServices); an unset entry does nothing and
// answers as a window that asked for nothing (no caption, no requested size, no monitor, focused).
// WindowDisplayHooks is the other direction: what the display device hands the game window.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

struct RValue;

// Calls into the display device (resize, mode switch); the device hands them to the window while it
// exists. Unset entries do nothing.
struct WindowDisplayHooks {
    // Resizes the window to the requested client size while the display-reset countdown runs
    // (unset: Window_ResizeClientToRequested).
    void (*applyRequestedSize)() = nullptr;
    // True while the device resizes its swap chain; size events then come from the device itself.
    bool (*resizingSwapChain)() = nullptr;
    // The desktop size the window is centred on; false when unknown (the primary monitor is used).
    bool (*displaySize)(int& width, int& height) = nullptr;
};

struct DisplayServices {
    // ---- the game window ----
    void (*setWindowHooks)(const WindowDisplayHooks& hooks) = nullptr;
    void (*setFullscreenInForce)(bool inForce) = nullptr;
    void (*clearRequestedSize)() = nullptr;
    // The client size asked for (-1, -1 when none).
    void (*requestedSize)(int& width, int& height) = nullptr;
    bool (*fullscreenRequested)() = nullptr;
    void (*setWindowedStyle)() = nullptr;
    void (*keepOnScreen)() = nullptr;
    void (*resizeClientToRequested)() = nullptr;
    // The monitor with the largest overlap with the rectangle (x1, y1, x2, y2); with `nearest`, the
    // closest when none overlaps; -1 when there is none.
    int (*findMonitor)(int x1, int y1, int x2, int y2, bool nearest) = nullptr;
    const char* (*caption)() = nullptr;
    int (*mouseX)() = nullptr;
    int (*mouseY)() = nullptr;
    void (*setMousePosition)(int x, int y) = nullptr;
    bool (*hasFocus)() = nullptr;
    void (*processMessages)() = nullptr;
    // ---- the debug overlay ----
    void (*overlayInit)() = nullptr;
    void (*overlayBeginFrame)() = nullptr;
    void (*overlayDraw)() = nullptr;
    // ---- drawing ----
    void (*freeSurfaces)() = nullptr;
    void (*drawOrientation)() = nullptr;
    // One read-back pixel of the format as a script value; unset leaves the value as it is.
    void (*pixelToValue)(const void* pixel, GpuFormat format, RValue& value) = nullptr;
};

void Display_SetServices(const DisplayServices& services);
const DisplayServices& Display_Services();
