// What the instance record calls in the layers above it: its object definition's instance lists and
// physics flag, the frame's instance lists and pending depth changes, physics bodies, sprites and
// skeletons, the event-pass counter and the default layer depth. The objects layer fills the record
// (Objects_InstanceWorld) and the runner installs it at start-up. Unset entries do nothing and
// answer as a game without objects, sprites or layers (no frames, depth 0, pass 0).
#pragma once

#include <cstdint>

class CInstance;
class CObjectDef;
class CPhysicsObject;
class CRoom;
class CSkeletonInstance;

struct InstanceWorld {
    int64_t (*passCounter)() = nullptr;
    void (*linkToObject)(CObjectDef* object, CInstance* instance) = nullptr;
    void (*unlinkFromObject)(CObjectDef* object, CInstance* instance) = nullptr;
    // Takes the instance out of every object instance list that still holds it (it dies).
    void (*leaveObjectLists)(CInstance* instance) = nullptr;
    bool (*objectUsesPhysics)(const CObjectDef* object) = nullptr;
    void (*removeFromLists)(CInstance* instance) = nullptr;
    void (*removeDepthChange)(CInstance* instance) = nullptr;
    void (*deletePhysicsObject)(CPhysicsObject* object, CRoom* room) = nullptr;
    bool (*spriteExists)(int32_t sprite) = nullptr;
    float (*spriteFrameCount)(int32_t sprite, CSkeletonInstance* animation) = nullptr;
    void (*scaleSkeletonFrame)(CSkeletonInstance* animation, float factor) = nullptr;
    void (*deleteSkeleton)(CSkeletonInstance* animation) = nullptr;
    void (*replaceSkeletonForSprite)(CInstance* instance, int32_t sprite) = nullptr;
    bool (*spriteIsSkeleton)(int32_t sprite) = nullptr;
    // The start of the sprite's first frame key (sequence-backed sprites); false when it has none.
    bool (*spriteFirstFrameKeyStart)(int32_t sprite, float* start) = nullptr;
    float (*defaultLayerDepth)() = nullptr;
    // The instance record's members whose work is the objects layer's (CInstance::SetObjectIndex,
    // QueueTreeUpdate, RemoveFromCollisionTree, CreatePhysicsBody): binding the object definition of
    // an index, the collision tree's pending updates and entry, the physics body.
    void (*setObjectIndex)(CInstance* instance, int32_t index, bool link) = nullptr;
    void (*queueTreeUpdate)(CInstance* instance) = nullptr;
    void (*removeFromCollisionTree)(CInstance* instance) = nullptr;
    void (*createPhysicsBody)(CInstance* instance, CRoom* room) = nullptr;
};

void Instance_SetWorld(const InstanceWorld& world);
const InstanceWorld& Instance_World();

// The calls themselves, each doing nothing (or answering the default) while its entry is unset.
int64_t InstanceWorld_PassCounter();
void InstanceWorld_LinkToObject(CObjectDef* object, CInstance* instance);
void InstanceWorld_UnlinkFromObject(CObjectDef* object, CInstance* instance);
void InstanceWorld_LeaveObjectLists(CInstance* instance);
bool InstanceWorld_ObjectUsesPhysics(const CObjectDef* object);
void InstanceWorld_RemoveFromLists(CInstance* instance);
void InstanceWorld_RemoveDepthChange(CInstance* instance);
void InstanceWorld_DeletePhysicsObject(CPhysicsObject* object, CRoom* room);
bool InstanceWorld_SpriteExists(int32_t sprite);
float InstanceWorld_SpriteFrameCount(int32_t sprite, CSkeletonInstance* animation);
void InstanceWorld_ScaleSkeletonFrame(CSkeletonInstance* animation, float factor);
void InstanceWorld_DeleteSkeleton(CSkeletonInstance* animation);
void InstanceWorld_ReplaceSkeletonForSprite(CInstance* instance, int32_t sprite);
bool InstanceWorld_SpriteIsSkeleton(int32_t sprite);
bool InstanceWorld_SpriteFirstFrameKeyStart(int32_t sprite, float* start);
float InstanceWorld_DefaultLayerDepth();
// Unset, the object index is kept as given (-1 becomes 0) and no definition is bound.
void InstanceWorld_SetObjectIndex(CInstance* instance, int32_t index, bool link);
void InstanceWorld_QueueTreeUpdate(CInstance* instance);
void InstanceWorld_RemoveFromCollisionTree(CInstance* instance);
void InstanceWorld_CreatePhysicsBody(CInstance* instance, CRoom* room);
