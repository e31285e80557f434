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

// A copy of an instance (copy construction: same id, not linked into its object's lists).
CInstance* Instance_CopyConstruct(const CInstance* source);
// Makes an existing instance a copy of another (CInstance::CopyFrom, linked).
void Instance_CopyFrom(CInstance* destination, const CInstance* source);
// Destroys the instance now with its Destroy and Clean Up events (CInstance::Destroy).
void Instance_DestroyNow(CInstance* instance);

// Room transitions (room_transitions.cpp): whether an id is the id of a persistent instance carried
// into the room.
bool Room_IsCarriedPersistentId(int32_t id);
// Room transitions: takes every carried persistent instance out of the room (room clearing).
void Room_ReleaseCarriedPersistent(CRoom* room);

// Recomputes the instance's bounding box from its mask sprite, scale and angle and clears its
// box-dirty flag; with updateTree, refiles its collision-tree entry (collision_geometry.cpp).
void Compute_BoundingBox(CInstance* instance, bool updateTree = true);

// Friction and gravity applied to the speeds (CInstance::ApplyFrictionGravity).
void Instance_ApplyFrictionGravity(CInstance* instance);
// Advances the instance along its path (CInstance::StepPath); true when it reached an end this step.
bool Instance_StepPath(CInstance* instance);

class CEvent;
// The moment of a timeline (timeline.cpp): its time and either a script index (isScript) or its
// CEvent; false for a timeline index without a timeline or a moment without an event.
bool Timeline_GetMoment(int32_t timeline, int32_t moment, int32_t* time, bool* isScript, int32_t* script,
                        CEvent** event);

