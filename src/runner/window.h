// The game window: its creation at the game's resolution, the handling of its events (keys, text,
// mouse, wheel, touch, focus, sizing), the window built-ins' logic (size, position, caption, colour,
// cursor, full screen, size limits), and the conversion of window coordinates into room coordinates
// through the view ports drawn in the last frame.
//
// All of it runs on the main thread. The window itself is the platform window (platform_window.h);
// the display device hooks in through WindowDisplayHooks, the room and camera code through
// WindowRoomSource and the camera lookup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data_records.h"
#include "gfx/display_services.h"
#include "input/io_input.h"
#include "platform/window/platform_window.h"

// Header info flags the window reads (kInfoKeepAspect, kInfoShowCursor, kInfoSizeable and
// kInfoBorderless come with the header records).
constexpr uint32_t kInfoFullscreen = kInfoFullScreen;

// What window creation needs from the game header and the options.
struct WindowConfig {
    int width = 1024;  // the header's window size
    int height = 768;
    uint32_t infoFlags = 0;
    std::string displayName;
    bool showCursorOption = true;  // options: show the cursor
    bool altEnterOption = false;   // options: Alt+Enter switches full screen
};

// One view port drawn in the last frame. View fields are room units, port fields pixels of the
// application surface, angle degrees.
struct DrawnViewPort {
    uint8_t recorded = 0;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float angle = 0;
    int surfaceId = -1;
    int cameraId = -1;
};
constexpr int kDrawnViewPorts = 32;

// Calls into the display device (resize, mode switch; gfx/display_services.h); the device installs
// them. Unset entries do nothing.
void Window_SetDisplayHooks(const WindowDisplayHooks& hooks);

// The current room as the coordinate conversions see it.
class WindowRoomSource {
public:
    virtual ~WindowRoomSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Room view 0..7 is visible and drawn to the screen (not to a surface).
    virtual bool ViewDrawnToScreen(int view) const = 0;
};
// Sets the current room (null between rooms).
void Runner_SetCurrentRoom(WindowRoomSource* room);
// The running room's size and views as a WindowRoomSource, made current (null: none). Start-up
// installs it as the rooms' current-room hook, so the window follows every room change.
class CRoom;
void Window_FollowRoom(CRoom* room);

// Looks up a camera, brings its matrices up to date when they follow its view, and copies its
// inverse view-projection and view-projection matrices (16 floats each, row-major); false when
// there is no such camera. Installed by the camera code.
using CameraMatricesFn = bool (*)(int cameraId, float invViewProj[16], float viewProj[16]);
void Window_SetCameraLookup(CameraMatricesFn lookup);

// The application surface's placement inputs, kept up to date by the drawing code.
void Window_SetAppSurfaceEnabled(bool enabled);
void Window_SetAppSurfaceAutoDraw(bool autoDraw);
void Window_SetAppSurfaceScale(float scaleX, float scaleY);
bool Window_GetAppSurfaceEnabled();
bool Window_GetAppSurfaceAutoDraw();

// The input-layer calls the event handling makes. Tests install their own to watch them; null
// restores the input layer's entry points.
struct WindowInputCalls {
    void (*keyDown)(int key, bool repeat) = IO_OnKeyDown;
    void (*keyUp)(int key) = IO_OnKeyUp;
    void (*character)(int code) = IO_OnChar;
    void (*mouseDown)(int button, int x, int y) = IO_OnMouseDown;
    void (*mouseUp)(int button, int x, int y) = IO_OnMouseUp;
    void (*wheelUp)() = IO_OnWheelUp;
    void (*wheelDown)() = IO_OnWheelDown;
    void (*clearKeyboard)() = Keyboard_ClearAll;
    void (*clearMouseDevice)(int device) = Mouse_ClearDevice;
};
void Window_SetInputCalls(const WindowInputCalls* calls);

// --- creation, events, lifetime ---

// Creates the window (sizes fitted to the primary screen, centred, caption, cursor). False when it
// cannot be made ("Failed to create mainwindow\n" on the output console).
bool Win32_CreateGameWindow(const WindowConfig& config);
// Destroys the window and returns every window value to its start-up state.
void Window_Shutdown();
// Handles one window event (the window procedure).
void Win32_WindowProc(const WindowEvent& event);
// Drains the window's event queue through Win32_WindowProc; does nothing off the main thread.
void Win32_ProcessMessages();
// True once the window was closed or the process was asked to end.
bool Window_QuitPosted();
// Posts the quit message: the main loop stops at its next check.
void Window_PostQuit();

void Window_InitViews();
int Window_GetStartWidth();
int Window_GetStartHeight();

// --- built-in logic ---

void Window_SetCaption(const char* utf8);
const std::string& Window_GetCaption();
void Window_SetColour(uint32_t rgb);
uint32_t Window_GetColour();
void Window_SetCursor(int constant);
int Window_GetCursor();
// The system cursor index for a cursor constant, or -1 for constants that leave the cursor alone.
int Window_CursorIndex(int constant);
void Window_SetFullscreen(bool fullscreen);
bool Window_GetFullscreen();
// The window-visible flag: set once the window is created (it is shown at its first present), clear
// before and after; no built-in changes it.
bool Window_GetVisible();
// Sizes of 0 or less, and sizes above the device's largest texture (the frame targets could not
// follow), are ignored.
void Window_SetSize(int width, int height);
void Window_SetPosition(int x, int y);
void Window_SetRectangle(int x, int y, int width, int height);
void Window_Center();
int Window_GetX();
int Window_GetY();
int Window_GetClientWidth();
int Window_GetClientHeight();
void Window_SetMinWidth(int pixels);
void Window_SetMinHeight(int pixels);
void Window_SetMaxWidth(int pixels);
void Window_SetMaxHeight(int pixels);
void Window_SetMousePosition(int x, int y);
int Window_GetMouseX();
int Window_GetMouseY();
int Window_ViewMouseX(int view);
int Window_ViewMouseY(int view);
int Mouse_GetRoomX(int device);
int Mouse_GetRoomY(int device);
bool Window_HasFocus();
// Gives the game window the input focus (start-up, once the game has started); a window not shown
// yet takes it when it is first shown.
void Window_SetFocus();
void Win32_BringToFront();

struct WindowRect {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
WindowRect Window_GetApplicationSurfaceRect();
// For every monitor in enumeration order, eight values appended to `out`: the part of the rectangle
// on it (x1, y1, x2, y2; all 0 unless x2 > its left, x1 < its right, y2 > its top and y1 < its
// bottom), then the monitor's own x1, y1, x2, y2. Returns the number of monitors.
int Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>& out);
// The monitor with the largest overlap with the rectangle; with `nearest`, when none overlaps, the
// one closest to it; ties go to the first in enumeration order. -1 when there is none.
int Monitor_FindBest(const WindowRect& rect, bool nearest);
void Window_KeepOnScreen();

// --- state shared with the frame loop and the display device ---

int Window_GetDisplayResetCountdown();
void Window_SetDisplayResetCountdown(int frames);
// The client size asked for (-1, -1 when none).
void Window_GetRequestedSize(int& width, int& height);
void Window_ClearRequestedSize();
// The size-changed flag (the window resize event is due).
bool Window_GetSizeChanged();
void Window_ClearSizeChanged();
// Full screen as the display device put it in force.
void Window_SetFullscreenInForce(bool inForce);
bool Window_GetFullscreenInForce();
// Resizes the client area to the requested size, keeping the window's top-left, and sets the display
// size to it; nothing while full screen is requested or in force, or when no size is pending.
void Window_ResizeClientToRequested();
// Gives the window the style it has in windowed mode (framed unless the game is borderless), after a
// full-screen start or full screen made it a bare popup.
void Window_SetWindowedStyle();
// The client size saved when full screen was requested.
void Window_GetWindowedSize(int& width, int& height);
int Window_GetMinWidth();
int Window_GetMinHeight();
int Window_GetMaxWidth();
int Window_GetMaxHeight();
const TouchContact* Window_GetTouchContacts();
// The shown virtual keys drawn over the window for debugging (green at half alpha), mapped from GUI
// coordinates into the application surface's area. The debug overlay calls it at the frame's end,
// inside its window-space set-up, so the keys show in the frame they belong to.
void VirtualKey_DrawDebug();
int Window_GetCaptureCount();

// --- view ports and coordinate conversion ---

void View_RecordPort(int index, const DrawnViewPort& port);
void View_ClearPort(int index);
// The view update's placement records: one view's port (pixels), view (room units), angle, surface
// and camera recorded in its slot, or the slot cleared. Slots outside 0..31 are ignored.
void WindowViews_Set(int slot, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                     float viewWidth, float viewHeight, float angle, int surfaceId, int cameraId);
void WindowViews_Clear(int slot);
const DrawnViewPort* View_GetPort(int index);
int View_RecordedPortCount();
// Window position -> room position through view port `index`; false (outputs untouched) when the port
// is not recorded or has no area.
bool View_WindowToRoom(int index, int x, int y, int& roomX, int& roomY);
// Room position -> window position; outputs rint(x), rint(y) unless a recorded port converts them.
void View_RoomToWindow(int index, float x, float y, int& windowX, int& windowY);
int View_FindUnderPoint(int x, int y);
void Window_ToRoomPosition(int x, int y, int& roomX, int& roomY);

// View and projection for drawing a room rectangle at an angle (degrees) into a texture rectangle:
// a look-at from 16000 units in front of the rectangle's centre and an orthographic projection of
// its size, y turned by the current render target's flip factor; both become the current matrices.
void GR_SetViewRect(float x, float y, float width, float height, float angle);

// Depth limited to -16000..16000, and the current draw depth.
float Depth_Clamp(float depth);
void Depth_SetCurrent(float depth);
float Depth_GetCurrent();
