// An instance's record in a saved game: written and read through the buffer's typed values.
#include "core/runtime/instance.h"
#include "core/base/robin_hood_map.h"
#include "objects/instance_services.h"

namespace {

void PutS32(ValueBuffer& b, int32_t v) { ValueBuffer_PutS32(b, v); }
void PutU32(ValueBuffer& b, uint32_t v) { ValueBuffer_PutU32(b, v); }
void PutF32(ValueBuffer& b, float v) { ValueBuffer_PutF32(b, v); }

// The 13 motion fields in record order.
float CInstance::*const kMotion[] = {&CInstance::x,        &CInstance::y,         &CInstance::xstart,
                                     &CInstance::ystart,   &CInstance::xprevious, &CInstance::yprevious,
                                     &CInstance::direction, &CInstance::speed,    &CInstance::friction,
                                     &CInstance::gravityDirection, &CInstance::gravity, &CInstance::hspeed,
                                     &CInstance::vspeed};
// The box in record order: left, right, top, bottom (the instance keeps left, top, right, bottom).
constexpr int kBoxOrder[4] = {0, 2, 1, 3};

}  // namespace

void CInstance::SaveToBuffer(ValueBuffer& buffer) {
    // Brings the box up to date before the flags go out: the computation clears the dirty bit, so
    // the record holds a current box and flags that agree with it.
    if ((flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(this);
    PutS32(buffer, id);
    PutU32(buffer, flags);
    PutS32(buffer, objectIndex);
    PutS32(buffer, spriteIndex);
    for (float v : {imageIndex, imageSpeed, imageXScale, imageYScale, imageAngle, imageAlpha}) PutF32(buffer, v);
    PutU32(buffer, imageBlend);
    PutS32(buffer, maskIndex);
    PutF32(buffer, depth);
    for (float CInstance::*field : kMotion) PutF32(buffer, this->*field);
    // A box with left 10, top 20, right 42 and bottom 52 goes out as 10, 42, 20, 52; the load loop
    // walks the same table, which puts each value back in its own place.
    for (int i : kBoxOrder) PutF32(buffer, bbox[i]);
    // The flags above hold this bit too, but binding the object on load takes it from the object's
    // definition, so the instance's own setting is written apart and applied after the binding.
    PutS32(buffer, (flags & INSTANCE_FLAG_PERSISTENT) != 0 ? 1 : 0);
    for (int32_t alarm : alarms) PutS32(buffer, alarm);
    // A 1 tells the reader that the path and timeline block follows; after a 0 the layer comes
    // next.
    PutS32(buffer, pathTimeline != nullptr ? 1 : 0);
    if (pathTimeline != nullptr) {
        const CInstancePathTimeline& p = *pathTimeline;
        PutS32(buffer, p.pathIndex);
        for (float v : {p.pathPosition, p.pathPositionPrevious, p.pathSpeed, p.pathScale, p.pathOrientation})
            PutF32(buffer, v);
        PutS32(buffer, p.pathEndAction);
        PutF32(buffer, p.pathOriginX);
        PutF32(buffer, p.pathOriginY);
        PutS32(buffer, p.timelineIndex);
        for (float v : {p.timelinePositionPrevious, p.timelinePosition, p.timelineSpeed}) PutF32(buffer, v);
    }
    PutS32(buffer, layer);
    // The variables: the property map's entries in slot order, each value from the dense slots when
    // the instance has them.
    PutS32(buffer, propertyMap != nullptr ? propertyMap->Count() : 0);
    if (propertyMap == nullptr) return;
    for (const PropertyMap::Entry& entry : *propertyMap) {
        const int32_t variable = entry.key;
        PutS32(buffer, variable);
        // With a denseCapacity of 8, variable 3 is read from denseSlots[3] and variable 12 from
        // its map entry.
        const RValue* value = denseSlots != nullptr && variable >= 0 && variable < denseCapacity
                                  ? &denseSlots[variable]
                                  : entry.value;
        RValue_WriteToBuffer(*value, buffer);
    }
}

// Reads the fields in exactly the order SaveToBuffer writes them. A false return undoes nothing:
// fields read before the failure keep their loaded values, and the object may already be bound.
bool CInstance::LoadFromBuffer(ValueBuffer& buffer, bool link) {
    ValueBufferReader r{buffer};
    id = r.S32();
    const uint32_t savedFlags = r.U32();
    const int32_t object = r.S32();
    if (!r.ok) return false;
    // The on-layer bit tells where this instance is now, not where it was when saved, so it is the
    // one bit kept from the live flags.
    flags = (savedFlags & ~INSTANCE_FLAG_ON_LAYER) | (flags & INSTANCE_FLAG_ON_LAYER);
    // Bound before the sprite, mask and depth are read, so the saved values replace those the
    // object gives. An instance saved while deactivated is not linked into the object's lists,
    // even when link is set.
    SetObjectIndex(object, link && (savedFlags & INSTANCE_FLAG_DEACTIVATED) == 0);
    cachedFrameCount = -1.0f;
    spriteIndex = r.S32();
    for (float* v : {&imageIndex, &imageSpeed, &imageXScale, &imageYScale, &imageAngle, &imageAlpha}) *v = r.F32();
    imageBlend = r.U32();
    maskIndex = r.S32();
    depth = r.F32();
    for (float CInstance::*field : kMotion) this->*field = r.F32();
    for (int i : kBoxOrder) bbox[i] = r.F32();
    if (r.S32() != 0) {
        flags |= INSTANCE_FLAG_PERSISTENT;
    } else {
        flags &= ~INSTANCE_FLAG_PERSISTENT;
    }
    for (int32_t& alarm : alarms) alarm = r.S32();
    if (r.S32() != 0 && r.ok) {
        CInstancePathTimeline& p = PathTimelineForWrite();
        p.pathIndex = r.S32();
        const float position = r.F32();
        const float previous = r.F32();
        p.pathSpeed = r.F32();
        p.pathScale = r.F32();
        p.pathOrientation = r.F32();
        p.pathEndAction = r.S32();
        p.pathOriginX = r.F32();
        p.pathOriginY = r.F32();
        p.timelineIndex = r.S32();
        p.timelinePositionPrevious = r.F32();
        p.timelinePosition = r.F32();
        p.timelineSpeed = r.F32();
        // Set once the rest of the block is in place, the previous position last, so the saved one
        // stands whatever setting the position does to it.
        SetPathPosition(position);
        SetPathPositionPrevious(previous);
    }
    layer = r.S32();
    const int32_t count = r.S32();
    if (!r.ok || count < 0) return false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t variable = r.S32();
        if (!r.ok || variable < 0) return false;
        RValue value;
        if (!RValue_ReadFromBuffer(value, buffer)) return false;
        RValue* cell = denseSlots != nullptr && variable < denseCapacity ? &denseSlots[variable]
                                                                         : QPObjectBase::SlotById(this, variable);
        // The value read is still owned here, so without a cell to take it over it must be
        // released by hand.
        if (cell == nullptr) {
            RValue_ReleaseIfCounted(value);
            return false;
        }
        // The old content goes first; the plain copy below then hands the value's reference to the
        // cell, so no count is added.
        RValue_ReleaseIfCounted(*cell);
        *cell = value;  // saved values hold no objects (the byte form writes none), so no barrier
    }
    return true;
}
