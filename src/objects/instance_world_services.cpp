/*
 * Fills two tables of function pointers through which the instance record and the physics
 * subsystem call up into objects, rooms, sprites and events. The first table points straight at
 * existing functions, while the second also uses small adapters from the anonymous namespace where
 * an answer has to be put together first. The adapters keep no state and look up the current room
 * on each call, so a table once handed out stays usable across a room change.
 */
#include "objects/instance_world_services.h"

#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "objects/event_dispatch.h"
#include "objects/game_speed.h"
#include "objects/instance_iterator.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "physics/physics_services.h"
#include "rooms/room.h"
#include "rooms/layer_services.h"
#include "rooms/room_variables.h"
#include "sprites/sprite.h"
#include "sprites/sprite_services.h"
#include "sprites/sprite_variables.h"

InstanceWorld Objects_InstanceWorld() {
    InstanceWorld world;
    world.passCounter = &InstancePassCounter_Get;
    world.linkToObject = &CObjectDef_LinkInstance;
    world.unlinkFromObject = &CObjectDef_UnlinkInstance;
    world.leaveObjectLists = &InstanceList_LeaveAll;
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

namespace {

// The kind tag is tested before the downcast, so null and objects of another kind both come out as
// null.
CInstance* AsPhysicsInstance(QPObjectBase* object) {
    return object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

// Gives the address of the room's field rather than the world in it, so the caller can also store
// a world there. The address belongs to that room and must not be kept beyond it.
CPhysicsWorld** RoomWorldField() {
    CRoom* room = Room_Current();
    return room != nullptr ? &room->physicsWorld : nullptr;
}

// Format 2 games take the game-wide speed, cut to a whole number (59.94 becomes 59); others take
// the current room's speed, or 0 without a room.
int32_t PhysicsUpdateSpeed() {
    if (Room_GameFormat2()) return int32_t(GameSpeed_GetFPS());
    CRoom* room = Room_Current();
    return room != nullptr ? room->speed : 0;
}

CInstance* FirstActive() {
    CRoom* room = Room_Current();
    return room != nullptr ? room->active.first : nullptr;
}

// A parent index counts only if it resolves to a definition; a missing object, no parent and a
// dangling parent all give -1.
int32_t ObjectParent(int32_t index) {
    const CObjectDef* def = Object_Lookup(index);
    return def != nullptr && def->parentIndex >= 0 && Object_Lookup(def->parentIndex) != nullptr ? def->parentIndex : -1;
}

// Each pair packs two object indices into 64 bits. For 0x0000000300000007, object 7 gets partner 3
// and object 3 gets partner 7. An object paired with itself matches the low half first and is
// listed once.
void CollisionPartners(int32_t object, std::vector<int32_t>* out) {
    out->clear();
    const uint32_t key = uint32_t(object);
    for (const uint64_t pair : CollisionPairs()) {
        const uint32_t high = uint32_t(pair >> 32), low = uint32_t(pair);
        if (low == key) {
            out->push_back(int32_t(high));
        } else if (high == key) {
            out->push_back(int32_t(low));
        }
    }
}

void ForEachTarget(int32_t target, CInstance* self, CInstance* other, const std::function<void(CInstance*)>& visit) {
    // Gathered first: a visit may change the lists the walk follows.
    std::vector<CInstance*> found;
    InstanceIterator it;
    for (it.Begin(target, self, other, false); it.Current() != nullptr; it.Next()) {
        CInstance* instance = AsPhysicsInstance(it.Current());
        // The flags are tested only while gathering, so an instance that an earlier visit destroys
        // is still passed to its own visit.
        if (instance != nullptr && (instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED)) == 0) {
            found.push_back(instance);
        }
    }
    for (CInstance* instance : found) visit(instance);
}

// Values below 100000 other than -1 and -2 are object indices and give the first of the object's
// own instances, leaving out descendants; from 100000 up the value is an instance id.
CInstance* FindJointInstance(int32_t value, CInstance* self, CInstance* other) {
    if (value == -1) return self;
    if (value == -2) return other;
    if (value < 100000) {
        const CObjectDef* def = Object_Lookup(value);
        return def != nullptr && def->ownInstances.first != nullptr ? def->ownInstances.first->instance : nullptr;
    }
    return Instance_FindById(value);
}

// Returns the frame count, or -1 without a sprite. A null entry asks for the count alone; with an
// entry and a frame in range both origin pointers are written too, so they must be valid. A frame
// out of range leaves the outputs untouched.
int32_t PhysicsSpriteFrame(int32_t index, int32_t frame, TexturePageEntry** entry, float* xOrigin,
                           float* yOrigin) {
    const CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return -1;
    if (frame >= 0 && frame < sprite->frameCount && entry != nullptr) {
        *entry = sprite->GetFrameEntry(frame);
        *xOrigin = float(sprite->xOrigin);
        *yOrigin = float(sprite->yOrigin);
    }
    return sprite->frameCount;
}

}  // namespace

PhysicsHooks Objects_PhysicsHooks() {
    PhysicsHooks hooks;
    hooks.roomWorldField = &RoomWorldField;
    hooks.updateSpeed = &PhysicsUpdateSpeed;
    hooks.firstActive = &FirstActive;
    hooks.performEvent = &Instance_PerformEvent;
    hooks.stepPath = &Instance_StepPath;
    hooks.queueTreeUpdate = &Instance_QueueTreeUpdate;
    hooks.objectName = &Object_GetName;
    hooks.objectParent = &ObjectParent;
    hooks.collisionPartners = &CollisionPartners;
    hooks.forEachTarget = &ForEachTarget;
    hooks.findJointInstance = &FindJointInstance;
    hooks.spriteFrame = &PhysicsSpriteFrame;
    return hooks;
}
