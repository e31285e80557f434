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

bool Sprite_PlaybackSpeed(int32_t, float*, bool*) {
    // Sprites work: the sprite's speed and speed type.
    return false;
}

bool Sprite_AdvanceSequenceAnimation(CInstance*) {
    // Sequences work: move the sequence head as the frame track and playback speed say.
    return false;
}
