#include "sprites/sprite_services.h"

bool Sprite_Exists(int32_t) {
    // Sprites work: look the index up in the sprite table.
    return false;
}

float Sprite_FrameCountFor(int32_t, CSkeletonInstance*) {
    // Sprites work: the sprite's frame count, or the animation's for a skeletal sprite.
    return 0.0f;
}

void Skeleton_ScaleCurrentFrame(CSkeletonInstance*, float) {
    // Sprites work: rescale the animation's current frame.
}

void Skeleton_DeleteInstance(CSkeletonInstance*) {
    // Sprites work: free the animation state.
}
