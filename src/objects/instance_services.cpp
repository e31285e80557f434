#include "objects/instance_services.h"

#include "core/instance.h"
#include "objects/object_def.h"
#include "objects/update_lists.h"
#include "rooms/room.h"

namespace {
int64_t g_instancePassCounter = 0;
}  // namespace

int64_t InstancePassCounter_Get() { return g_instancePassCounter; }
int64_t InstancePassCounter_Advance() { return g_instancePassCounter++; }
void InstancePassCounter_Reset() { g_instancePassCounter = 0; }

void CObjectDef_LinkInstance(CObjectDef* object, CInstance* instance) {
    if (object != nullptr) object->LinkInstance(instance);
}

void CObjectDef_UnlinkInstance(CObjectDef* object, CInstance* instance) {
    if (object != nullptr) object->UnlinkInstance(instance);
}

bool CObjectDef_UsesPhysics(const CObjectDef* object) { return object != nullptr && object->usesPhysics; }

void Instance_RemoveFromLists(CInstance* instance) {
    std::vector<CInstance*>& activation = ActivationChangeList();
    if (!activation.empty()) {
        InstanceList_Drop(activation, instance);
        if (CRoom* room = Room_Current()) room->UnlinkInstance(instance);
    }
    InstanceList_Drop(LayerMoveList(), instance);
    InstanceList_Drop(ObjectChangeList(), instance);
}

void CollisionTree_Add(CInstance*) {
    // Collision work: insert the instance's box.
}

bool CollisionTree_Exists() {
    // Collision work: true once the tree has been built for the room.
    return false;
}

void CollisionTree_Discard() {
    // Collision work: drop every box.
}

void CollisionTree_Rebuild(CRoom*) {
    // Collision work: insert the boxes of every instance of the room.
}

void CInstance::QueueTreeUpdate() {
    // Collision work: queue the instance through its tree-update link when it is solid or its
    // object takes part in collisions.
}

CInstance* Instance_CopyConstruct(const CInstance*) {
    // Instance state work: copy the fields and variables into a new instance.
    return nullptr;
}

void Instance_CopyFrom(CInstance*, const CInstance*) {
    // Instance state work: copy every field and variable of the source.
}

void Instance_DestroyNow(CInstance*) {
    // Instance lifecycle work: Destroy event, clean up, mark destroyed.
}

void CInstance::SetObjectIndex(int32_t index, bool link) {
    objectIndex = index;
    if (object != nullptr) {
        object->UnlinkInstance(this);
        object = nullptr;
    }
    if (objectIndex == -1) objectIndex = 0;
    CObjectDef* def = Object_Lookup(index);
    if (def == nullptr) return;
    object = def;
    if (link) def->LinkInstance(this);
    maskIndex = def->maskIndex;
    depth = float(def->depth);
    if ((def->flags & OBJECT_FLAG_SOLID) != 0) {
        flags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
        QueueTreeUpdate();
    } else {
        flags &= ~INSTANCE_FLAG_SOLID;
        if ((def->flags & (OBJECT_FLAG_COLLISION_EVENTS | OBJECT_FLAG_KEEP_IN_TREE)) == 0) RemoveFromCollisionTree();
    }
    if ((def->flags & OBJECT_FLAG_VISIBLE) != 0) flags |= INSTANCE_FLAG_VISIBLE; else flags &= ~INSTANCE_FLAG_VISIBLE;
    if ((def->flags & OBJECT_FLAG_PERSISTENT) != 0) flags |= INSTANCE_FLAG_PERSISTENT; else flags &= ~INSTANCE_FLAG_PERSISTENT;
    // The sprite routine (image number, bounding box) belongs to instance state; until it exists
    // the field takes the definition's sprite.
    spriteIndex = def->spriteIndex;
    if ((def->flags & OBJECT_FLAG_MANAGED) != 0) flags |= INSTANCE_FLAG_MANAGED; else flags &= ~INSTANCE_FLAG_MANAGED;
    flags |= INSTANCE_FLAG_BBOX_DIRTY;
    QueueTreeUpdate();
}

void CInstance::RemoveFromCollisionTree() {
    // Collision work: remove the box from the collision tree. Until the tree exists no instance is in it.
    flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
}

void CInstance::CreatePhysicsBody(CRoom*) {
    // Physics work: build the body from the object's physics settings.
}

bool Instance_ContainsPoint(CInstance*, float, float) {
    // Instance state work: the precise point test of the instance's shape.
    return false;
}

void Compute_BoundingBox(CInstance*) {
    // Instance state work: the box from the sprite or mask, scale and angle; the tree entry; clear
    // the box-dirty flag.
}

void Instance_ApplyFrictionGravity(CInstance*) {
    // Instance state work: friction against the speed, gravity along its direction.
}

bool Instance_StepPath(CInstance*) {
    // Paths work: move along the path by the path speed.
    return false;
}

void Timeline_StepAll() {
    // Timelines work: advance positions, perform the moments passed.
}

void HandleCollision() {
    // Collision work: pairs from the collision tree, collision events.
}

bool Timeline_GetMoment(int32_t, int32_t, int32_t*, bool*, int32_t*, CEvent**) {
    // Timelines work: look the moment up; a word with its lowest bit set names a script (word >> 1).
    return false;
}
