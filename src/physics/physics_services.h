// What the instance record and the rooms need from the physics subsystem: deleting a body record,
// and making, copying, stepping and destroying a room's world.
#pragma once

class CPhysicsObject;
class CRoom;

// Deletes an instance's physics object: its joints leave the joint table and its body leaves the
// world it was made in (the room is not needed).
void Physics_DeleteObject(CPhysicsObject* object, CRoom* room);

// ---- rooms' physics worlds
class CPhysicsWorld;
// A new world with the scale (metres per pixel) and update rate (steps per second).
CPhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int rate);
// Sets the world's gravity (metres per second squared); any gravity but (0, 0) wakes every dynamic body.
void PhysicsWorld_SetGravity(CPhysicsWorld* world, float x, float y);
// A new world with the source's scale, update rate, iterations and gravity; no bodies.
CPhysicsWorld* PhysicsWorld_CopyConstruct(const CPhysicsWorld* source);
// Destroys a world with its bodies and joints; instances lose their body records.
void PhysicsWorld_Destroy(CPhysicsWorld* world);
// The frame's step at the room's rate; anyPath says whether some instance follows a path.
void PhysicsWorld_Step(CPhysicsWorld* world, int rate, bool anyPath);
// The world's scale in metres per pixel; 0 without a world.
float PhysicsWorld_GetScale(const CPhysicsWorld* world);
