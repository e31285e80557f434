// The draw_sprite family of built-ins and the direct entries of compiled code: argument reading, the
// frame -1 rule, existence checks and refusals; the drawing itself is CSprite's.
#include <cmath>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"
#include "core/runtime/value_operators.h"
#include "gfx/draw_state.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_query.h"

namespace {

// Stays null until SpriteDraw_SetRoomSizeSource is called; until then the tiled built-ins pass
// their checks but draw nothing.
SpriteRoomSizeFn g_roomSize = nullptr;

// The caller's self may be null or another kind of object, so everything here that reads CInstance
// fields goes through this check first. A null answer means there is no image index to fall back
// on.
CInstance* InstanceOf(CInstance* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// The sprite of argument 0, checked for existence; null (raised) when there is none.
CSprite* CheckedSprite(const RValue* args, bool secondCheck = true) {
    // The index is tested before Sprite_Get, so a bad one raises an error and never reaches the
    // lookup.
    const int32_t index = Arg_GetInt32(args, 0);
    if (!Sprite_Exists(index)) {
        Error_Raise("Trying to draw non-existing sprite.");
        return nullptr;
    }
    CSprite* s = Sprite_Get(index);
    // With secondCheck false, a null from Sprite_Get comes back without an error, so those callers
    // must test the pointer and leave quietly.
    if (s == nullptr && secondCheck) Error_Raise("Unable to render sprite %d\n", index);
    return s;
}

// Frame -1 of the integer built-ins: the floor of the caller's image index.
int32_t IntegerFrame(const RValue* args, int i, CInstance* self) {
    const int32_t frame = Arg_GetInt32(args, i);
    CInstance* inst = InstanceOf(self);
    // An image index of 2.7 gives frame 2 and one of -0.5 gives -1. Only -1 is replaced; other
    // negatives, or -1 without an instance, go on unchanged, and the draw methods wrap them or,
    // for a sprite with a sequence, draw nothing.
    if (frame == -1 && inst != nullptr) return static_cast<int32_t>(std::floor(inst->RescaleImageIndex()));
    return frame;
}

// Frame -1 of draw_sprite and draw_sprite_ext, within the maths epsilon: the caller's image index.
float RealFrame(const RValue* args, int i, CInstance* self) {
    const float frame = Arg_GetFloat(args, i);
    CInstance* inst = InstanceOf(self);
    // The argument is a real number, so -1 is matched within the epsilon rather than exactly. The
    // image index is returned with its fraction, 2.7 staying 2.7, because DrawExt and DrawSimple
    // take a float frame and do their own rounding; skeletons use the fraction as a position.
    if (inst != nullptr && std::fabs(static_cast<double>(frame) + 1.0) <= RValue_ComparisonEpsilon()) {
        return inst->RescaleImageIndex();
    }
    return frame;
}

// Returns true once the error has been raised, and the caller must then leave without drawing.
// Skeletons are refused in every case. Vector sprites are refused only when the flag is set: the
// stretched and tiled built-ins pass false because DrawStretched and DrawTiled have a vector
// branch.
bool RefuseKind(const CSprite* s, const char* name, bool vector) {
    if (vector && s->kind == kSpriteVector) {
        Error_Raise("%s: not supported for vector sprites", name);
        return true;
    }
    if (s->kind == kSpriteSkeleton) {
        Error_Raise("%s: not supported for skeleton based sprites", name);
        return true;
    }
    return false;
}

// Shared by the built-in and the direct entry. Everything drawn comes from the instance's own
// fields, so a self that is not an instance is an error here, unlike in the other draws, where it
// only loses the frame fallback.
void DrawSelf(CInstance* self) {
    CInstance* inst = InstanceOf(self);
    if (inst == nullptr) {
        Error_Raise("current self is not an instance");
        return;
    }
    CSprite* s = Sprite_Get(inst->spriteIndex);
    if (s == nullptr) {
        Error_Raise("Trying to draw non-existing sprite.");
        return;
    }
    // DrawExt takes no instance, and its skeleton branch reads this global to find the animation
    // length, so it has to be set before the call.
    Sprite_SetCurrentDrawInstance(inst);
    s->DrawExt(inst->RescaleImageIndex(), inst->x, inst->y, inst->imageXScale, inst->imageYScale, inst->imageAngle,
               static_cast<int32_t>(inst->imageBlend), inst->imageAlpha);
    Sprite_SetCurrentDrawInstance(nullptr);
}

// Draws with the caller as the current draw instance, or with none when self is not an instance,
// and then puts the earlier one back, so a draw made while another instance is current leaves that
// state as it found it.
void DrawExtAs(CInstance* self, CSprite* s, float frame, float x, float y, float xs, float ys, float angle,
               int32_t colour, float alpha) {
    CInstance* saved = Sprite_CurrentDrawInstance();
    Sprite_SetCurrentDrawInstance(InstanceOf(self));
    s->DrawExt(frame, x, y, xs, ys, angle, colour, alpha);
    Sprite_SetCurrentDrawInstance(saved);
}

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int, RValue*) {
    DrawSelf(self);
}

void F_DrawSprite(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* s = CheckedSprite(args);
    // The current draw instance is not touched on this path, because DrawSimple hands no instance
    // on to DrawPlain.
    if (s != nullptr) s->DrawSimple(RealFrame(args, 1, self), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* s = CheckedSprite(args);
    if (s == nullptr) return;
    // The colour goes on with all its bits here, while DrawSpriteExt_Direct keeps only the low 24.
    DrawExtAs(self, s, RealFrame(args, 1, self), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
              Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetInt32(args, 7), Arg_GetFloat(args, 8));
}

void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* s = CheckedSprite(args, false);
    if (s == nullptr || RefuseKind(s, "draw_sprite_general", true)) return;
    // Arguments 2 to 5 are the source rectangle, 6 and 7 the position, 8 and 9 the scale, 10 the
    // angle in degrees, 11 to 14 the four colours and 15 the alpha.
    s->DrawGeneral(IntegerFrame(args, 1, self), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                   Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
                   Arg_GetFloat(args, 9), Arg_GetFloat(args, 10), Arg_GetInt32(args, 11), Arg_GetInt32(args, 12),
                   Arg_GetInt32(args, 13), Arg_GetInt32(args, 14), Arg_GetFloat(args, 15));
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* s = CheckedSprite(args, false);
    if (s == nullptr || RefuseKind(s, "draw_sprite_part", true)) return;
    // The plain form shares DrawPart with the ext form by filling in scale 1, white, and the
    // current draw alpha.
    s->DrawPart(IntegerFrame(args, 1, self), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), 1, 1, 0xFFFFFF, GR_Draw_GetAlpha());
}

void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* s = CheckedSprite(args, false);
    if (s == nullptr || RefuseKind(s, "draw_sprite_part_ext", true)) return;
    s->DrawPart(IntegerFrame(args, 1, self), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
                Arg_GetFloat(args, 9), Arg_GetInt32(args, 10), Arg_GetFloat(args, 11));
}

void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // There is no separate existence test here; a null from Sprite_Get is what counts as missing.
    CSprite* s = Sprite_Get(Arg_GetInt32(args, 0));
    if (s == nullptr) {
        Error_Raise("Trying to draw non-existing sprite.");
        return;
    }
    if (RefuseKind(s, "draw_sprite_pos", true)) return;
    // The frame is passed as given, without the image index rule: -1 wraps to the last frame in
    // CSprite::DrawPos, or draws nothing if the sprite has a sequence.
    s->DrawPos(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
               Arg_GetFloat(args, 5), Arg_GetFloat(args, 6), Arg_GetFloat(args, 7), Arg_GetFloat(args, 8),
               Arg_GetFloat(args, 9), -1, Arg_GetFloat(args, 10));
}

void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* s = CheckedSprite(args);
    if (s == nullptr || RefuseKind(s, "draw_sprite_stretched", false)) return;
    // The position is the top left corner of the result, as DrawStretched ignores the sprite's
    // origin.
    s->DrawStretched(IntegerFrame(args, 1, self), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                     Arg_GetFloat(args, 5), 0xFFFFFF, GR_Draw_GetAlpha());
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CSprite* s = CheckedSprite(args);
    if (s == nullptr || RefuseKind(s, "draw_sprite_stretched_ext", false)) return;
    s->DrawStretched(IntegerFrame(args, 1, self), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4),
                     Arg_GetFloat(args, 5), Arg_GetInt32(args, 6), Arg_GetFloat(args, 7));
}

// Body of both tiled built-ins. The area to cover runs from (0, 0) to the room's size, with tiling
// on in both directions; for a room of 1366 by 768 the right and bottom limits are 1366 and 768.
void DrawTiledBuiltin(CInstance* self, RValue* args, const char* name, float xs, float ys, int32_t colour, float alpha) {
    CSprite* s = CheckedSprite(args);
    if (s == nullptr || RefuseKind(s, name, false)) return;
    int w = 0, h = 0;
    if (g_roomSize == nullptr || !g_roomSize(&w, &h)) return;  // no current room: nothing to cover
    s->DrawTiled(IntegerFrame(args, 1, self), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), xs, ys, true, true, 0, 0,
                 float(w), float(h), colour, alpha);
}

void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    DrawTiledBuiltin(self, args, "draw_sprite_tiled", 1, 1, 0xFFFFFF, GR_Draw_GetAlpha());
}

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    // These arguments are read before DrawTiledBuiltin checks the sprite, so they are converted
    // even when the sprite turns out not to exist.
    DrawTiledBuiltin(self, args, "draw_sprite_tiled_ext", Arg_GetFloat(args, 4), Arg_GetFloat(args, 5),
                     Arg_GetInt32(args, 6), Arg_GetFloat(args, 7));
}

// The number is the argument count. The handlers above ignore the count they are called with, so
// it must cover the highest index they read: draw_sprite_general reads up to args[15] and is
// listed with 16.
const BuiltinListEntry kBuiltins[] = {
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
    {"sprite_get_info", F_SpriteGetInfo, 1},
    {"sprite_get_uvs", F_SpriteGetUVs, 2},
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"draw_enable_swf_aa", F_DrawEnableSwfAa, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAaLevel, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAaLevel, 0},
};

// The frame rule of the direct entries: below 0, the instance's image index truncated.
int32_t DirectFrame(CInstance* self, int32_t frame) {
    CInstance* inst = InstanceOf(self);
    // Every negative frame is replaced here, not just -1. Truncation differs from the floor in
    // IntegerFrame only below zero: an image index of -0.5 gives 0 here and -1 there.
    return frame < 0 && inst != nullptr ? static_cast<int32_t>(inst->RescaleImageIndex()) : frame;
}

}  // namespace

// Passing null is allowed and turns the tiled built-ins into no-ops.
void SpriteDraw_SetRoomSizeSource(SpriteRoomSizeFn source) {
    g_roomSize = source;
}

// The table is static, so the pointer stays valid and must not be freed. The count must not be
// null, as it is written without a test.
const BuiltinListEntry* SpriteDraw_Builtins(int* count) {
    *count = static_cast<int>(sizeof kBuiltins / sizeof kBuiltins[0]);
    return kBuiltins;
}

void DrawSelf_Direct(CInstance* self) {
    DrawSelf(self);
}

void DrawSprite_Direct(CInstance* self, int32_t sprite, int32_t frame, float x, float y) {
    CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) {
        Error_Raise("Unable to render sprite %d\n", sprite);
        return;
    }
    // DirectFrame yields a whole number, so a fraction in the image index is lost here, while
    // draw_sprite keeps it.
    s->DrawSimple(static_cast<float>(DirectFrame(self, frame)), x, y);
}

void DrawSpriteExt_Direct(CInstance* self, int32_t sprite, int32_t frame, float x, float y, float xScale,
                          float yScale, float angle, int32_t colour, float alpha) {
    CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) {
        Error_Raise("Unable to render sprite %d\n", sprite);
        return;
    }
    // The mask drops the top eight bits, so a colour of -1 becomes 0xFFFFFF.
    DrawExtAs(self, s, static_cast<float>(DirectFrame(self, frame)), x, y, xScale, yScale, angle, colour & 0xFFFFFF,
              alpha);
}
