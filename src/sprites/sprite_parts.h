// What sprites need from their parts not built yet, besides the CSprite and CNineSliceData members
// defined in sprite_parts.cpp: vector bounds and skeleton data and drawing. These are their entry
// points, placed where their code will go; each does nothing (or draws nothing) until it exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/runtime/rvalue.h"
#include "sprites/sprite.h"

class CBitmap32;
class CSpineSpriteData;
class QPObjectBase;
namespace skel {
class Skeleton;
}

// Vector sprites work: the bounds of one timeline frame, and of the whole timeline.
SpriteBox Sprite_VectorFrameBounds(const CSprite* sprite, int frame);
SpriteBox Sprite_VectorBounds(const CSprite* sprite);

// Skeleton data: read from a ".json" file (measured with Skeleton_MeasureSize; false, the sprite
// unchanged, when it is no valid skeleton); read from the skeleton part of a record (the bytes after
// its entry list, and the entries), a bad part leaving the sprite without valid data and the banner
// printed; the sprite's share let go.
bool Sprite_LoadSkeletonFile(CSprite* sprite, const char* fileName);
void Sprite_LoadSkeletonData(CSprite* sprite, const uint8_t* data, size_t size, TexturePageEntry* const* entries,
                             uint32_t entryCount);
void Sprite_FreeSkeletonData(CSprite* sprite);
// Poses the skeleton at a position in its animation (the current draw instance's own, else a temporary
// one) and draws it; the animation's length in frames for the current draw instance (0 when unknown).
bool Sprite_DrawSkeleton(CSprite* sprite, float position, float x, float y, float xScale, float yScale,
                         float angle, int32_t colour, float alpha);
float Sprite_SkeletonLengthFrames(CSprite* sprite, CInstance* instance);


// Sets the skeleton members of a sprite_get_info struct ("num_atlas",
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
