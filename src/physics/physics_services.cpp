#include "physics/physics_services.h"

void Physics_DeleteObject(CPhysicsObject*, CRoom*) {
    // Physics work: destroy the body in the world and free the record.
}
