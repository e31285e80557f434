// What the instance record needs from the physics subsystem.
//
// The physics subsystem is not built yet; these are its entry points, placed where its code will go.
// Until it arrives no instance has a physics object.
#pragma once

class CPhysicsObject;
class CRoom;

// Physics work: deletes an instance's physics object, taking its body out of the room's world when a
// room is given. Empty until physics exists.
void Physics_DeleteObject(CPhysicsObject* object, CRoom* room);

// ---- rooms' physics worlds
class CPhysicsWorld;
// Physics work: a new world with the scale and update rate; null until physics exists.
CPhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int rate);
// Physics work: sets the world's gravity.
void PhysicsWorld_SetGravity(CPhysicsWorld* world, float x, float y);
// Physics work: a new world with the same settings as another; null until physics exists.
CPhysicsWorld* PhysicsWorld_CopyConstruct(const CPhysicsWorld* source);
// Physics work: destroys a world and its bodies.
void PhysicsWorld_Destroy(CPhysicsWorld* world);
// Physics work: steps the world at the rate; anyPath says whether some instance follows a path.
void PhysicsWorld_Step(CPhysicsWorld* world, int rate, bool anyPath);
