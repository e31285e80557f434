/*
 * Thin pass-throughs by which callers make, copy, step and delete physics worlds and objects.
 * Apart from creation, a null pointer is tolerated: deletes do nothing, steps and settings are
 * skipped, and queries answer null or zero.
 */
#include "physics/physics_services.h"

#include "physics/physics_world.h"

void Physics_DeleteObject(CPhysicsObject* object, CRoom*) {
    // The body goes from its own world, whichever room is current.
    delete object;
}

CPhysicsWorld* PhysicsWorld_Create(float pixelsToMetres, int rate) {
    return new CPhysicsWorld(pixelsToMetres, rate);
}

void PhysicsWorld_SetGravity(CPhysicsWorld* world, float x, float y) {
    if (world != nullptr) world->SetGravity(x, y);
}

CPhysicsWorld* PhysicsWorld_CopyConstruct(const CPhysicsWorld* source) {
    return source != nullptr ? CPhysicsWorld::CopyConstruct(source) : nullptr;
}

void PhysicsWorld_Destroy(CPhysicsWorld* world) {
    delete world;
}

void PhysicsWorld_Step(CPhysicsWorld* world, int rate, bool anyPath) {
    if (world != nullptr) world->Step(rate, anyPath);
}

float PhysicsWorld_GetScale(const CPhysicsWorld* world) {
    // Zero stands for no world, so test it before dividing by the result.
    return world != nullptr ? world->scale : 0.0f;
}
