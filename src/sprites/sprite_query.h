// The sprite query built-ins of the graphics group (sprite_query.cpp), listed with the sprite drawing
// built-ins (SpriteDraw_Builtins).
#pragma once

#include "core/rvalue.h"

class CInstance;

void F_SpriteGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
