#include "physics/physics_entry.h"

#include "core/runtime/builtin_registry.h"
#include "physics/physics_variables.h"
#include "physics/physics_world.h"

void Physics_RegisterFunctions() {
    // A run starts with fresh prototype and joint ids and the body variables over this subsystem.
    PhysicsFixture_ClearTable();
    PhysicsFixture_ResetIds();
    CPhysicsJoint_ClearTable();
    CPhysicsJoint_ResetIds();
    PhysicsVariables_Set(PhysicsVariables_Source());
    for (const BuiltinListEntry& entry : Physics_BuiltinList()) {
        Builtin_Register(entry.name, entry.function, entry.argumentCount, 0);
    }
}

void Physics_FreeAll() {
    PhysicsFixture_ClearTable();
    CPhysicsJoint_ClearTable();
}
