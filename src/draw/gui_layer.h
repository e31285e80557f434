// The GUI layer and the application surface in the window. The room is drawn into the application
// surface; the window shows it scaled, keeping its aspect ratio when the display asks for it. GUI
// drawing happens afterwards over the whole window in GUI units: by default one unit is one pixel
// of the application surface, or a size set by script, or free scales and offsets. This file keeps
// the GUI settings and transform, the GUI region GUI drawing culls against, the application
// surface's per-frame upkeep and its drawing into the window, and the final copy of the frame onto
// the back buffer turned for the display orientation. Main thread only.
#pragma once

#include <cstdint>

#include "gfx/matrix.h"

// ---- GUI settings
struct GUITransform {
    Matrix44 view{};
    Matrix44 inverse{};
    float scaleX = 1.0f, scaleY = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
};
// The value of a maximise offset that was not given.
constexpr float kGuiOffsetNotGiven = 2147483648.0f;
// width or height -1: follow the application surface. Clears the maximise flag; the scales become 1
// and the offsets automatic.
void GUI_SetSize(int32_t width, int32_t height);
// Sets the maximise flag with its scales and offsets; the size follows the surface again.
void GUI_SetMaximise(float scaleX, float scaleY, float offsetX, float offsetY);
int32_t GUI_GetWidth();
int32_t GUI_GetHeight();
// The settings as the setters left them.
struct GuiLayerSettings {
    int32_t width = -1, height = -1;
    bool maximise = false;
    float offsetX = kGuiOffsetNotGiven, offsetY = kGuiOffsetNotGiven;
    float scaleX = 1.0f, scaleY = 1.0f;
};
GuiLayerSettings GUI_GetSettings();
void GUI_ResetDefaults();

// The GUI transform for the current window and application surface. A GUI, window or surface size
// of 0 keeps the last transform (nothing sensible can be divided by it).
GUITransform GUI_ComputeTransform();
// Converts window positions to GUI positions (the mouse functions read it).
const Matrix44& GUI_InverseMatrix();
// The view matrix and the culling region from the transform; flags the view change.
void GUI_UpdateRegion();
// Viewport and projection over the window, then as GUI_UpdateRegion.
void GUI_RestoreView();
// Where the GUI region goes: the room draw pass's view bounds, installed at start-up.
void GUI_SetRegionSink(void (*sink)(float left, float top, float right, float bottom));
// Where the window-to-GUI matrix goes each time the region is recomputed: the input's touch
// gestures and virtual keys, installed at start-up.
void GUI_SetInverseSink(void (*sink)(const float m[16]));
// True while the GUI events run; the surface target stack reads it.
void GUI_SetPassActive(bool active);
bool GUI_PassActive();

// ---- the application surface (its id, size and texture are the surface table's)
// Per frame before the room is drawn: makes, resizes or frees the application surface as enabled
// and requested, given the window's back-buffer size.
void AppSurface_PrepareFrame(int32_t windowWidth, int32_t windowHeight);
// The surface exists and is enabled for this frame.
bool AppSurface_InUse();
void AppSurface_SetEnabled(bool enabled);
bool AppSurface_Enabled();
void AppSurface_SetAutoDraw(bool autoDraw);
bool AppSurface_AutoDraw();
// A new size, applied at the start of the next frame.
void AppSurface_RequestResize(int32_t width, int32_t height);
// The game's render size (room start), clamped to the device's largest texture side: when it
// changes, the viewport and view cover it and the application surface follows.
void GR_D3D_SetRenderSize(int32_t width, int32_t height);
// Draws the surface into the window rectangle, centred with its aspect ratio when keepAspect is set.
void AppSurface_DrawToWindow(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                             bool resetStates);
// The rectangle (left, top, right, bottom) the application surface fills in a window of the size.
void AppSurface_WindowRect(int32_t windowWidth, int32_t windowHeight, int32_t out[4]);
// Where the window learns the surface's enabled and automatic-draw flags; installed by the runner.
struct AppSurfaceWindowHooks {
    void (*enabled)(bool enabled) = nullptr;
    void (*autoDraw)(bool autoDraw) = nullptr;
};
void AppSurface_SetWindowHooks(const AppSurfaceWindowHooks& hooks);
// Back to the start state (game end): enabled, automatic drawing on, nothing pending.
void AppSurface_ResetSettings();

// ---- presenting
// Display orientation: 0 unturned, 1 and 2 quarter turns, 8 a half turn.
void Display_SetOrientation(int32_t orientation);
int32_t Display_GetOrientation();
// Copies the window-sized frame target onto the back buffer, turned for the display orientation;
// the result of the render-target pop (false when nothing could be drawn).
bool Display_PresentBlit();
