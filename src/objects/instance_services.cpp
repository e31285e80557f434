#include "objects/instance_services.h"

#include "core/instance.h"

namespace {
int64_t g_instancePassCounter = 0;
}  // namespace

int64_t InstancePassCounter_Get() { return g_instancePassCounter; }
int64_t InstancePassCounter_Advance() { return g_instancePassCounter++; }
void InstancePassCounter_Reset() { g_instancePassCounter = 0; }

void CObjectDef_LinkInstance(CObjectDef*, CInstance*) {
    // Objects work: append to the instance lists of the object and its ancestors.
}

void CObjectDef_UnlinkInstance(CObjectDef*, CInstance*) {
    // Objects work: remove from the instance lists of the object and its ancestors.
}

bool CObjectDef_UsesPhysics(const CObjectDef*) {
    // Objects work: the definition's physics flag.
    return false;
}

void Instance_RemoveFromLists(CInstance*) {
    // Objects work: unlink from the active, deactivated and all-instance lists.
}

void Object_FreeAll() {
    // Objects work: tear down the object-definition table (the internal object first).
}

void CInstance::SetObjectIndex(int32_t index, bool link) {
    // Objects work: look the definition up, take its mask, depth, flags and sprite, queue a
    // collision-tree update and, with link, add the instance to the object's lists. Until object
    // definitions exist the instance keeps the index and stays without a definition.
    objectIndex = index;
    (void)link;
}

void CInstance::RemoveFromCollisionTree() {
    // Objects work: remove the box from the collision tree. Until the tree exists no instance is in it.
    flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
}

void CInstance::CreatePhysicsBody(CRoom*) {
    // Objects work: build the body from the object's physics settings.
}
