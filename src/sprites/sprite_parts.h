// What sprites need from their parts not built yet, besides the CSprite and CNineSliceData members
// defined in sprite_parts.cpp: vector bounds and skeleton data and drawing. These are their entry
// points, placed where their code will go; each does nothing (or draws nothing) until it exists.
#pragma once

#include <cstdint>

#include "core/rvalue.h"
#include "sprites/sprite.h"

class CBitmap32;
class QPObjectBase;

// Vector sprites work: the bounds of one timeline frame, and of the whole timeline.
SpriteBox Sprite_VectorFrameBounds(const CSprite* sprite, int frame);
SpriteBox Sprite_VectorBounds(const CSprite* sprite);

// Skeleton sprites work: reads the skeleton part of a record; frees it. Reads skeleton data from a
// ".json" file and measures the sprite with Skeleton_MeasureSize; false (nothing read) until then.
bool Sprite_LoadSkeletonFile(CSprite* sprite, const char* fileName);
void Sprite_LoadSkeletonData(CSprite* sprite, const uint8_t* data);
void Sprite_FreeSkeletonData(CSprite* sprite);
// Skeleton sprites work: draws the skeleton at a position in its animation; the animation's length in
// frames for the current draw instance (0 when unknown).
bool Sprite_DrawSkeleton(CSprite* sprite, float position, float x, float y, float xScale, float yScale,
                         float angle, int32_t colour, float alpha);
float Sprite_SkeletonLengthFrames(CSprite* sprite, CInstance* instance);


// Skeleton sprites work: sets the skeleton members of a sprite_get_info struct ("num_atlas",
// "atlas_textures", "premultiplied", "animation_names", "skin_names", "bones", "slots").
void Sprite_DescribeSkeleton(CSprite* sprite, QPObjectBase* info);

// ---- nine-slice objects (sprite_nineslice.cpp): what the sprite built-ins call.
// The sprite's settings object (made with default settings and attached on first use) into out.
void Sprite_GetNineSliceObject(CSprite* sprite, RValue& out);
// A new settings object with default settings into out.
void NineSlice_NewObject(RValue& out);
// Whether the object is a nine-slice settings object (object kind 20); attaches it (null detaches).
bool NineSlice_IsObject(const QPObjectBase* object);
void Sprite_AttachNineSliceObject(CSprite* sprite, QPObjectBase* object);
// Shutdown: the shared "NineSlicePrototype" is let go (made again by the next object).
void NineSlice_ResetPrototype();
// The script object of a sprite's settings.
QPObjectBase* NineSlice_Object(CNineSliceData* slices);
