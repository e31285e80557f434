#include "sprites/sprite_parts.h"

#include <cstdio>

bool Sprite_LoadSkeletonFile(CSprite*, const char*) {
    // Skeleton sprites work: read skeleton data from the file and measure it.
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
bool CSprite::SkeletonSlotsAtPoint(CInstance*, float, float, void*) {
    // Skeleton work: the slots under the point of the posed skeleton; no skeleton data exists yet.
    return false;
}

void Sprite_DescribeSkeleton(CSprite*, QPObjectBase*) {
    // Skeleton sprites work: the atlas, animation, skin, bone and slot members of sprite_get_info.
}
