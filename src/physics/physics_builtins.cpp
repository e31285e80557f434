// The physics built-ins: argument checks, units and results; the work is the world's, the
// prototypes' and the joints'.
#include <algorithm>
#include <cmath>
#include <climits>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_list.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "physics/physics_entry.h"
#include "physics/physics_hooks.h"
#include "physics/physics_internal.h"
#include "collections/ds_list.h"
#include "files/buffer_table.h"

namespace {

// Messages shared by the checks below. They are complete texts for Error_RaiseText; Error_Raise
// takes a printf-style format instead, which is why NeedParticleWorld passes kNoWorld as a %s
// argument.
constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kNoJoint = "A joint does not exist";
constexpr const char* kBadPoint =
    "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points";

// Used by the group reads to turn radians back into degrees, the opposite direction to Radians.
constexpr double kPi = 3.14159265358979323846;

float Radians(float degrees) {
    // The product is formed in double and narrowed to float once at the end, so 180 degrees gives
    // the float nearest to pi and 90 gives about 1.5708.
    return float(double(degrees) * 3.14159265358979323846 / 180.0);
}

// Check W: the current room's world, or the message and null.
CPhysicsWorld* NeedWorld(const char* message = kNoWorld) {
    // Raising the message does not end the built-in by itself: null comes back and the caller must
    // return without touching the world. Callers with their own wording pass it as the message.
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) Error_RaiseText(message);
    return world;
}
// Check R then W, each with its own message (the world-setting built-ins).
CPhysicsWorld* NeedRoomAndWorld() {
    // The room is tested first because a missing room also means a missing world; the early return
    // keeps it to one message, the more exact one.
    if (!PhysicsHooks_HasRoom()) {
        Error_RaiseText(kNoRoom);
        return nullptr;
    }
    return NeedWorld();
}
// Check I: the calling instance's body record.
CPhysicsObject* NeedBody(CInstance* self) {
    // A call without an instance is treated like an instance without a body, so callers need no
    // separate null test for self.
    CPhysicsObject* object = self != nullptr ? self->physicsObject : nullptr;
    if (object == nullptr) Error_RaiseText(kNoBody);
    return object;
}
// Check F: the prototype of the first argument.
CPhysicsFixture* NeedFixture(RValue* args) {
    // Only argument 0 is read here. The setters read their further arguments after this check, so
    // with an unknown id those are never coerced.
    CPhysicsFixture* fixture = PhysicsFixture_Find(Arg_GetInt32(args, 0));
    if (fixture == nullptr) Error_RaiseText(kNoFixture);
    return fixture;
}
// Check J: the joint of the first argument.
CPhysicsJoint* NeedJoint(RValue* args) {
    // Joint ids are looked up without going through the current room's world, so the enable, get
    // and set built-ins need no world check of their own.
    CPhysicsJoint* joint = CPhysicsJoint_Find(Arg_GetInt32(args, 0));
    if (joint == nullptr) Error_RaiseText(kNoJoint);
    return joint;
}

// ---------------------------------------------------------------- world

void F_PhysicsWorldCreate(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The hook gives the address of the room's world pointer rather than the pointer itself, so
    // that a new world can be stored there. A missing hook and a null address both count as having
    // no room.
    const PhysicsHooks& hooks = Physics_Hooks();
    CPhysicsWorld** field = hooks.roomWorldField != nullptr ? hooks.roomWorldField() : nullptr;
    if (field == nullptr) {
        Error_RaiseText(kNoRoom);
        return;
    }
    const float scale = Arg_GetFloat(args, 0);
    // Zero, negative, infinite and NaN scales are all refused before anything is stored. Other
    // built-ins divide by the scale (1 / scale in the debug drawing and the group reads), so a
    // world must never hold 0.
    if (!std::isfinite(scale) || scale <= 0.0f) {
        Error_Raise("physics_world_create: the scale must be a number above 0, not %g", double(scale));
        return;
    }
    // Without the hook the world runs at a rate of 30.
    const int32_t rate = hooks.updateSpeed != nullptr ? hooks.updateSpeed() : 30;
    // A second call in the same room keeps the existing world object, and with it whatever it
    // already holds, and changes only its scale and rate. Shapes sized earlier were converted with
    // the old scale and are not converted again here.
    if (*field != nullptr) {
        (*field)->scale = scale;
        (*field)->updateSpeed = rate;
    } else {
        *field = new CPhysicsWorld(scale, rate);
    }
}

void F_PhysicsWorldGravity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The gravity vector is passed on as given; unlike points and sizes it is not multiplied by
    // the world's scale here.
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    if (CPhysicsWorld* world = NeedRoomAndWorld()) world->SetGravity(x, y);
}

void F_PhysicsWorldUpdateSpeed(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Replaces the rate that creation took from the updateSpeed hook. Calling physics_world_create
    // again for the same room overwrites it with the hook's value.
    const int32_t n = Arg_GetInt32(args, 0);
    if (CPhysicsWorld* world = NeedRoomAndWorld()) world->updateSpeed = n;
}

void F_PhysicsWorldUpdateIterations(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t n = Arg_GetInt32(args, 0);
    if (CPhysicsWorld* world = NeedRoomAndWorld()) world->iterations = n;
}

void F_PhysicsWorldDrawDebug(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const uint32_t flags = Arg_GetUInt32(args, 0);
    if (CPhysicsWorld* world = NeedWorld()) world->DrawDebug(flags);
}

void F_PhysicsPauseEnable(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const bool flag = Arg_GetBool(args, 0);
    // Uses its own text, which carries the built-in's name, in place of the default message.
    if (CPhysicsWorld* world = NeedWorld(
            "physics_pause_enable() The current room does not have a physics world representation")) {
        world->paused = flag;
    }
}

// ---------------------------------------------------------------- fixture prototypes

void F_PhysicsFixtureCreate(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The script only ever holds this id. The fixture built-ins find the prototype again from it
    // through NeedFixture, or hand it to the bind and delete functions.
    RValue_AssignReal(result, PhysicsFixture_Create()->id);
}

void F_PhysicsFixtureSetKinematic(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // One-way: the built-in takes no flag, and no other built-in here sets kinematic back to
    // false.
    if (CPhysicsFixture* fixture = NeedFixture(args)) fixture->kinematic = true;
}
void F_PhysicsFixtureSetAwake(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Awake, kinematic and the two dampings are fields of the prototype itself, because in Box2D
    // they belong to the body. Density, restitution, friction, group and sensor belong to a
    // fixture and so are written to Definition().
    if (CPhysicsFixture* fixture = NeedFixture(args)) fixture->awake = Arg_GetBool(args, 1);
}
void F_PhysicsFixtureSetDensity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsFixture* fixture = NeedFixture(args)) fixture->Definition().density = Arg_GetFloat(args, 1);
}
void F_PhysicsFixtureSetRestitution(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsFixture* fixture = NeedFixture(args))
        fixture->Definition().restitution = Arg_GetFloat(args, 1);
}
void F_PhysicsFixtureSetFriction(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Negative friction becomes 0, so -0.5 is stored as 0. The argument order matters for NaN:
    // std::max(0.0f, NaN) compares false and returns its first argument, 0.
    if (CPhysicsFixture* fixture = NeedFixture(args))
        fixture->Definition().friction = std::max(0.0f, Arg_GetFloat(args, 1));
}
void F_PhysicsFixtureSetCollisionGroup(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The group is a 16-bit value in the library. The contact filter reads it first: two fixtures
    // sharing a non-zero group collide when it is positive and never when it is negative, whatever
    // their masks say; 0 leaves the decision to the masks.
    if (CPhysicsFixture* fixture = NeedFixture(args))
        fixture->Definition().filter.groupIndex = int16_t(Arg_GetInt32(args, 1));
}
void F_PhysicsFixtureSetSensor(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsFixture* fixture = NeedFixture(args)) fixture->Definition().isSensor = Arg_GetBool(args, 1);
}
void F_PhysicsFixtureSetLinearDamping(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsFixture* fixture = NeedFixture(args)) fixture->linearDamping = Arg_GetFloat(args, 1);
}
void F_PhysicsFixtureSetAngularDamping(RValue&, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsFixture* fixture = NeedFixture(args)) fixture->angularDamping = Arg_GetFloat(args, 1);
}

void F_PhysicsFixtureSetCircleShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsFixture* fixture = NeedFixture(args);
    if (fixture == nullptr) return;
    const CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    // Script lengths are multiplied by the scale to reach the library's units: with a scale of
    // 0.1, a radius of 32 becomes 3.2. This is why setting a size needs a world to exist already,
    // although the prototype is not tied to one.
    fixture->SetCircleShape(Arg_GetFloat(args, 1) * world->scale);
}

void F_PhysicsFixtureSetBoxShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsFixture* fixture = NeedFixture(args);
    if (fixture == nullptr) return;
    const CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    // Both sizes are converted with the scale in force at this moment; the prototype receives only
    // the results.
    fixture->SetBoxShape(Arg_GetFloat(args, 1) * world->scale, Arg_GetFloat(args, 2) * world->scale);
}

void F_PhysicsFixtureSetEdgeShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsFixture* fixture = NeedFixture(args);
    if (fixture == nullptr) return;
    const CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    // Both end points use the same factor: with a scale of 0.1, an edge from (0, 0) to (64, 0) is
    // stored as (0, 0) to (6.4, 0).
    const float k = world->scale;
    const float x1 = Arg_GetFloat(args, 1) * k, y1 = Arg_GetFloat(args, 2) * k;
    const float x2 = Arg_GetFloat(args, 3) * k, y2 = Arg_GetFloat(args, 4) * k;
    // Tested after scaling, so a product that overflowed to infinity is caught along with a bad
    // argument. Finite has already reported the refusal through the assertion hook, so the
    // built-in just returns and the prototype keeps its former shape.
    if (!physics_adapter::Finite(x1, y1, "v1.IsValid()") || !physics_adapter::Finite(x2, y2, "v2.IsValid()"))
        return;
    fixture->SetEdgeShape(x1, y1, x2, y2);
}

void F_PhysicsFixtureSetPolygonShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // No world is needed to choose the shape, as there is no length to convert yet; each point is
    // scaled when physics_fixture_add_point adds it.
    if (CPhysicsFixture* fixture = NeedFixture(args)) fixture->SetPolygonShape();
}

void F_PhysicsFixtureSetChainShape(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Like the polygon, this only selects the kind of shape and passes the flag on; the points
    // follow through physics_fixture_add_point.
    if (CPhysicsFixture* fixture = NeedFixture(args)) fixture->SetChainShape(Arg_GetBool(args, 1));
}

void F_PhysicsFixtureAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    CPhysicsFixture* fixture = NeedFixture(args);
    if (fixture == nullptr) return;
    const CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    const float x = Arg_GetFloat(args, 1) * world->scale, y = Arg_GetFloat(args, 2) * world->scale;
    // A point that is not finite is reported through the assertion hook and never reaches
    // AddPoint, so it does not also raise the bad-point message below.
    if (!physics_adapter::Finite(x, y, "point.IsValid()")) return;
    // AddPoint answers false when it refuses the point, and that is what turns into the script
    // error.
    if (!fixture->AddPoint(x, y)) Error_RaiseText(kBadPoint);
}

void F_PhysicsFixtureBind(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // Set before the arguments are coerced, so -1 is already in place if the built-in goes no
    // further. The creators and many of the particle built-ins follow the same pattern.
    RValue_AssignReal(result, -1.0);
    const int32_t fixture = Arg_GetInt32(args, 0), target = Arg_GetInt32(args, 1);
    // The plain bind is the extended one with an offset of (0, 0). Both self and other are passed
    // on because the target may be given relative to either of them.
    RValue_AssignReal(result, PhysicsFixture_BindToTarget(self, other, fixture, target, 0.0f, 0.0f));
}

void F_PhysicsFixtureBindExt(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    RValue_AssignReal(result, -1.0);
    const int32_t fixture = Arg_GetInt32(args, 0), target = Arg_GetInt32(args, 1);
    // The offset is handed on in the script's units; no scale is applied here, and no world is
    // checked at this level.
    const float x = Arg_GetFloat(args, 2), y = Arg_GetFloat(args, 3);
    RValue_AssignReal(result, PhysicsFixture_BindToTarget(self, other, fixture, target, x, y));
}

void F_PhysicsFixtureDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Does not go through NeedFixture, so this layer raises no message of its own for an id that
    // is not found.
    PhysicsFixture_Delete(Arg_GetInt32(args, 0));
}

// ---------------------------------------------------------------- forces and the body

// Checks I then W for the four point-and-vector built-ins and scales the point.
template <void (CPhysicsObject::*Apply)(float, float, float, float)>
void F_PhysicsApplyAtPoint(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    // The body is checked before the world, so an instance without a body in a room without a
    // world gets the body message only. The member function is a template argument, which gives
    // each table entry a plain function of its own.
    CPhysicsObject* object = NeedBody(self);
    if (object == nullptr) return;
    // The world is needed for its scale, which is applied to the point (arguments 0 and 1). The
    // force or impulse vector (arguments 2 and 3) is passed as given: with a scale of 0.1, a force
    // of (0, 50) at (100, 200) is applied as (0, 50) at (10, 20).
    const CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    (object->*Apply)(Arg_GetFloat(args, 0) * world->scale, Arg_GetFloat(args, 1) * world->scale,
                     Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}

void F_PhysicsApplyAngularImpulse(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CPhysicsObject* object = NeedBody(self);
    // The || stops at a missing body, so NeedWorld does not raise a second message. The world
    // serves only as a check here; its scale is not used.
    if (object == nullptr || NeedWorld() == nullptr) return;
    object->ApplyAngularImpulse(Arg_GetFloat(args, 0));
}

void F_PhysicsApplyTorque(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    // Needs the body alone: a torque has no point to convert, and a missing world raises nothing
    // at this level.
    if (CPhysicsObject* object = NeedBody(self)) object->ApplyTorque(Arg_GetFloat(args, 0));
}

void F_PhysicsMassProperties(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    CPhysicsObject* object = NeedBody(self);
    if (object == nullptr) return;
    const CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    // Arguments 1 and 2 are lengths and are scaled; arguments 0 and 3 go through unchanged. With a
    // scale of 0.1, a centre of (10, 0) reaches the body as (1, 0).
    object->SetMassProperties(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1) * world->scale,
                              Arg_GetFloat(args, 2) * world->scale, Arg_GetFloat(args, 3));
}

void F_PhysicsDrawDebug(RValue&, CInstance* self, CInstance*, int, RValue*) {
    const CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    // An instance without a body simply draws nothing. NeedBody is avoided because it would raise
    // an error for it. The factor passed is the inverse of the scale, which takes library units
    // back to room units: 0.1 gives 10.
    if (self != nullptr && self->physicsObject != nullptr)
        self->physicsObject->DrawDebug(1.0f / world->scale);
}

void F_PhysicsTestOverlap(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // The answer is 0 unless an overlap is found, so a failed check and a missing target hook also
    // read as no overlap.
    RValue_AssignReal(result, 0.0);
    if (NeedBody(self) == nullptr) return;
    CPhysicsWorld* world = NeedWorld();
    if (world == nullptr) return;
    // The tested pose has to match the library's units: the position is scaled and the angle goes
    // from degrees to radians. At a scale of 0.1, (50, 20, 90) becomes (5, 2, about 1.5708).
    const float x = Arg_GetFloat(args, 0) * world->scale, y = Arg_GetFloat(args, 1) * world->scale;
    const float angle = Radians(Arg_GetFloat(args, 2));
    const int32_t target = Arg_GetInt32(args, 3);
    bool overlap = false;
    // For -1 the calling instance is passed as both arguments and no target lookup takes place, so
    // this case works without the forEachTarget hook.
    if (target == -1) {
        overlap = world->TestOverlap(self, self, x, y, angle);
    } else if (Physics_Hooks().forEachTarget != nullptr) {
        Physics_Hooks().forEachTarget(target, self, other, [&](CInstance* instance) {
            // The walk cannot be stopped from inside the callback, so after the first hit the
            // remaining instances are skipped by the flag. Without that test a later miss would
            // overwrite the hit. Instances that are no longer alive are not tested.
            if (!overlap && instance->IsAlive()) overlap = world->TestOverlap(self, instance, x, y, angle);
        });
    }
    RValue_AssignReal(result, overlap ? 1.0 : 0.0);
}

void F_PhysicsRemoveFixture(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    RValue_AssignReal(result, -1.0);
    if (NeedWorld() == nullptr) return;
    const int32_t target = Arg_GetInt32(args, 0), id = Arg_GetInt32(args, 1);
    if (Physics_Hooks().forEachTarget == nullptr) return;
    // Stays -1 when the target matches no living instance with a body, which lets the script tell
    // that case from 0, where a body was found but RemoveFixture answered false.
    double value = -1.0;
    Physics_Hooks().forEachTarget(target, self, other, [&](CInstance* instance) {
        if (!instance->IsAlive() || instance->physicsObject == nullptr) return;
        // Each match overwrites the value, so with several instances the result is that of the
        // last one visited, while the removal is still tried on each of them.
        value = instance->physicsObject->RemoveFixture(id) ? 1.0 : 0.0;
    });
    RValue_AssignReal(result, value);
}

// Picks the property at compile time, so that one getter and one setter template serve the three
// pairs of table entries.
enum class FixtureValue { Friction, Density, Restitution };

template <FixtureValue V>
void F_PhysicsGetFixtureValue(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // -1 is the result when the calling instance has no body; otherwise the body's own answer for
    // the id replaces it.
    RValue_AssignReal(result, -1.0);
    CPhysicsObject* object = NeedBody(self);
    if (object == nullptr) return;
    const int32_t id = Arg_GetInt32(args, 0);
    // V is a constant in each instantiation, so each built-in made from this template reads one
    // property only.
    RValue_AssignReal(result, V == FixtureValue::Friction  ? object->GetFixtureFriction(id)
                              : V == FixtureValue::Density ? object->GetFixtureDensity(id)
                                                           : object->GetFixtureRestitution(id));
}

template <FixtureValue V>
void F_PhysicsSetFixtureValue(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // The setters return 0 whether or not the value could be applied.
    RValue_AssignReal(result, 0.0);
    CPhysicsObject* object = NeedBody(self);
    if (object == nullptr) return;
    const int32_t id = Arg_GetInt32(args, 0);
    const float value = Arg_GetFloat(args, 1);
    // Exactly one of these three tests holds in each instantiation. Friction gets the same lower
    // limit of 0 as on the prototype; density and restitution are passed as given.
    if (V == FixtureValue::Friction) object->SetFixtureFriction(id, std::max(0.0f, value));
    if (V == FixtureValue::Density) object->SetFixtureDensity(id, value);
    if (V == FixtureValue::Restitution) object->SetFixtureRestitution(id, value);
}

// ---------------------------------------------------------------- joints

// Steps 2 to 4 of every creator: both instances with bodies in a room with a world. Null when a
// check failed (its message raised).
CPhysicsWorld* JointBodies(CInstance* self, CInstance* other, RValue* args, const char* noBodyMessage,
                           CPhysicsObject** a, CPhysicsObject** b) {
    // Both ids are read before either lookup. The instances are then resolved in order, so when
    // both are missing the error names the first.
    const int32_t first = Arg_GetInt32(args, 0), second = Arg_GetInt32(args, 1);
    CInstance* one = Physics_FindJointInstance(first, self, other);
    if (one == nullptr) {
        Error_Raise("Unable to find instance: %d", first);
        return nullptr;
    }
    CInstance* two = Physics_FindJointInstance(second, self, other);
    if (two == nullptr) {
        Error_Raise("Unable to find instance: %d", second);
        return nullptr;
    }
    CPhysicsWorld* world = Physics_CurrentWorld();
    // Fetching the world before this test allows the better message: when a body is missing
    // because the room has no world at all, the script is told about the world rather than the
    // body.
    if (one->physicsObject == nullptr || two->physicsObject == nullptr) {
        Error_RaiseText(world == nullptr ? kNoWorld : noBodyMessage);
        return nullptr;
    }
    // Reached when both instances have bodies but the current room has no world to hold the joint.
    if (world == nullptr) {
        Error_RaiseText(kNoWorld);
        return nullptr;
    }
    *a = one->physicsObject;
    *b = two->physicsObject;
    // The two outputs are written only on success. After a null return they keep the caller's
    // values, so callers test the world and not the bodies.
    return world;
}

// Shared start of the creators that take two instances and plain values. It relies on the
// parameters being named result, self, other and args, may return from the enclosing function, and
// leaves a, b, world, F and B declared. The name must be a string literal because it is joined to
// the message by literal concatenation. F and B read one argument as a float or a bool; indices
// start at 2, after the two instance ids.
#define JOINT_PREAMBLE(name)                                                                                 \
    RValue_AssignReal(result, -1.0);                                                                         \
    CPhysicsObject* a = nullptr;                                                                             \
    CPhysicsObject* b = nullptr;                                                                             \
    CPhysicsWorld* world = JointBodies(                                                                      \
        self, other, args, name ": An instance does not have an associated physics representation", &a, &b); \
    if (world == nullptr) return;                                                                            \
    const auto F = [args](int i) { return Arg_GetFloat(args, i); };                                          \
    const auto B = [args](int i) { return Arg_GetBool(args, i); };

void F_PhysicsJointDistanceCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // Arguments 2 to 5 are passed in the script's units, as in the other creators; this layer does
    // not scale anchor points for joints. The same holds for angles and limits.
    JOINT_PREAMBLE("physics_joint_distance_create")
    RValue_AssignReal(result, world->CreateDistanceJoint(a, b, F(2), F(3), F(4), F(5), B(6)));
}
void F_PhysicsJointRopeCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    JOINT_PREAMBLE("physics_rope_distance_create")
    RValue_AssignReal(result, world->CreateRopeJoint(a, b, F(2), F(3), F(4), F(5), F(6), B(7)));
}
void F_PhysicsJointRevoluteCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    JOINT_PREAMBLE("physics_joint_revolute_create")
    RValue_AssignReal(
        result, world->CreateRevoluteJoint(a, b, F(2), F(3), F(4), F(5), B(6), F(7), F(8), B(9), B(10)));
}
void F_PhysicsJointPrismaticCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    JOINT_PREAMBLE("physics_joint_prismatic_create")
    RValue_AssignReal(result, world->CreatePrismaticJoint(a, b, F(2), F(3), F(4), F(5), F(6), F(7), B(8),
                                                          F(9), F(10), B(11), B(12)));
}
void F_PhysicsJointPulleyCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    JOINT_PREAMBLE("physics_joint_pulley_create")
    RValue_AssignReal(
        result, world->CreatePulleyJoint(a, b, F(2), F(3), F(4), F(5), F(6), F(7), F(8), F(9), F(10), B(11)));
}
void F_PhysicsJointWheelCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    JOINT_PREAMBLE("physics_joint_wheel_create")
    RValue_AssignReal(
        result, world->CreateWheelJoint(a, b, F(2), F(3), F(4), F(5), B(6), F(7), F(8), F(9), F(10), B(11)));
}
void F_PhysicsJointWeldCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    JOINT_PREAMBLE("physics_joint_weld_create")
    RValue_AssignReal(result, world->CreateWeldJoint(a, b, F(2), F(3), F(4), F(5), F(6), B(7)));
}
void F_PhysicsJointFrictionCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    JOINT_PREAMBLE("physics_joint_friction_create")
    RValue_AssignReal(result, world->CreateFrictionJoint(a, b, F(2), F(3), F(4), F(5), B(6)));
}

void F_PhysicsJointGearCreate(RValue& result, CInstance* self, CInstance* other, int, RValue* args) {
    // Written out rather than built on the preamble, since a gear also needs two existing joints
    // and these are checked between the bodies and the world.
    RValue_AssignReal(result, -1.0);
    const int32_t first = Arg_GetInt32(args, 0), second = Arg_GetInt32(args, 1);
    CInstance* one = Physics_FindJointInstance(first, self, other);
    if (one == nullptr) {
        Error_Raise("Unable to find instance: %d", first);
        return;
    }
    CInstance* two = Physics_FindJointInstance(second, self, other);
    if (two == nullptr) {
        Error_Raise("Unable to find instance: %d", second);
        return;
    }
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (one->physicsObject == nullptr || two->physicsObject == nullptr) {
        // Same choice as in JointBodies: without a world, that is the cause reported, even though
        // the missing body triggered the branch.
        Error_RaiseText(world == nullptr ? kNoWorld
                                         : "physics_joint_gear_create: An instance does not have an "
                                           "associated physics representation");
        return;
    }
    CPhysicsJoint* j1 = CPhysicsJoint_Find(Arg_GetInt32(args, 2));
    CPhysicsJoint* j2 = CPhysicsJoint_Find(Arg_GetInt32(args, 3));
    // Comes before the world test, so with two bodies, no world and an unknown joint id the script
    // sees the joint message. One message covers either id.
    if (j1 == nullptr || j2 == nullptr) {
        Error_RaiseText(kNoJoint);
        return;
    }
    if (world == nullptr) {
        Error_RaiseText(kNoWorld);
        return;
    }
    // The ratio is argument 4, after the two instances and the two joints. Both joint pointers are
    // known to be non-null at this point.
    RValue_AssignReal(result, world->CreateGearJoint(one->physicsObject, two->physicsObject, j1, j2,
                                                     Arg_GetFloat(args, 4)));
}

void F_PhysicsJointEnableMotor(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The flag is coerced only once the joint is found.
    if (CPhysicsJoint* joint = NeedJoint(args)) joint->EnableMotor(Arg_GetBool(args, 1));
}
void F_PhysicsJointGetValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (CPhysicsJoint* joint = NeedJoint(args))
        RValue_AssignReal(result, joint->GetValue(Arg_GetInt32(args, 1)));
}
void F_PhysicsJointSetValue(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Argument 1 selects the value by number, in the same position as for the getter, and argument
    // 2 is the new value. The joint record does the interpreting.
    if (CPhysicsJoint* joint = NeedJoint(args)) joint->SetValue(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2));
}
void F_PhysicsJointDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = Arg_GetInt32(args, 0);
    // Deletion goes through the world, unlike the other joint calls, and passes the id instead of
    // a joint pointer. An id that names no joint raises no message at this level.
    if (CPhysicsWorld* world = NeedWorld()) world->DeleteJoint(id);
}

// ---------------------------------------------------------------- particles

// Check W of the particle built-ins: their own prefix before the message.
CPhysicsWorld* NeedParticleWorld(const char* prefix) {
    CPhysicsWorld* world = Physics_CurrentWorld();
    // Joins the two parts with a space, for example "physics_particle_create() The current room
    // does not have a physics world representation". The prefix tells the script's author which
    // call failed, which the plain NeedWorld message does not.
    if (world == nullptr) Error_Raise("%s %s", prefix, kNoWorld);
    return world;
}

void F_PhysicsParticleCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(result, -1.0);
    // All arguments are coerced before the world is checked, as in most particle built-ins, so a
    // wrong argument type comes to light even in a room without a world.
    const uint32_t flags = Arg_GetUInt32(args, 0);
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const float xSpeed = Arg_GetFloat(args, 3), ySpeed = Arg_GetFloat(args, 4);
    const int32_t colour = Arg_GetInt32(args, 5);
    const float alpha = Arg_GetFloat(args, 6);
    const int32_t category = Arg_GetInt32(args, 7);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_create()")) {
        // Position and speed are handed over in the script's units; this layer applies no scale to
        // particles.
        RValue_AssignReal(result, world->CreateParticle(flags, x, y, xSpeed, ySpeed, colour, alpha, category));
    }
}

void F_PhysicsParticleDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = Arg_GetInt32(args, 0);
    // The index is not range-checked here; it goes to the world as given.
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_delete()")) world->DeleteParticle(index);
}

void F_PhysicsParticleDeleteRegionCircle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), radius = Arg_GetFloat(args, 2);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_delete_region_circle()")) {
        world->DeleteParticlesInCircle(x, y, radius);
    }
}

void F_PhysicsParticleDeleteRegionBox(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const float halfWidth = Arg_GetFloat(args, 2), halfHeight = Arg_GetFloat(args, 3);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_delete_region_box()")) {
        // The box is described by its centre and half its width and height, so half sizes of 10
        // and 5 stand for an area of 20 by 10.
        world->DeleteParticlesInBox(x, y, halfWidth, halfHeight);
    }
}

void F_PhysicsParticleDeleteRegionPoly(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t id = Arg_GetInt32(args, 0);
    CPhysicsWorld* world = NeedParticleWorld("physics_particle_delete_region_poly()");
    if (world == nullptr) return;
    // The list is looked up after the world, so without a world the script hears about that and
    // not about the list.
    CDS_List* list = DsList_Find(id);
    if (list == nullptr) {
        Error_RaiseText("Data structure with index does not exist.");
        return;
    }
    // At most 8 points are used; the list's further values are not read.
    const int32_t points = std::min(list->count / 2, 8);
    // An empty list, or one with a single value, holds no full point and deletes nothing, without
    // an error.
    if (points == 0) return;
    // Room for 8 points of two values. The limit of 8 above is what keeps the loop inside this
    // array. A list of 7 values gives 3 points and its last value is ignored; one of 20 values
    // gives 8 points, which fills the array exactly.
    float values[16];
    // The list holds x and y alternately. Each value is read as a real and narrowed to float, with
    // the pairs staying in the script's units.
    for (int32_t i = 0; i < 2 * points; ++i) values[i] = float(RValue_GetReal(list->items[i]));
    world->DeleteParticlesInPolygon(values, points);
}

void F_PhysicsParticleSetFlags(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t index = Arg_GetInt32(args, 0);
    const uint32_t flags = Arg_GetUInt32(args, 1);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_set_flags()")) {
        // The new flags apply to one particle by index; physics_particle_set_category_flags makes
        // the same kind of change for a whole category.
        world->SetParticleFlags(index, flags);
    }
}

void F_PhysicsParticleSetCategoryFlags(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t category = Arg_GetInt32(args, 0);
    const uint32_t flags = Arg_GetUInt32(args, 1);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_set_category_flags()")) {
        world->SetParticleCategoryFlags(category, flags);
    }
}

void F_PhysicsParticleDraw(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const uint32_t mask = Arg_GetUInt32(args, 0);
    const int32_t category = Arg_GetInt32(args, 1), sprite = Arg_GetInt32(args, 2), image = Arg_GetInt32(args, 3);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particles_draw()")) {
        world->DrawParticles(mask, category, sprite, image);
    }
}

void F_PhysicsParticleDrawExt(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const uint32_t mask = Arg_GetUInt32(args, 0);
    const int32_t category = Arg_GetInt32(args, 1), sprite = Arg_GetInt32(args, 2), image = Arg_GetInt32(args, 3);
    const float xScale = Arg_GetFloat(args, 4), yScale = Arg_GetFloat(args, 5);
    // The world takes the angle in radians while scripts give degrees, so 45 becomes about 0.785.
    // The scales, colour and alpha need no conversion.
    const float angle = Radians(Arg_GetFloat(args, 6));
    const int32_t colour = Arg_GetInt32(args, 7);
    const float alpha = Arg_GetFloat(args, 8);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particles_draw()")) {
        world->DrawParticlesExt(mask, category, sprite, image, xScale, yScale, angle, colour, alpha);
    }
}

void F_PhysicsParticleCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // -1 marks a missing world, which keeps it apart from a world with 0 particles.
    RValue_AssignReal(result, -1.0);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_count()")) {
        RValue_AssignReal(result, world->ParticleCount());
    }
}

// The buffer of a particle-data built-in; "Illegal Buffer Index" when there is none.
IBuffer* NeedBuffer(int32_t index) {
    // Callers look up the world before calling this, so a missing world is reported ahead of a bad
    // buffer index.
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) Error_RaiseText("Illegal Buffer Index");
    return buffer;
}

void F_PhysicsParticleGetData(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(result, -1.0);
    const int32_t index = Arg_GetInt32(args, 0);
    const uint32_t fields = Arg_GetUInt32(args, 1);
    CPhysicsWorld* world = NeedParticleWorld("physics_particle_data()");
    if (world == nullptr) return;
    // The range is half-open, from 0 up to but not including the count, so it covers all particles
    // and is empty when there are none. The data goes to the buffer; the built-in's own result
    // remains -1 after a successful write too.
    if (IBuffer* buffer = NeedBuffer(index)) world->WriteParticleData(buffer, fields, 0, world->ParticleCount());
}

void F_PhysicsParticleGetDataParticle(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(result, -1.0);
    const int32_t particle = Arg_GetInt32(args, 0), index = Arg_GetInt32(args, 1);
    const uint32_t fields = Arg_GetUInt32(args, 2);
    CPhysicsWorld* world = NeedParticleWorld("physics_particle_get_data_particle()");
    if (world == nullptr) return;
    if (IBuffer* buffer = NeedBuffer(index)) {
        // One particle is written as the range from its index to the index plus one: particle 7
        // gives 7 to 8. INT32_MAX is excluded because adding one to it would overflow. A negative
        // index writes nothing and raises no error.
        if (particle >= 0 && particle < INT32_MAX) world->WriteParticleData(buffer, fields, particle, particle + 1);
    }
}

void F_PhysicsParticleGroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const uint32_t flags = Arg_GetUInt32(args, 0), groupFlags = Arg_GetUInt32(args, 1);
    const float x = Arg_GetFloat(args, 2), y = Arg_GetFloat(args, 3), angle = Arg_GetFloat(args, 4);
    const float xSpeed = Arg_GetFloat(args, 5), ySpeed = Arg_GetFloat(args, 6);
    const float angularSpeed = Arg_GetFloat(args, 7);
    const int32_t colour = Arg_GetInt32(args, 8);
    const float alpha = Arg_GetFloat(args, 9), strength = Arg_GetFloat(args, 10);
    const int32_t category = Arg_GetInt32(args, 11);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_group_begin()")) {
        // A group is described over several calls: this one passes its flags, pose, motion,
        // colour, strength and category, the circle, box, polygon and point calls give the shape,
        // and physics_particle_group_end returns the outcome. The angle is passed as the script
        // gave it, without the degree conversion used for drawing.
        world->BeginParticleGroup(flags, groupFlags, x, y, angle, xSpeed, ySpeed, angularSpeed, colour, alpha,
                                  strength, category);
    }
}

void F_PhysicsParticleGroupCircle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float radius = Arg_GetFloat(args, 0);
    CPhysicsWorld* world = NeedParticleWorld("physics_particle_group_circle()");
    // The && keeps a missing world from also reporting the radius: Finite, which reports through
    // the assertion hook, runs only when there is a world to receive the value.
    if (world != nullptr && physics_adapter::Finite(radius, "radius is finite")) world->SetParticleGroupCircle(radius);
}

void F_PhysicsParticleGroupBox(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float halfWidth = Arg_GetFloat(args, 0), halfHeight = Arg_GetFloat(args, 1);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_group_box()")) {
        world->SetParticleGroupBox(halfWidth, halfHeight);
    }
}

void F_PhysicsParticleGroupPolygon(RValue&, CInstance*, CInstance*, int, RValue*) {
    // Carries no size of its own; the corners come from physics_particle_group_add_point.
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_group_polygon()")) world->SetParticleGroupPolygon();
}

void F_PhysicsParticleGroupAddPoint(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_group_add_point()")) {
        // The point is passed in the script's units and belongs to the group being described, not
        // to one that already exists.
        world->AddParticleGroupPoint(x, y);
    }
}

void F_PhysicsParticleGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, -1.0);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_group_end()")) {
        // The world's answer replaces the -1 that stands for a missing world.
        RValue_AssignReal(result, world->EndParticleGroup());
    }
}

void F_PhysicsParticleGroupJoin(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t a = Arg_GetInt32(args, 0), b = Arg_GetInt32(args, 1);
    // The order of the two groups is kept, since a join need not treat them alike.
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_group_join()")) world->JoinParticleGroups(a, b);
}

void F_PhysicsParticleGroupDelete(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = Arg_GetInt32(args, 0);
    // The slot is the same kind of number that the group reads take.
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_group_delete()")) world->DeleteParticleGroup(slot);
}

void F_PhysicsParticleGroupGetData(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_AssignReal(result, -1.0);
    const int32_t slot = Arg_GetInt32(args, 0), index = Arg_GetInt32(args, 1);
    const uint32_t fields = Arg_GetUInt32(args, 2);
    CPhysicsWorld* world = NeedParticleWorld("physics_particle_group_get_data()");
    if (world == nullptr) return;
    IBuffer* buffer = NeedBuffer(index);
    const PhysicsParticleGroup* group = world->ParticleGroup(slot);
    // A bad buffer raises an error in NeedBuffer, while an unknown or empty group is passed over
    // in silence. A group's particles are treated as one unbroken run: First 10 and Count 5 write
    // the range 10 up to but not including 15.
    if (buffer != nullptr && group != nullptr && group->Count() > 0) {
        world->WriteParticleData(buffer, fields, group->First(), group->First() + group->Count());
    }
}

// The group reads: 0 for a slot that holds no group.
enum class GroupValue { Count, Mass, Inertia, CentreX, CentreY, VelX, VelY, AngVel, X, Y, Angle, Flags };

// One body for twelve built-ins: the template argument selects both the message prefix and the
// value read.
template <GroupValue kValue>
void F_PhysicsParticleGroupRead(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Indexed by the numeric value of GroupValue, so the order here must match the enum's. A new
    // enum member needs its prefix at the same position, or the lookup names the wrong call or
    // runs past the end of the array.
    static constexpr const char* kPrefixes[] = {
        "physics_particle_group_count()",      "physics_particle_group_get_mass()",
        "physics_particle_group_get_inertia()", "physics_particle_group_get_centre_x()",
        "physics_particle_group_get_centre_y()", "physics_particle_group_get_vel_x()",
        "physics_particle_group_get_vel_y()",  "physics_particle_group_get_ang_vel()",
        "physics_particle_group_get_x()",      "physics_particle_group_get_y()",
        "physics_particle_group_get_angle()",  "physics_particle_get_group_flags()"};
    // -1 is left only when there is no world; from there on an unknown slot gives 0.
    RValue_AssignReal(result, -1.0);
    const int32_t slot = Arg_GetInt32(args, 0);
    CPhysicsWorld* world = NeedParticleWorld(kPrefixes[int(kValue)]);
    if (world == nullptr) return;
    const PhysicsParticleGroup* group = world->ParticleGroup(slot);
    double value = 0.0;
    if (group != nullptr) {
        // Inverse of the scale, for turning library units back into room units: with a scale of
        // 0.1 it is 10, so a centre at 2.5 reads as 25. The division cannot be by zero because
        // physics_world_create refuses such a scale.
        const double k = 1.0 / double(world->scale);
        switch (kValue) {
            case GroupValue::Count: value = group->Count(); break;
            // Mass and inertia are returned in the library's units; only positions and linear
            // velocities are multiplied by k.
            case GroupValue::Mass: value = group->Mass(); break;
            case GroupValue::Inertia: value = group->Inertia(); break;
            case GroupValue::CentreX: value = group->Centre().x * k; break;
            case GroupValue::CentreY: value = group->Centre().y * k; break;
            case GroupValue::VelX: value = group->LinearVelocity().x * k; break;
            case GroupValue::VelY: value = group->LinearVelocity().y * k; break;
            // Radians per second become degrees per second, in double: pi reads as about 180.
            // Lengths play no part in a turn, so k is not applied.
            case GroupValue::AngVel: value = double(group->AngularVelocity()) * 180.0 / kPi; break;
            case GroupValue::X: value = group->Position().x * k; break;
            case GroupValue::Y: value = group->Position().y * k; break;
            case GroupValue::Angle: value = double(group->Angle()) * 180.0 / kPi; break;
            case GroupValue::Flags: value = group->GroupFlags(); break;
        }
    }
    RValue_AssignReal(result, value);
}

void F_PhysicsParticleSetGroupFlags(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t slot = Arg_GetInt32(args, 0);
    const uint32_t flags = Arg_GetUInt32(args, 1);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_set_group_flags()")) {
        world->SetParticleGroupFlags(slot, flags);
    }
}

// The particle system's settings.
enum class SystemValue { MaxCount, Radius, Density, Damping, GravityScale };

// Five settings share this getter. It takes no arguments, and as in the group reads the template
// argument selects both the prefix and the value.
template <SystemValue kValue>
void F_PhysicsParticleGetSetting(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Follows the order of SystemValue, which is used as the index; the two must be changed
    // together.
    static constexpr const char* kPrefixes[] = {"physics_particle_max_count()", "physics_particle_radius()",
                                                "physics_particle_density()", "physics_particle_damping()",
                                                "physics_particle_gravity_scale()"};
    RValue_AssignReal(result, -1.0);
    CPhysicsWorld* world = NeedParticleWorld(kPrefixes[int(kValue)]);
    if (world == nullptr) return;
    const PhysicsParticleSystem& system = world->Particles();
    double value = 0.0;
    switch (kValue) {
        case SystemValue::MaxCount: value = system.MaxCount(); break;
        // The radius is asked of the world, not of the particle system like the other four
        // settings. Its setter takes the same route through the world, so a change to one of the
        // two must be matched in the other.
        case SystemValue::Radius: value = world->GetParticleRadius(); break;
        case SystemValue::Density: value = system.Density(); break;
        case SystemValue::Damping: value = system.Damping(); break;
        case SystemValue::GravityScale: value = system.GravityScale(); break;
    }
    RValue_AssignReal(result, value);
}

void F_PhysicsParticleSetMaxCount(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t count = Arg_GetInt32(args, 0);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_set_max_count()")) {
        // The limit goes straight to the particle system, the same object the matching getter
        // reads.
        world->Particles().SetMaxCount(count);
    }
}

void F_PhysicsParticleSetRadius(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float radius = Arg_GetFloat(args, 0);
    // Goes through the world, as the matching read does, rather than to the particle system
    // directly.
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_set_radius()")) world->SetParticleRadius(radius);
}

void F_PhysicsParticleSetDensity(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float density = Arg_GetFloat(args, 0);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_set_density()")) {
        // Density, damping and gravity scale pass to the particle system as given, and their
        // getters return that system's values without conversion.
        world->Particles().SetDensity(density);
    }
}

void F_PhysicsParticleSetDamping(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float damping = Arg_GetFloat(args, 0);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_set_damping()")) {
        world->Particles().SetDamping(damping);
    }
}

void F_PhysicsParticleSetGravityScale(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const float scale = Arg_GetFloat(args, 0);
    if (CPhysicsWorld* world = NeedParticleWorld("physics_particle_set_gravity_scale()")) {
        world->Particles().SetGravityScale(scale);
    }
}

// Links each script name to its handler and the number of arguments. The handlers ignore their own
// count parameter and index args directly, so the number here must be greater than the highest
// index the handler reads: the revolute joint reads up to index 10 and is listed with 11.
// Templates appear once for each instantiation, which is where their variants come into being.
const BuiltinListEntry kPhysicsBuiltins[] = {
    {"physics_world_create", F_PhysicsWorldCreate, 1},
    {"physics_world_gravity", F_PhysicsWorldGravity, 2},
    {"physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1},
    {"physics_pause_enable", F_PhysicsPauseEnable, 1},
    {"physics_fixture_create", F_PhysicsFixtureCreate, 0},
    {"physics_fixture_set_kinematic", F_PhysicsFixtureSetKinematic, 1},
    {"physics_fixture_set_awake", F_PhysicsFixtureSetAwake, 2},
    {"physics_fixture_set_density", F_PhysicsFixtureSetDensity, 2},
    {"physics_fixture_set_restitution", F_PhysicsFixtureSetRestitution, 2},
    {"physics_fixture_set_friction", F_PhysicsFixtureSetFriction, 2},
    {"physics_fixture_set_collision_group", F_PhysicsFixtureSetCollisionGroup, 2},
    {"physics_fixture_set_sensor", F_PhysicsFixtureSetSensor, 2},
    {"physics_fixture_set_linear_damping", F_PhysicsFixtureSetLinearDamping, 2},
    {"physics_fixture_set_angular_damping", F_PhysicsFixtureSetAngularDamping, 2},
    {"physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2},
    {"physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3},
    {"physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5},
    {"physics_fixture_set_polygon_shape", F_PhysicsFixtureSetPolygonShape, 1},
    {"physics_fixture_set_chain_shape", F_PhysicsFixtureSetChainShape, 2},
    {"physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3},
    {"physics_fixture_bind", F_PhysicsFixtureBind, 2},
    {"physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4},
    {"physics_fixture_delete", F_PhysicsFixtureDelete, 1},
    {"physics_apply_force", F_PhysicsApplyAtPoint<&CPhysicsObject::ApplyForce>, 4},
    {"physics_apply_impulse", F_PhysicsApplyAtPoint<&CPhysicsObject::ApplyImpulse>, 4},
    {"physics_apply_angular_impulse", F_PhysicsApplyAngularImpulse, 1},
    {"physics_apply_local_force", F_PhysicsApplyAtPoint<&CPhysicsObject::ApplyLocalForce>, 4},
    {"physics_apply_local_impulse", F_PhysicsApplyAtPoint<&CPhysicsObject::ApplyLocalImpulse>, 4},
    {"physics_apply_torque", F_PhysicsApplyTorque, 1},
    {"physics_mass_properties", F_PhysicsMassProperties, 4},
    {"physics_draw_debug", F_PhysicsDrawDebug, 0},
    {"physics_test_overlap", F_PhysicsTestOverlap, 4},
    {"physics_remove_fixture", F_PhysicsRemoveFixture, 2},
    {"physics_get_friction", F_PhysicsGetFixtureValue<FixtureValue::Friction>, 1},
    {"physics_get_density", F_PhysicsGetFixtureValue<FixtureValue::Density>, 1},
    {"physics_get_restitution", F_PhysicsGetFixtureValue<FixtureValue::Restitution>, 1},
    {"physics_set_friction", F_PhysicsSetFixtureValue<FixtureValue::Friction>, 2},
    {"physics_set_density", F_PhysicsSetFixtureValue<FixtureValue::Density>, 2},
    {"physics_set_restitution", F_PhysicsSetFixtureValue<FixtureValue::Restitution>, 2},
    {"physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7},
    {"physics_joint_rope_create", F_PhysicsJointRopeCreate, 8},
    {"physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11},
    {"physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13},
    {"physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 12},
    {"physics_joint_wheel_create", F_PhysicsJointWheelCreate, 12},
    {"physics_joint_gear_create", F_PhysicsJointGearCreate, 5},
    {"physics_joint_weld_create", F_PhysicsJointWeldCreate, 8},
    {"physics_joint_friction_create", F_PhysicsJointFrictionCreate, 7},
    {"physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2},
    {"physics_joint_get_value", F_PhysicsJointGetValue, 2},
    {"physics_joint_set_value", F_PhysicsJointSetValue, 3},
    {"physics_joint_delete", F_PhysicsJointDelete, 1},
    {"physics_particle_create", F_PhysicsParticleCreate, 8},
    {"physics_particle_delete", F_PhysicsParticleDelete, 1},
    {"physics_particle_delete_region_circle", F_PhysicsParticleDeleteRegionCircle, 3},
    {"physics_particle_delete_region_box", F_PhysicsParticleDeleteRegionBox, 4},
    {"physics_particle_delete_region_poly", F_PhysicsParticleDeleteRegionPoly, 1},
    {"physics_particle_set_flags", F_PhysicsParticleSetFlags, 2},
    {"physics_particle_set_category_flags", F_PhysicsParticleSetCategoryFlags, 2},
    {"physics_particle_draw", F_PhysicsParticleDraw, 4},
    {"physics_particle_draw_ext", F_PhysicsParticleDrawExt, 9},
    {"physics_particle_count", F_PhysicsParticleCount, 0},
    {"physics_particle_get_data", F_PhysicsParticleGetData, 2},
    {"physics_particle_get_data_particle", F_PhysicsParticleGetDataParticle, 3},
    {"physics_particle_group_begin", F_PhysicsParticleGroupBegin, 12},
    {"physics_particle_group_circle", F_PhysicsParticleGroupCircle, 2},
    {"physics_particle_group_box", F_PhysicsParticleGroupBox, 3},
    {"physics_particle_group_polygon", F_PhysicsParticleGroupPolygon, 1},
    {"physics_particle_group_add_point", F_PhysicsParticleGroupAddPoint, 3},
    {"physics_particle_group_end", F_PhysicsParticleGroupEnd, 0},
    {"physics_particle_group_join", F_PhysicsParticleGroupJoin, 2},
    {"physics_particle_group_delete", F_PhysicsParticleGroupDelete, 1},
    {"physics_particle_group_count", F_PhysicsParticleGroupRead<GroupValue::Count>, 1},
    {"physics_particle_group_get_data", F_PhysicsParticleGroupGetData, 3},
    {"physics_particle_group_get_mass", F_PhysicsParticleGroupRead<GroupValue::Mass>, 1},
    {"physics_particle_group_get_inertia", F_PhysicsParticleGroupRead<GroupValue::Inertia>, 1},
    {"physics_particle_group_get_centre_x", F_PhysicsParticleGroupRead<GroupValue::CentreX>, 1},
    {"physics_particle_group_get_centre_y", F_PhysicsParticleGroupRead<GroupValue::CentreY>, 1},
    {"physics_particle_group_get_vel_x", F_PhysicsParticleGroupRead<GroupValue::VelX>, 1},
    {"physics_particle_group_get_vel_y", F_PhysicsParticleGroupRead<GroupValue::VelY>, 1},
    {"physics_particle_group_get_ang_vel", F_PhysicsParticleGroupRead<GroupValue::AngVel>, 1},
    {"physics_particle_group_get_x", F_PhysicsParticleGroupRead<GroupValue::X>, 1},
    {"physics_particle_group_get_y", F_PhysicsParticleGroupRead<GroupValue::Y>, 1},
    {"physics_particle_group_get_angle", F_PhysicsParticleGroupRead<GroupValue::Angle>, 1},
    {"physics_particle_set_group_flags", F_PhysicsParticleSetGroupFlags, 2},
    {"physics_particle_get_group_flags", F_PhysicsParticleGroupRead<GroupValue::Flags>, 1},
    {"physics_particle_get_max_count", F_PhysicsParticleGetSetting<SystemValue::MaxCount>, 0},
    {"physics_particle_get_radius", F_PhysicsParticleGetSetting<SystemValue::Radius>, 0},
    {"physics_particle_get_density", F_PhysicsParticleGetSetting<SystemValue::Density>, 0},
    {"physics_particle_get_damping", F_PhysicsParticleGetSetting<SystemValue::Damping>, 0},
    {"physics_particle_get_gravity_scale", F_PhysicsParticleGetSetting<SystemValue::GravityScale>, 0},
    {"physics_particle_set_max_count", F_PhysicsParticleSetMaxCount, 1},
    {"physics_particle_set_radius", F_PhysicsParticleSetRadius, 1},
    {"physics_particle_set_density", F_PhysicsParticleSetDensity, 1},
    {"physics_particle_set_damping", F_PhysicsParticleSetDamping, 1},
    {"physics_particle_set_gravity_scale", F_PhysicsParticleSetGravityScale, 1},
};

}  // namespace

// The one function here with external linkage; everything else is reached through the table it
// returns. The span points at a constant array with static storage, so it stays valid for the
// whole run and the caller has nothing to free.
std::span<const BuiltinListEntry> Physics_BuiltinList() {
    return kPhysicsBuiltins;
}
