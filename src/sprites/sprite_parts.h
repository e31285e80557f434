// What sprites need from their parts not built yet: vector sprite data and drawing, skeleton data and
// drawing, nine-slice drawing, and the frame bitmaps of sprites made at run time. These are their
// entry points, placed where their code will go; each does nothing (or draws nothing) until it exists.
#pragma once

#include <cstdint>

#include "sprites/sprite.h"

// Vector sprites work: reads the vector data that follows a vector record's entries.
void Sprite_LoadVectorData(CSprite* sprite, const uint8_t* data, int32_t xOrigin, int32_t yOrigin);
void Sprite_FreeVectorData(CSprite* sprite);
// Vector sprites work: the bounds of one timeline frame, and of the whole timeline.
SpriteBox Sprite_VectorFrameBounds(const CSprite* sprite, int frame);
SpriteBox Sprite_VectorBounds(const CSprite* sprite);
// Vector sprites work: draws a frame, or the frame tiled; false when nothing was drawn.
bool Sprite_DrawVector(CSprite* sprite, int frame, float xOrigin, float yOrigin, float x, float y, float xScale,
                       float yScale, float angle, int32_t colour, float alpha);
bool Sprite_DrawVectorTiled(CSprite* sprite, int frame, float x, float y, float xScale, float yScale, bool tileX,
                            bool tileY, float left, float top, float right, float bottom, int32_t colour, float alpha);

// Skeleton sprites work: reads the skeleton part of a record; frees it.
void Sprite_LoadSkeletonData(CSprite* sprite, const uint8_t* data);
void Sprite_FreeSkeletonData(CSprite* sprite);
// Skeleton sprites work: draws the skeleton at a position in its animation; the animation's length in
// frames for the current draw instance (0 when unknown).
bool Sprite_DrawSkeleton(CSprite* sprite, float position, float x, float y, float xScale, float yScale,
                         float angle, int32_t colour, float alpha);
float Sprite_SkeletonLengthFrames(CSprite* sprite, CInstance* instance);

// Nine-slice work: draws a frame stretched to width x height (mode 0 normal, 1 stretched).
bool NineSlice_Draw(CNineSliceData* slices, CSprite* sprite, float x, float y, float width, float height,
                    float angle, int32_t colour, float alpha, int frame, int mode);

// Run-time sprites work: makes the frame bitmaps of a sprite from its textures; false when none.
bool Sprite_GenerateBitmapData(CSprite* sprite);
