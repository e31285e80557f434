// The game window as the engine sees it: one top-level window, its event queue, cursors and the list
// of displays. Engine code calls this interface and never SDL directly.
//
// Events come out already in the engine's terms: keys as Windows virtual-key codes (one table, see
// sdl_keymap.h), typed text as UTF-16 code units, positions in client pixels. The SDL implementation
// (Platform_CreateSdlWindow) is used by the game; tests install a ScriptedWindow (scripted_window.h).
#pragma once

#include <cstdint>
#include <string>

struct SDL_Window;

enum class WindowEventKind : uint8_t {
    None,
    KeyDown,    // vk, extended, repeat, alt, ctrl, charCode
    KeyUp,      // vk, extended, alt, ctrl
    Text,       // units[0..unitCount): UTF-16 code units of typed text
    MouseMove,  // x, y
    MouseDown,  // button 1 left, 2 right, 3 middle, 4 first extra, 5 second extra; x, y
    MouseUp,    // button, x, y
    Wheel,      // wheel > 0 up, < 0 down
    Resized,    // the client area now has size x by y (restored or maximised window)
    Minimized,
    Maximized,
    Restored,
    Moved,           // the client area's top-left is now at screen x, y
    FocusGained,     // the window became the active window of the desktop
    FocusLost,       // another application became active
    CloseRequested,  // the user asked to close the window
    Quit,            // the process was asked to end (signal, session end)
    TouchDown,       // pointerId, x, y
    TouchMove,       // pointerId, x, y
    TouchUp,         // pointerId, x, y
    DeviceChange,    // an input device was connected or removed
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::None;
    int vk = 0;             // virtual-key code 1..254 (generic codes 16, 17, 18 for Shift, Control, Alt)
    bool extended = false;  // the right-hand key of a pair (Alt, Control) or a navigation key
    bool repeat = false;    // an automatic repeat of a key that is held
    bool alt = false;       // Alt was held when the key event happened
    bool ctrl = false;      // Control was held
    int charCode = 0;       // the control character this key types (8, 9, 13, 27, Control+letter), or 0
    int x = 0;
    int y = 0;
    int button = 0;
    int wheel = 0;
    int64_t pointerId = 0;
    int unitCount = 0;
    uint16_t units[32] = {};
};

struct PlatformRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

struct WindowCreateParams {
    const char* title = "";  // UTF-8
    int x = 0;               // screen position of the client area
    int y = 0;
    int width = 1;  // client size
    int height = 1;
    bool borderless = false;
    bool resizable = false;
    bool hidden = true;  // shown later by the first present
    // When w and h are set: the outer window (frame included) goes to the centre of this screen
    // rectangle once the frame's size is known. x and y are the client position to use until then
    // (on X11 a reparenting window manager reports the frame only when the window is first shown).
    PlatformRect centreIn;
};

// The client position that centres a window's outer rectangle (client plus frame) on a screen span:
// start + (span - (client + before + after)) / 2 + before, for x (left and right borders) and for y
// (caption with top border, and bottom border) alike.
constexpr int Platform_CentredClientStart(int start, int span, int client, int before, int after) {
    return start + (span - (client + before + after)) / 2 + before;
}

// Number of system cursors the window knows (index: arrow, none, cross, I-beam, size NE-SW, size N-S,
// size NW-SE, size W-E, up arrow, wait, hand, no, app-starting, help, size-all).
constexpr int kSystemCursorCount = 15;
constexpr int kCursorNone = 1;

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;

    // Creates the window. With an OpenGL implementation the window is made for a 3.3 core context.
    virtual bool Create(const WindowCreateParams& params) = 0;
    virtual void Destroy() = 0;
    virtual bool Exists() const = 0;
    // The native window, for the GPU layer to make its context on; null for fakes and before Create.
    virtual SDL_Window* NativeHandle() const = 0;

    // Client area size; false when it cannot be read (no window).
    virtual bool GetClientSize(int& width, int& height) const = 0;
    // Screen position of the client area's top-left corner.
    virtual bool GetClientPosition(int& x, int& y) const = 0;
    // Decoration sizes around the client area: left border width and top height (caption + border).
    virtual void GetBorders(int& left, int& top) const = 0;
    // Height a frame and caption add to a decorated window (0 when unknown or none).
    virtual int FrameHeight() const = 0;

    virtual void SetClientPosition(int x, int y) = 0;
    virtual void SetClientSize(int width, int height) = 0;
    virtual void SetTitle(const char* utf8) = 0;
    // Limits for user resizing of the client area; 0 or less means no limit.
    virtual void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) = 0;
    // Gives the window its frame and caption back (true) or takes them away (false).
    virtual void SetBordered(bool bordered) = 0;
    virtual void Show() = 0;
    virtual void Minimize() = 0;
    virtual void Restore() = 0;
    virtual void Raise() = 0;
    // Gives the window the input focus; a hidden window takes it when it is first shown.
    virtual void Focus() = 0;
    virtual bool IsMinimized() const = 0;
    // Full screen over the monitor the window is on, or back to windowed mode; false on failure.
    virtual bool SetFullscreen(bool fullscreen) = 0;
    virtual bool HasInputFocus() const = 0;

    // Makes system cursor 0..kSystemCursorCount-1 current over the client area (kCursorNone hides it).
    virtual void SetCursor(int index) = 0;
    // Moves the mouse pointer to a client position.
    virtual void WarpMouse(int x, int y) = 0;
    // The mouse pointer's screen position, wherever it is; false when it cannot be read.
    virtual bool GetCursorScreenPosition(int& x, int& y) const = 0;
    // Keeps mouse events coming while a button is held outside the window.
    virtual void CaptureMouse(bool capture) = 0;
    // Physical state of a key now, by virtual-key code (Shift sides 160, 161 included), as this
    // program's window knows it (a desktop gives a program no system-wide key state).
    virtual bool IsKeyDown(int vk) const = 0;
    // Queues a key-down or key-up event of a virtual-key code on this window's own event queue; it
    // reaches the engine like a key the user pressed. Nothing outside the program sees it.
    virtual void PostKeyEvent(int vk, bool down) = 0;
    // Num Lock as this window's keyboard state holds it; setting it changes only that state.
    virtual bool NumLockOn() const = 0;
    virtual void SetNumLock(bool on) = 0;
    // The window has been shown (a minimised window still counts as shown).
    virtual bool IsVisible() const = 0;
    // Pixels per inch of the display the window is on; false when unknown.
    virtual bool DisplayDpi(float& horizontal, float& vertical) const = 0;

    // Monitors in enumeration order, with the index of the primary one.
    virtual int DisplayCount() const = 0;
    virtual bool DisplayBounds(int index, PlatformRect& bounds) const = 0;
    virtual int PrimaryDisplay() const = 0;
    // Refresh rate of a monitor's current display mode in Hz; 0 when it cannot be read.
    virtual int DisplayRefreshRate(int index) const = 0;

    // Takes the next queued event; false when the queue is empty.
    virtual bool PollEvent(WindowEvent& event) = 0;

    // The clipboard's text as UTF-8 (empty when it holds none), whether it holds text, and
    // replacing its content with a text (an empty text clears it; false when it cannot be reached).
    virtual std::string ClipboardText() const = 0;
    virtual bool ClipboardHasText() const = 0;
    virtual bool SetClipboardText(const char* utf8) = 0;
};

// The window the engine uses. Platform_SetWindow installs one (tests install a ScriptedWindow; null
// restores the SDL window) and returns the previous one.
PlatformWindow& Platform_Window();
PlatformWindow* Platform_SetWindow(PlatformWindow* window);
