// A scripted window installed for one test, with the input-layer calls and console lines recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/console.h"
#include "platform/window/scripted_window.h"
#include "runner/window.h"

// One recorded input-layer call. The text in what names the callback, a holds the key, character,
// button or device, and b holds the repeat flag or the mouse x; values a callback does not have
// stay 0.
struct InputCall {
    std::string what;
    int a = 0;
    int b = 0;
    bool operator==(const InputCall& o) const { return what == o.what && a == o.a && b == o.b; }
};

// googletest prints values through this operator, so a failed comparison of call lists shows
// entries such as down(17,0).
inline std::ostream& operator<<(std::ostream& os, const InputCall& c) {
    return os << c.what << "(" << c.a << "," << c.b << ")";
}

// A derived fixture that overrides SetUp or TearDown has to call these versions too, or the
// scripted window and the recorder are not installed or not removed.
class WindowTest : public testing::Test {
protected:
    // The recording lambdas capture nothing and find the running test's members through these
    // pointers, which are null between tests.
    static inline std::vector<InputCall>* s_calls = nullptr;
    static inline std::string* s_console = nullptr;

    void SetUp() override {
        s_calls = &calls;
        s_console = &console;
        m_previousWindow = Platform_SetWindow(&window);
        m_previousFormat2 = Console_Settings().gameFormat2;
        WindowInputCalls recorder;
        recorder.keyDown = [](int key, bool repeat) { s_calls->push_back({"down", key, repeat ? 1 : 0}); };
        recorder.keyUp = [](int key) { s_calls->push_back({"up", key, 0}); };
        recorder.character = [](int code) { s_calls->push_back({"char", code, 0}); };
        recorder.mouseDown = [](int button, int x, int) { s_calls->push_back({"mdown", button, x}); };
        recorder.mouseUp = [](int button, int x, int) { s_calls->push_back({"mup", button, x}); };
        recorder.wheelUp = [] { s_calls->push_back({"wheelup", 0, 0}); };
        recorder.wheelDown = [] { s_calls->push_back({"wheeldown", 0, 0}); };
        recorder.clearKeyboard = [] { s_calls->push_back({"clearkeys", 0, 0}); };
        recorder.clearMouseDevice = [](int device) { s_calls->push_back({"clearmouse", device, 0}); };
        m_recorder = recorder;
        // The member is passed and not the local, so the table outlives SetUp.
        Window_SetInputCalls(&m_recorder);
        Console_SetCapture([](const char* text) { *s_console += text; });
    }

    void TearDown() override {
        // The callbacks are taken out before the static pointers they dereference become null, and
        // the game window shuts down while the scripted window is still installed.
        Console_SetCapture(nullptr);
        Window_SetInputCalls(nullptr);
        Window_SetDisplayHooks(WindowDisplayHooks{});
        Window_SetCameraLookup(nullptr);
        Window_Shutdown();
        Platform_SetWindow(m_previousWindow);
        Console_Settings().gameFormat2 = m_previousFormat2;
        s_calls = nullptr;
        s_console = nullptr;
    }

    // Creates the game window with a header size and info flags on the scripted 1920 x 1080 screen.
    void Create(int width, int height, uint32_t flags = 0, bool showCursor = true, bool altEnter = false) {
        WindowConfig config;
        config.width = width;
        config.height = height;
        config.infoFlags = flags;
        config.displayName = "Test Game";
        config.showCursorOption = showCursor;
        config.altEnterOption = altEnter;
        ASSERT_TRUE(Win32_CreateGameWindow(config));
        // Tests then see just what happens after creation; window.created and the console text are
        // kept.
        window.log.clear();
        calls.clear();
    }

    void Send(const WindowEvent& event) { Win32_WindowProc(event); }

    static WindowEvent Event(WindowEventKind kind) {
        WindowEvent e;
        e.kind = kind;
        return e;
    }

    static WindowEvent Key(WindowEventKind kind, int vk, bool extended = false, bool alt = false,
                           bool repeat = false) {
        WindowEvent e;
        e.kind = kind;
        e.vk = vk;
        e.extended = extended;
        e.alt = alt;
        e.repeat = repeat;
        return e;
    }

    // The event carries its size in x and y and does not resize the scripted client, so tests also
    // set clientWidth and clientHeight.
    static WindowEvent Resized(int w, int h) {
        WindowEvent e;
        e.kind = WindowEventKind::Resized;
        e.x = w;
        e.y = h;
        return e;
    }

    ScriptedWindow window;
    std::vector<InputCall> calls;
    std::string console;

private:
    PlatformWindow* m_previousWindow = nullptr;
    bool m_previousFormat2 = true;
    WindowInputCalls m_recorder;
};
