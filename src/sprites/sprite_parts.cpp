#include "sprites/sprite_parts.h"

#include <cstdio>

void CSprite::LoadVectorData(const uint8_t*, int32_t, int32_t) {
    // Vector sprites work: read the vector items and timeline.
}
void CSprite::FreeVectorData() {
    // Vector sprites work: free the items and timeline.
}
SpriteBox Sprite_VectorFrameBounds(const CSprite*, int) {
    // Vector sprites work: the timeline frame's bounds; no frame has shapes yet.
    return SpriteBox{};
}
SpriteBox Sprite_VectorBounds(const CSprite*) {
    // Vector sprites work: the timeline's bounds; no frame has shapes yet.
    return SpriteBox{};
}
bool CSprite::DrawVector(int, float, float, float, float, float, float, float, int32_t, float) {
    // Vector sprites work: draw the frame's shapes.
    return false;
}
bool CSprite::DrawVectorTiled(int, float, float, float, float, bool, bool, float, float, float, float, int32_t,
                              float) {
    // Vector sprites work: draw the frame's shapes tiled.
    return false;
}
void Sprite_LoadSkeletonData(CSprite*, const uint8_t*) {
    // Skeleton sprites work: read the skeleton, its atlas and animations.
}
void Sprite_FreeSkeletonData(CSprite*) {
    // Skeleton sprites work: free the skeleton data.
}
bool Sprite_DrawSkeleton(CSprite*, float, float, float, float, float, float, int32_t, float) {
    // Skeleton sprites work: pose and draw the skeleton.
    return false;
}
float Sprite_SkeletonLengthFrames(CSprite*, CInstance*) {
    // Skeleton sprites work: the length of animation track 0 in frames.
    return 0.0f;
}
bool CNineSliceData::Draw(CSprite*, float, float, float, float, float, int32_t, float, int, int) {
    // Nine-slice work: draw the nine slices.
    return false;
}
bool CSprite::GenerateBitmapData() {
    // Run-time sprites work: read the frames back from their textures.
    return false;
}
bool CSprite::SkeletonSlotsAtPoint(CInstance*, float, float, void*) {
    // Skeleton work: the slots under the point of the posed skeleton; no skeleton data exists yet.
    return false;
}

// ---- run-time sprites work: the run-time sprite loader.
int32_t Sprite_AddFromFile(const char*, int32_t, bool, bool, bool, int32_t, int32_t) {
    return -1;
}
bool Sprite_Replace(int32_t, const char*, int32_t, bool, bool, bool, int32_t, int32_t) {
    return false;
}
int32_t Sprite_Duplicate(int32_t) {
    return -1;
}
bool Sprite_Assign(int32_t, int32_t) {
    return false;
}
void Sprite_Merge(int32_t, int32_t) {}
bool Sprite_Delete(int32_t) {
    return false;
}
void Sprite_SetAlphaFromSprite(CSprite*, CSprite*) {}
void Sprite_SetFrameFromBitmap(CSprite*, CBitmap32*, bool, bool, bool, int32_t, int32_t) {}
void Sprite_AppendFrameFromBitmap(CSprite*, CBitmap32*, bool, bool) {}

int32_t Sprite_AddEmpty() {
    char name[32];
    std::snprintf(name, sizeof name, "__newsprite%d", Sprite_Count());
    return Sprite_Add(new CSprite(), name);
}

// ---- nine-slice work: the nine-slice object model.
void Sprite_GetNineSliceObject(CSprite*, RValue&) {}
void NineSlice_NewObject(RValue&) {}
bool NineSlice_IsObject(const QPObjectBase*) {
    return false;
}
void Sprite_AttachNineSliceObject(CSprite*, QPObjectBase*) {}
