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

// Skeleton sprites work: reads the skeleton part of a record; frees it.
void Sprite_LoadSkeletonData(CSprite* sprite, const uint8_t* data);
void Sprite_FreeSkeletonData(CSprite* sprite);
// Skeleton sprites work: draws the skeleton at a position in its animation; the animation's length in
// frames for the current draw instance (0 when unknown).
bool Sprite_DrawSkeleton(CSprite* sprite, float position, float x, float y, float xScale, float yScale,
                         float angle, int32_t colour, float alpha);
float Sprite_SkeletonLengthFrames(CSprite* sprite, CInstance* instance);


// ---- run-time sprites: what the sprite built-ins call. Run-time sprites work (the run-time sprite
// loader): until it exists no file, surface copy or duplicate makes a sprite.

// Adds a sprite from an image file (or a download for an http:// or https:// name): the new index,
// or -1 when nothing was added.
int32_t Sprite_AddFromFile(const char* fileName, int32_t frames, bool precise, bool removeBackground, bool smooth,
                           int32_t xOrigin, int32_t yOrigin);
// Reloads a sprite in place from a file; false when nothing was loaded.
bool Sprite_Replace(int32_t sprite, const char* fileName, int32_t frames, bool precise, bool removeBackground,
                    bool smooth, int32_t xOrigin, int32_t yOrigin);
// A copy named "__newsprite%d" that owns per-frame bitmaps; -1 when none was made.
int32_t Sprite_Duplicate(int32_t sprite);
// Copies the source into the destination slot, keeping the destination's index and name.
bool Sprite_Assign(int32_t sprite, int32_t source);
// Appends copies of the source's frames (raises when either has no per-frame bitmaps).
void Sprite_Merge(int32_t sprite, int32_t source);
// Deletes the sprite and empties its slot.
bool Sprite_Delete(int32_t sprite);
// Frame i takes its alpha from frame i modulo the source's frame count (raises when either sprite
// has no per-frame bitmaps).
void Sprite_SetAlphaFromSprite(CSprite* sprite, CSprite* source);
// Makes the bitmap the sprite's only frame, or appends it as a new frame.
void Sprite_SetFrameFromBitmap(CSprite* sprite, CBitmap32* bitmap, bool precise, bool removeBackground, bool smooth,
                               int32_t xOrigin, int32_t yOrigin);
void Sprite_AppendFrameFromBitmap(CSprite* sprite, CBitmap32* bitmap, bool removeBackground, bool smooth);

// An empty sprite appended to the table under "__newsprite%d": its index.
int32_t Sprite_AddEmpty();

// ---- nine-slice structs: what the sprite built-ins call. Nine-slice work (the nine-slice object
// model): until it exists no struct is made and none attaches.
// The sprite's nine-slice struct (made with default settings on first use) into out; out stays as it
// was when none can be made.
void Sprite_GetNineSliceObject(CSprite* sprite, RValue& out);
// A new nine-slice struct with default settings into out.
void NineSlice_NewObject(RValue& out);
// Whether the object is a nine-slice struct (object kind 20); attaches it (null detaches).
bool NineSlice_IsObject(const QPObjectBase* object);
void Sprite_AttachNineSliceObject(CSprite* sprite, QPObjectBase* object);
