/*
 * Lets code that holds only a sprite index or an animation pointer query and drive sprites and
 * skeletons. The sprite queries look the index up on each call and answer false or 0 when there is
 * no such sprite. Sequence work goes through the functions in Sprite_SequenceReaderHooks and
 * answers false while the one needed is not installed. The skeleton tests share one course: hold
 * the animation, let it pose and test itself, then release it.
 */
#include "sprites/sprite_services.h"

#include <cmath>

#include "core/runtime/instance.h"
#include "sprites/skeleton_instance.h"
#include "sprites/sprite.h"

float Sprite_FrameCountFor(int32_t sprite, CSkeletonInstance* animation) {
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return 0.0f;
    // A skeleton sprite counts the frames of its animation's track 0.
    if (s->kind == kSpriteSkeleton && animation != nullptr) return animation->GetTrackDurationFrames(s, 0);
    // A skeleton sprite also ends here when the caller has no animation to give.
    return static_cast<float>(s->frameCount);
}

void Skeleton_ScaleCurrentFrame(CSkeletonInstance* animation, float factor) {
    // A ratio with a zero divisor gives infinity or NaN. Multiplied in, it would spoil the frame
    // for every later scaling, so such a factor is dropped.
    if (animation != nullptr && std::isfinite(factor)) animation->frame *= factor;
}

// The caller's pointer is not cleared here and must not be used afterwards.
void Skeleton_DeleteInstance(CSkeletonInstance* animation) {
    if (animation != nullptr) animation->Delete();
}

// The outputs are written only when the sprite exists, so a caller may set its defaults
// beforehand.
bool Sprite_PlaybackSpeed(int32_t sprite, float* speed, bool* perGameFrame) {
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return false;
    *speed = s->playbackSpeed;
    *perGameFrame = s->playbackSpeedType == 1;
    return true;
}

bool Sprite_AdvanceSequenceAnimation(CInstance* instance) {
    const CSprite* s = instance != nullptr ? Sprite_Get(instance->spriteIndex) : nullptr;
    // Everything is tested before the hook is called, so false means that nothing was advanced and
    // the caller can do it without moving the animation twice.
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
    // The tests run left to right: the hook is called only with a sequence that exists, and its
    // own answer becomes the result. The two functions below work the same way.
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

namespace {

// Keeps the animations whole across a pose and its test: the animation events a pose fires run
// scripts, which may change the instance's sprite and so delete its animation.
class HeldAnimations {
public:
    // Null is accepted for either animation, which lets the tests below build the guard before
    // they check their pointer.
    explicit HeldAnimations(CSkeletonInstance* a, CSkeletonInstance* b = nullptr) : m_a(a), m_b(b) {
        if (m_a != nullptr) m_a->Hold();
        if (m_b != nullptr) m_b->Hold();
    }
    ~HeldAnimations() {
        if (m_b != nullptr) m_b->Release();
        if (m_a != nullptr) m_a->Release();
    }
    // A copy would release the animations a second time for a single Hold.
    HeldAnimations(const HeldAnimations&) = delete;
    HeldAnimations& operator=(const HeldAnimations&) = delete;

private:
    CSkeletonInstance* m_a;
    CSkeletonInstance* m_b;
};

}  // namespace

bool Skeleton_GetBoundingBox(CSkeletonInstance* animation, const SkeletonPose& pose, float box[4]) {
    // The guard is a named local, so it is released only after the result has been computed. An
    // unnamed temporary would let go at once, before the pose.
    const HeldAnimations held(animation);
    return animation != nullptr && animation->GetBoundingBox(box, pose);
}

bool Skeleton_CollidesPoint(CSkeletonInstance* animation, const SkeletonPose& pose, float px, float py) {
    const HeldAnimations held(animation);
    return animation != nullptr && animation->CollidesPoint(pose, px, py);
}

bool Skeleton_CollidesRectangle(CSkeletonInstance* animation, const SkeletonPose& pose, float x1, float y1, float x2,
                                float y2) {
    const HeldAnimations held(animation);
    return animation != nullptr && animation->CollidesRectangle(pose, x1, y1, x2, y2);
}

bool Skeleton_CollidesLine(CSkeletonInstance* animation, const SkeletonPose& pose, float x1, float y1, float x2,
                           float y2) {
    const HeldAnimations held(animation);
    return animation != nullptr && animation->CollidesLine(pose, x1, y1, x2, y2);
}

bool Skeleton_CollidesEllipse(CSkeletonInstance* animation, const SkeletonPose& pose, float x1, float y1, float x2,
                              float y2) {
    const HeldAnimations held(animation);
    return animation != nullptr && animation->CollidesEllipse(pose, x1, y1, x2, y2);
}

bool Skeleton_CollidesSkeleton(CSkeletonInstance* animation, const SkeletonPose& pose, CSkeletonInstance* other,
                               const SkeletonPose& otherPose) {
    // Both are held, because an event fired while one skeleton is posed may run a script that
    // deletes the other.
    const HeldAnimations held(animation, other);
    return animation != nullptr && animation->CollidesSkeleton(pose, other, otherPose);
}

bool Skeleton_CollidesSprite(CSkeletonInstance* animation, const SkeletonPose& pose, int32_t sprite,
                             const float box[4], const SkeletonPose& spritePose) {
    const HeldAnimations held(animation);
    // The sprite supplies the mask, while the box and its pose say where that mask lies.
    return animation != nullptr && animation->CollidesMask(pose, Sprite_Get(sprite), box, spritePose);
}

CSkeletonInstance* Skeleton_CopyInstance(const CSkeletonInstance* animation) {
    return animation != nullptr ? CSkeletonInstance::CopyFrom(*animation) : nullptr;
}
