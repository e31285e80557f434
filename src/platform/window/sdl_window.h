// The SDL implementation of the game window, and the translation of SDL events into window events.
#pragma once

#include <SDL2/SDL_events.h>

#include <memory>

#include "platform/window/platform_window.h"

// A new SDL window object (the window itself is made by Create). Its window is made for an OpenGL
// 3.3 core context, which the GPU layer creates on NativeHandle().
std::unique_ptr<PlatformWindow> Platform_CreateSdlWindow();

// Turns one SDL event into a window event; false for events the engine does not use. Touch
// positions arrive normalised and are scaled by the client size given.
bool Sdl_TranslateEvent(const SDL_Event& sdl, int clientWidth, int clientHeight, WindowEvent& out);

// A window of SDL's offscreen driver never receives the input focus (no display hands it over).
// While this is set, such a window counts as focused, as a played game's window is: the test entry
// sets it for its runs. Windows of any other driver answer as SDL says.
void Sdl_SetOffscreenFocus(bool focused);
