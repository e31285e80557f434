#include "physics/physics_variables.h"

// Physics work: every routine below reads or changes the body or world once physics exists.
double PhysicsVariableSource::Get(const CPhysicsObject*, PhysicsBodyValue) {
    return 0.0;
}
void PhysicsVariableSource::SetValue(CPhysicsObject*, PhysicsBodyValue, double) {}
void PhysicsVariableSource::SetRotation(CPhysicsObject*, double) {}
void PhysicsVariableSource::SetAngularVelocity(CPhysicsObject*, double) {}
void PhysicsVariableSource::SetLinearVelocity(CPhysicsObject*, double, double) {}
void PhysicsVariableSource::SetPosition(CPhysicsObject*, double, double) {}
int32_t PhysicsVariableSource::ContactPointCount(CPhysicsWorld*) {
    return 0;
}
bool PhysicsVariableSource::ContactPoint(CPhysicsWorld*, CInstance*, int32_t, double*, double*) {
    return false;
}
bool PhysicsVariableSource::ContactNormal(CPhysicsWorld*, CInstance*, int32_t, double*, double*) {
    return false;
}

namespace {
PhysicsVariableSource g_defaultSource;
PhysicsVariableSource* g_source = &g_defaultSource;
}  // namespace

PhysicsVariableSource& PhysicsVariables() {
    return *g_source;
}
void PhysicsVariables_Set(PhysicsVariableSource* source) {
    g_source = source != nullptr ? source : &g_defaultSource;
}
