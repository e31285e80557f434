#include "physics/physics_services.h"

void Physics_DeleteObject(CPhysicsObject*, CRoom*) {
    // Physics work: destroy the body in the world and free the record.
}

CPhysicsWorld* PhysicsWorld_Create(float, int) {
    // Physics work: make the world.
    return nullptr;
}

void PhysicsWorld_SetGravity(CPhysicsWorld*, float, float) {
    // Physics work: set the world's gravity.
}

CPhysicsWorld* PhysicsWorld_CopyConstruct(const CPhysicsWorld*) {
    // Physics work: copy the world's settings into a new one.
    return nullptr;
}

void PhysicsWorld_Destroy(CPhysicsWorld*) {
    // Physics work: free the world.
}

void PhysicsWorld_Step(CPhysicsWorld*, int, bool) {
    // Physics work: step the bodies and perform the collision events.
}
