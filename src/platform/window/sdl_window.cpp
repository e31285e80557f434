#include "platform/window/sdl_window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os_thread.h"
#include "platform/os/platform_log.h"
#include "platform/window/sdl_keymap.h"
#include "platform/window/x11_window_size.h"

namespace {

bool g_offscreenFocus = false;

// System cursors in the engine's table order. SDL has no up-arrow or help cursor; the arrow stands in.
constexpr std::array<SDL_SystemCursor, kSystemCursorCount> kCursorShapes = {
    SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR,
    SDL_SYSTEM_CURSOR_IBEAM,     SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,
    SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_ARROW,
    SDL_SYSTEM_CURSOR_WAIT,      SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,
    SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,
};

int MouseButtonFromSdl(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_MIDDLE:
            return 3;
        case SDL_BUTTON_X1:
            return 4;
        case SDL_BUTTON_X2:
            return 5;
        default:
            return 0;
    }
}

// A normalised touch coordinate limited to 0..1 (NaN gives 0), so scaling it never overflows.
float Unit(float v) {
    return !(v >= 0.0f) ? 0.0f : v > 1.0f ? 1.0f : v;
}

// Without a GPU, OpenGL runs on Mesa's software rasteriser, which by default starts one rasterising
// thread per processor. Each frame's flush wakes them all at once, and with every processor taken
// the ones that find no free processor take the main thread's: the main thread, in the middle of the
// next frame's update, is interrupted some ten times a frame and pays for each in refilled caches.
// One thread fewer than processors leaves the main thread a processor of its own. The rasteriser
// reads the setting when the first context is made; a value the user set is kept. Hardware drivers
// ignore it.
void LeaveTheMainThreadAProcessor() {
    const int rasterisers = std::max(Platform_ProcessorCount() - 1, 1);
    setenv("LP_NUM_THREADS", std::to_string(rasterisers).c_str(), 0);
}

class SdlWindow final : public PlatformWindow {
public:
    ~SdlWindow() override { Destroy(); }

    bool Create(const WindowCreateParams& params) override {
        if (m_window != nullptr) return true;
        LeaveTheMainThreadAProcessor();
        if (!m_videoInit) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                Platform_Log("SDL video start failed: %s\n", SDL_GetError());
                return false;
            }
            m_videoInit = true;
        }
        // The GPU layer makes an OpenGL 3.3 core context on this window; the attributes must be set
        // before the window exists.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        // No depth or stencil buffer in the window's framebuffer: nothing draws into the window with
        // depth or stencil tests (depth views are textures of their own, and the GPU layer turns both
        // tests off there). With a colour buffer alone, Mesa's software rasteriser sets up the
        // window's draws by a shorter path.
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

        // No high-DPI drawable: client pixels, mouse positions and the back buffer share one unit.
        Uint32 flags = SDL_WINDOW_OPENGL;
        flags |= params.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        if (params.borderless) flags |= SDL_WINDOW_BORDERLESS;
        if (params.resizable) flags |= SDL_WINDOW_RESIZABLE;
        m_window = SDL_CreateWindow(params.title != nullptr ? params.title : "", params.x, params.y,
                                    params.width > 0 ? params.width : 1,
                                    params.height > 0 ? params.height : 1, flags);
        if (m_window == nullptr) {
            Platform_Log("SDL window creation failed: %s\n", SDL_GetError());
            return false;
        }
        SDL_StartTextInput();
        m_centreIn = params.centreIn;
        m_shown = !params.hidden;
        m_focusOnShow = false;
        return true;
    }

    void Destroy() override {
        if (m_window != nullptr) {
            SDL_CaptureMouse(SDL_FALSE);
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
        }
        for (SDL_Cursor*& cursor : m_cursors) {
            if (cursor != nullptr) SDL_FreeCursor(cursor);
            cursor = nullptr;
        }
        if (m_videoInit) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            m_videoInit = false;
        }
    }

    bool Exists() const override { return m_window != nullptr; }
    SDL_Window* NativeHandle() const override { return m_window; }

    bool GetClientSize(int& width, int& height) const override {
        if (m_window == nullptr) return false;
        SDL_GetWindowSize(m_window, &width, &height);
        return true;
    }

    bool GetClientPosition(int& x, int& y) const override {
        if (m_window == nullptr) return false;
        SDL_GetWindowPosition(m_window, &x, &y);
        return true;
    }

    void GetBorders(int& left, int& top) const override {
        int t = 0, l = 0, b = 0, r = 0;
        if (m_window == nullptr || SDL_GetWindowBordersSize(m_window, &t, &l, &b, &r) != 0) t = l = 0;
        left = l;
        top = t;
    }

    int FrameHeight() const override {
        int t = 0, l = 0, b = 0, r = 0;
        if (m_window == nullptr || SDL_GetWindowBordersSize(m_window, &t, &l, &b, &r) != 0) return 0;
        return t + b;
    }

    void SetClientPosition(int x, int y) override {
        if (m_window != nullptr) SDL_SetWindowPosition(m_window, x, y);
    }
    void SetClientSize(int width, int height) override {
        if (m_window != nullptr && width > 0 && height > 0) SDL_SetWindowSize(m_window, width, height);
    }
    void SetTitle(const char* utf8) override {
        if (m_window != nullptr) SDL_SetWindowTitle(m_window, utf8 != nullptr ? utf8 : "");
    }
    void SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) override {
        if (m_window == nullptr) return;
        // SDL wants positive limits; "no limit" is 1 below and a size no display reaches above.
        constexpr int kNoMax = 1 << 16;
        SDL_SetWindowMinimumSize(m_window, minWidth > 0 ? minWidth : 1, minHeight > 0 ? minHeight : 1);
        SDL_SetWindowMaximumSize(m_window, maxWidth > 0 ? maxWidth : kNoMax,
                                 maxHeight > 0 ? maxHeight : kNoMax);
    }
    void SetBordered(bool bordered) override {
        if (m_window != nullptr) SDL_SetWindowBordered(m_window, bordered ? SDL_TRUE : SDL_FALSE);
    }
    void Show() override {
        if (m_window == nullptr) return;
        SDL_ShowWindow(m_window);
        if (!m_shown) {
            m_shown = true;
            // The frame is known once the window manager has framed the window: centre the outer
            // window now. Where the desktop places windows itself (Wayland) the move has no effect.
            int top = 0, left = 0, bottom = 0, right = 0;
            if (m_centreIn.w > 0 && m_centreIn.h > 0 &&
                SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) == 0 && (top | left) != 0) {
                int w = 0, h = 0;
                SDL_GetWindowSize(m_window, &w, &h);
                SDL_SetWindowPosition(m_window, Platform_CentredClientStart(m_centreIn.x, m_centreIn.w, w, left, right),
                                      Platform_CentredClientStart(m_centreIn.y, m_centreIn.h, h, top, bottom));
            }
        }
        if (m_focusOnShow) {
            m_focusOnShow = false;
            SDL_RaiseWindow(m_window);
        }
    }
    void Focus() override {
        if (m_window == nullptr) return;
        // Only a mapped window can take the focus; a hidden one takes it when it is first shown.
        if ((SDL_GetWindowFlags(m_window) & SDL_WINDOW_SHOWN) == 0) {
            m_focusOnShow = true;
            return;
        }
        SDL_RaiseWindow(m_window);
    }
    void Minimize() override {
        if (m_window != nullptr) SDL_MinimizeWindow(m_window);
    }
    void Restore() override {
        if (m_window != nullptr) SDL_RestoreWindow(m_window);
    }
    void Raise() override {
        if (m_window != nullptr) SDL_RaiseWindow(m_window);
    }
    bool IsMinimized() const override {
        return m_window != nullptr && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0;
    }
    // Full screen counts as in force only when the window really covers its display. Where nothing
    // carries the request out (an X server with no window manager) the window keeps its size while
    // SDL reports the display's: the request is then taken back, SDL's idea of the size is put right,
    // and the refusal reported, so the caller draws for the window as it is.
    bool SetFullscreen(bool fullscreen) override {
        if (m_window == nullptr) return false;
        if (SDL_SetWindowFullscreen(m_window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return false;
        if (!fullscreen) return true;
        int w = 0, h = 0;
        SDL_Rect bounds;
        const int display = SDL_GetWindowDisplayIndex(m_window);
        if (!X11_ServerWindowSize(m_window, w, h) || display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0 ||
            (w >= bounds.w && h >= bounds.h)) {
            return true;
        }
        SDL_SetWindowFullscreen(m_window, 0);
        int believed = 0, believedHeight = 0;
        SDL_GetWindowSize(m_window, &believed, &believedHeight);
        if (believed != w || believedHeight != h) SDL_SetWindowSize(m_window, w, h);
        return false;
    }
    bool HasInputFocus() const override {
        if (m_window == nullptr) return false;
        if ((SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0) return true;
        const char* driver = SDL_GetCurrentVideoDriver();
        return g_offscreenFocus && driver != nullptr && std::strcmp(driver, "offscreen") == 0;
    }

    void SetCursor(int index) override {
        if (index < 0 || index >= kSystemCursorCount || !m_videoInit) return;
        if (index == kCursorNone) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        if (m_cursors[index] == nullptr) m_cursors[index] = SDL_CreateSystemCursor(kCursorShapes[index]);
        if (m_cursors[index] != nullptr) SDL_SetCursor(m_cursors[index]);
        SDL_ShowCursor(SDL_ENABLE);
    }

    // A Wayland desktop neither tells a program where the pointer is outside its windows nor lets it
    // move the pointer (SDL would switch to relative mouse mode to pretend a move), so there the
    // pointer is never moved and its screen position is unknown.
    void WarpMouse(int x, int y) override {
        if (m_window != nullptr && !OnWayland()) SDL_WarpMouseInWindow(m_window, x, y);
    }
    bool GetCursorScreenPosition(int& x, int& y) const override {
        if (!m_videoInit || OnWayland()) return false;
        SDL_GetGlobalMouseState(&x, &y);
        return true;
    }
    void CaptureMouse(bool capture) override {
        if (m_window != nullptr) SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
    }

    bool IsKeyDown(int vk) const override {
        if (!m_videoInit) return false;
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        auto down = [&](SDL_Scancode sc) { return sc > 0 && sc < count && state[sc] != 0; };
        switch (vk) {
            case 0x10:
                return down(SDL_SCANCODE_LSHIFT) || down(SDL_SCANCODE_RSHIFT);
            case 0x11:
                return down(SDL_SCANCODE_LCTRL) || down(SDL_SCANCODE_RCTRL);
            case 0x12:
                return down(SDL_SCANCODE_LALT) || down(SDL_SCANCODE_RALT);
            default:
                return down(Keymap_ScancodeForVirtualKey(vk));
        }
    }

    void PostKeyEvent(int vk, bool down) override {
        if (!m_videoInit) return;
        const SDL_Scancode scancode = Keymap_ScancodeForVirtualKey(vk);
        if (scancode == SDL_SCANCODE_UNKNOWN) return;
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.timestamp = SDL_GetTicks();
        event.key.windowID = m_window != nullptr ? SDL_GetWindowID(m_window) : 0;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        event.key.keysym.mod = static_cast<Uint16>(SDL_GetModState());
        SDL_PushEvent(&event);
    }
    bool NumLockOn() const override { return m_videoInit && (SDL_GetModState() & KMOD_NUM) != 0; }
    void SetNumLock(bool on) override {
        if (!m_videoInit) return;
        const SDL_Keymod mod = SDL_GetModState();
        SDL_SetModState(static_cast<SDL_Keymod>(on ? (mod | KMOD_NUM) : (mod & ~KMOD_NUM)));
    }
    bool IsVisible() const override { return m_window != nullptr && m_shown; }
    bool DisplayDpi(float& horizontal, float& vertical) const override {
        if (m_window == nullptr) return false;
        const int display = SDL_GetWindowDisplayIndex(m_window);
        float diagonal = 0;
        return display >= 0 && SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) == 0 && horizontal > 0 &&
               vertical > 0;
    }

    int DisplayCount() const override {
        if (!m_videoInit) return 0;
        const int n = SDL_GetNumVideoDisplays();
        return n > 0 ? n : 0;
    }
    bool DisplayBounds(int index, PlatformRect& bounds) const override {
        SDL_Rect r;
        if (!m_videoInit || SDL_GetDisplayBounds(index, &r) != 0) return false;
        bounds = PlatformRect{r.x, r.y, r.w, r.h};
        return true;
    }
    int PrimaryDisplay() const override { return 0; }
    int DisplayRefreshRate(int index) const override {
        SDL_DisplayMode mode;
        if (!m_videoInit || SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
        return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
    }

    bool PollEvent(WindowEvent& event) override {
        if (!m_videoInit) return false;
        SDL_Event sdl;
        while (SDL_PollEvent(&sdl) != 0) {
            int w = 0, h = 0;
            GetClientSize(w, h);
            if (Sdl_TranslateEvent(sdl, w, h, event)) return true;
        }
        return false;
    }

    // SDL keeps the text itself where the video driver has no clipboard (the offscreen driver).
    std::string ClipboardText() const override {
        if (!m_videoInit || SDL_HasClipboardText() != SDL_TRUE) return {};
        char* text = SDL_GetClipboardText();
        std::string out = text != nullptr ? text : "";
        SDL_free(text);
        return out;
    }
    bool ClipboardHasText() const override { return m_videoInit && SDL_HasClipboardText() == SDL_TRUE; }
    bool SetClipboardText(const char* utf8) override {
        if (!m_videoInit) return false;
        return SDL_SetClipboardText(utf8 != nullptr ? utf8 : "") == 0;
    }

private:
    bool OnWayland() const {
        const char* driver = m_videoInit ? SDL_GetCurrentVideoDriver() : nullptr;
        return driver != nullptr && SDL_strcmp(driver, "wayland") == 0;
    }

    SDL_Window* m_window = nullptr;
    bool m_videoInit = false;
    PlatformRect m_centreIn;
    bool m_shown = false;
    bool m_focusOnShow = false;
    std::array<SDL_Cursor*, kSystemCursorCount> m_cursors{};
};

}  // namespace

void Sdl_SetOffscreenFocus(bool focused) { g_offscreenFocus = focused; }

std::unique_ptr<PlatformWindow> Platform_CreateSdlWindow() {
    return std::make_unique<SdlWindow>();
}

bool Sdl_TranslateEvent(const SDL_Event& sdl, int clientWidth, int clientHeight, WindowEvent& out) {
    out = WindowEvent{};
    switch (sdl.type) {
        case SDL_QUIT:
            out.kind = WindowEventKind::Quit;
            return true;
        case SDL_WINDOWEVENT:
            switch (sdl.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    out.kind = WindowEventKind::Resized;
                    out.x = sdl.window.data1;
                    out.y = sdl.window.data2;
                    return true;
                case SDL_WINDOWEVENT_MINIMIZED:
                    out.kind = WindowEventKind::Minimized;
                    return true;
                case SDL_WINDOWEVENT_MAXIMIZED:
                    out.kind = WindowEventKind::Maximized;
                    return true;
                case SDL_WINDOWEVENT_RESTORED:
                    out.kind = WindowEventKind::Restored;
                    return true;
                case SDL_WINDOWEVENT_MOVED:
                    out.kind = WindowEventKind::Moved;
                    out.x = sdl.window.data1;
                    out.y = sdl.window.data2;
                    return true;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    out.kind = WindowEventKind::FocusGained;
                    return true;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    out.kind = WindowEventKind::FocusLost;
                    return true;
                case SDL_WINDOWEVENT_CLOSE:
                    out.kind = WindowEventKind::CloseRequested;
                    return true;
                default:
                    return false;
            }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const VirtualKey key = Keymap_FromSdl(sdl.key.keysym.sym, sdl.key.keysym.scancode);
            if (key.vk == 0) return false;
            const uint16_t mod = sdl.key.keysym.mod;
            out.kind = sdl.type == SDL_KEYDOWN ? WindowEventKind::KeyDown : WindowEventKind::KeyUp;
            out.vk = key.vk;
            out.extended = key.extended;
            out.repeat = sdl.key.repeat != 0;
            out.alt = (mod & KMOD_ALT) != 0;
            out.ctrl = (mod & KMOD_CTRL) != 0;
            if (sdl.type == SDL_KEYDOWN) out.charCode = Keymap_ControlChar(sdl.key.keysym.scancode, mod);
            return true;
        }
        case SDL_TEXTINPUT:
            out.kind = WindowEventKind::Text;
            out.unitCount = Keymap_TextToUtf16(sdl.text.text, static_cast<int>(sizeof sdl.text.text), out.units,
                                         static_cast<int>(std::size(out.units)));
            return out.unitCount > 0;
        case SDL_MOUSEMOTION:
            out.kind = WindowEventKind::MouseMove;
            out.x = sdl.motion.x;
            out.y = sdl.motion.y;
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.button = MouseButtonFromSdl(sdl.button.button);
            if (out.button == 0) return false;
            out.kind =
                sdl.type == SDL_MOUSEBUTTONDOWN ? WindowEventKind::MouseDown : WindowEventKind::MouseUp;
            out.x = sdl.button.x;
            out.y = sdl.button.y;
            return true;
        case SDL_MOUSEWHEEL: {
            int delta = sdl.wheel.y;
            if (sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
            if (delta == 0) return false;
            out.kind = WindowEventKind::Wheel;
            out.wheel = delta > 0 ? 1 : -1;
            return true;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            out.kind = sdl.type == SDL_FINGERDOWN ? WindowEventKind::TouchDown
                       : sdl.type == SDL_FINGERUP ? WindowEventKind::TouchUp
                                                  : WindowEventKind::TouchMove;
            out.pointerId = sdl.tfinger.fingerId;
            out.x = static_cast<int>(Unit(sdl.tfinger.x) * static_cast<float>(clientWidth));
            out.y = static_cast<int>(Unit(sdl.tfinger.y) * static_cast<float>(clientHeight));
            return true;
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED:
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            out.kind = WindowEventKind::DeviceChange;
            return true;
        default:
            return false;
    }
}
