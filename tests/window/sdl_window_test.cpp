/*
 * Drives the SDL window with real SDL video, first straight through the PlatformWindow interface
 * and then through the runner's game-window calls. The first test creates, measures, renames,
 * resizes and destroys a window. The second pushes raw SDL events, pumps them with
 * Win32_ProcessMessages and compares what reaches the input calls. The recording lambdas capture
 * nothing, so they write to the running test's vector through a file-level pointer.
 */
#include "platform/window/sdl_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/window.h"

namespace {

// Keeps video and the GL driver loaded until the process ends: the driver keeps a few blocks for its
// lifetime, which the leak checker can only see as reachable while the driver stays mapped.
void HoldVideoAndGlDriver() {
    // ASSERT macros return from the enclosing function, so this helper has to return void, and a
    // failure ends the helper but not the test that called it.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
}

TEST(SdlWindow, ComesUpHeadlessReadyForAGlCoreContext) {
    HoldVideoAndGlDriver();
    std::unique_ptr<PlatformWindow> window = Platform_CreateSdlWindow();
    WindowCreateParams params;
    params.title = "headless";
    params.width = 320;
    params.height = 200;
    ASSERT_TRUE(window->Create(params)) << SDL_GetError();
    ASSERT_NE(window->NativeHandle(), nullptr);
    EXPECT_NE(SDL_GetWindowFlags(window->NativeHandle()) & SDL_WINDOW_OPENGL, 0u);

    int w = 0, h = 0;
    ASSERT_TRUE(window->GetClientSize(w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_GE(window->DisplayCount(), 1);

    // The window was made for an OpenGL 3.3 core context: the GPU layer must be able to make one.
    SDL_GLContext context = SDL_GL_CreateContext(window->NativeHandle());
    ASSERT_NE(context, nullptr) << SDL_GetError();
    int major = 0, minor = 0, profile = 0;
    // SDL_GL_CreateContext has made the new context current, so these calls read what the driver
    // gave and not what was asked for.
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    // A driver may give a newer version than requested: 3.3 counts as 33 and 4.6 as 46.
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_DeleteContext(context);

    window->SetTitle("renamed");
    EXPECT_STREQ(SDL_GetWindowTitle(window->NativeHandle()), "renamed");
    window->SetClientSize(640, 480);
    ASSERT_TRUE(window->GetClientSize(w, h));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    for (int i = 0; i < kSystemCursorCount; ++i) window->SetCursor(i);

    WindowEvent event;
    while (window->PollEvent(event)) {
    }
    window->Destroy();
    EXPECT_FALSE(window->Exists());
    EXPECT_FALSE(window->GetClientSize(w, h));
}

std::vector<std::string>* g_seen = nullptr;

TEST(SdlWindow, GameWindowRunsOnTheSdlEventQueue) {
    HoldVideoAndGlDriver();
    std::vector<std::string> seen;
    g_seen = &seen;
    WindowInputCalls recorder;
    recorder.keyDown = [](int key, bool) { g_seen->push_back("down " + std::to_string(key)); };
    recorder.character = [](int code) { g_seen->push_back("char " + std::to_string(code)); };
    Window_SetInputCalls(&recorder);

    WindowConfig config;
    config.width = 400;
    config.height = 300;
    config.displayName = "Vosk";
    ASSERT_TRUE(Win32_CreateGameWindow(config));
    SDL_Window* native = Platform_Window().NativeHandle();
    ASSERT_NE(native, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(native), "Vosk");
    EXPECT_EQ(Window_GetClientWidth(), 400);
    EXPECT_EQ(Window_GetClientHeight(), 300);
    Window_SetSize(500, 350);  // no display device yet: the window resizes itself
    EXPECT_EQ(Window_GetClientWidth(), 500);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_RCTRL;
    key.key.keysym.sym = SDLK_RCTRL;
    SDL_PushEvent(&key);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "\xF0\x90\x80\x80");  // U+10000
    SDL_PushEvent(&text);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // The close event names its window by id, while the key and text events above leave theirs at
    // 0.
    close.window.windowID = SDL_GetWindowID(native);
    SDL_PushEvent(&close);
    Win32_ProcessMessages();

    // Right Ctrl arrives as the general code 17 and then as the right-hand code 163. U+10000 needs
    // two UTF-16 units: 0x10000 - 0x10000 leaves 0, so they are 0xD800 = 55296 and 0xDC00 = 56320.
    EXPECT_EQ(seen, (std::vector<std::string>{"down 17", "down 163", "char 55296", "char 56320"}));
    EXPECT_TRUE(Window_QuitPosted());
    // Withdrawn while recorder and seen are still alive, so no later event can reach a lambda that
    // writes through g_seen.
    Window_SetInputCalls(nullptr);
    Window_Shutdown();
    EXPECT_FALSE(Platform_Window().Exists());
    g_seen = nullptr;
}

}  // namespace
