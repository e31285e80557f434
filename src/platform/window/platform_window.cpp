/*
 * Gives callers one shared window: the installed one if there is any, otherwise an SDL window
 * built on first need and kept. Installed windows are not owned.
 */
#include "platform/window/platform_window.h"

#include <memory>

#include "platform/window/sdl_window.h"

namespace {

PlatformWindow* g_installed = nullptr;

PlatformWindow& SdlInstance() {
    static std::unique_ptr<PlatformWindow> window = Platform_CreateSdlWindow();
    return *window;
}

}  // namespace

PlatformWindow& Platform_Window() {
    return g_installed != nullptr ? *g_installed : SdlInstance();
}

PlatformWindow* Platform_SetWindow(PlatformWindow* window) {
    PlatformWindow* previous = g_installed;
    g_installed = window;
    return previous;
}
