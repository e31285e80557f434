// What sprites need from their parts not built yet, besides the CSprite and CNineSliceData members
// defined in sprite_parts.cpp: vector bounds and skeleton data and drawing. These are their entry
// points, placed where their code will go; each does nothing (or draws nothing) until it exists.
#pragma once

#include <cstdint>

#include "sprites/sprite.h"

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

