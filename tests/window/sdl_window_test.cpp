#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/window/sdl_window.h"

namespace {

TEST(SdlWindow, ComesUpHeadlessReadyForAGlCoreContext) {
    // Keep video and the GL driver loaded until the process ends: the driver keeps a few blocks for
    // its lifetime, which the leak checker can only see as reachable while the driver stays mapped.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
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
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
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

}  // namespace
