// What the built-in physics variables need from the physics subsystem: an instance's body and the
// room world's current contact. The physics subsystem installs its source at start-up
// (PhysicsVariables_Source); the default one answers as a game without bodies.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsObject;
class CPhysicsWorld;

// Values of a body, in the library's units (metres, radians, seconds).
enum class PhysicsBodyValue : int32_t {
    Angle,            // radians
    AngularVelocity,  // radians per second
    AngularDamping,
    LinearDamping,
    Mass,
    Inertia,        // about the centre of mass plus mass x squared distance of the local centre
    Active,         // 1 or 0
    Bullet,         // 1 or 0
    FixedRotation,  // 1 or 0
    Dynamic,        // 1 when the body type is dynamic
    Kinematic,      // 1 when the body type is kinematic
    Awake,          // 1 or 0
    PositionX,
    PositionY,
    PreviousPositionX,
    PreviousPositionY,
    WorldCentreX,
    WorldCentreY,
    LinearVelocityX,
    LinearVelocityY,
};

// The default source stands for a game without physics: every value reads 0, every change does
// nothing and no contact exists. Tests install their own.
class PhysicsVariableSource {
public:
    virtual ~PhysicsVariableSource() = default;
    // A value of the body.
    virtual double Get(const CPhysicsObject* object, PhysicsBodyValue value);
    // The body's damping, active state, bullet and fixed-rotation flags (the values Get reads).
    virtual void SetValue(CPhysicsObject* object, PhysicsBodyValue value, double number);
    // CPhysicsObject::SetRotation (degrees), SetAngularVelocity (degrees per step),
    // SetLinearVelocity (metres per second), SetPosition (metres); each wakes the body.
    virtual void SetRotation(CPhysicsObject* object, double degrees);
    virtual void SetAngularVelocity(CPhysicsObject* object, double degrees);
    virtual void SetLinearVelocity(CPhysicsObject* object, double x, double y);
    virtual void SetPosition(CPhysicsObject* object, double x, double y);
    // The number of points of the world's current contact, when it concerns the instance.
    virtual int32_t ContactPointCount(CPhysicsWorld* world, CInstance* instance);
    // CPhysicsWorld::GetContactPoint and GetContactNormal: the n-th point (room pixels) or normal of
    // the instance's current contact; false when there is none.
    virtual bool ContactPoint(CPhysicsWorld* world, CInstance* instance, int32_t n, double* x, double* y);
    virtual bool ContactNormal(CPhysicsWorld* world, CInstance* instance, int32_t n, double* x, double* y);
};

PhysicsVariableSource& PhysicsVariables();
// Installs a source; null puts the default back.
void PhysicsVariables_Set(PhysicsVariableSource* source);
// The source over the physics subsystem's bodies and contacts.
PhysicsVariableSource* PhysicsVariables_Source();
