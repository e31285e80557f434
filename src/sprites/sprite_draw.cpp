// Sprite frame drawing: frame choice, culling against the view, and the hand-over of a frame to the
// quad primitives (bitmaps), the nine-slice drawer, or the vector and skeleton drawers.
#include <algorithm>
#include "core/runtime/profiler_markers.h"
#include <cmath>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/matrix.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_table.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprite_parts.h"

namespace {

// Script angles are in degrees. The bitmap quad calls want radians and are given the product, 90
// becoming about 1.5708, while the vector, nine-slice and skeleton drawers are handed the degrees
// unchanged.
constexpr float kDegToRad = 3.1415927f / 180.0f;
// The instance on whose behalf a sprite is being drawn, or null. It is shared by all draws, so
// whoever sets it must clear or restore it after the draw, or a later skeleton draw would take its
// length from the wrong instance.
CInstance* g_drawInstance = nullptr;

int Wrap(int frame, int count) {
    // The usual frame is in range already: no division for it.
    if (static_cast<unsigned>(frame) < static_cast<unsigned>(count)) return frame;
    // The remainder takes the sign of the frame in C++, so negatives are shifted up: frame -1 of 4
    // gives -1 and then 3, and frame 9 gives 1. The count must not be zero, which is why the draw
    // methods leave early when frameCount is not positive.
    int i = frame % count;
    return i < 0 ? i + count : i;
}

// Whether the sprite's frame is drawn from a texture page entry (else from its own texture).
bool FromEntries(const CSprite* s) {
    return s->entries != nullptr;
}

int TextureOf(const CSprite* s, int frame) {
    // Wraps by the number of textures, which need not equal frameCount. A sprite with no textures
    // answers -1.
    return s->textureCount > 0 ? s->textures[Wrap(frame, s->textureCount)] : -1;
}

// Writes to the console only and raises no script error, so a failed draw does not stop the
// script. The number tells which drawing path failed; a negative one prints the form without a
// number.
void ReportFailure(const CSprite* s, int number) {
    if (number < 0) {
        DebugConsole().Output("Error attempting to draw sprite %s\n", s->name != nullptr ? s->name : "");
    } else {
        DebugConsole().Output("Error attempting to draw sprite (%d) %s\n", number, s->name != nullptr ? s->name : "");
    }
}

// Raises the error itself and answers true, so the caller only has to return. The draws put it
// after their checks for empty sprites and frames, so a call that would draw nothing anyway raises
// no error.
bool RefuseNineSlice(const CSprite* s) {
    if (!s->HasNineSlice()) return false;
    Error_Raise("This function can't be used to draw sprites that have nine-slice drawing enabled");
    return true;
}

// The culling test under any world matrix: the centre moved by it against each plane.
[[gnu::noinline]] bool InFrustumMoved(const float (*planes)[4], float x, float y, float z, float r) {
    const float* m = Matrix_Current()[kMatrixWorld].m;
    // The point is multiplied as a row vector, with the translation in elements 12 to 14.
    const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float cz = x * m[2] + y * m[6] + z * m[10] + m[14];
    for (int i = 0; i < 6; ++i) {
        const float* p = planes[i];
        // The sphere is out as soon as it lies wholly behind one plane, at a signed distance below
        // -r. A distance that is not a number compares false, so such a sprite counts as visible
        // rather than vanishing.
        if (p[0] * cx + p[1] * cy + p[2] * cz + p[3] < -r) return false;
    }
    return true;
}

// Sprite_IsInFrustum, inline in the sprite draws: it runs for every sprite drawn, seen or not.
[[gnu::always_inline]] inline bool InFrustum(float x, float y, float z, float radius) {
    const FrustumPlanes& frustum = GR_D3D_Frustum();
    const float (*planes)[4] = frustum.planes;
    // The world scale is applied to the radius here, for both paths, so InFrustumMoved must be
    // given the scaled value and must not scale it again.
    const float r = radius * Matrix_WorldScale();
    // The finite test matters because infinity times a zero term is not a number, so for such
    // points the full sum and the short one could disagree.
    if (frustum.alongAxes && Matrix_WorldIsIdentity() && std::isfinite(x) && std::isfinite(y) &&
        std::isfinite(z)) {
        // The rooms' case: the identity leaves the centre where it is (its zero terms add only zeros
        // to a finite point), and each plane reads the one coordinate along its axis, the same value
        // the whole sum in InFrustumMoved gives.
        return !(planes[0][0] * x + planes[0][3] < -r || planes[1][0] * x + planes[1][3] < -r ||
                 planes[2][1] * y + planes[2][3] < -r || planes[3][1] * y + planes[3][3] < -r ||
                 planes[4][2] * z + planes[4][3] < -r || planes[5][2] * z + planes[5][3] < -r);
    }
    return InFrustumMoved(planes, x, y, z, r);
}

// Whether a sphere around (x, y) at the current depth can be seen (always while culling is off).
[[gnu::always_inline]] inline bool Visible(float x, float y, float radius) {
    return GR_Draw_CullingOff() || InFrustum(x, y, GR_Draw_GetDepth(), radius);
}

}  // namespace

bool Sprite_IsInFrustum(float x, float y, float z, float radius) {
    return InFrustum(x, y, z, radius);
}

CInstance* Sprite_CurrentDrawInstance() {
    return g_drawInstance;
}
void Sprite_SetCurrentDrawInstance(CInstance* instance) {
    g_drawInstance = instance;
}

void CSprite::DrawExt(float frame, float x, float y, float xs, float ys, float angle, int32_t colour, float alpha) {
    const ProfilerStageScope profile(kProfilerStageSpriteDraw);
    // Frames below zero normally wrap, but a sprite with a sequence draws nothing for them.
    if (frameCount <= 0 || (sequence != nullptr && frame < 0)) return;
    if (kind == kSpriteSkeleton) {
        float position = frame;
        // Uses the instance set beforehand by DrawSelf or DrawExtAs. A length of zero or less
        // leaves the position unwrapped, which also avoids a modulus by zero. Skeletons return
        // before the culling test.
        const float length = Sprite_SkeletonLengthFrames(this, g_drawInstance);
        if (length > 0.0f) position = Math_WrapFMod(position, length);
        if (!Sprite_DrawSkeleton(this, position, x, y, xs, ys, angle, colour, alpha)) ReportFailure(this, -1);
        return;
    }
    // Floor before the wrap keeps fractions below zero in the last frame: -0.5 gives -1, which is
    // frame 3 of 4.
    const int index = Wrap(static_cast<int>(std::floor(frame)), frameCount);
    // The larger scale is used without its sign, so the sphere still covers a mirrored or unevenly
    // scaled sprite: a radius of 20 at scales -2 and 1 gives 40.
    if (!Visible(x, y, static_cast<float>(cullRadius) * std::max(std::fabs(xs), std::fabs(ys)))) return;
    bool drawn;
    if (kind == kSpriteVector) {
        drawn = DrawVector(index, float(xOrigin), float(yOrigin), x, y, xs, ys, angle, colour, alpha);
    } else if (HasNineSlice()) {
        // The nine-slice drawer takes the target size rather than a scale, hence the sprite's size
        // times the scale.
        drawn = nineSlice->Draw(this, x, y, float(width) * xs, float(height) * ys, angle, colour, alpha, index,
                               0);
    } else if (FromEntries(this)) {
        drawn = GR_TPE_Draw(entries[index], float(xOrigin), float(yOrigin), x, y, xs, ys, angle * kDegToRad, colour,
                            alpha);
    } else {
        drawn = GR_Texture_Draw(TextureOf(this, index), float(xOrigin), float(yOrigin), x, y, xs, ys,
                                angle * kDegToRad, colour, alpha);
    }
    if (!drawn) ReportFailure(this, -1);
}

void CSprite::DrawInstance(CInstance* inst) {
    const ProfilerStageScope profile(kProfilerStageSpriteDraw);
    if (inst == nullptr || frameCount <= 0) return;
    const float xs = inst->imageXScale, ys = inst->imageYScale;
    // Culling comes before the image index is worked out, so an unseen sprite skips that work.
    // Skeletons are let through untested.
    if (kind != kSpriteSkeleton &&
        !Visible(inst->x, inst->y, static_cast<float>(cullRadius) * std::max(std::fabs(xs), std::fabs(ys)))) {
        return;
    }
    // Without a skeleton animation the rescale answers the image index as it stands.
    const float image = inst->skeletonAnimation == nullptr ? inst->imageIndex : inst->RescaleImageIndex();
    if (sequence != nullptr && image < 0) return;
    if (kind == kSpriteSkeleton) {
        float position = image;
        const float length = Sprite_SkeletonLengthFrames(this, inst);
        if (length > 0.0f) position = Math_WrapFMod(position, length);
        // The drawer gets no instance argument, so the global carries it. It is cleared straight
        // after the call, before the failure report and the return.
        g_drawInstance = inst;
        const bool drawn = Sprite_DrawSkeleton(this, position, inst->x, inst->y, xs, ys, inst->imageAngle,
                                               static_cast<int32_t>(inst->imageBlend), inst->imageAlpha);
        g_drawInstance = nullptr;
        if (!drawn) ReportFailure(this, 4);
        return;
    }
    // Truncates towards zero, where DrawExt takes the floor: an image index of -0.5 draws frame 0
    // here and the last frame there.
    const int index = Wrap(static_cast<int>(image), frameCount);
    const int32_t colour = static_cast<int32_t>(inst->imageBlend);
    bool drawn;
    int failure;
    if (kind == kSpriteVector) {
        drawn = DrawVector(index, float(xOrigin), float(yOrigin), inst->x, inst->y, xs, ys, inst->imageAngle,
                                  colour, inst->imageAlpha);
        failure = 3;
    } else if (HasNineSlice()) {
        drawn = nineSlice->Draw(this, inst->x, inst->y, float(width) * xs, float(height) * ys,
                               inst->imageAngle, colour, inst->imageAlpha, index, 0);
        failure = 3;
    } else if (FromEntries(this)) {
        drawn = GR_TPE_Draw(entries[index], float(xOrigin), float(yOrigin), inst->x, inst->y, xs, ys,
                            inst->imageAngle * kDegToRad, colour, inst->imageAlpha);
        failure = 3;
    } else {
        drawn = GR_Texture_Draw(TextureOf(this, index), float(xOrigin), float(yOrigin), inst->x, inst->y, xs, ys,
                                inst->imageAngle * kDegToRad, colour, inst->imageAlpha);
        failure = 4;
    }
    if (!drawn) ReportFailure(this, failure);
}

namespace {

// The untransformed draw shared by DrawSimple and DrawInstanceSimple.
void DrawPlain(CSprite* s, float frame, float x, float y, CInstance* instance, int entryError, int textureError) {
    if (s->kind == kSpriteSkeleton) {
        // DrawSimple passes null, which leaves the current draw instance as it is; only an
        // instance given here is set and then cleared. The frame goes to the skeleton drawer
        // without being wrapped by the animation length.
        if (instance != nullptr) g_drawInstance = instance;
        const bool drawn = Sprite_DrawSkeleton(s, frame, x, y, 1, 1, 0, -1, 1);
        if (instance != nullptr) g_drawInstance = nullptr;
        if (!drawn) ReportFailure(s, textureError);
        return;
    }
    if (!Visible(x, y, static_cast<float>(s->cullRadius))) return;
    const int truncated = static_cast<int>(frame);
    // Both callers have already turned away a frameCount of zero or less, which this wrap depends
    // on.
    const int index = Wrap(truncated, s->frameCount);
    bool drawn;
    int failure = textureError;
    if (s->kind == kSpriteVector) {
        drawn = s->DrawVector(index, float(s->xOrigin), float(s->yOrigin), x, y, 1, 1, 0, -1, 1);
    } else if (s->HasNineSlice()) {
        drawn = s->nineSlice->Draw(s, x, y, float(s->width), float(s->height), 0, -1, 1, truncated, 0);
    } else if (FromEntries(s)) {
        // The simple quad calls take no origin, so it is subtracted here: a sprite with origin
        // (16, 16) drawn at (100, 50) has its corner at (84, 34).
        drawn = GR_TPE_DrawSimple(s->entries[index], x - float(s->xOrigin), y - float(s->yOrigin));
        failure = entryError;
    } else {
        drawn = GR_Texture_DrawSimple(TextureOf(s, index), x - float(s->xOrigin), y - float(s->yOrigin));
    }
    if (!drawn) ReportFailure(s, failure);
}

}  // namespace

void CSprite::DrawSimple(float frame, float x, float y) {
    const ProfilerStageScope profile(kProfilerStageSpriteDrawSimple);
    if (frameCount <= 0 || (sequence != nullptr && frame < 0)) return;
    // The two numbers are for failure reports: 7 when the frame comes from a texture page entry, 6
    // for every other path.
    DrawPlain(this, frame, x, y, nullptr, 7, 6);
}

void CSprite::DrawInstanceSimple(CInstance* inst) {
    const ProfilerStageScope profile(kProfilerStageSpriteDrawSimple);
    if (inst == nullptr || frameCount <= 0) return;
    const float image = inst->RescaleImageIndex();
    if (sequence != nullptr && image < 0) return;
    // Unlike DrawSimple, this passes the instance on, so a skeleton is drawn with it as the
    // current draw instance.
    DrawPlain(this, image, inst->x, inst->y, inst, 9, 8);
}

void CSprite::DrawStretched(int frame, float x, float y, float w, float h, int32_t colour, float alpha) {
    // Sizes of zero or less draw nothing, so stretching cannot mirror a sprite. The tests on width
    // and height also guard the divisions below.
    if (frameCount <= 0 || w <= 0 || h <= 0 || width <= 0 || height <= 0 || (sequence != nullptr && frame < 0)) return;
    const int index = Wrap(frame, frameCount);
    // A sprite 64 wide stretched to 96 gets a scale of 1.5. The quad and vector calls then use
    // origin (0, 0), which puts the top left corner at (x, y).
    const float xs = w / float(width), ys = h / float(height);
    bool drawn;
    int failure = 11;
    if (kind == kSpriteVector) {
        drawn = DrawVector(index, 0, 0, x, y, xs, ys, 0, colour, alpha);
    } else if (HasNineSlice()) {
        drawn = nineSlice->Draw(this, x, y, w, h, 0, colour, alpha, index, 1);
    } else if (FromEntries(this)) {
        drawn = GR_TPE_Draw(entries[index], 0, 0, x, y, xs, ys, 0, colour, alpha);
        failure = 10;
    } else {
        drawn = GR_Texture_Draw(TextureOf(this, index), 0, 0, x, y, xs, ys, 0, colour, alpha);
    }
    if (!drawn) ReportFailure(this, failure);
}

void CSprite::DrawPart(int frame, float left, float top, float w, float h, float x, float y, float xs, float ys,
                       int32_t colour, float alpha) {
    // Only bitmaps have a part drawn; other kinds return without an error here, and the built-ins
    // raise theirs beforehand.
    if (kind != kSpriteBitmap || frameCount <= 0 || (sequence != nullptr && frame < 0) || RefuseNineSlice(this)) return;
    const int index = Wrap(frame, frameCount);
    if (FromEntries(this)) {
        if (!GR_TPE_DrawPart(entries[index], left, top, w, h, x, y, xs, ys, 0, colour, alpha)) ReportFailure(this, 12);
    } else if (!GR_Texture_DrawPart(TextureOf(this, index), left, top, w, h, x, y, xs, ys, 0, colour, alpha)) {
        ReportFailure(this, 13);
    }
}

void CSprite::DrawGeneral(int frame, float left, float top, float w, float h, float x, float y, float xs, float ys,
                          float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4, float alpha) {
    if (kind != kSpriteBitmap || frameCount <= 0 || (sequence != nullptr && frame < 0) || RefuseNineSlice(this)) return;
    const float a = angle * kDegToRad;
    const float dw = w * xs, dh = h * ys;
    // Centre of the rotated rectangle, with (x, y) as its top left corner and y pointing down. For
    // 100 by 50 at angle 0 it is (x + 50, y + 25); at 90 degrees it is (x + 25, y - 50).
    const float cx = x + (dw * std::cos(a) + dh * std::sin(a)) / 2, cy = y + (dh * std::cos(a) - dw * std::sin(a)) / 2;
    // Half the diagonal reaches every corner at any angle, about 55.9 for 100 by 50. The sprite's
    // own cullRadius would not do, as the rectangle is chosen by the caller and turns about its
    // corner, not the origin.
    if (!Visible(cx, cy, std::sqrt(dw * dw + dh * dh) / 2)) return;
    const int index = Wrap(frame, frameCount);
    if (FromEntries(this)) {
        if (!GR_TPE_DrawGeneral(entries[index], left, top, w, h, x, y, xs, ys, a, c1, c2, c3, c4, alpha)) {
            ReportFailure(this, 14);
        }
    } else if (!GR_Texture_DrawGeneral(TextureOf(this, index), left, top, w, h, x, y, xs, ys, a, c1, c2, c3, c4, alpha)) {
        ReportFailure(this, 15);
    }
}

void CSprite::DrawTiled(int frame, float x, float y, float xs, float ys, bool tileX, bool tileY, float left,
                        float top, float right, float bottom, int32_t colour, float alpha) {
    if (frameCount <= 0 || (sequence != nullptr && frame < 0)) return;
    const int index = Wrap(frame, frameCount);
    // Vector sprites have their own tiler and must be handled before the test below, which lets
    // only bitmaps through.
    if (kind == kSpriteVector) {
        if (!DrawVectorTiled(index, x, y, xs, ys, tileX, tileY, left, top, right, bottom, colour, alpha)) {
            ReportFailure(this, 17);
        }
        return;
    }
    if (kind != kSpriteBitmap || RefuseNineSlice(this)) return;
    if (FromEntries(this)) {
        if (!GR_TPE_DrawTiled(entries[index], float(xOrigin), float(yOrigin), x, y, xs, ys, tileX, tileY, left, top,
                              right, bottom, colour, alpha)) {
            ReportFailure(this, 16);
        }
    } else if (!GR_Texture_DrawTiled(TextureOf(this, index), float(xOrigin), float(yOrigin), x, y, xs, ys, tileX,
                                     tileY, left, top, right, bottom, colour, alpha)) {
        ReportFailure(this, 17);
    }
}

void CSprite::DrawPos(int frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                      int32_t colour, float alpha) {
    // The four-corner draw exists only for texture page entries; a sprite with its own textures
    // draws nothing and reports nothing.
    if (frameCount <= 0 || (sequence != nullptr && frame < 0) || RefuseNineSlice(this) || !FromEntries(this)) return;
    if (!GR_TPE_DrawPos(entries[Wrap(frame, frameCount)], x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha)) {
        ReportFailure(this, 5);
    }
}

// Each freed slot is set to -1, so a second call frees nothing twice. The array and textureCount
// are kept, and TextureOf answers -1 for the frames afterwards.
void CSprite::FreeTextures() {
    for (int32_t i = 0; i < textureCount; ++i) {
        if (textures[i] >= 0) GR_Texture_Free(textures[i]);
        textures[i] = -1;
    }
}
