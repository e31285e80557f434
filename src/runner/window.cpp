/*
 * Holds the state of the game's window and ties it to the rest of the runner: it creates the
 * window, turns platform events into input calls and state changes, and converts points between
 * window, application surface and room. Nearly all functions work on one shared state record,
 * which creation fills and shutdown puts back to its defaults. The message pump polls events on
 * the creating thread and passes each to a dispatcher, which calls the matching handler. Size and
 * fullscreen changes are recorded as flags, a requested size and a countdown, which accessors
 * expose to the display code. Point conversion first finds where the picture lies in the client
 * area, then goes through a recorded port to the room.
 */
#include "runner/window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>

#include "core/base/console.h"
#include "draw/draw_variables.h"
#include "draw/gui_layer.h"
#include "draw/surfaces.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/matrix.h"
#include "input/gamepad_backends.h"
#include "input/virtual_keys.h"
#include "objects/pause_event.h"
#include "platform/os/os_clock.h"
#include "rooms/room.h"
#include "runner/debug_overlay.h"
#include "runner/dialogs.h"

namespace {

constexpr int kCountdownFrames = 10;
constexpr int kKeyF4 = 115;
constexpr int kKeyReturn = 13;
constexpr float kPi = 3.1415927f;

// Window_Shutdown assigns a fresh WindowState, so each default here is also the value after
// shutdown. A size of -1 means that none has been recorded.
struct WindowState {
    WindowConfig config;
    bool created = false;
    bool quitPosted = false;
    std::thread::id mainThread;

    // The size from the config exactly as given, neither raised to 1 nor fitted to the screen;
    // clientWidth and clientHeight hold the fitted size.
    int startWidth = -1;
    int startHeight = -1;
    int clientWidth = 0;  // at creation
    int clientHeight = 0;
    int outerWidth = 0;
    int outerHeight = 0;
    int lastClientWidth = 0;  // last non-empty client size seen, for a minimised window
    int lastClientHeight = 0;

    // Set and cleared as a pair; -1 in both means that no size is asked for.
    int requestedWidth = -1;
    int requestedHeight = -1;
    // The code here only loads this value. It is read and written back through
    // Window_GetDisplayResetCountdown and Window_SetDisplayResetCountdown.
    int countdown = 0;
    bool countdownFromUserResize = false;  // the running countdown was started by a Resized event
    bool sizeChanged = false;
    bool inSizeDrag = false;
    // Starts true, so the first Resized event that passes the guards in OnResized is swallowed and
    // does not count as a resize by the user.
    bool skipNextSize = true;

    // What the game asked for, as against what Window_SetFullscreenInForce last reported. The two
    // may differ while a countdown runs.
    bool fullscreenRequested = false;
    bool fullscreenInForce = false;
    // Client size saved on the way into full screen, or taken from the config when the game starts
    // full screen.
    int windowedWidth = -1;
    int windowedHeight = -1;

    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    // The top byte is kept at 0xFF by the setter and stripped again by the getter.
    uint32_t colour = 0xFF000000u;
    std::string caption;
    // The constant as the game gave it, kept even when Window_CursorIndex has no cursor for it.
    int cursorConstant = -1;
    bool focus = false;

    // Number of mouse buttons held; the mouse is captured while it is above zero.
    int captureCount = 0;

    DrawnViewPort ports[kDrawnViewPorts] = {};
    // Number of slots in ports whose recorded field is not zero. View_RecordPort and
    // View_ClearPort must keep the two in step.
    int portCount = 0;

    bool appSurfaceEnabled = true;
    bool appSurfaceAutoDraw = true;
    // Stored unchecked; WindowToSurface divides by them only after SafeScale has replaced unusable
    // values.
    float appScaleX = 1.0f;
    float appScaleY = 1.0f;

};

WindowState g_window;
// Each hook may be null and is tested before it is called. The hooks outlive Window_Shutdown,
// unlike the room pointer.
WindowDisplayHooks g_hooks;
WindowRoomSource* g_room = nullptr;
CameraMatricesFn g_cameraLookup = nullptr;

// The default set of calls. g_input points here unless another set is installed, and passing null
// brings it back, so the handlers call through g_input without a null test.
const WindowInputCalls kInputLayer{};
const WindowInputCalls* g_input = &kInputLayer;

PlatformWindow& Win() {
    return Platform_Window();
}

// Float to int by truncation toward zero, without undefined behaviour for huge values or NaN.
int TruncToInt(double v) {
    // NaN is the one value that differs from itself, and it becomes 0.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// With the default rounding mode std::rint sends halves to the even neighbour, so 2.5 gives 2 and
// 3.5 gives 4.
int RintToInt(double v) {
    return TruncToInt(std::rint(v));
}

// Returns true for an empty client area as well, so callers that divide by the size must test it
// themselves. Only a size with both sides positive replaces the remembered one.
bool ReadClientSize(int& w, int& h) {
    if (!Win().GetClientSize(w, h)) return false;
    if (w > 0 && h > 0) {
        g_window.lastClientWidth = w;
        g_window.lastClientHeight = h;
    }
    return true;
}

// The client size the coordinate conversions divide by. A minimised window reports no area; then the
// last size it had stands in (or the start size), so conversions never divide by zero.
void ConversionClientSize(int& cw, int& ch) {
    // Zeroed first, so a read that fails without writing takes the same fallback path as a
    // minimised window.
    cw = 0;
    ch = 0;
    ReadClientSize(cw, ch);
    if (cw > 0 && ch > 0) return;
    if (g_window.lastClientWidth > 0 && g_window.lastClientHeight > 0) {
        cw = g_window.lastClientWidth;
        ch = g_window.lastClientHeight;
    } else if (g_window.startWidth > 0 && g_window.startHeight > 0) {
        cw = g_window.startWidth;
        ch = g_window.startHeight;
    } else {
        cw = ch = 1;
    }
}

// Start size as floats (1 x 1 before it is recorded, so the aspect ratio is always defined).
void StartSize(float& sw, float& sh) {
    sw = g_window.startWidth > 0 ? static_cast<float>(g_window.startWidth) : 1.0f;
    sh = g_window.startHeight > 0 ? static_cast<float>(g_window.startHeight) : 1.0f;
}

// Where the picture lies in the client area and what it shows, from the one computation the drawing
// uses for it (AppSurface_WindowRect: the application surface fitted with its own aspect ratio when
// the display keeps it and the surface is in use and drawn automatically, else the whole client).
struct Placement {
    float sw, sh;      // the picture's size: the application surface's while in use, else the start size
    int cw, ch;        // client size used
    int lx = 0, ly = 0;  // the picture's top-left in the client
    int rw = 1, rh = 1;  // its size, at least 1 pixel
};

Placement ComputePlacement() {
    Placement p{};
    ConversionClientSize(p.cw, p.ch);
    const int32_t app = ApplicationSurface_Id();
    // The surface must be in use and have area; otherwise the start size stands in, so sw and sh
    // stay positive.
    if (AppSurface_InUse() && GR_Surface_GetWidth(app) > 0 && GR_Surface_GetHeight(app) > 0) {
        p.sw = static_cast<float>(GR_Surface_GetWidth(app));
        p.sh = static_cast<float>(GR_Surface_GetHeight(app));
    } else {
        StartSize(p.sw, p.sh);
    }
    // The rectangle comes back as two corners, not as position and size. For example {0, 75, 800,
    // 525} gives ly = 75, rw = 800 and rh = 450.
    int32_t rect[4];
    AppSurface_WindowRect(p.cw, p.ch, rect);
    p.lx = rect[0];
    p.ly = rect[1];
    // The conversions divide by rw and rh, so an empty rectangle is widened to one pixel.
    p.rw = std::max(1, rect[2] - rect[0]);
    p.rh = std::max(1, rect[3] - rect[1]);
    return p;
}

// Usable widths of the drawing area inside the letterbox (at least 1 pixel).
float InnerWidth(const Placement& p) {
    return static_cast<float>(p.rw);
}
float InnerHeight(const Placement& p) {
    return static_cast<float>(p.rh);
}

// The result is used as a divisor, so zero, negative, infinite and NaN scales all count as 1.
float SafeScale(float s) {
    return (s > 0.0f && std::isfinite(s)) ? s : 1.0f;
}

// Window position -> application-surface pixels (before the port offset).
void WindowToSurface(const Placement& p, int x, int y, int& ax, int& ay) {
    // With a 320 x 180 surface shown at (0, 75) in 800 x 450 pixels and scale 1, window point
    // (400, 300) gives (160, 90). Points in the bars are not clamped: y = 0 gives -30.
    ax = TruncToInt(p.sw / InnerWidth(p) / SafeScale(g_window.appScaleX) * static_cast<float>(x - p.lx));
    ay = TruncToInt(static_cast<float>(y - p.ly) * p.sh / InnerHeight(p) / SafeScale(g_window.appScaleY));
}

// The port's width and height are divisors in ConvertThroughPort, so a port with either at zero
// cannot convert.
bool PortUsable(int index) {
    if (index < 0 || index >= kDrawnViewPorts) return false;
    const DrawnViewPort& vp = g_window.ports[index];
    return vp.recorded != 0 && vp.portWidth != 0.0f && vp.portHeight != 0.0f;
}

// The conversion through one port, given the placement; also reports the surface point.
bool ConvertThroughPort(const Placement& p, int index, int x, int y, int& roomX, int& roomY, int& ax,
                        int& ay) {
    // On false no output has been written, which FindPort and the view mouse functions rely on.
    if (!PortUsable(index)) return false;
    const DrawnViewPort& vp = g_window.ports[index];
    WindowToSurface(p, x, y, ax, ay);
    const float px = static_cast<float>(ax) - vp.portX;
    const float py = static_cast<float>(ay) - vp.portY;
    // With gameFormat2 the camera's matrices decide the mapping and the port's view rectangle and
    // angle are not used; otherwise those two decide it.
    if (Console_Settings().gameFormat2) {
        float inv[16];
        float vpm[16];
        // Without camera matrices the position inside the port, in surface pixels, is given as the
        // room position, and the call still counts as a success.
        if (g_cameraLookup == nullptr || !g_cameraLookup(vp.cameraId, inv, vpm)) {
            roomX = TruncToInt(px);
            roomY = TruncToInt(py);
            return true;
        }
        // Scales the port to the range -1 to 1 on both axes: in a port 640 wide, px = 160 gives nx
        // = -0.5.
        const float nx = px / vp.portWidth * 2.0f - 1.0f;
        const float ny = py / vp.portHeight * 2.0f - 1.0f;
        // Row vector times the inverse matrix, with z taken as 0 and no division by w. Adding 0.5
        // before truncation rounds results that are not negative to the nearest integer, so 99.7
        // gives 100.
        roomX = TruncToInt(inv[4] * ny + inv[0] * nx + inv[12] + 0.5f);
        roomY = TruncToInt(inv[5] * ny + inv[1] * nx + inv[13] + 0.5f);
        return true;
    }
    // Without rotation a plain scale is enough. For a view at x = 100 that is 320 wide, in a port
    // 640 wide, px = 160 gives 100 + 160 * 320 / 640 = 180.
    if (std::fabs(vp.angle) < 0.0001f) {
        roomX = RintToInt(vp.viewX + px * vp.viewWidth / vp.portWidth);
        roomY = RintToInt(py * vp.viewHeight / vp.portHeight + vp.viewY);
        return true;
    }
    // Scale to room units measured from the view's centre, then turn by -angle about that centre.
    // At an angle of 90, c is 0 and s is -1, so a point 10 to the right of the centre lands 10
    // below it in the room.
    const float hx = px * vp.viewWidth / vp.portWidth - vp.viewWidth / 2.0f;
    const float hy = py * vp.viewHeight / vp.portHeight - vp.viewHeight / 2.0f;
    const float theta = -vp.angle * kPi / 180.0f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    roomX = RintToInt(vp.viewX + vp.viewWidth / 2.0f + c * hx + s * hy);
    roomY = RintToInt(vp.viewY + vp.viewHeight / 2.0f - s * hx + c * hy);
    return true;
}

// With gameFormat2 the surface point is tested against the port; otherwise the converted room
// point is tested against the view rectangle without its rotation. The index is not checked, so
// call this only after ConvertThroughPort has succeeded for it.
bool PortContains(int index, int ax, int ay, int roomX, int roomY) {
    const DrawnViewPort& vp = g_window.ports[index];
    if (Console_Settings().gameFormat2) {
        const float fx = static_cast<float>(ax);
        const float fy = static_cast<float>(ay);
        return fx >= vp.portX && fx < vp.portX + vp.portWidth && fy >= vp.portY &&
               fy <= vp.portY + vp.portHeight;
    }
    const float rx = static_cast<float>(roomX);
    const float ry = static_cast<float>(roomY);
    return rx >= vp.viewX && rx < vp.viewX + vp.viewWidth && ry >= vp.viewY && ry < vp.viewY + vp.viewHeight;
}

// Visits the candidate ports (recorded views 0..7 drawn to the screen) from the highest index down.
// Returns the index of the first that contains the point, or -1; roomX/roomY hold the conversion of
// that port, or of the last candidate converted when none contains it (a port without area converts
// nothing and leaves them as they were). `any` reports whether there was a candidate at all.
int FindPort(int x, int y, int& roomX, int& roomY, bool& any) {
    any = false;
    roomX = x;
    roomY = y;
    // Without a room there are no candidates, and the outputs keep the window point set above.
    if (g_room == nullptr) return -1;
    const Placement p = ComputePlacement();
    for (int i = 7; i >= 0; --i) {
        // A recorded port is passed over while its view does not draw to the screen.
        if (g_window.ports[i].recorded == 0 || !g_room->ViewDrawnToScreen(i)) continue;
        any = true;
        int rx = 0, ry = 0, ax = 0, ay = 0;
        if (!ConvertThroughPort(p, i, x, y, rx, ry, ax, ay)) continue;
        roomX = rx;
        roomY = ry;
        if (PortContains(i, ax, ay, rx, ry)) return i;
    }
    return -1;
}

// A new request restarts the wait, except that a countdown at 1 is not put off and one above ten
// is not shortened: 0 and 4 become 10, while 1 and 15 stay.
int CountdownAfterRequest(int countdown) {
    if (countdown == 1 || countdown > kCountdownFrames) return countdown;
    return kCountdownFrames;
}

void ApplyCursor() {
    if (!Win().Exists()) return;
    if (!g_window.config.showCursorOption) {
        Win().SetCursor(kCursorNone);
        return;
    }
    const int index = Window_CursorIndex(g_window.cursorConstant);
    // A constant with no matching cursor leaves the present cursor in place.
    if (index >= 0) Win().SetCursor(index);
}

// Does nothing before the window exists; the limits stay stored and creation calls this again to
// apply them.
void ApplySizeLimits() {
    if (Win().Exists()) {
        Win().SetSizeLimits(g_window.minWidth, g_window.minHeight, g_window.maxWidth, g_window.maxHeight);
    }
}

void PostQuit() {
    // Only raises a flag for Window_QuitPosted to report; the window itself stays until
    // Window_Shutdown.
    g_window.quitPosted = true;
}

void OnResized(const WindowEvent& event) {
    const bool resizing = g_hooks.resizingSwapChain != nullptr && g_hooks.resizingSwapChain();
    // Sizes reported in these states are not a choice of the user. This comes before the
    // skipNextSize test, so an event ignored here does not use up that one skip.
    if (g_window.inSizeDrag || g_window.fullscreenRequested || resizing || Win().IsMinimized()) return;
    if (g_window.skipNextSize) {
        g_window.skipNextSize = false;
        return;
    }
    // A countdown the game or the display started is left to run. A countdown started by a size
    // change of the user goes on while the user goes on resizing: the desktop reports a drag as a
    // stream of sizes without telling when it ends, so the size applied is the last one reported,
    // ten frames after it.
    if (g_window.countdown > 0 && !g_window.countdownFromUserResize) return;
    // The event's size is the starting value, and the window's current client size replaces it
    // when it can be read. An event that waited in the queue may be out of date.
    int w = event.x, h = event.y;
    ReadClientSize(w, h);
    g_window.sizeChanged = true;
    if (w == 0 || h == 0) {
        // An empty size withdraws the request, yet the countdown below still starts.
        g_window.requestedWidth = g_window.requestedHeight = -1;
    } else {
        g_window.requestedWidth = w;
        g_window.requestedHeight = h;
    }
    g_window.countdown = kCountdownFrames;
    g_window.countdownFromUserResize = true;
}

// A change of activation while full screen is asked for but not in force resets the display.
void ResetDisplayUnlessFullscreenInForce() {
    if (g_window.fullscreenRequested && !g_window.fullscreenInForce) {
        ErrorConsole().Output("Trying to reset display as we're not in fullscreen\n");
        g_window.countdown = kCountdownFrames;
        // With this flag off, OnResized leaves the running countdown alone.
        g_window.countdownFromUserResize = false;
    }
}

void OnFocusGained() {
    // Application activation: input state starts clean.
    g_input->clearKeyboard();
    g_input->clearMouseDevice(0);
    g_window.focus = true;
    ResetDisplayUnlessFullscreenInForce();
    // Undoes the Minimize that OnFocusLost does in full screen.
    if (g_window.fullscreenRequested) Win().Restore();
}

void OnFocusLost() {
    // A key or button let go while another window has the focus sends no release here, so held
    // input is dropped now; otherwise it would seem stuck.
    g_input->clearKeyboard();
    g_input->clearMouseDevice(0);
    g_window.focus = false;
    PauseEvent_Request();
    ResetDisplayUnlessFullscreenInForce();
    if (g_window.fullscreenRequested) Win().Minimize();
}

// Alt and Control go to the input layer twice: the generic code, then the sided one.
int SidedCode(const WindowEvent& event) {
    // The extended flag marks the right-hand key: right Control gives 163 and left Control 162.
    // Zero means that there is no second code to send.
    if (event.vk == 18) return event.extended ? 165 : 164;
    if (event.vk == 17) return event.extended ? 163 : 162;
    return 0;
}

void OnKeyDown(const WindowEvent& event) {
    if (event.vk == kKeyF4 && event.alt) return;  // Alt+F4 is the desktop's close request
    // The input layer sees the key before the Alt+Return check, so the game also receives the
    // Return that switches full screen.
    g_input->keyDown(event.vk, event.repeat);
    if (const int sided = SidedCode(event)) g_input->keyDown(sided, event.repeat);
    // Repeats are left out, so holding Alt+Return switches once instead of flickering between
    // modes.
    if (event.vk == kKeyReturn && event.alt && !event.repeat) {
        if (g_window.config.altEnterOption) Window_SetFullscreen(!g_window.fullscreenRequested);
    }
    if (event.charCode != 0) g_input->character(event.charCode);
}

void OnKeyUp(const WindowEvent& event) {
    g_input->keyUp(event.vk);
    if (const int sided = SidedCode(event)) g_input->keyUp(sided);
}

void OnMouseDown(const WindowEvent& event) {
    // Only the first button held takes the capture, so a drag goes on reporting to this window
    // when the pointer leaves it. OnMouseUp gives it up with the last button.
    if (g_window.captureCount == 0) Win().CaptureMouse(true);
    ++g_window.captureCount;
    g_input->mouseDown(event.button, event.x, event.y);
}

void OnMouseUp(const WindowEvent& event) {
    const int before = g_window.captureCount;
    --g_window.captureCount;
    // Also catches a release without a matching press: the count goes from 0 to -1 above and is
    // put back to 0, so the next press captures again.
    if (before <= 1) {
        g_window.captureCount = 0;
        Win().CaptureMouse(false);
    }
    g_input->mouseUp(event.button, event.x, event.y);
}

// Touch contacts: only live records match a pointer id, so a released contact (id 0) is never
// mistaken for a new pointer that happens to have id 0.
int FindTouch(int64_t pointerId) {
    for (int i = 0; i < kTouchContacts; ++i) {
        // A negative state marks a live contact, so kTouchDown and kTouchMoved must both be
        // negative for this search to find them. OnTouchUp frees a slot by setting its state to 0.
        if (IO_WindowTouchContacts()[i].state < 0 && IO_WindowTouchContacts()[i].pointerId == pointerId) return i;
    }
    return -1;
}

void OnTouchDown(const WindowEvent& event) {
    for (int i = 0; i < kTouchContacts; ++i) {
        TouchContact& t = IO_WindowTouchContacts()[i];
        // The first slot that is not live is taken. When every slot is live the contact is
        // dropped, and its later moves and release find no slot and are ignored.
        if (t.state < 0) continue;
        t.x = event.x;
        t.y = event.y;
        t.pointerId = event.pointerId;
        t.state = kTouchDown;
        // Only the first ten slots feed touch devices, which matches the device range 0 to 9 that
        // Mouse_GetRoomX and Mouse_GetRoomY accept.
        if (i < 10) IO_SetTouchDevice(i, event.x, event.y, true);
        return;
    }
}

void OnTouchMove(const WindowEvent& event) {
    const int i = FindTouch(event.pointerId);
    if (i < 0) return;
    TouchContact& t = IO_WindowTouchContacts()[i];
    t.x = event.x;
    t.y = event.y;
    t.state = kTouchMoved;
    if (i < 10) IO_SetTouchDevice(i, event.x, event.y, true);
}

void OnTouchUp(const WindowEvent& event) {
    const int i = FindTouch(event.pointerId);
    if (i < 0) return;
    TouchContact& t = IO_WindowTouchContacts()[i];
    // The record keeps the point of release after the slot has been freed.
    t.x = event.x;
    t.y = event.y;
    t.pointerId = 0;
    t.state = 0;
    if (i < 10) IO_SetTouchDevice(i, event.x, event.y, false);
}

}  // namespace

// --- hooks and inputs from other subsystems ---

void Window_SetInputCalls(const WindowInputCalls* calls) {
    g_input = calls != nullptr ? calls : &kInputLayer;
}
void Window_SetDisplayHooks(const WindowDisplayHooks& hooks) {
    g_hooks = hooks;
}
void Runner_SetCurrentRoom(WindowRoomSource* room) {
    g_room = room;
}

namespace {

// Presents a CRoom through the WindowRoomSource interface. It reads the room on each call, so
// changes of size or views show at once. The pointer is not tested, because Window_FollowRoom
// installs this object only with a room set.
class RunningRoom final : public WindowRoomSource {
public:
    CRoom* room = nullptr;
    int Width() const override { return room->width; }
    int Height() const override { return room->height; }
    bool ViewDrawnToScreen(int view) const override {
        if (view < 0 || view >= kRoomViewCount) return false;
        const RoomView& v = room->views[view];
        // A view with a surface of its own (surfaceId of 0 or more) does not draw to the screen,
        // so the pointer must not be matched against it.
        return v.enabled && v.surfaceId < 0;
    }
};
RunningRoom g_runningRoom;

}  // namespace

// Keeps the pointer without owning it. Pass null or the next room before the present one is
// destroyed.
void Window_FollowRoom(CRoom* room) {
    g_runningRoom.room = room;
    Runner_SetCurrentRoom(room != nullptr ? &g_runningRoom : nullptr);
}
void Window_SetCameraLookup(CameraMatricesFn lookup) {
    g_cameraLookup = lookup;
}
void Window_SetAppSurfaceEnabled(bool enabled) {
    g_window.appSurfaceEnabled = enabled;
}
void Window_SetAppSurfaceAutoDraw(bool autoDraw) {
    g_window.appSurfaceAutoDraw = autoDraw;
}
void Window_SetAppSurfaceScale(float scaleX, float scaleY) {
    g_window.appScaleX = scaleX;
    g_window.appScaleY = scaleY;
}
bool Window_GetAppSurfaceEnabled() {
    return g_window.appSurfaceEnabled;
}
bool Window_GetAppSurfaceAutoDraw() {
    return g_window.appSurfaceAutoDraw;
}

// --- creation ---

bool Win32_CreateGameWindow(const WindowConfig& config) {
    g_window.config = config;
    // Win32_ProcessMessages works only on this thread, so create the window on the thread that
    // will pump its events.
    g_window.mainThread = std::this_thread::get_id();
    Gamepad_PrepareBackEnds();

    // Header sizes come from the data file: a size below one pixel is taken as one.
    int w = std::max(1, config.width);
    int h = std::max(1, config.height);
    const bool keepAspect = (config.infoFlags & kInfoKeepAspect) != 0;
    const bool borderless = (config.infoFlags & kInfoBorderless) != 0;

    PlatformWindow& win = Win();
    PlatformRect screen{0, 0, w, h};
    const int primary = win.PrimaryDisplay();
    // Tries the primary display, then display 0. If neither reports bounds, the wanted size stands
    // in for the screen, so the width needs no fitting.
    if (!win.DisplayBounds(primary, screen) && !win.DisplayBounds(0, screen))
        screen = PlatformRect{0, 0, w, h};
    const int W = std::max(1, screen.w);
    const int H = std::max(1, screen.h);

    // Fit the client area to the screen, keeping the aspect ratio when asked.
    if (W < w) {
        // The height is worked out before w is overwritten, because the ratio needs the old width.
        // The 64-bit product cannot overflow: 1600 x 900 on a screen 1280 wide gives 900 * 1280 /
        // 1600 = 720.
        if (keepAspect) h = std::max(1, static_cast<int>(static_cast<int64_t>(h) * W / w));
        w = W;
    }
    const int F = borderless ? 0 : std::max(0, win.FrameHeight());
    // The frame must fit on the screen too. Continuing with 1280 x 720, a screen 720 high and a
    // frame of 40 leave 680, and the width becomes 680 * 1280 / 720 = 1208. The second test skips
    // this when the frame alone fills the screen.
    if (H - F < h && H - F > 0) {
        if (keepAspect) w = std::max(1, static_cast<int>(static_cast<int64_t>(H - F) * w / h));
        h = H - F;
    }

    // The game starts in full screen, so there is no windowed size to read from the window later;
    // the configured one is saved for the way back.
    if ((config.infoFlags & kInfoFullscreen) != 0) {
        g_window.windowedWidth = std::max(1, config.width);
        g_window.windowedHeight = std::max(1, config.height);
        g_window.fullscreenRequested = true;
    }
    g_window.startWidth = config.width;
    g_window.startHeight = config.height;

    // The outer window (frame included) is centred on the screen, so its caption stays on screen.
    // The frame is only an estimate until the window exists (none before the desktop framed it).
    DebugConsole().Output("AdjustWindowRectEx\n");
    const bool framed = !(borderless || (config.infoFlags & kInfoFullscreen) != 0);
    int left = 0, top = 0;
    if (framed) win.GetBorders(left, top);
    WindowCreateParams params;
    params.title = "";
    params.x = Platform_CentredClientStart(screen.x, W, w, left, left);
    // The side border stands in for the bottom one, here and in the outer height below.
    params.y = Platform_CentredClientStart(screen.y, H, h, top, left);
    if (framed) params.centreIn = screen;
    params.width = w;
    params.height = h;
    params.borderless = borderless || (config.infoFlags & kInfoFullscreen) != 0;
    params.resizable = (config.infoFlags & kInfoSizeable) != 0;
    // Nothing appears until the window is told to show, as Win32_BringToFront does.
    params.hidden = true;

    DebugConsole().Output("RegisterClassEx\n");
    DebugConsole().Output("CreateWindowEx\n");
    if (!win.Create(params)) {
        OutputConsole().Output("Failed to create mainwindow\n");
        return false;
    }
    g_window.created = true;
    g_window.clientWidth = w;
    g_window.clientHeight = h;
    // A frame the window knows at once (the desktop framed it on creation) centres it now; otherwise
    // the platform window centres it when it is first shown.
    const int estimatedLeft = left, estimatedTop = top;
    // Read again because the real borders may now be known. The position is corrected only when
    // they differ from the estimate.
    win.GetBorders(left, top);
    if (framed && (left != estimatedLeft || top != estimatedTop)) {
        win.SetClientPosition(Platform_CentredClientStart(screen.x, W, w, left, left),
                              Platform_CentredClientStart(screen.y, H, h, top, left));
    }
    // With a client of 640 x 480, side borders of 8 and a top of 31, the outer size is 656 x 519.
    g_window.outerWidth = w + 2 * left;
    g_window.outerHeight = h + top + left;
    g_window.lastClientWidth = w;
    g_window.lastClientHeight = h;

    Window_SetCaption(config.displayName.c_str());

    // Constants 0 and -1 map to platform cursors 0 and 1 in Window_CursorIndex.
    if ((config.infoFlags & kInfoShowCursor) != 0 && config.showCursorOption) {
        g_window.cursorConstant = 0;
    } else {
        g_window.cursorConstant = -1;
    }
    ApplyCursor();
    ApplySizeLimits();

    // Installed last, so no event is handled before the state above is complete.
    Platform_SetMessagePump(&Win32_ProcessMessages);
    Gamepad_AttachToWindow();
    return true;
}

void Window_Shutdown() {
    if (g_window.created) {
        // The pump goes first, so nothing can poll the window while it is being destroyed.
        Platform_SetMessagePump(nullptr);
        Win().Destroy();
    }
    // Resets the window state and, below, the room. The hooks, the input calls and the camera
    // lookup stay installed.
    g_window = WindowState{};
    g_room = nullptr;
}

void Window_PostQuit() {
    PostQuit();
}

bool Window_QuitPosted() {
    return g_window.quitPosted;
}

void Window_SetFocus() {
    if (g_window.created) Win().Focus();
}

void Win32_ProcessMessages() {
    // Does nothing before creation or on another thread. Otherwise it polls until the queue is
    // empty, reusing one event object.
    if (!g_window.created || std::this_thread::get_id() != g_window.mainThread) return;
    WindowEvent event;
    while (Win().PollEvent(event)) Win32_WindowProc(event);
}

void Win32_WindowProc(const WindowEvent& event) {
    switch (event.kind) {
        case WindowEventKind::Resized:
            OnResized(event);
            break;
        case WindowEventKind::FocusGained:
            OnFocusGained();
            break;
        case WindowEventKind::FocusLost:
            OnFocusLost();
            break;
        case WindowEventKind::CloseRequested:
            OutputConsole().Output("###game_end###254\n");
            PostQuit();
            break;
        case WindowEventKind::Quit:
            PostQuit();
            break;
        case WindowEventKind::KeyDown:
            OnKeyDown(event);
            break;
        case WindowEventKind::KeyUp:
            OnKeyUp(event);
            break;
        case WindowEventKind::Text:
            // Bounded by the array as well as by unitCount, so a count that is too large cannot
            // read past the units.
            for (int i = 0; i < event.unitCount && i < static_cast<int>(std::size(event.units)); ++i) {
                g_input->character(event.units[i]);
            }
            break;
        case WindowEventKind::MouseMove:
            // The casts keep the low 16 bits as a signed value, so a position is exact only from
            // -32768 to 32767.
            IO_SetPendingMousePosition(static_cast<int16_t>(event.x), static_cast<int16_t>(event.y));
            break;
        case WindowEventKind::MouseDown:
            OnMouseDown(event);
            break;
        case WindowEventKind::MouseUp:
            OnMouseUp(event);
            break;
        case WindowEventKind::Wheel:
            // Only the sign counts: one event is one step, however large its value.
            if (event.wheel > 0) {
                g_input->wheelUp();
            } else if (event.wheel < 0) {
                g_input->wheelDown();
            }
            break;
        case WindowEventKind::TouchDown:
            OnTouchDown(event);
            break;
        case WindowEventKind::TouchMove:
            OnTouchMove(event);
            break;
        case WindowEventKind::TouchUp:
            OnTouchUp(event);
            break;
        case WindowEventKind::DeviceChange:
            Gamepad_OnDeviceChange();
            break;
        case WindowEventKind::None:
        case WindowEventKind::Minimized:
        case WindowEventKind::Maximized:
        case WindowEventKind::Restored:
        case WindowEventKind::Moved:
            break;
    }
}

// Puts the surface switches and ports back to their starting state. The surface scales and the
// current room are left alone.
void Window_InitViews() {
    g_window.appSurfaceEnabled = true;
    g_window.appSurfaceAutoDraw = true;
    for (DrawnViewPort& port : g_window.ports) port = DrawnViewPort{};
    g_window.portCount = 0;
}

int Window_GetStartWidth() {
    return g_window.startWidth;
}
int Window_GetStartHeight() {
    return g_window.startHeight;
}

// --- built-in logic ---

void Window_SetCaption(const char* utf8) {
    // Stored even before the window exists, but creation sets the caption again from the config's
    // display name, so an earlier one is replaced.
    g_window.caption = utf8 != nullptr ? utf8 : "";
    Dialog_SetCaption(g_window.caption.c_str());
    if (Win().Exists()) Win().SetTitle(g_window.caption.c_str());
}

const std::string& Window_GetCaption() {
    return g_window.caption;
}

void Window_SetColour(uint32_t rgb) {
    g_window.colour = rgb | 0xFF000000u;
}
uint32_t Window_GetColour() {
    return g_window.colour & 0x00FFFFFFu;
}

// Several constants share one platform cursor: -13 to -18 all give 11. Those without an entry,
// such as -20, give -1, which callers take as leaving the cursor unchanged.
int Window_CursorIndex(int constant) {
    switch (constant) {
        case 0:
        case -2:
            return 0;
        case -1:
        case -5:
            return 1;
        case -3:
            return 2;
        case -4:
            return 3;
        case -6:
            return 4;
        case -7:
            return 5;
        case -8:
            return 6;
        case -9:
            return 7;
        case -10:
            return 8;
        case -11:
            return 9;
        case -12:
        case -21:
            return 10;
        case -13:
        case -14:
        case -15:
        case -16:
        case -17:
        case -18:
            return 11;
        case -19:
            return 12;
        case -22:
            return 14;
        default:
            return -1;
    }
}

void Window_SetCursor(int constant) {
    // Recorded before the tests below, so Window_GetCursor returns the constant even when the
    // option is off or no cursor matches.
    g_window.cursorConstant = constant;
    if (!g_window.config.showCursorOption) return;
    const int index = Window_CursorIndex(constant);
    if (index >= 0 && Win().Exists()) Win().SetCursor(index);
}

int Window_GetCursor() {
    return g_window.cursorConstant;
}

// Changes nothing on screen by itself: it records the wish and starts the countdown. Asking for
// the mode already requested does not restart the countdown.
void Window_SetFullscreen(bool fullscreen) {
    if (fullscreen == g_window.fullscreenRequested) return;
    if (fullscreen) {
        int w = 0, h = 0;
        // Read now, while the window still has its windowed size, so that Window_GetWindowedSize
        // can supply it for the way back.
        if (ReadClientSize(w, h)) {
            g_window.windowedWidth = w;
            g_window.windowedHeight = h;
        }
    }
    g_window.fullscreenRequested = fullscreen;
    g_window.countdown = kCountdownFrames;
    g_window.countdownFromUserResize = false;
}

bool Window_GetFullscreen() {
    return g_window.fullscreenRequested;
}

bool Window_GetVisible() {
    return g_window.created;
}

void Window_SetSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    const int largest = GR_D3D_GetMaxTextureSize();
    // A request with either side above the largest texture size is refused whole, not reduced.
    if (width > largest || height > largest) return;
    // Recorded before the early returns below, so a size asked for in full screen is kept although
    // nothing is resized.
    g_window.requestedWidth = width;
    g_window.requestedHeight = height;
    int cw = 0, ch = 0;
    if (!ReadClientSize(cw, ch)) {
        ErrorConsole().Output("GetClientRect failed (%d)\n", 0);
        // With -1 the equality test below cannot match, so a failed read goes on with the resize.
        cw = ch = -1;
    }
    if (cw == width && ch == height) return;
    if (g_window.fullscreenRequested) return;
    g_window.sizeChanged = true;
    g_window.countdown = CountdownAfterRequest(g_window.countdown);
    g_window.countdownFromUserResize = false;
    // An installed hook takes over the resize completely; the direct route is used only without
    // one.
    if (g_hooks.applyRequestedSize != nullptr) {
        g_hooks.applyRequestedSize();
    } else {
        Window_ResizeClientToRequested();
    }
}

void Window_ResizeClientToRequested() {
    if (g_window.fullscreenRequested || g_window.fullscreenInForce) return;
    if (g_window.requestedWidth <= 0 || g_window.requestedHeight <= 0 || !Win().Exists()) return;
    // The window and the display size are changed together, so that drawing and client area agree.
    Win().SetClientSize(g_window.requestedWidth, g_window.requestedHeight);
    GR_D3D_SetDisplaySize(g_window.requestedWidth, g_window.requestedHeight);
}

void Window_SetWindowedStyle() {
    if (Win().Exists()) Win().SetBordered((g_window.config.infoFlags & kInfoBorderless) == 0);
}

void Window_SetPosition(int x, int y) {
    if (g_window.fullscreenRequested) return;
    // The platform window places its client area directly; decorations are the desktop's business.
    Win().SetClientPosition(x, y);
}

void Window_SetRectangle(int x, int y, int width, int height) {
    Window_SetPosition(x, y);
    Window_SetSize(width, height);
    // Raised even when Window_SetSize returned early, for instance because only the position
    // differs.
    g_window.sizeChanged = true;
}

void Window_Center() {
    if (g_window.fullscreenRequested) return;
    int dw = 0, dh = 0;
    int originX = 0, originY = 0;
    // A size from the hook is centred about origin (0, 0), while a display's bounds bring their
    // own origin, which need not be zero on a desktop with several displays.
    if (g_hooks.displaySize == nullptr || !g_hooks.displaySize(dw, dh)) {
        PlatformRect screen;
        if (!Win().DisplayBounds(Win().PrimaryDisplay(), screen)) return;
        dw = screen.w;
        dh = screen.h;
        originX = screen.x;
        originY = screen.y;
    }
    int cw = 0, ch = 0;
    if (!ReadClientSize(cw, ch)) return;
    int left = 0, top = 0;
    Win().GetBorders(left, top);
    const int outerW = cw + 2 * left;
    const int outerH = ch + top + left;
    // Centres the outer frame, then steps over the border to reach the client area. On a display
    // 1920 wide, a client of 640 with side borders of 8 gives (1920 - 656) / 2 + 8 = 640.
    Win().SetClientPosition(originX + (dw - outerW) / 2 + left, originY + (dh - outerH) / 2 + top);
}

int Window_GetX() {
    int x = 0, y = 0;
    Win().GetClientPosition(x, y);
    return x;
}

int Window_GetY() {
    int x = 0, y = 0;
    Win().GetClientPosition(x, y);
    return y;
}

int Window_GetClientWidth() {
    int w = 0, h = 0;
    if (!ReadClientSize(w, h)) {
        ErrorConsole().Output("GetClientRect failed (%d)\n", 0);
        return 0;
    }
    return w;
}

int Window_GetClientHeight() {
    int w = 0, h = 0;
    if (!ReadClientSize(w, h)) return 0;
    return h;
}

void Window_SetMinWidth(int pixels) {
    g_window.minWidth = pixels;
    ApplySizeLimits();
}
void Window_SetMinHeight(int pixels) {
    g_window.minHeight = pixels;
    ApplySizeLimits();
}
void Window_SetMaxWidth(int pixels) {
    g_window.maxWidth = pixels;
    ApplySizeLimits();
}
void Window_SetMaxHeight(int pixels) {
    g_window.maxHeight = pixels;
    ApplySizeLimits();
}

void Window_SetMousePosition(int x, int y) {
    // Without the focus the pointer may be in use by another program, so it is not moved.
    if (!g_window.focus) return;
    Win().WarpMouse(x, y);
}

int Window_GetMouseX() {
    return Input_GetDeviceRawX(0);
}
int Window_GetMouseY() {
    return Input_GetDeviceRawY(0);
}

// Gives 0 when the view's port cannot convert, because View_WindowToRoom then leaves rx untouched.
int Window_ViewMouseX(int view) {
    int rx = 0, ry = 0;
    View_WindowToRoom(view, Input_GetDeviceRawX(0), Input_GetDeviceRawY(0), rx, ry);
    return rx;
}

int Window_ViewMouseY(int view) {
    int rx = 0, ry = 0;
    View_WindowToRoom(view, Input_GetDeviceRawX(0), Input_GetDeviceRawY(0), rx, ry);
    return ry;
}

int Mouse_GetRoomX(int device) {
    if (device < 0 || device > 9) return 0;
    const int x = Input_GetDeviceRawX(device);
    // With no room the raw window coordinate is the answer.
    if (g_room == nullptr) return x;
    int rx = 0, ry = 0;
    Window_ToRoomPosition(x, Input_GetDeviceRawY(device), rx, ry);
    return rx;
}

int Mouse_GetRoomY(int device) {
    if (device < 0 || device > 9) return 0;
    const int y = Input_GetDeviceRawY(device);
    if (g_room == nullptr) return y;
    int rx = 0, ry = 0;
    Window_ToRoomPosition(Input_GetDeviceRawX(device), y, rx, ry);
    return ry;
}

bool Window_HasFocus() {
    // Asks the platform directly and does not use the flag that the focus events maintain.
    return Win().Exists() && Win().HasInputFocus();
}

void Win32_BringToFront() {
    if (!Win().Exists()) return;
    // Creation leaves the window hidden, so it is shown before it is restored and raised.
    Win().Show();
    Win().Restore();
    Win().Raise();
}

WindowRect Window_GetApplicationSurfaceRect() {
    int cw = 0, ch = 0;
    ReadClientSize(cw, ch);
    // An empty client is returned as it is and not fitted.
    if (cw <= 0 || ch <= 0) return WindowRect{0, 0, cw, ch};
    int32_t rect[4];
    AppSurface_WindowRect(cw, ch, rect);
    return WindowRect{rect[0], rect[1], rect[2], rect[3]};
}

// Appends eight numbers for each display: the overlap with the given rectangle, then the display's
// own corners. On a 1920 x 1080 display at the origin, (100, 100, 2020, 500) adds 100, 100, 1920,
// 500, 0, 0, 1920, 1080. The vector is not cleared first.
int Window_GetVisibleRects(double x1, double y1, double x2, double y2, std::vector<double>& out) {
    const int count = std::max(0, Win().DisplayCount());
    for (int i = 0; i < count; ++i) {
        PlatformRect d;
        if (!Win().DisplayBounds(i, d)) d = PlatformRect{};
        const double left = d.x, top = d.y, right = double(d.x) + d.w, bottom = double(d.y) + d.h;
        if (x2 > left && x1 < right && y2 > top && y1 < bottom) {
            out.insert(out.end(), {std::max(x1, left), std::max(y1, top), std::min(x2, right), std::min(y2, bottom)});
        } else {
            // Four zeros hold the place of a missing overlap, so readers can step by eight.
            out.insert(out.end(), {0.0, 0.0, 0.0, 0.0});
        }
        out.insert(out.end(), {left, top, right, bottom});
    }
    return count;
}

// Picks the display with the largest overlap, and on equal areas the lower index. Without any
// overlap the result is -1, unless nearest asks for the display with the smallest gap.
int Monitor_FindBest(const WindowRect& rect, bool nearest) {
    const int count = Win().DisplayCount();
    int best = -1;
    int64_t bestArea = 0;
    for (int i = 0; i < count; ++i) {
        PlatformRect d;
        if (!Win().DisplayBounds(i, d)) continue;
        const int64_t w = std::min<int64_t>(rect.x2, d.x + d.w) - std::max<int64_t>(rect.x1, d.x);
        const int64_t h = std::min<int64_t>(rect.y2, d.y + d.h) - std::max<int64_t>(rect.y1, d.y);
        // Both sides are tested because two negative ones would multiply to a positive area.
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = i;
        }
    }
    if (best >= 0 || !nearest) return best;
    double bestDistance = 0.0;
    for (int i = 0; i < count; ++i) {
        PlatformRect d;
        if (!Win().DisplayBounds(i, d)) continue;
        // The gap along one axis, or 0 where the ranges overlap: a rectangle ending at x = -100
        // beside a display starting at 0 gives 100.
        const double dx =
            std::max({0.0, static_cast<double>(d.x) - rect.x2, static_cast<double>(rect.x1) - (d.x + d.w)});
        const double dy =
            std::max({0.0, static_cast<double>(d.y) - rect.y2, static_cast<double>(rect.y1) - (d.y + d.h)});
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void Window_KeepOnScreen() {
    int x = 0, y = 0, w = 0, h = 0;
    if (!Win().GetClientPosition(x, y) || !ReadClientSize(w, h)) return;
    const WindowRect rect{x, y, x + w, y + h};
    // Any overlap at all, even a single pixel, counts as on screen and leaves the window where it
    // is.
    if (Monitor_FindBest(rect, false) >= 0) return;
    const int best = Monitor_FindBest(rect, true);
    PlatformRect d;
    if (best < 0 || !Win().DisplayBounds(best, d)) return;
    if (x < d.x) {
        x = d.x;
    } else if (x + w > d.x + d.w) {
        // Lines up the right edges: at x = 2500 with a width of 800 on a display from 0 to 1920,
        // the new x is 1120.
        x = d.x + d.w - w;
    }
    if (y < d.y) {
        y = d.y;
    } else if (y + h > d.y + d.h) {
        y = d.y + d.h - h;
    }
    Window_SetPosition(x, y);
    Window_SetSize(w, h);
    // The size is normally unchanged, so Window_SetSize returns before raising this flag itself.
    g_window.sizeChanged = true;
}

// --- shared state ---

int Window_GetDisplayResetCountdown() {
    return g_window.countdown;
}
void Window_SetDisplayResetCountdown(int frames) {
    g_window.countdown = frames;
    // A countdown that has ended no longer belongs to a resize by the user.
    if (frames <= 0) g_window.countdownFromUserResize = false;
}
void Window_GetRequestedSize(int& width, int& height) {
    width = g_window.requestedWidth;
    height = g_window.requestedHeight;
}
void Window_ClearRequestedSize() {
    g_window.requestedWidth = g_window.requestedHeight = -1;
}
bool Window_GetSizeChanged() {
    return g_window.sizeChanged;
}
void Window_ClearSizeChanged() {
    g_window.sizeChanged = false;
}
void Window_SetFullscreenInForce(bool inForce) {
    g_window.fullscreenInForce = inForce;
}
bool Window_GetFullscreenInForce() {
    return g_window.fullscreenInForce;
}
void Window_GetWindowedSize(int& width, int& height) {
    width = g_window.windowedWidth;
    height = g_window.windowedHeight;
}
int Window_GetMinWidth() {
    return g_window.minWidth;
}
int Window_GetMinHeight() {
    return g_window.minHeight;
}
int Window_GetMaxWidth() {
    return g_window.maxWidth;
}
int Window_GetMaxHeight() {
    return g_window.maxHeight;
}
void VirtualKey_DrawDebug() {
    const VirtualKey* keys = VirtualKey_Table();
    if (keys == nullptr || !VirtualKey_AnyShown()) return;
    // Back from GUI coordinates into the window through the transform the hit test maps touches
    // with, so a key shows where it answers (over the application surface's area of the window).
    const float* m = GUI_InverseMatrix().m;
    // Both scale factors are divisors below.
    if (m[0] == 0.0f || m[5] == 0.0f) return;
    constexpr uint32_t kKeyColour = 0x8000FF00u;  // green at half alpha
    constexpr uint16_t kShownKey = kVirtualKeyInUse | kVirtualKeyShown;
    for (int i = 0; i < kVirtualKeyCount; ++i) {
        const VirtualKey& key = keys[i];
        // Both bits must be set; a key in use but not shown is skipped.
        if ((key.flags & kShownKey) != kShownKey) continue;
        // Solves gui = window * m[0] + m[12] for the window position: with m[0] = 0.5 and m[12] =
        // 10, a left edge of 60 gives 100.
        const float x1 = (float(key.left) - m[12]) / m[0], x2 = (float(key.right) - m[12]) / m[0];
        const float y1 = (float(key.top) - m[13]) / m[5], y2 = (float(key.bottom) - m[13]) / m[5];
        Overlay_DrawRect(x1, y1, x2 - x1, y2 - y1, kKeyColour);
    }
}

const TouchContact* Window_GetTouchContacts() {
    return IO_WindowTouchContacts();
}
int Window_GetCaptureCount() {
    return g_window.captureCount;
}

// --- view ports and conversions ---

void View_RecordPort(int index, const DrawnViewPort& port) {
    if (index < 0 || index >= kDrawnViewPorts) return;
    DrawnViewPort& slot = g_window.ports[index];
    // Recording over a slot already in use must not count it twice.
    if (slot.recorded == 0) ++g_window.portCount;
    slot = port;
    // Set after the copy, because the caller's struct brings its own value for this field.
    slot.recorded = 1;
}

void View_ClearPort(int index) {
    if (index < 0 || index >= kDrawnViewPorts) return;
    DrawnViewPort& slot = g_window.ports[index];
    if (slot.recorded != 0) --g_window.portCount;
    // Only the mark is cleared; the old geometry stays in the slot.
    slot.recorded = 0;
}

void WindowViews_Set(int slot, float portX, float portY, float portWidth, float portHeight, float viewX, float viewY,
                     float viewWidth, float viewHeight, float angle, int surfaceId, int cameraId) {
    DrawnViewPort port;
    port.portX = portX;
    port.portY = portY;
    port.portWidth = portWidth;
    port.portHeight = portHeight;
    port.viewX = viewX;
    port.viewY = viewY;
    port.viewWidth = viewWidth;
    port.viewHeight = viewHeight;
    port.angle = angle;
    port.surfaceId = surfaceId;
    port.cameraId = cameraId;
    View_RecordPort(slot, port);
}

void WindowViews_Clear(int slot) {
    View_ClearPort(slot);
}

// Points into the live state and is also given for slots not recorded, so check the recorded field
// before using the values.
const DrawnViewPort* View_GetPort(int index) {
    if (index < 0 || index >= kDrawnViewPorts) return nullptr;
    return &g_window.ports[index];
}

int View_RecordedPortCount() {
    return g_window.portCount;
}

bool View_WindowToRoom(int index, int x, int y, int& roomX, int& roomY) {
    if (!PortUsable(index)) return false;
    int ax = 0, ay = 0;
    return ConvertThroughPort(ComputePlacement(), index, x, y, roomX, roomY, ax, ay);
}

void View_RoomToWindow(int index, float x, float y, int& windowX, int& windowY) {
    // The rounded input is the answer for each early return below.
    windowX = RintToInt(x);
    windowY = RintToInt(y);
    if (index < 0 || index >= kDrawnViewPorts) return;
    const DrawnViewPort& vp = g_window.ports[index];
    if (vp.recorded == 0 || vp.viewWidth == 0.0f || vp.viewHeight == 0.0f) return;
    if (Console_Settings().gameFormat2) {
        float inv[16];
        float m[16];
        if (g_cameraLookup == nullptr || !g_cameraLookup(vp.cameraId, inv, m)) return;
        // Row vector (x, y, 0, 1) times the row-major matrix.
        const float X = x * m[0] + y * m[4] + m[12];
        const float Y = x * m[1] + y * m[5] + m[13];
        const float w = x * m[3] + y * m[7] + m[15];
        // A zero w cannot be divided by.
        if (w == 0.0f) return;
        // Takes -1 to 1 back to the port: X / w = -0.5 in a port 640 wide at 0 gives 160.
        windowX = TruncToInt((X / w * 0.5f + 0.5f) * vp.portWidth + vp.portX);
        windowY = TruncToInt((Y / w * 0.5f + 0.5f) * vp.portHeight + vp.portY);
        return;
    }
    // Undoes the scaling in ConvertThroughPort: room x = 180 in a view at 100 that is 320 wide,
    // with a port 640 wide, gives 160.
    const float fx = (x - vp.viewX) * vp.portWidth / vp.viewWidth;
    const float fy = (y - vp.viewY) * vp.portHeight / vp.viewHeight;
    if (std::fabs(vp.angle) < 0.01f) {
        windowX = RintToInt(vp.portX + fx);
        windowY = RintToInt(fy + vp.portY);
        return;
    }
    // Rotate about the port's centre by +angle: the inverse of the window-to-room rotation.
    const float hx = fx - vp.portWidth / 2.0f;
    const float hy = fy - vp.portHeight / 2.0f;
    const float theta = vp.angle * kPi / 180.0f;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    windowX = RintToInt(vp.portX + vp.portWidth / 2.0f + c * hx + s * hy);
    windowY = RintToInt(vp.portY + vp.portHeight / 2.0f - s * hx + c * hy);
}

int View_FindUnderPoint(int x, int y) {
    int rx = 0, ry = 0;
    bool any = false;
    return FindPort(x, y, rx, ry, any);
}

void Window_ToRoomPosition(int x, int y, int& roomX, int& roomY) {
    bool any = false;
    FindPort(x, y, roomX, roomY, any);
    // True even when no port contains the point; the outputs then keep what the last candidate
    // converted to.
    if (any) return;
    const Placement p = ComputePlacement();
    const float fx = static_cast<float>(x - p.lx);
    const float fy = static_cast<float>(y - p.ly);
    if (g_room == nullptr) {
        roomX = TruncToInt(fx);
        roomY = TruncToInt(fy);
        return;
    }
    // Without candidate ports the whole room is spread over the picture: in a room 1024 wide shown
    // in 800 pixels, fx = 400 gives 512.
    roomX = TruncToInt(fx * static_cast<float>(g_room->Width()) / InnerWidth(p));
    roomY = TruncToInt(fy * static_cast<float>(g_room->Height()) / InnerHeight(p));
}

void GR_SetViewRect(float x, float y, float width, float height, float angle) {
    const float theta = -angle * kPi / 180.0f;
    const float cx = x + width / 2.0f;
    const float cy = y + height / 2.0f;
    // The eye sits at the lower depth limit looking towards positive z. With the far plane at
    // 32000 the view reaches depth 16000, the upper limit in Depth_Clamp, so change these numbers
    // together.
    const float eye[3] = {cx, cy, -16000.0f};
    const float at[3] = {cx, cy, 0.0f};
    // The view is turned through the up vector: angle 0 gives (0, 1, 0) and angle 90 gives (-1, 0,
    // 0).
    const float up[3] = {std::sin(theta), std::cos(theta), 0.0f};
    Matrix44 view;
    Matrix44 projection;
    Matrix_BuildLookAt(view, eye, at, up);
    // The sign of the height sets which way y runs, and the render target's factor can reverse it.
    Matrix_BuildOrtho(projection, width, -height * GR_RenderTarget_GetFlipFactor(), 1.0f, 32000.0f);
    GR_D3D_SetViewProjection(view.m, projection.m);
}

float Depth_Clamp(float depth) {
    if (depth < -16000.0f) return -16000.0f;
    if (depth > 16000.0f) return 16000.0f;
    return depth;
}

// The draw depth lives with the quad primitives that write it into every vertex.
void Depth_SetCurrent(float depth) {
    GR_Draw_SetDepth(Depth_Clamp(depth));
}
float Depth_GetCurrent() {
    return GR_Draw_GetDepth();
}
