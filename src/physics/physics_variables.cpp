/*
 * Gives the rest of the program one replaceable route to the physics values of a body and to the
 * world's contacts. Callers fetch the current source and call its virtual methods; the base class
 * answers zero or false and changes nothing, while a derived source works on real Box2D bodies and
 * the world. The current source is a file-wide pointer that starts at the neutral base object, so
 * the body-backed source has to be handed to the setter before reads give real values. Reads go
 * straight to the body, but writes of motion and position go through the physics object.
 */
#include "physics/physics_variables.h"

#include "physics/physics_internal.h"

double PhysicsVariableSource::Get(const CPhysicsObject*, PhysicsBodyValue) {
    return 0.0;
}
void PhysicsVariableSource::SetValue(CPhysicsObject*, PhysicsBodyValue, double) {}
void PhysicsVariableSource::SetRotation(CPhysicsObject*, double) {}
void PhysicsVariableSource::SetAngularVelocity(CPhysicsObject*, double) {}
void PhysicsVariableSource::SetLinearVelocity(CPhysicsObject*, double, double) {}
void PhysicsVariableSource::SetPosition(CPhysicsObject*, double, double) {}
int32_t PhysicsVariableSource::ContactPointCount(CPhysicsWorld*, CInstance*) {
    return 0;
}
bool PhysicsVariableSource::ContactPoint(CPhysicsWorld*, CInstance*, int32_t, double*, double*) {
    return false;
}
bool PhysicsVariableSource::ContactNormal(CPhysicsWorld*, CInstance*, int32_t, double*, double*) {
    return false;
}

namespace {

// The variables over real bodies and the world's current contact.
class BodyVariableSource : public PhysicsVariableSource {
public:
    double Get(const CPhysicsObject* object, PhysicsBodyValue value) override {
        // Covers both a missing object and an object without a body; either reads as 0, which a
        // caller can't tell from a real zero.
        const b2Body* body = object != nullptr ? object->body : nullptr;
        if (body == nullptr) return 0.0;
        switch (value) {
            case PhysicsBodyValue::Angle:
                // Box2D keeps angles in radians and velocities in radians per second, and both are
                // returned unconverted, whereas the setters below take degrees.
                return body->GetAngle();
            case PhysicsBodyValue::AngularVelocity:
                return body->GetAngularVelocity();
            case PhysicsBodyValue::AngularDamping:
                return body->GetAngularDamping();
            case PhysicsBodyValue::LinearDamping:
                return body->GetLinearDamping();
            case PhysicsBodyValue::Mass:
                return body->GetMass();
            case PhysicsBodyValue::Inertia:
                return body->GetInertia();
            case PhysicsBodyValue::Active:
                return body->IsEnabled() ? 1.0 : 0.0;
            case PhysicsBodyValue::Bullet:
                return body->IsBullet() ? 1.0 : 0.0;
            case PhysicsBodyValue::FixedRotation:
                return body->IsFixedRotation() ? 1.0 : 0.0;
            case PhysicsBodyValue::Dynamic:
                return body->GetType() == b2_dynamicBody ? 1.0 : 0.0;
            case PhysicsBodyValue::Kinematic:
                return body->GetType() == b2_kinematicBody ? 1.0 : 0.0;
            case PhysicsBodyValue::Awake:
                return body->IsAwake() ? 1.0 : 0.0;
            case PhysicsBodyValue::PositionX:
                return body->GetPosition().x;
            case PhysicsBodyValue::PositionY:
                return body->GetPosition().y;
            case PhysicsBodyValue::PreviousPositionX:
                // The previous position comes from the object's own record, not from the body like
                // the values around it.
                return object->previousX;
            case PhysicsBodyValue::PreviousPositionY:
                return object->previousY;
            case PhysicsBodyValue::WorldCentreX:
                return body->GetWorldCenter().x;
            case PhysicsBodyValue::WorldCentreY:
                return body->GetWorldCenter().y;
            case PhysicsBodyValue::LinearVelocityX:
                return body->GetLinearVelocity().x;
            case PhysicsBodyValue::LinearVelocityY:
                return body->GetLinearVelocity().y;
        }
        // Reached only by a value outside the cases above; with no default label, a compiler can
        // still warn when a new enumerator is not handled.
        return 0.0;
    }

    void SetValue(CPhysicsObject* object, PhysicsBodyValue value, double number) override {
        b2Body* body = object != nullptr ? object->body : nullptr;
        // The number is tested after narrowing because the setters receive a float: 1e39 is finite
        // as a double but exceeds the float range of about 3.4e38. A missing body returns before
        // the test runs.
        if (body == nullptr || !physics_adapter::Finite(float(number), "b2IsValid(value)")) return;
        switch (value) {
            case PhysicsBodyValue::AngularDamping:
                body->SetAngularDamping(float(number));
                break;
            case PhysicsBodyValue::LinearDamping:
                body->SetLinearDamping(float(number));
                break;
            case PhysicsBodyValue::Active:
                // Flags arrive as numbers and turn on strictly above one half: 1 and 0.6 enable,
                // while 0.5, 0 and negatives disable.
                body->SetEnabled(number > 0.5);
                break;
            case PhysicsBodyValue::Bullet:
                body->SetBullet(number > 0.5);
                break;
            case PhysicsBodyValue::FixedRotation:
                // Box2D recomputes the body's mass data when this flag changes, so the inertia
                // read afterwards can differ.
                body->SetFixedRotation(number > 0.5);
                break;
            // Other values, such as mass or world centre, are silently ignored here; rotation,
            // velocities and position have their own methods.
            default:
                break;
        }
    }

    void SetRotation(CPhysicsObject* object, double degrees) override {
        // Handed to the object in degrees, so any unit conversion is left to it; the body test
        // keeps the call from reaching an object without one.
        if (object != nullptr && object->body != nullptr) object->SetRotation(float(degrees));
    }
    void SetAngularVelocity(CPhysicsObject* object, double degrees) override {
        if (object != nullptr && object->body != nullptr) object->SetAngularVelocity(float(degrees));
    }
    void SetLinearVelocity(CPhysicsObject* object, double x, double y) override {
        if (object != nullptr && object->body != nullptr) object->SetLinearVelocity(float(x), float(y));
    }
    void SetPosition(CPhysicsObject* object, double x, double y) override {
        if (object != nullptr && object->body != nullptr) object->SetPosition(float(x), float(y));
    }

    int32_t ContactPointCount(CPhysicsWorld* world, CInstance* instance) override {
        return world != nullptr ? world->GetContactPointCount(instance) : 0;
    }
    bool ContactPoint(CPhysicsWorld* world, CInstance* instance, int32_t n, double* x, double* y) override {
        // The world fills floats, so they land in locals first and are widened only on success; on
        // false the caller's x and y stay untouched.
        float fx = 0.0f, fy = 0.0f;
        if (world == nullptr || !world->GetContactPoint(instance, n, &fx, &fy)) return false;
        *x = fx;
        *y = fy;
        return true;
    }
    bool ContactNormal(CPhysicsWorld* world, CInstance* instance, int32_t n, double* x, double* y) override {
        float fx = 0.0f, fy = 0.0f;
        if (world == nullptr || !world->GetContactNormal(instance, n, &fx, &fy)) return false;
        *x = fx;
        *y = fy;
        return true;
    }
};

PhysicsVariableSource g_defaultSource;
// Never null: it starts at the neutral source, and the setter replaces null with that same object,
// so the accessor can dereference it unchecked.
PhysicsVariableSource* g_source = &g_defaultSource;

}  // namespace

PhysicsVariableSource& PhysicsVariables() {
    return *g_source;
}
void PhysicsVariables_Set(PhysicsVariableSource* source) {
    // The pointer is borrowed, not owned, so a source must outlive its time as the current one;
    // passing null returns to the neutral source.
    g_source = source != nullptr ? source : &g_defaultSource;
}
PhysicsVariableSource* PhysicsVariables_Source() {
    // Built on the first call and shared by later ones. Fetching it does not install it; that
    // takes a separate call to the setter.
    static BodyVariableSource source;
    return &source;
}
