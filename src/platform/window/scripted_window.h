// A window for tests: no desktop, no SDL. Tests queue the events the window should deliver, set the
// sizes and focus it reports, and read back a log of every request made to it.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/window/platform_window.h"

class ScriptedWindow final : public PlatformWindow {
public:
    // State the window reports; tests may change it at any time.
    bool exists = false;
    bool createFails = false;
    bool clientSizeReadable = true;
    int clientWidth = 0;
    int clientHeight = 0;
    int clientX = 0;
    int clientY = 0;
    int borderLeft = 0;
    int borderTop = 0;
    int frameHeight = 0;
    bool minimized = false;
    bool focused = false;
    bool fullscreen = false;
    int cursor = -1;
    bool captured = false;
    bool cursorReadable = true;
    int cursorScreenX = 0;  // the pointer's screen position
    int cursorScreenY = 0;
    std::string title;
    WindowCreateParams created;  // the parameters of the last Create
    std::vector<PlatformRect> displays{PlatformRect{0, 0, 1920, 1080}};
    int primary = 0;
    std::vector<int> refreshRates;  // per display, Hz (missing entries: 0, unknown)
    std::vector<int> keysDown;
    bool numLock = false;
    bool visible = false;  // set by Show
    float dpiX = 0;        // 0: unknown
    float dpiY = 0;
    std::string clipboard;  // the clipboard's text (empty: none)

    // Every request, one line each ("SetClientSize 640 480", "Minimize", ...).
    std::vector<std::string> log;
    std::deque<WindowEvent> events;

    void Queue(const WindowEvent& event) { events.push_back(event); }
    // True when a request line was logged; CountOf counts them.
    bool Logged(const std::string& line) const;
    int CountOf(const std::string& line) const;

    bool Create(const WindowCreateParams& params) override;
    void Destroy() override;
    bool Exists() const override { return exists; }
    SDL_Window* NativeHandle() const override { return nullptr; }
    bool GetClientSize(int& width, int& height) const override;
    bool GetClientPosition(int& x, int& y) const override;
    void GetBorders(int& left, int& top) const override;
    int FrameHeight() const override { return frameHeight; }
    void SetClientPosition(int x, int y) override;
    void SetClientSize(int width, int height) override;
    void SetTitle(const char* utf8) override;
    void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override;
    void SetBordered(bool bordered) override;
    void Show() override;
    void Minimize() override;
    void Restore() override;
    void Raise() override;
    void Focus() override;
    bool IsMinimized() const override { return minimized; }
    bool SetFullscreen(bool on) override;
    bool HasInputFocus() const override { return focused; }
    void SetCursor(int index) override;
    void WarpMouse(int x, int y) override;
    bool GetCursorScreenPosition(int& x, int& y) const override;
    void CaptureMouse(bool capture) override;
    bool IsKeyDown(int vk) const override;
    // Queues a KeyDown or KeyUp event of the code (logged as "PostKey vk 1" or "PostKey vk 0").
    void PostKeyEvent(int vk, bool down) override;
    bool NumLockOn() const override { return numLock; }
    void SetNumLock(bool on) override { numLock = on; }
    bool IsVisible() const override { return visible; }
    bool DisplayDpi(float& horizontal, float& vertical) const override {
        horizontal = dpiX;
        vertical = dpiY;
        return dpiX > 0 && dpiY > 0;
    }
    int DisplayCount() const override { return static_cast<int>(displays.size()); }
    bool DisplayBounds(int index, PlatformRect& bounds) const override;
    int PrimaryDisplay() const override { return primary; }
    int DisplayRefreshRate(int index) const override {
        return index >= 0 && index < static_cast<int>(refreshRates.size())
                   ? refreshRates[static_cast<size_t>(index)]
                   : 0;
    }
    bool PollEvent(WindowEvent& event) override;
    std::string ClipboardText() const override { return clipboard; }
    bool ClipboardHasText() const override { return !clipboard.empty(); }
    bool SetClipboardText(const char* utf8) override {
        clipboard = utf8 != nullptr ? utf8 : "";
        return true;
    }
};
