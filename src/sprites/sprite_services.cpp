#include "sprites/sprite_services.h"

#include <cmath>

#include "core/instance.h"
#include "sprites/skeleton_instance.h"
#include "sprites/sprite.h"

float Sprite_FrameCountFor(int32_t sprite, CSkeletonInstance* animation) {
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return 0.0f;
    // A skeleton sprite counts the frames of its animation's track 0.
    if (s->kind == kSpriteSkeleton && animation != nullptr) return animation->GetTrackDurationFrames(s, 0);
    return static_cast<float>(s->frameCount);
}

void Skeleton_ScaleCurrentFrame(CSkeletonInstance* animation, float factor) {
    if (animation != nullptr && std::isfinite(factor)) animation->frame *= factor;
}

void Skeleton_DeleteInstance(CSkeletonInstance* animation) {
    if (animation != nullptr) animation->Delete();
}

bool Sprite_PlaybackSpeed(int32_t sprite, float* speed, bool* perGameFrame) {
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return false;
    *speed = s->playbackSpeed;
    *perGameFrame = s->playbackSpeedType == 1;
    return true;
}

bool Sprite_AdvanceSequenceAnimation(CInstance* instance) {
    const CSprite* s = instance != nullptr ? Sprite_Get(instance->spriteIndex) : nullptr;
    if (s == nullptr || s->sequence == nullptr || Sprite_SequenceReaderHooks().advanceInstance == nullptr) return false;
    Sprite_SequenceReaderHooks().advanceInstance(instance);
    return true;
}

bool Sprite_IsSkeleton(int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    return s != nullptr && s->kind == kSpriteSkeleton;
}

bool Sprite_FirstFrameKeyStart(int32_t sprite, float* start) {
    const CSprite* s = Sprite_Get(sprite);
    const auto hook = Sprite_SequenceReaderHooks().firstFrameKeyStart;
    return s != nullptr && s->sequence != nullptr && hook != nullptr && hook(s->sequence, start);
}

bool Sprite_FrameTrackKeyCount(int32_t sprite, int32_t* count) {
    const CSprite* s = Sprite_Get(sprite);
    const auto hook = Sprite_SequenceReaderHooks().frameTrackKeyCount;
    return s != nullptr && s->sequence != nullptr && hook != nullptr && hook(s->sequence, count);
}

bool Sprite_FrameTrackKey(int32_t sprite, int32_t n, float* key, float* length) {
    const CSprite* s = Sprite_Get(sprite);
    const auto hook = Sprite_SequenceReaderHooks().frameTrackKey;
    return s != nullptr && s->sequence != nullptr && hook != nullptr && hook(s->sequence, n, key, length);
}

bool Skeleton_GetBoundingBox(CSkeletonInstance*, const SkeletonPose&, float[4]) {
    // Skeletal animation work: pose the skeleton and take the box of its box attachments.
    return false;
}

bool Skeleton_CollidesPoint(CSkeletonInstance*, const SkeletonPose&, float, float) {
    // Skeletal animation work: the point against the posed box attachments.
    return false;
}

bool Skeleton_CollidesRectangle(CSkeletonInstance*, const SkeletonPose&, float, float, float, float) {
    // Skeletal animation work: the rectangle against the posed box attachments.
    return false;
}

bool Skeleton_CollidesLine(CSkeletonInstance*, const SkeletonPose&, float, float, float, float) {
    // Skeletal animation work: the segment against the posed box attachments.
    return false;
}

bool Skeleton_CollidesEllipse(CSkeletonInstance*, const SkeletonPose&, float, float, float, float) {
    // Skeletal animation work: the ellipse against the posed box attachments.
    return false;
}

bool Skeleton_CollidesSkeleton(CSkeletonInstance*, const SkeletonPose&, CSkeletonInstance*, const SkeletonPose&) {
    // Skeletal animation work: two posed skeletons' box attachments.
    return false;
}

bool Skeleton_CollidesSprite(CSkeletonInstance*, const SkeletonPose&, int32_t, const float[4], const SkeletonPose&) {
    // Skeletal animation work: the posed box attachments against the sprite's mask.
    return false;
}

CSkeletonInstance* Skeleton_CopyInstance(const CSkeletonInstance* animation) {
    return animation != nullptr ? CSkeletonInstance::CopyFrom(*animation) : nullptr;
}
