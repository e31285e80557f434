// The sprite drawing state other parts read (the current draw instance), the culling test, the
// draw_sprite family of built-ins and the entries compiled code calls directly.
#pragma once

#include <cstdint>

#include "core/runtime/builtin_list.h"

class CInstance;

// The instance on whose behalf a sprite is being drawn (skeleton drawing reads it), or null.
CInstance* Sprite_CurrentDrawInstance();
void Sprite_SetCurrentDrawInstance(CInstance* instance);
// Whether a sphere at (x, y, z) of the radius, moved by the world matrix, lies inside the view.
bool Sprite_IsInFrustum(float x, float y, float z, float radius);

// The current room's size for the tiled built-ins; false when there is no current room. Installed by
// the runner at start-up (the rooms live above the sprites).
using SpriteRoomSizeFn = bool (*)(int* width, int* height);
void SpriteDraw_SetRoomSizeSource(SpriteRoomSizeFn source);

// The sprite drawing built-ins of the "Graphic.." group in their table order; count receives their
// number. The graphics group's registration registers them from here.
const BuiltinListEntry* SpriteDraw_Builtins(int* count);

// Entries compiled code calls directly.
void DrawSelf_Direct(CInstance* self);
void DrawSprite_Direct(CInstance* self, int32_t sprite, int32_t frame, float x, float y);
void DrawSpriteExt_Direct(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xScale,
                          float yScale, float angle, int32_t colour, float alpha);
