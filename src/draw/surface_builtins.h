// The surface and screen built-ins of the "Graphic.." group: creating, binding, copying, querying,
// reading and drawing surfaces, and reading pixels of the current render target. The graphics
// group's registration binds its names to them.
#pragma once

#include "core/builtin_list.h"

const BuiltinListEntry* Surface_Builtins(int* count);

// The current room's size for the tiled surface built-ins; false when there is no current room.
// Installed by the runner at start-up (the rooms live above drawing).
using SurfaceRoomSizeFn = bool (*)(int* width, int* height);
void Surface_SetRoomSizeSource(SurfaceRoomSizeFn source);
