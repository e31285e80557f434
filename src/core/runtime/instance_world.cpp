/*
 * Forwards calls from the instance record to the layers above through one table of function
 * pointers. Instance_SetWorld copies a whole table into g_world, and each wrapper tests its own
 * entry before calling it, so a partly filled table works. A wrapper adds no checks on its
 * arguments; they reach the entry as they came. The table is plain static state without a lock, so
 * installing it must not overlap with calls.
 */
#include "core/runtime/instance_world.h"

#include "core/runtime/instance.h"

namespace {

// Starts with null entries from the member initialisers, so the wrappers can be called before a
// table is installed.
InstanceWorld g_world;

}  // namespace

// Replaces every entry: one left unset in the new table goes back to its default answer, and
// nothing is merged with the old table.
void Instance_SetWorld(const InstanceWorld& world) { g_world = world; }
const InstanceWorld& Instance_World() { return g_world; }

int64_t InstanceWorld_PassCounter() { return g_world.passCounter != nullptr ? g_world.passCounter() : 0; }
void InstanceWorld_LinkToObject(CObjectDef* object, CInstance* instance) {
    if (g_world.linkToObject != nullptr) g_world.linkToObject(object, instance);
}
void InstanceWorld_UnlinkFromObject(CObjectDef* object, CInstance* instance) {
    if (g_world.unlinkFromObject != nullptr) g_world.unlinkFromObject(object, instance);
}
void InstanceWorld_LeaveObjectLists(CInstance* instance) {
    if (g_world.leaveObjectLists != nullptr) g_world.leaveObjectLists(instance);
}
bool InstanceWorld_ObjectUsesPhysics(const CObjectDef* object) {
    return g_world.objectUsesPhysics != nullptr && g_world.objectUsesPhysics(object);
}
void InstanceWorld_RemoveFromLists(CInstance* instance) {
    if (g_world.removeFromLists != nullptr) g_world.removeFromLists(instance);
}
void InstanceWorld_RemoveDepthChange(CInstance* instance) {
    if (g_world.removeDepthChange != nullptr) g_world.removeDepthChange(instance);
}
void InstanceWorld_DeletePhysicsObject(CPhysicsObject* object, CRoom* room) {
    if (g_world.deletePhysicsObject != nullptr) g_world.deletePhysicsObject(object, room);
}
// While this answers false, SetSpriteIndex takes the frame count as 0 and resets an imageIndex of
// 0 or more.
bool InstanceWorld_SpriteExists(int32_t sprite) {
    return g_world.spriteExists != nullptr && g_world.spriteExists(sprite);
}
float InstanceWorld_SpriteFrameCount(int32_t sprite, CSkeletonInstance* animation) {
    return g_world.spriteFrameCount != nullptr ? g_world.spriteFrameCount(sprite, animation) : 0.0f;
}
void InstanceWorld_ScaleSkeletonFrame(CSkeletonInstance* animation, float factor) {
    if (g_world.scaleSkeletonFrame != nullptr) g_world.scaleSkeletonFrame(animation, factor);
}
void InstanceWorld_DeleteSkeleton(CSkeletonInstance* animation) {
    if (g_world.deleteSkeleton != nullptr) g_world.deleteSkeleton(animation);
}
void InstanceWorld_ReplaceSkeletonForSprite(CInstance* instance, int32_t sprite) {
    if (g_world.replaceSkeletonForSprite != nullptr) g_world.replaceSkeletonForSprite(instance, sprite);
}
bool InstanceWorld_SpriteIsSkeleton(int32_t sprite) {
    return g_world.spriteIsSkeleton != nullptr && g_world.spriteIsSkeleton(sprite);
}
// On an unset entry *start is not written, so the caller must look at the result before using it.
bool InstanceWorld_SpriteFirstFrameKeyStart(int32_t sprite, float* start) {
    return g_world.spriteFirstFrameKeyStart != nullptr && g_world.spriteFirstFrameKeyStart(sprite, start);
}
float InstanceWorld_DefaultLayerDepth() {
    return g_world.defaultLayerDepth != nullptr ? g_world.defaultLayerDepth() : 0.0f;
}
void InstanceWorld_SetObjectIndex(CInstance* instance, int32_t index, bool link) {
    // An installed entry does the whole job, including the write of objectIndex; the fallback
    // below must not run after it.
    if (g_world.setObjectIndex != nullptr) {
        g_world.setObjectIndex(instance, index, link);
        return;
    }
    // No objects: what the binding does for an index without a definition.
    instance->objectIndex = index == -1 ? 0 : index;
}
void InstanceWorld_QueueTreeUpdate(CInstance* instance) {
    if (g_world.queueTreeUpdate != nullptr) g_world.queueTreeUpdate(instance);
}
void InstanceWorld_RemoveFromCollisionTree(CInstance* instance) {
    if (g_world.removeFromCollisionTree != nullptr) g_world.removeFromCollisionTree(instance);
}
void InstanceWorld_CreatePhysicsBody(CInstance* instance, CRoom* room) {
    if (g_world.createPhysicsBody != nullptr) g_world.createPhysicsBody(instance, room);
}
