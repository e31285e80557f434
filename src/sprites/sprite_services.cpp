#include "sprites/sprite_services.h"

#include "sprites/sprite.h"

float Sprite_FrameCountFor(int32_t sprite, CSkeletonInstance*) {
    // A skeletal sprite's animation would answer for it once skeletons exist.
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr ? static_cast<float>(s->frameCount) : 0.0f;
}

void Skeleton_ScaleCurrentFrame(CSkeletonInstance*, float) {
    // Sprites work: rescale the animation's current frame.
}

void Skeleton_DeleteInstance(CSkeletonInstance*) {
    // Sprites work: free the animation state.
}

bool Sprite_PlaybackSpeed(int32_t sprite, float* speed, bool* perGameFrame) {
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return false;
    *speed = s->playbackSpeed;
    *perGameFrame = s->playbackSpeedType == 1;
    return true;
}

bool Sprite_AdvanceSequenceAnimation(CInstance*) {
    // Sequences work: move the sequence head as the frame track and playback speed say.
    return false;
}
