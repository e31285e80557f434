// What the instance record needs from the objects subsystem: object definitions, the room's
// instance lists, the collision tree and the global event stamp.
//
// The objects subsystem (object definitions, instance lists, collision tree) is not built yet. The
// routines below are its entry points, placed where its code will go; until it arrives they do
// nothing, and the questions they answer say "no object, no physics".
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

// Objects work: add an instance to, or remove it from, the instance lists of an object and of every
// ancestor. Empty until object definitions exist.
void CObjectDef_LinkInstance(CObjectDef* object, CInstance* instance);
void CObjectDef_UnlinkInstance(CObjectDef* object, CInstance* instance);
// Objects work: whether instances of the object get a physics body. False until object definitions exist.
bool CObjectDef_UsesPhysics(const CObjectDef* object);

// Objects work: removes the instance from the room's active list, the deactivated list and the list
// of all instances. Empty until the room lists exist.
void Instance_RemoveFromLists(CInstance* instance);

// Objects work: frees every object definition and the object table, including the engine's internal
// object (shutdown). Empty until object definitions exist.
void Object_FreeAll();
