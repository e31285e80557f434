// The instance's field setters that keep related fields in step: position and box, the speed
// components with direction and speed, friction and gravity, the drawing transform with the
// plain-draw flag, sprite and mask, alarms and the path and timeline record.
#include <cmath>

#include "core/runtime/instance.h"
#include "core/runtime/instance_world.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Derived motion values this close to a whole number become that number, so that the residue of
// cos and sin never leaves 4.9999999 or 1e-8 behind.
constexpr double kSnap = 0.0001;

// A value is compared with its nearest whole number and replaced only when closer than 0.0001:
// 4.99995 becomes 5, while 4.9998 stays. NaN and infinity fail the comparison and come back
// unchanged.
float Snapped(float value) {
    const double nearest = std::nearbyint(static_cast<double>(value));  // ties to even
    return std::fabs(static_cast<double>(value) - nearest) < kSnap ? static_cast<float>(nearest) : value;
}

// Both comparisons are false for NaN, so NaN passes through instead of being clamped.
float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

}  // namespace

// Takes hspeed and vspeed as the truth and derives the other pair; ComputeComponentSpeeds goes the
// other way. The speed it stores is a square root, so a negative speed set earlier turns positive
// here, with the direction pointing the opposite way.
void CInstance::ComputeDirectionAndSpeed() {
    const float h = hspeed;
    const float v = vspeed;
    float angle;
    if (h != 0.0f) {
        // Angles run counter-clockwise while y grows downward, hence the flipped sign: (3, -3)
        // gives -45 and becomes 45, (3, 3) gives 45 and becomes 315.
        const float a = std::atan2(v, h) * 180.0f / 3.1415927f;
        angle = a <= 0.0f ? -a : 360.0f - a;
    } else {
        // Without horizontal movement the angle is chosen by the sign of v. With both components
        // zero the direction becomes 0, so the earlier direction is lost.
        angle = v > 0.0f ? 270.0f : (v < 0.0f ? 90.0f : 0.0f);
    }
    // Snapping can lift 359.99995 to 360; the fmod after it turns that into 0.
    direction = std::fmod(Snapped(angle), 360.0f);
    speed = Snapped(static_cast<float>(std::sqrt(double(h) * h + double(v) * v)));
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

// Writes only the components, so speed 0 stops the instance but keeps its direction. Direction 90
// with speed 4 gives hspeed 0, once the cosine's residue is snapped away, and vspeed -4.
void CInstance::ComputeComponentSpeeds() {
    const double d = double(direction) * kPi / 180.0;
    hspeed = Snapped(static_cast<float>(std::cos(d) * speed));
    vspeed = Snapped(static_cast<float>(std::sin(d) * -double(speed)));
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetPosition(float newX, float newY) {
    // An instance with a skeleton goes on even when the position is the same, so its box is still
    // marked and its tree update queued.
    if (newX == x && newY == y && skeletonAnimation == nullptr) return;
    x = newX;
    y = newY;
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetHSpeed(float value) {
    // Returning here also protects the direction: at speed 0 and direction 90, setting hspeed to 0
    // again would otherwise recompute the direction as 0.
    if (hspeed == value) return;
    hspeed = value;
    ComputeDirectionAndSpeed();
}

void CInstance::SetVSpeed(float value) {
    if (vspeed == value) return;
    vspeed = value;
    ComputeDirectionAndSpeed();
}

void CInstance::SetDirection(float degrees) {
    // fmod keeps the sign of its input, so -90 stays -90 and needs the added turn to become 270;
    // 450 becomes 90 directly.
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    // An infinite or NaN input gives NaN from fmod, and is stored as direction 0.
    if (!std::isfinite(wrapped)) wrapped = 0.0f;
    direction = wrapped;
    ComputeComponentSpeeds();
}

// A negative speed is kept as given: -2 at direction 0 gives hspeed -2. The next recompute from
// the components turns that into speed 2 at direction 180.
void CInstance::SetSpeed(float value) {
    if (speed == value) return;
    speed = value;
    ComputeComponentSpeeds();
}

// Adds a vector to the current motion. With hspeed 3 and vspeed 0, adding 4 at 90 degrees gives
// (3, -4), so speed 5 and direction about 53.13.
void CInstance::AddMotion(float degrees, float amount) {
    const double d = double(degrees) * kPi / 180.0;
    hspeed = static_cast<float>(hspeed + std::cos(d) * amount);
    vspeed = static_cast<float>(vspeed - std::sin(d) * amount);
    ComputeDirectionAndSpeed();
}

// Friction comes first and changes speed along the current direction; gravity then adds to the
// components friction has just rewritten, and direction and speed are derived again from the sum.
void CInstance::ApplyFrictionGravity() {
    if (friction != 0.0f) {
        const float s = speed;
        const float n = s > 0.0f ? s - friction : s + friction;
        // Friction stops the instance rather than reversing it: speed 0.3 with friction 0.5 would
        // reach -0.2, so it becomes 0.
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            speed = 0.0f;
            ComputeComponentSpeeds();
        } else if (s != 0.0f && n != s) {
            // A negative friction speeds up a moving instance but does not start a resting one,
            // since s must not be 0.
            speed = n;
            ComputeComponentSpeeds();
        }
    }
    if (gravity != 0.0f) {
        const double g = double(gravityDirection) * kPi / 180.0;
        hspeed = static_cast<float>(hspeed + std::cos(g) * gravity);
        vspeed = static_cast<float>(vspeed - std::sin(g) * gravity);
        ComputeDirectionAndSpeed();
    }
}

// The flag is derived from these five fields, so code that writes one of them directly must call
// this too. The comparisons are exact: an angle of 360 does not count as plain. The mask leaves
// the top byte of imageBlend out of the test.
void CInstance::UpdatePlainDrawFlag() {
    bool plain = imageXScale == 1.0f && imageYScale == 1.0f && imageAngle == 0.0f &&
                 (imageBlend & 0xFFFFFFu) == 0xFFFFFFu && imageAlpha == 1.0f;
    if (plain) {
        flags |= INSTANCE_FLAG_PLAIN_DRAW;
    } else {
        flags &= ~INSTANCE_FLAG_PLAIN_DRAW;
    }
}

void CInstance::SetImageAngle(float value) {
    if (imageAngle == value) return;
    imageAngle = value;
    UpdatePlainDrawFlag();
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetImageXScale(float value) {
    if (imageXScale == value) return;
    imageXScale = value;
    UpdatePlainDrawFlag();
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetImageYScale(float value) {
    if (imageYScale == value) return;
    imageYScale = value;
    UpdatePlainDrawFlag();
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetMaskIndex(int32_t mask) {
    if (maskIndex == mask) return;
    maskIndex = mask;
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::SetSpriteIndex(int32_t sprite) {
    if (sprite == spriteIndex) return;
    // Drops the count cached for the old sprite.
    cachedFrameCount = -1.0f;
    spriteIndex = sprite;
    float frames = 0.0f;
    if (InstanceWorld_SpriteExists(sprite)) {
        // The skeletal animation goes with the old sprite; a skeletal sprite brings a new one.
        InstanceWorld_ReplaceSkeletonForSprite(this, sprite);
        // Asked after the skeleton has been replaced, because the count is given the animation
        // that now belongs to the instance.
        frames = InstanceWorld_SpriteFrameCount(sprite, skeletonAnimation);
    }
    // The frame is kept if the new sprite has it: with 3 frames, 2.7 stays and 3.0 restarts at 0.
    // A sprite that does not exist leaves frames at 0, so an index of 0 or more is reset.
    if (static_cast<float>(std::trunc(imageIndex)) >= frames) {
        float start = 0.0f;
        if (InstanceWorld_SpriteFirstFrameKeyStart(sprite, &start)) sequenceFramePosition = start;
        imageIndex = 0.0f;
    }
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

CSkeletonInstance* CInstance::GetSkeletonAnimation() {
    // The animation is made on first request. If the call leaves the pointer null, null is
    // returned and the next request tries again.
    if (skeletonAnimation == nullptr && InstanceWorld_SpriteIsSkeleton(spriteIndex))
        InstanceWorld_ReplaceSkeletonForSprite(this, spriteIndex);
    return skeletonAnimation;
}

void CInstance::SetAlarm(int32_t index, int32_t value) {
    // An index outside the array is ignored without an error.
    if (index < 0 || index >= INSTANCE_ALARM_COUNT) return;
    alarms[index] = value;
}

// Only the two path positions are clamped, so 1.25 is stored as 1; the setters below them, the
// timeline positions included, store the value as given.
void CInstance::SetPathPosition(float value) { PathTimelineForWrite().pathPosition = Clamp01(value); }
void CInstance::SetPathPositionPrevious(float value) { PathTimelineForWrite().pathPositionPrevious = Clamp01(value); }
void CInstance::SetPathIndex(int32_t value) { PathTimelineForWrite().pathIndex = value; }
void CInstance::SetPathSpeed(float value) { PathTimelineForWrite().pathSpeed = value; }
void CInstance::SetPathScale(float value) { PathTimelineForWrite().pathScale = value; }
void CInstance::SetPathOrientation(float value) { PathTimelineForWrite().pathOrientation = value; }
void CInstance::SetPathEndAction(int32_t value) { PathTimelineForWrite().pathEndAction = value; }
void CInstance::SetPathOriginX(float value) { PathTimelineForWrite().pathOriginX = value; }
void CInstance::SetPathOriginY(float value) { PathTimelineForWrite().pathOriginY = value; }
void CInstance::SetTimelineIndex(int32_t value) { PathTimelineForWrite().timelineIndex = value; }
void CInstance::SetTimelinePrevPosition(float value) { PathTimelineForWrite().timelinePositionPrevious = value; }
void CInstance::SetTimelinePosition(float value) { PathTimelineForWrite().timelinePosition = value; }
void CInstance::SetTimelineSpeed(float value) { PathTimelineForWrite().timelineSpeed = value; }
