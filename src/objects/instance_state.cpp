// The objects side of an instance's state: binding it to an object and switching objects, copying
// one instance into another, and the activation flags with their deferred list moves.
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "objects/collision_tree.h"
#include "objects/instance_lifecycle.h"
#include "objects/instance_services.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/object_variables.h"
#include "objects/update_lists.h"
#include "physics/physics_services.h"
#include "rooms/room.h"
#include "sprites/sprite_services.h"

namespace {

// Appends the instance unless it is already there, by a linear search, so a list keeps the order
// of first requests and holds no instance twice.
void AddOnce(std::vector<CInstance*>& list, CInstance* instance) {
    for (CInstance* at : list) {
        if (at == instance) return;
    }
    list.push_back(instance);
}

// Releases an object's variables and their map (the next write makes a new one).
void DropPropertyMap(QPObjectBase* object) {
    PropertyMap* map = object->propertyMap;
    if (map == nullptr) return;
    // Detached before the values are released, so anything a release sets off finds an object
    // without a map instead of one half torn down.
    object->propertyMap = nullptr;
    for (PropertyMap::Entry& entry : *map) {
        RValue_Release(*entry.value);
        // The map's own cells go with it.
        if (!PropertyMap_OwnsCell(map, entry.value)) CellPool_Return(entry.value);
    }
    object->cellBits = 0;
    PropertyMap::DeleteWithBlock(map);
}

// The flags and sprite an object gives its instances (shared by binding and changing objects).
void TakeObjectSettings(CInstance* instance, const CObjectDef* def) {
    // A solid instance is queued for the tree at once, with its box marked for recomputing.
    if ((def->flags & OBJECT_FLAG_SOLID) != 0) {
        instance->flags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
        instance->QueueTreeUpdate();
    } else {
        instance->flags &= ~INSTANCE_FLAG_SOLID;
        // An instance being made is in neither the tree nor its queues yet: nothing to take out.
        const bool held = (instance->flags & INSTANCE_FLAG_IN_COLLISION_TREE) != 0 ||
                          instance->treeUpdateLink.Linked() || instance->treeSecondLink.Linked();
        // An instance that is not solid may still have to stay: its object can ask for it through
        // either flag, and once the tree is meant to hold all instances, taking one out would make
        // searches for all of them miss it.
        if (held && !CollisionTree_HoldsAllInstances() &&
            (def->flags & (OBJECT_FLAG_COLLISION_EVENTS | OBJECT_FLAG_KEEP_IN_TREE)) == 0) {
            instance->RemoveFromCollisionTree();
        }
    }
    if ((def->flags & OBJECT_FLAG_VISIBLE) != 0) {
        instance->flags |= INSTANCE_FLAG_VISIBLE;
    } else {
        instance->flags &= ~INSTANCE_FLAG_VISIBLE;
    }
    if ((def->flags & OBJECT_FLAG_PERSISTENT) != 0) {
        instance->flags |= INSTANCE_FLAG_PERSISTENT;
    } else {
        instance->flags &= ~INSTANCE_FLAG_PERSISTENT;
    }
    instance->SetSpriteIndex(def->spriteIndex);
}

}  // namespace

// Binds at once: the old object's lists lose the instance here and the new object's lists gain it
// when link is set. ChangeObject, in contrast, leaves the lists alone and queues the move.
void Instance_SetObjectIndex(CInstance* instance, int32_t index, bool link) {
    instance->objectIndex = index;
    if (instance->object != nullptr) {
        instance->object->UnlinkInstance(instance);
        instance->object = nullptr;
    }
    // Changes just the stored index; the lookup below still uses the index passed in.
    if (instance->objectIndex == -1) instance->objectIndex = 0;
    CObjectDef* def = Object_Lookup(index);
    // Without a definition the instance stays bound to no object and keeps its mask, depth, sprite
    // and flags.
    if (def == nullptr) return;
    instance->object = def;
    if (link) def->LinkInstance(instance);
    instance->maskIndex = def->maskIndex;
    instance->depth = float(def->depth);
    TakeObjectSettings(instance, def);
    // Not part of TakeObjectSettings, so ChangeObject leaves this flag as it was.
    if ((def->flags & OBJECT_FLAG_MANAGED) != 0) {
        instance->flags |= INSTANCE_FLAG_MANAGED;
    } else {
        instance->flags &= ~INSTANCE_FLAG_MANAGED;
    }
    // TakeObjectSettings marks the box dirty for solid objects, but the mask and sprite may have
    // changed for the others too.
    instance->flags |= INSTANCE_FLAG_BBOX_DIRTY;
    Instance_QueueTreeUpdate(instance);
}

// Switches the instance's own fields immediately but does not touch the objects' instance lists;
// the entry in ObjectChangeList and previousObject record the move still to be made.
void CInstance::ChangeObject(int32_t index) {
    if ((flags & INSTANCE_FLAG_OBJECT_CHANGE_PENDING) == 0) {
        AddOnce(ObjectChangeList(), this);
        flags |= INSTANCE_FLAG_OBJECT_CHANGE_PENDING;
    }
    // Keeps the object whose lists still hold the instance. Changing from A to B and then to C
    // before the move is made leaves previousObject at A, object at C and one entry in the list.
    if (previousObject == nullptr) previousObject = object;
    objectIndex = index;
    object = Object_Lookup(index);
    // An index without a definition leaves the instance queued, with its former mask, sprite and
    // physics body.
    if (object == nullptr) return;
    maskIndex = object->maskIndex;
    const bool format1 = !Room_GameFormat2();
    // In the first room format depth comes from the object, so the instance also has to be queued
    // for a layer move below; in format 2 it keeps its depth.
    if (format1) depth = float(object->depth);
    TakeObjectSettings(this, object);
    if (format1) AddOnce(LayerMoveList(), this);
    CRoom* room = Room_Current();
    // The old body goes before a new one is made, and the pointer is cleared because the new
    // object may not use physics.
    if (physicsObject != nullptr) {
        Physics_DeleteObject(physicsObject, room);
        physicsObject = nullptr;
    }
    // Has to follow the object and sprite changes: Instance_CreatePhysicsBody takes the shape from
    // the object and gives up when the sprite does not exist.
    if (object->usesPhysics) CreatePhysicsBody(room);
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

// Turns this instance into the source, id included. Without link the result belongs to no object's
// instance lists, although its object pointer is set.
void CInstance::CopyFrom(const CInstance* source, bool link) {
    // Must come before the object pointer is overwritten, or the old object's lists would keep
    // this instance.
    if (object != nullptr) {
        object->UnlinkInstance(this);
        object = nullptr;
    }
    cachedFrameCount = -1.0f;
    id = source->id;
    spriteIndex = source->spriteIndex;
    sequenceFramePosition = source->sequenceFramePosition;
    previousSequenceFramePosition = source->previousSequenceFramePosition;
    sequenceSpeedScale = source->sequenceSpeedScale;
    imageIndex = source->imageIndex;
    imageSpeed = source->imageSpeed;
    imageXScale = source->imageXScale;
    imageYScale = source->imageYScale;
    imageAngle = source->imageAngle;
    imageAlpha = source->imageAlpha;
    imageBlend = source->imageBlend;
    maskIndex = source->maskIndex;
    depth = source->depth;
    x = source->x;
    y = source->y;
    xstart = source->xstart;
    ystart = source->ystart;
    xprevious = source->xprevious;
    yprevious = source->yprevious;
    direction = source->direction;
    speed = source->speed;
    friction = source->friction;
    gravityDirection = source->gravityDirection;
    gravity = source->gravity;
    hspeed = source->hspeed;
    vspeed = source->vspeed;
    // A clean source box is copied as it stands and needs no recomputing; a dirty one leaves this
    // instance dirty and queued as well.
    if ((source->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) {
        flags |= INSTANCE_FLAG_BBOX_DIRTY;
        QueueTreeUpdate();
    } else {
        flags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    }
    for (int i = 0; i < 4; ++i) bbox[i] = source->bbox[i];
    objectIndex = source->objectIndex;
    object = source->object;
    if (link && object != nullptr) object->LinkInstance(this);
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) alarms[i] = source->alarms[i];
    // Copying an instance onto itself must skip this, since dropping the map would destroy the
    // very values to be copied.
    if (source->propertyMap != nullptr && source != this) {
        // The copy's variables start from a fresh map: none of its own survive.
        DropPropertyMap(this);
        for (const PropertyMap::Entry& entry : *source->propertyMap) {
            RValue* cell = QPObjectBase::SlotById(this, entry.key);
            if (cell == nullptr) continue;
            RValue_Assign(*cell, *entry.value);
            const uint32_t kind = RValue_Kind(*cell);
            // The collector has to learn of arrays and objects this instance now refers to;
            // otherwise it could miss the reference and free them while in use.
            if (kind == VALUE_ARRAY && cell->array != nullptr) GC_WriteBarrier(this, cell->array);
            if (kind == VALUE_OBJECT && cell->object != nullptr) GC_WriteBarrier(this, cell->object);
        }
    }
    // Replaces the whole word, including the dirty bit set or cleared above, which already matches
    // the source's.
    flags = source->flags;
    if (source->pathTimeline != nullptr) {
        const CInstancePathTimeline& p = *source->pathTimeline;
        SetPathIndex(p.pathIndex);
        SetPathPosition(p.pathPosition);
        SetPathSpeed(p.pathSpeed);
        SetPathScale(p.pathScale);
        SetPathOrientation(p.pathOrientation);
        SetPathEndAction(p.pathEndAction);
        // Set after the position, in the same order as LoadFromBuffer, so the source's previous
        // position is the one that remains.
        SetPathPositionPrevious(p.pathPositionPrevious);
        SetTimelineIndex(p.timelineIndex);
        SetTimelinePrevPosition(p.timelinePositionPrevious);
        SetTimelinePosition(p.timelinePosition);
        SetTimelineSpeed(p.timelineSpeed);
    }
    creationCode = source->creationCode;
    preCreateCode = source->preCreateCode;
    if (source->skeletonAnimation != nullptr) {
        // Each instance owns its animation: the old one is deleted here and the source's is
        // duplicated, because a shared pointer would be left dangling when either instance deleted
        // it.
        if (skeletonAnimation != nullptr) Skeleton_DeleteInstance(skeletonAnimation);
        skeletonAnimation = Skeleton_CopyInstance(source->skeletonAnimation);
    }
    layer = source->layer;
}

// Changes the flag without queueing a list move, which Activate and Deactivate do. The lists are
// marked dirty only when the flags really change, so repeating a call costs nothing there.
void CInstance::SetDeactivated(bool deactivated) {
    const uint32_t before = flags;
    if (!deactivated && (flags & INSTANCE_FLAG_DEACTIVATED) != 0) QueueTreeUpdate();
    if (deactivated) {
        flags |= INSTANCE_FLAG_DEACTIVATED;
    } else {
        flags &= ~INSTANCE_FLAG_DEACTIVATED;
    }
    if (flags != before) InstanceLists_MarkDirty();
}

void CInstance::Activate() {
    const uint32_t before = flags;
    // Tests list membership, not the deactivated flag. An active instance that is deactivated and
    // then activated before the lists are updated was queued once by Deactivate; it is not queued
    // again here, and its entry remains with the flag clear.
    if ((flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0) AddOnce(ActivationChangeList(), this);
    if ((flags & INSTANCE_FLAG_DEACTIVATED) != 0) QueueTreeUpdate();
    flags &= ~INSTANCE_FLAG_DEACTIVATED;
    if (flags != before) InstanceLists_MarkDirty();
}

// Queues no tree update: queries pass over deactivated instances anyway, and waking one queues it
// again.
void CInstance::Deactivate() {
    const uint32_t before = flags;
    if ((flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) == 0) AddOnce(ActivationChangeList(), this);
    flags |= INSTANCE_FLAG_DEACTIVATED;
    if (flags != before) InstanceLists_MarkDirty();
}

// The constructor gets enough to make a valid instance, then CopyFrom overwrites its state with
// the source's. The caller receives the pointer from new.
CInstance* Instance_CopyConstruct(const CInstance* source) {
    auto* copy = new CInstance(source->x, source->y, source->id, source->objectIndex, false);
    copy->CopyFrom(source, false);
    return copy;
}

void Instance_CopyFrom(CInstance* destination, const CInstance* source) { destination->CopyFrom(source, true); }
