// The instance's field setters that keep related fields in step: position and box, the speed
// components with direction and speed, the drawing transform with the plain-draw flag, sprite and
// mask, alarms and the path position.
#include <cmath>

#include "core/instance.h"
#include "sprites/sprite_variables.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

// Direction and speed from the components.
void DirectionSpeedFromComponents(CInstance& instance) {
    double h = instance.hspeed;
    double v = instance.vspeed;
    instance.speed = static_cast<float>(std::sqrt(h * h + v * v));
    // An instance at rest has no angle to derive, so direction falls back to 0 and the earlier
    // heading is lost.
    if (h == 0.0 && v == 0.0) {
        instance.direction = 0.0f;
        return;
    }
    // Vertical speed is negated because y grows downward while angles turn counter-clockwise:
    // hspeed 0 with vspeed -3 gives 90, and vspeed 3 gives -90, shifted to 270.
    double degrees = std::atan2(-v, h) * kDegreesPerRadian;
    if (degrees < 0.0) degrees += 360.0;
    instance.direction = static_cast<float>(degrees);
}

// The components from direction and speed.
void ComponentsFromDirectionSpeed(CInstance& instance) {
    double radians = instance.direction / kDegreesPerRadian;
    instance.hspeed = static_cast<float>(instance.speed * std::cos(radians));
    instance.vspeed = static_cast<float>(-instance.speed * std::sin(radians));
}

}  // namespace

// Has no equality test, so even an unchanged position marks the box dirty and queues a tree
// update.
void CInstance::SetPosition(float newX, float newY) {
    x = newX;
    y = newY;
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

// The other component stays as it is; speed and direction are both recomputed from the pair, so
// speed comes out non-negative.
void CInstance::SetHSpeed(float value) {
    if (hspeed == value) return;
    hspeed = value;
    DirectionSpeedFromComponents(*this);
}

void CInstance::SetVSpeed(float value) {
    if (vspeed == value) return;
    vspeed = value;
    DirectionSpeedFromComponents(*this);
}

void CInstance::SetDirection(float degrees) {
    // fmod keeps the sign of its input, so -450 becomes -90 and then 270.
    double wrapped = std::fmod(static_cast<double>(degrees), 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    // An infinite or NaN argument makes fmod return NaN, which would otherwise spread into both
    // speed components.
    if (!std::isfinite(wrapped)) wrapped = 0.0;
    direction = static_cast<float>(wrapped);
    ComponentsFromDirectionSpeed(*this);
}

// A negative speed keeps the direction and reverses the components: direction 0 with speed -2
// gives hspeed -2.
void CInstance::SetSpeed(float value) {
    if (speed == value) return;
    speed = value;
    ComponentsFromDirectionSpeed(*this);
}

// Reads the stored fields, so a setter must assign its new value before calling this. Only the low
// 24 bits of the blend count; the top byte is ignored.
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
}

void CInstance::SetImageXScale(float value) {
    if (imageXScale == value) return;
    imageXScale = value;
    UpdatePlainDrawFlag();
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
}

void CInstance::SetImageYScale(float value) {
    if (imageYScale == value) return;
    imageYScale = value;
    UpdatePlainDrawFlag();
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
}

void CInstance::SetMaskIndex(int32_t mask) {
    if (maskIndex == mask) return;
    maskIndex = mask;
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
}

// Unlike the mask setter, this runs in full even for the same index, so the skeleton call and the
// frame count reset happen every time.
void CInstance::SetSpriteIndex(int32_t sprite) {
    spriteIndex = sprite;
    Skeleton_ReplaceForSprite(this, sprite);
    cachedFrameCount = -1.0f;
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
}

void CInstance::SetAlarm(int32_t index, int32_t value) {
    // An index out of range is ignored without an error.
    if (index < 0 || index >= INSTANCE_ALARM_COUNT) return;
    alarms[index] = value;
}

void CInstance::SetPathPosition(float value) {
    CInstancePathTimeline& record = PathTimelineForWrite();
    // Clamps to 0..1, so 1.25 is stored as 1 and -0.5 as 0.
    record.pathPosition = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

void CInstance::SetPathPositionPrevious(float value) {
    CInstancePathTimeline& record = PathTimelineForWrite();
    record.pathPositionPrevious = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}
