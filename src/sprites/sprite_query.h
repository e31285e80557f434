// The sprite query and vector anti-aliasing built-ins of the graphics group, listed with the sprite
// drawing built-ins (SpriteDraw_Builtins).
#pragma once

#include "core/runtime/rvalue.h"

class CInstance;

void F_SpriteGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The vector anti-aliasing built-ins (sprite_vector_draw.cpp).
void F_DrawEnableSwfAa(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawSetSwfAaLevel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawGetSwfAaLevel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
