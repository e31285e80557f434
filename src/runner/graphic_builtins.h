// The "Graphic.." built-in group: display and window, pixels, colour, primitive shapes, textures,
// text, sprite drawing, surfaces, skeletons and vector-sprite settings, registered in one fixed order.
// Names whose code is not built yet are bound to the shared not-built native.
#pragma once

#include "core/runtime/script_ref.h"  // BuiltinFn

constexpr int kGraphicBuiltinCount = 270;

void Graphic_RegisterBuiltins();
// The native the group binds to a name (the not-built native for names it has no code for).
BuiltinFn Graphic_NativeFor(const char* name);
