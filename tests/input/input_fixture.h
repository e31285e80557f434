// A scripted window whose events go through the window's real event handling into the input layer,
// with the input state reset for each test and a console capture.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/base/console.h"
#include "input/input_entry.h"
#include "input/input_frame_services.h"
#include "input/io_input.h"
#include "platform/window/scripted_window.h"
#include "runner/window.h"

class InputTest : public testing::Test {
protected:
    static inline std::string* s_console = nullptr;

    void SetUp() override {
        s_console = &console;
        m_previousWindow = Platform_SetWindow(&window);
        Window_SetInputCalls(nullptr);
        WindowConfig config;
        config.width = 640;
        config.height = 480;
        ASSERT_TRUE(Win32_CreateGameWindow(config));
        window.focused = true;
        Input_SetOptions(InputOptions{});
        IO_Init();
        // The first latch of a run takes over the state scripts may have set before it; input is
        // sent after it.
        IO_StartStep();
        Console_SetCapture([](const char* text) { *s_console += text; });
    }

    void TearDown() override {
        Console_SetCapture(nullptr);
        IO_Shutdown();
        Window_Shutdown();
        Platform_SetWindow(m_previousWindow);
        s_console = nullptr;
    }

    void Send(const WindowEvent& event) { Win32_WindowProc(event); }

    void KeyDown(int vk, bool repeat = false) {
        WindowEvent e;
        e.kind = WindowEventKind::KeyDown;
        e.vk = vk;
        e.repeat = repeat;
        Send(e);
    }
    void KeyUp(int vk) {
        WindowEvent e;
        e.kind = WindowEventKind::KeyUp;
        e.vk = vk;
        Send(e);
    }
    void Mouse(WindowEventKind kind, int button, int x = 0, int y = 0) {
        WindowEvent e;
        e.kind = kind;
        e.button = button;
        e.x = x;
        e.y = y;
        Send(e);
    }
    void Text(std::initializer_list<uint16_t> units) {
        WindowEvent e;
        e.kind = WindowEventKind::Text;
        for (uint16_t unit : units) e.units[e.unitCount++] = unit;
        Send(e);
    }
    void Touch(WindowEventKind kind, int64_t pointer, int x, int y) {
        WindowEvent e;
        e.kind = kind;
        e.pointerId = pointer;
        e.x = x;
        e.y = y;
        Send(e);
    }
    // One frame's input: the contact copy and the latch.
    void Step() {
        IO_SaveTouchContacts();
        IO_StartStep();
    }

    ScriptedWindow window;
    std::string console;

private:
    PlatformWindow* m_previousWindow = nullptr;
};
