// What the instance record and the rooms need from the rest of the objects subsystem: the global
// event stamp, the object-definition binding, the collision tree and the instance copy.
#pragma once

#include <cstdint>

class CInstance;
class CObjectDef;
class CRoom;

// The global event stamp: advanced when an event firing or instance pass starts; a new instance
// records its value. Plain state: starts at 0.
int64_t InstancePassCounter_Get();
int64_t InstancePassCounter_Advance();  // returns the value before the advance
void InstancePassCounter_Reset();

// Add an instance to, or remove it from, the instance lists of an object and of every ancestor.
void CObjectDef_LinkInstance(CObjectDef* object, CInstance* instance);
void CObjectDef_UnlinkInstance(CObjectDef* object, CInstance* instance);
// Whether instances of the object get a physics body.
bool CObjectDef_UsesPhysics(const CObjectDef* object);

// On an instance's destruction: when the activation-change list is not empty, drops the instance
// from it and unlinks it from the room's lists; drops it from the layer-move and object-change lists.
void Instance_RemoveFromLists(CInstance* instance);

// Collision work: adds an instance's box to the collision tree. Empty until the tree exists.
void CollisionTree_Add(CInstance* instance);
// Collision work: whether the collision tree exists. No tree exists until collision work arrives.
bool CollisionTree_Exists();
// Collision work: discards the whole tree (before a mass removal). Empty until the tree exists.
void CollisionTree_Discard();
// Collision work: rebuilds the tree from the room's remaining instances. Empty until the tree exists.
void CollisionTree_Rebuild(CRoom* room);

// Instance state work: a copy of an instance (copy construction); null until instance copies exist.
CInstance* Instance_CopyConstruct(const CInstance* source);
// Instance state work: makes an existing instance a copy of another (CInstance::CopyFrom).
void Instance_CopyFrom(CInstance* destination, const CInstance* source);
// Instance lifecycle work: destroys the instance now with its Destroy event.
void Instance_DestroyNow(CInstance* instance);

// Room transitions (room_transitions.cpp): whether an id is the id of a persistent instance carried
// into the room.
bool Room_IsCarriedPersistentId(int32_t id);
// Room transitions: takes every carried persistent instance out of the room (room clearing).
void Room_ReleaseCarriedPersistent(CRoom* room);

// Instance state work: recomputes the instance's bounding box from sprite or mask, scale and angle,
// updates its collision-tree entry and clears its box-dirty flag. Empty until instance state exists.
// (The instance's tree-update queueing, CInstance::QueueTreeUpdate, is defined beside the
// collision-tree entry points.)
void Compute_BoundingBox(CInstance* instance);

// Instance state work: whether the instance's shape contains a room point (the precise point test of
// the mouse and gesture events). False until the shape tests exist.
bool Instance_ContainsPoint(CInstance* instance, float x, float y);

// Instance state work: friction and gravity applied to the speeds.
void Instance_ApplyFrictionGravity(CInstance* instance);
// Paths work: advances the instance along its path; true when it reached the end this step.
bool Instance_StepPath(CInstance* instance);
// Timelines work: the timeline step of every instance with a running timeline.
void Timeline_StepAll();
// Collision work: the collision pass (collision events between instances).
void HandleCollision();

class CEvent;
// Timelines work: the moment of a timeline: its time and either a script index (isScript) or its
// CEvent; false for a timeline index without a timeline or a moment without an event (none until
// timelines exist).
bool Timeline_GetMoment(int32_t timeline, int32_t moment, int32_t* time, bool* isScript, int32_t* script,
                        CEvent** event);

