// The surface and screen built-ins of the "Graphic.." group: creating, binding, copying, querying,
// reading, saving and drawing surfaces, and reading and saving pixels of the frame. The graphics
// group's registration binds its names to them.
#pragma once

#include "core/runtime/builtin_list.h"

const BuiltinListEntry* Surface_Builtins(int* count);

// The current room's size for the tiled surface built-ins; false when there is no current room.
// Installed by the runner at start-up (the rooms live above drawing).
using SurfaceRoomSizeFn = bool (*)(int* width, int* height);
void Surface_SetRoomSizeSource(SurfaceRoomSizeFn source);

// What the screen saves ask of the window: the application surface's rectangle in the window (left,
// top, right, bottom) and the client size. Installed by the runner at start-up (the window lives
// above drawing); without it the frame target's size stands for both.
struct ScreenSaveWindow {
    void (*appSurfaceRect)(int* left, int* top, int* right, int* bottom) = nullptr;
    void (*clientSize)(int* width, int* height) = nullptr;
};
void Surface_SetScreenWindow(const ScreenSaveWindow& window);
