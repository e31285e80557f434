#include "objects/instance_world_services.h"

#include "objects/instance_services.h"
#include "physics/physics_services.h"
#include "rooms/layer_services.h"
#include "rooms/room_variables.h"
#include "sprites/sprite_services.h"
#include "sprites/sprite_variables.h"

InstanceWorld Objects_InstanceWorld() {
    InstanceWorld world;
    world.passCounter = &InstancePassCounter_Get;
    world.linkToObject = &CObjectDef_LinkInstance;
    world.unlinkFromObject = &CObjectDef_UnlinkInstance;
    world.objectUsesPhysics = &CObjectDef_UsesPhysics;
    world.removeFromLists = &Instance_RemoveFromLists;
    world.removeDepthChange = &Layer_RemoveDepthChange;
    world.deletePhysicsObject = &Physics_DeleteObject;
    world.spriteExists = &Sprite_Exists;
    world.spriteFrameCount = &Sprite_FrameCountFor;
    world.scaleSkeletonFrame = &Skeleton_ScaleCurrentFrame;
    world.deleteSkeleton = &Skeleton_DeleteInstance;
    world.replaceSkeletonForSprite = &Skeleton_ReplaceForSprite;
    world.spriteIsSkeleton = &Sprite_IsSkeleton;
    world.spriteFirstFrameKeyStart = &Sprite_FirstFrameKeyStart;
    world.defaultLayerDepth = &Layer_DefaultDepth;
    world.setObjectIndex = &Instance_SetObjectIndex;
    world.queueTreeUpdate = &Instance_QueueTreeUpdate;
    world.removeFromCollisionTree = &Instance_RemoveFromCollisionTree;
    world.createPhysicsBody = &Instance_CreatePhysicsBody;
    return world;
}
