// Joints between bodies: the global joint table, the creators and the value kinds.
#include <cmath>
#include <unordered_map>

#include "core/runtime/script_error.h"
#include "physics/physics_internal.h"

namespace {

// Keeps each joint between two physics bodies as a record that pairs a library joint with a number
// scripts can hold. The creators check their arguments, turn room pixels and degrees into metres
// and radians, wake both bodies and hand a definition to CreateJoint, which numbers the record and
// enters it in one table shared by all worlds. The library joint's user data points back at its
// record, so lookups work from either side. Later reads and writes go through numbered value
// kinds, filtered by the record's joint kind. Deletion, library destruction and world teardown
// must each take the record out of the table as well as free it.
constexpr double kPi = 3.14159265358979323846;

// The table owns its records: whoever erases an entry also deletes the record. Being a local
// static, it is built on first use and so does not depend on start-up order.
std::unordered_map<int32_t, CPhysicsJoint*>& JointTable() {
    static std::unordered_map<int32_t, CPhysicsJoint*> table;
    return table;
}
// The last id handed out. CreateJoint increments before use, so the first joint gets 1, and -1
// stays free for the creators' refusals.
int32_t g_nextJointId = 0;

// The user data holds the record's address as an integer, 0 once the record is forgotten. The
// const_cast is there because the library offers GetUserData only on a non-const joint.
CPhysicsJoint* Record(const b2Joint* joint) {
    return reinterpret_cast<CPhysicsJoint*>(const_cast<b2Joint*>(joint)->GetUserData().pointer);
}

// The library does not wake bodies when a joint is attached, so a sleeping pair would ignore the
// new joint until something else disturbed it. The creators call this after their checks, so a
// refused call leaves sleeping bodies asleep.
void Wake(b2Body* a, b2Body* b) {
    a->SetAwake(true);
    b->SetAwake(true);
}

// Works in double and rounds once at the end; 90 degrees gives about 1.5708.
float Radians(float degrees) {
    return float(double(degrees) * kPi / 180.0);
}

// The scale and update speed of the current room's world (the joint's own when there is none).
float CurrentScale(const CPhysicsWorld* own) {
    const CPhysicsWorld* world = Physics_CurrentWorld();
    return world != nullptr ? world->scale : own->scale;
}
float CurrentRate(const CPhysicsWorld* own) {
    const CPhysicsWorld* world = Physics_CurrentWorld();
    return float(world != nullptr ? world->updateSpeed : own->updateSpeed);
}

}  // namespace

// Null for an id that was never given out or whose joint is gone, so scripts may hold stale ids.
CPhysicsJoint* CPhysicsJoint_Find(int32_t id) {
    const auto found = JointTable().find(id);
    return found != JointTable().end() ? found->second : nullptr;
}

// Accepts the record only if the table still maps its id to that same record. A library joint with
// zero user data gives null. The record is read to get its id, so a nonzero pointer must still
// lead to a live record.
CPhysicsJoint* CPhysicsJoint_FindByLibraryJoint(const b2Joint* joint) {
    if (joint == nullptr) return nullptr;
    CPhysicsJoint* record = Record(joint);
    return record != nullptr && CPhysicsJoint_Find(record->id) == record ? record : nullptr;
}

// For a joint the library is already destroying along with a body: it drops our side only and must
// not call DestroyJoint. Clearing the user data before the delete keeps later lookups from
// reaching freed memory. A joint with no record is ignored.
void PhysicsJoint_Forget(b2Joint* joint) {
    CPhysicsJoint* record = CPhysicsJoint_FindByLibraryJoint(joint);
    if (record == nullptr) return;
    JointTable().erase(record->id);
    joint->GetUserData().pointer = 0;
    delete record;
}

// Has to run while the library world still exists, because each joint is destroyed through it.
// Joints of other worlds stay in the table.
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world) {
    for (auto it = JointTable().begin(); it != JointTable().end();) {
        if (it->second->world == world) {
            world->Library()->DestroyJoint(it->second->joint);
            delete it->second;
            // Erasing returns the next entry, so the loop advances here without the increment of
            // the other branch.
            it = JointTable().erase(it);
        } else {
            ++it;
        }
    }
}

// Frees the records but leaves the library joints alone, with their user data unchanged. No lookup
// by library joint may follow for joints that outlive this call.
void CPhysicsJoint_ClearTable() {
    for (auto& [id, joint] : JointTable()) delete joint;
    JointTable().clear();
}

// The next joint gets id 1 again. Empty the table first: a reused id would overwrite a live entry
// in CreateJoint and its record could no longer be found or freed.
void CPhysicsJoint_ResetIds() {
    g_nextJointId = 0;
}

// The common last step of the creators. The library copies what it needs from the definition, so
// callers may build it on the stack. Call it outside a library step, since a locked b2World
// returns null instead of a joint. The spring settings are not filled here; creators that have
// them set them on the returned record.
CPhysicsJoint* CPhysicsWorld::CreateJoint(const b2JointDef& definition, int32_t kind) {
    b2Joint* joint = m_world->CreateJoint(&definition);
    auto* record = new CPhysicsJoint();
    record->world = this;
    record->joint = joint;
    record->id = ++g_nextJointId;
    record->kind = kind;
    // Closes the loop from library joint to record; without it PhysicsJoint_Forget could not find
    // the entry when a body takes the joint with it.
    joint->GetUserData().pointer = reinterpret_cast<uintptr_t>(record);
    JointTable()[record->id] = record;
    return record;
}

// False when the id names no joint. The library does not call the destruction listener for an
// explicit DestroyJoint, so the table entry and the record are removed here by hand.
bool CPhysicsWorld::DeleteJoint(int32_t id) {
    CPhysicsJoint* record = CPhysicsJoint_Find(id);
    if (record == nullptr) return false;
    JointTable().erase(id);
    // The joint's own world destroys it, whichever room is current.
    record->world->m_world->DestroyJoint(record->joint);
    delete record;
    return true;
}

// Both anchors are room positions in pixels. The objects must not be null, here and in the other
// creators; -1 means the arguments were refused and nothing was changed.
int32_t CPhysicsWorld::CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                           float y2, bool collide) {
    if (!physics_adapter::Finite(x1, y1, "anchorA.IsValid()") ||
        !physics_adapter::Finite(x2, y2, "anchorB.IsValid()")) {
        return -1;
    }
    Wake(a->body, b->body);
    b2DistanceJointDef def;
    // Initialize measures the length between the anchors. With a scale of 0.1, anchors at x 100
    // and x 200 on the same y lie 10 m apart.
    def.Initialize(a->body, b->body, b2Vec2(x1 * scale, y1 * scale), b2Vec2(x2 * scale, y2 * scale));
    // Equal limits make the link rigid at the measured length. SetValue can later turn it into a
    // spring by opening these limits.
    def.minLength = def.length;
    def.maxLength = def.length;
    def.stiffness = 0.0f;
    def.damping = 0.0f;
    def.collideConnected = collide;
    return CreateJoint(def, JOINT_DISTANCE)->id;
}

int32_t CPhysicsWorld::CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2,
                                       float y2, float maxLength, bool collide) {
    if (!physics_adapter::Finite(x1, y1, "anchorA.IsValid()") ||
        !physics_adapter::Finite(x2, y2, "anchorB.IsValid()") ||
        !physics_adapter::NonNegative(maxLength, "maxLength >= 0.0f")) {
        return -1;
    }
    Wake(a->body, b->body);
    // A rope: a distance joint free between 0 and its maximum length.
    b2DistanceJointDef def;
    // Anchors are set by hand because the allowed length comes from the caller, not from the
    // present gap that Initialize would measure. The library stores anchors relative to each body,
    // hence GetLocalPoint.
    def.bodyA = a->body;
    def.bodyB = b->body;
    def.localAnchorA = a->body->GetLocalPoint(b2Vec2(x1 * scale, y1 * scale));
    def.localAnchorB = b->body->GetLocalPoint(b2Vec2(x2 * scale, y2 * scale));
    // A maximum of 200 pixels at scale 0.1 becomes 20 m; a maximum of 0 is raised to
    // b2_linearSlop, the smallest length the library works with.
    const float length = std::max(maxLength * scale, b2_linearSlop);
    def.length = length;
    def.minLength = 0.0f;
    def.maxLength = length;
    def.collideConnected = collide;
    // The library type is the same as for a distance joint, so only this kind tells the two apart
    // in GetValue and SetValue.
    return CreateJoint(def, JOINT_ROPE)->id;
}

int32_t CPhysicsWorld::CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                           float lower, float upper, bool limit, float maxTorque, float speed,
                                           bool motor, bool collide) {
    if (!physics_adapter::Finite(x, y, "anchor.IsValid()") ||
        !physics_adapter::Finite(lower, upper, "lower <= upper") ||
        !physics_adapter::Finite(maxTorque, speed, "std::isfinite(torque)")) {
        return -1;
    }
    // The finite check has to come first: a comparison with NaN is false, so a NaN limit would
    // pass this test.
    if (lower > upper) {
        physics_adapter::Refuse("lower <= upper");
        return -1;
    }
    Wake(a->body, b->body);
    b2RevoluteJointDef def;
    // Initialize takes the bodies' present relative rotation as angle zero, so the limits count
    // from the pose at creation. Limits of -45 and 90 degrees become about -0.785 and 1.571.
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    def.lowerAngle = Radians(lower);
    def.upperAngle = Radians(upper);
    def.enableLimit = limit;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return CreateJoint(def, JOINT_REVOLUTE)->id;
}

int32_t CPhysicsWorld::CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                            float axisX, float axisY, float lower, float upper, bool limit,
                                            float maxForce, float speed, bool motor, bool collide) {
    if (!physics_adapter::Finite(x, y, "anchor.IsValid()") ||
        !physics_adapter::Finite(axisX, axisY, "axis.IsValid()") ||
        !physics_adapter::Finite(lower, upper, "lower <= upper") ||
        !physics_adapter::Finite(maxForce, speed, "std::isfinite(force)")) {
        return -1;
    }
    // A zero axis has no direction to slide along. If the limits are also crossed, the limits are
    // the reason reported.
    if (lower > upper || axisX * axisX + axisY * axisY <= 0.0f) {
        physics_adapter::Refuse(lower > upper ? "lower <= upper" : "axis.LengthSquared() > 0.0f");
        return -1;
    }
    Wake(a->body, b->body);
    b2PrismaticJointDef def;
    // The axis is only a direction, so it is not scaled: (3, 0) and (1, 0) give the same joint.
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), b2Vec2(axisX, axisY));
    // Limits are distances along the axis from the starting position; -50 and 100 pixels at scale
    // 0.1 become -5 and 10 m.
    def.lowerTranslation = lower * scale;
    def.upperTranslation = upper * scale;
    def.enableLimit = limit;
    def.maxMotorForce = maxForce;
    def.motorSpeed = speed;
    def.enableMotor = motor;
    def.collideConnected = collide;
    return CreateJoint(def, JOINT_PRISMATIC)->id;
}

int32_t CPhysicsWorld::CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float g1x, float g1y,
                                         float g2x, float g2y, float l1x, float l1y, float l2x, float l2y,
                                         float ratio, bool collide) {
    if (!physics_adapter::Finite(g1x, g1y, "groundA.IsValid()") ||
        !physics_adapter::Finite(g2x, g2y, "groundB.IsValid()") ||
        !physics_adapter::Finite(l1x, l1y, "anchorA.IsValid()") ||
        !physics_adapter::Finite(l2x, l2y, "anchorB.IsValid()") ||
        !physics_adapter::Finite(ratio, "ratio > b2_epsilon")) {
        return -1;
    }
    const b2Vec2 groundA(g1x * scale, g1y * scale), groundB(g2x * scale, g2y * scale);
    // The ground points are fixed in the room, while these two are given relative to each body.
    // They are turned into world points because Initialize expects those.
    const b2Vec2 anchorA = a->body->GetWorldPoint(b2Vec2(l1x, l1y));
    const b2Vec2 anchorB = b->body->GetWorldPoint(b2Vec2(l2x, l2y));
    // Each rope side needs a length above zero to have a direction. Comparing squared distances
    // with the squared tolerance avoids a square root. All three failures report the same text.
    if (ratio <= b2_epsilon || b2DistanceSquared(anchorA, groundA) <= b2_epsilon * b2_epsilon ||
        b2DistanceSquared(anchorB, groundB) <= b2_epsilon * b2_epsilon) {
        physics_adapter::Refuse("ratio > b2_epsilon");
        return -1;
    }
    Wake(a->body, b->body);
    b2PulleyJointDef def;
    def.collideConnected = true;
    // Initialize takes the two side lengths from the current positions, and the joint then keeps
    // lengthA + ratio * lengthB constant. With a ratio of 2, side A grows by 2 m when side B
    // shortens by 1 m.
    def.Initialize(a->body, b->body, groundA, groundB, anchorA, anchorB, ratio);
    def.collideConnected = collide;
    return CreateJoint(def, JOINT_PULLEY)->id;
}

int32_t CPhysicsWorld::CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                        float axisY, bool motor, float maxTorque, float speed,
                                        float frequency, float damping, bool collide) {
    if (!physics_adapter::Finite(x, y, "anchor.IsValid()") ||
        !physics_adapter::Finite(axisX, axisY, "axis.IsValid()") ||
        !physics_adapter::Finite(maxTorque, speed, "std::isfinite(torque)") ||
        !physics_adapter::Finite(frequency, damping, "std::isfinite(frequency)")) {
        return -1;
    }
    if (axisX * axisX + axisY * axisY <= 0.0f) {
        physics_adapter::Refuse("axis.LengthSquared() > 0.0f");
        return -1;
    }
    Wake(a->body, b->body);
    b2WheelJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale), b2Vec2(axisX, axisY));
    def.enableMotor = motor;
    def.maxMotorTorque = maxTorque;
    def.motorSpeed = speed;
    // The library joint takes stiffness and damping, not a frequency and ratio, so the pair is
    // converted for these two bodies.
    physics_adapter::SpringFromFrequency(frequency, damping, a->body, b->body, &def.stiffness, &def.damping,
                                         false);
    def.collideConnected = collide;
    CPhysicsJoint* joint = CreateJoint(def, JOINT_WHEEL);
    // The original pair is kept on the record because GetValue reports it and SetValue needs both
    // numbers when only one changes.
    joint->frequency = frequency;
    joint->dampingRatio = damping;
    return joint->id;
}

int32_t CPhysicsWorld::CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float angle,
                                       float frequency, float damping, bool collide) {
    if (!physics_adapter::Finite(x, y, "anchor.IsValid()") ||
        !physics_adapter::Finite(angle, "std::isfinite(angle)") ||
        !physics_adapter::Finite(frequency, damping, "std::isfinite(frequency)")) {
        return -1;
    }
    Wake(a->body, b->body);
    b2WeldJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    // Must follow Initialize, which sets the reference angle from the bodies' present rotation.
    // The sign is flipped: an angle of 90 gives about -1.5708.
    def.referenceAngle = float(-double(angle) * kPi / 180.0);
    // The last argument is true for a weld and false for a wheel; respring in SetValue makes the
    // same choice.
    physics_adapter::SpringFromFrequency(frequency, damping, a->body, b->body, &def.stiffness, &def.damping,
                                         true);
    def.collideConnected = collide;
    CPhysicsJoint* joint = CreateJoint(def, JOINT_WELD);
    joint->frequency = frequency;
    joint->dampingRatio = damping;
    return joint->id;
}

int32_t CPhysicsWorld::CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y,
                                           float maxForce, float maxTorque, bool collide) {
    // A limit of 0 is accepted for either value and gives no friction of that sort; negative or
    // non-finite limits are refused.
    if (!physics_adapter::Finite(x, y, "anchor.IsValid()") ||
        !physics_adapter::NonNegative(maxForce, "b2IsValid(force) && force >= 0.0f") ||
        !physics_adapter::NonNegative(maxTorque, "b2IsValid(torque) && torque >= 0.0f")) {
        return -1;
    }
    Wake(a->body, b->body);
    b2FrictionJointDef def;
    def.Initialize(a->body, b->body, b2Vec2(x * scale, y * scale));
    def.maxForce = maxForce;
    def.maxTorque = maxTorque;
    def.collideConnected = collide;
    return CreateJoint(def, JOINT_FRICTION)->id;
}

// Couples two existing joints, which the caller must have looked up already as they are used
// without a null check.
int32_t CPhysicsWorld::CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1,
                                       CPhysicsJoint* j2, float ratio) {
    const auto gearable = [](const CPhysicsJoint* j) {
        return j->kind == JOINT_REVOLUTE || j->kind == JOINT_PRISMATIC;
    };
    // The library can gear only revolute and prismatic joints. Other kinds return -1 without a
    // call to Refuse.
    if (!gearable(j1) || !gearable(j2)) return -1;
    if (!physics_adapter::Finite(ratio, "b2IsValid(ratio)")) return -1;
    Wake(a->body, b->body);
    b2GearJointDef def;
    def.bodyA = a->body;
    def.bodyB = b->body;
    // The gear keeps pointers to both joints, so it has to be deleted before either of them.
    def.joint1 = j1->joint;
    def.joint2 = j2->joint;
    def.ratio = ratio;
    def.collideConnected = false;
    return CreateJoint(def, JOINT_GEAR)->id;
}

// ---------------------------------------------------------------- values

void CPhysicsJoint::EnableMotor(bool flag) {
    switch (kind) {
        case JOINT_REVOLUTE:
            Wake(joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2RevoluteJoint*>(joint)->EnableMotor(flag);
            break;
        case JOINT_PRISMATIC:
            Wake(joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2PrismaticJoint*>(joint)->EnableMotor(flag);
            break;
        case JOINT_WHEEL:
            Wake(joint->GetBodyA(), joint->GetBodyB());
            static_cast<b2WheelJoint*>(joint)->EnableMotor(flag);
            break;
        default:
            break;
    }
}

// Kinds 0 to 6 work for any joint; the rest depend on the joint kind and give 0 where they do not
// apply, which a caller cannot tell from a real 0. Lengths and positions are divided by the scale
// to return pixels: 3.2 m at scale 0.1 reads as 32.
float CPhysicsJoint::GetValue(int32_t valueKind) const {
    const float scale = CurrentScale(world);
    const float rate = CurrentRate(world);
    // A rate of 0 gives a factor of 0, so the reactions read as 0 instead of dividing by zero.
    const float inverseStep = rate != 0.0f ? 1.0f / rate : 0.0f;
    // These casts are unchecked. Each use must sit behind a test of the joint kind, or the wrong
    // library type would be read.
    const auto revolute = [this] { return static_cast<b2RevoluteJoint*>(joint); };
    const auto prismatic = [this] { return static_cast<b2PrismaticJoint*>(joint); };
    const auto wheel = [this] { return static_cast<b2WheelJoint*>(joint); };
    const auto distance = [this] { return static_cast<b2DistanceJoint*>(joint); };
    const auto pulley = [this] { return static_cast<b2PulleyJoint*>(joint); };
    switch (valueKind) {
        case 0:
            return joint->GetAnchorA().x / scale;
        case 1:
            return joint->GetAnchorA().y / scale;
        case 2:
            return joint->GetAnchorB().x / scale;
        case 3:
            return joint->GetAnchorB().y / scale;
        case 4:
            return joint->GetReactionForce(inverseStep).x;
        case 5:
            return joint->GetReactionForce(inverseStep).y;
        case 6:
            return joint->GetReactionTorque(inverseStep);
        case 7:
            if (kind == JOINT_REVOLUTE) return revolute()->GetMotorSpeed();
            if (kind == JOINT_PRISMATIC) return prismatic()->GetMotorSpeed();
            if (kind == JOINT_WHEEL) return wheel()->GetMotorSpeed();
            return 0.0f;
        case 8:
            if (kind == JOINT_REVOLUTE) return revolute()->GetJointAngle();
            if (kind == JOINT_WELD) return static_cast<b2WeldJoint*>(joint)->GetReferenceAngle();
            return 0.0f;
        case 9: {
            // Motor torque and force use the speed of the joint's own world, while the reactions
            // above use the current room's.
            const float ownStep = world->updateSpeed != 0 ? 1.0f / float(world->updateSpeed) : 0.0f;
            if (kind == JOINT_REVOLUTE) return revolute()->GetMotorTorque(ownStep);
            if (kind == JOINT_WHEEL) return wheel()->GetMotorTorque(ownStep);
            return 0.0f;
        }
        case 10:
            if (kind == JOINT_REVOLUTE) return revolute()->GetMaxMotorTorque();
            if (kind == JOINT_WHEEL) return wheel()->GetMaxMotorTorque();
            return 0.0f;
        case 11:
            if (kind == JOINT_PRISMATIC) return prismatic()->GetJointTranslation() / scale;
            if (kind == JOINT_WHEEL) return wheel()->GetJointTranslation() / scale;
            return 0.0f;
        case 12:
            // Unlike the translation above, the speed is not divided by the scale.
            if (kind == JOINT_PRISMATIC) return prismatic()->GetJointSpeed();
            if (kind == JOINT_WHEEL) return wheel()->GetJointLinearSpeed();
            return 0.0f;
        case 13:
            if (kind == JOINT_PRISMATIC) {
                const float ownStep = world->updateSpeed != 0 ? 1.0f / float(world->updateSpeed) : 0.0f;
                return prismatic()->GetMotorForce(ownStep);
            }
            return 0.0f;
        case 14:
            return kind == JOINT_PRISMATIC ? prismatic()->GetMaxMotorForce() : 0.0f;
        case 15:
            if (kind == JOINT_DISTANCE) return distance()->GetLength() / scale;
            if (kind == JOINT_PULLEY) return pulley()->GetLengthA() / scale;
            return 0.0f;
        case 16:
            return kind == JOINT_PULLEY ? pulley()->GetLengthB() / scale : 0.0f;
        case 17:
            // Read from the record, since the library joint holds only the converted stiffness and
            // damping.
            return kind == JOINT_DISTANCE || kind == JOINT_WHEEL || kind == JOINT_WELD ? dampingRatio : 0.0f;
        case 18:
            return kind == JOINT_DISTANCE || kind == JOINT_WHEEL || kind == JOINT_WELD ? frequency : 0.0f;
        case 19:
            return kind == JOINT_REVOLUTE ? float(double(revolute()->GetLowerLimit()) * 180.0 / kPi) : 0.0f;
        case 20:
            return kind == JOINT_REVOLUTE ? float(double(revolute()->GetUpperLimit()) * 180.0 / kPi) : 0.0f;
        case 21:
            return kind == JOINT_REVOLUTE && revolute()->IsLimitEnabled() ? 1.0f : 0.0f;
        case 22:
            // The cast is right for a rope because it is built as a b2DistanceJoint.
            return kind == JOINT_ROPE ? distance()->GetMaxLength() / scale : 0.0f;
        case 23:
            return kind == JOINT_FRICTION ? static_cast<b2FrictionJoint*>(joint)->GetMaxTorque() : 0.0f;
        case 24:
            return kind == JOINT_FRICTION ? static_cast<b2FrictionJoint*>(joint)->GetMaxForce() : 0.0f;
        default:
            return 0.0f;
    }
}

// A kind that does not fit the joint, or that can only be read, is ignored without a message.
// Non-finite values are stopped first, because NaN would slip through the range comparisons below.
void CPhysicsJoint::SetValue(int32_t valueKind, float value) {
    if (!physics_adapter::Finite(value, "b2IsValid(value)")) return;
    const auto revolute = [this] { return static_cast<b2RevoluteJoint*>(joint); };
    const auto distance = [this] { return static_cast<b2DistanceJoint*>(joint); };
    // Recomputes the spring from the record's frequency and damping ratio. Both are needed each
    // time, as stiffness and damping are derived from the pair.
    const auto respring = [&] {
        float stiffness = 0.0f, damping = 0.0f;
        physics_adapter::SpringFromFrequency(frequency, dampingRatio, joint->GetBodyA(), joint->GetBodyB(),
                                             &stiffness, &damping, kind == JOINT_WELD);
        if (kind == JOINT_DISTANCE) {
            distance()->SetStiffness(stiffness);
            distance()->SetDamping(damping);
            // A spring stretches between no length and any; without one the link stays rigid.
            // (the library clamps the minimum to the current maximum: open the maximum first)
            distance()->SetMaxLength(b2_maxFloat);
            // With no stiffness and a length of 5, minimum and maximum both end at 5 and the link
            // is rigid. With stiffness, the range is left open for the spring to work in.
            distance()->SetMinLength(stiffness > 0.0f ? 0.0f : distance()->GetLength());
            distance()->SetMaxLength(stiffness > 0.0f ? b2_maxFloat : distance()->GetLength());
        } else if (kind == JOINT_WHEEL) {
            static_cast<b2WheelJoint*>(joint)->SetStiffness(stiffness);
            static_cast<b2WheelJoint*>(joint)->SetDamping(damping);
        } else if (kind == JOINT_WELD) {
            static_cast<b2WeldJoint*>(joint)->SetStiffness(stiffness);
            static_cast<b2WeldJoint*>(joint)->SetDamping(damping);
        }
    };
    switch (valueKind) {
        case 7:
            if (kind != JOINT_REVOLUTE && kind != JOINT_PRISMATIC && kind != JOINT_WHEEL) return;
            // Comes after the kind test, so that a joint without a motor does not wake its bodies.
            Wake(joint->GetBodyA(), joint->GetBodyB());
            if (kind == JOINT_REVOLUTE) revolute()->SetMotorSpeed(value);
            if (kind == JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(joint)->SetMotorSpeed(value);
            if (kind == JOINT_WHEEL) static_cast<b2WheelJoint*>(joint)->SetMotorSpeed(value);
            return;
        case 10:
            if (kind == JOINT_REVOLUTE) revolute()->SetMaxMotorTorque(value);
            if (kind == JOINT_WHEEL) static_cast<b2WheelJoint*>(joint)->SetMaxMotorTorque(value);
            return;
        case 14:
            if (kind == JOINT_PRISMATIC) static_cast<b2PrismaticJoint*>(joint)->SetMaxMotorForce(value);
            return;
        case 15:
            if (kind != JOINT_DISTANCE) return;
            // A length of exactly b2_linearSlop is accepted; anything shorter, negatives included,
            // is refused and the old length stays.
            if (value < b2_linearSlop) {
                physics_adapter::Refuse("length > b2_linearSlop");
                return;
            }
            distance()->SetLength(value);
            // The limits still hold the old length at this point; respring moves them to the new
            // one for a rigid link, or reopens them for a spring.
            respring();
            return;
        case 17:
            if (kind != JOINT_DISTANCE && kind != JOINT_WHEEL && kind != JOINT_WELD) return;
            // Stored before respring, which reads it from the record. Setting the frequency and
            // then the ratio ends with both new values in effect, in either order.
            dampingRatio = value;
            respring();
            return;
        case 18:
            if (kind != JOINT_DISTANCE && kind != JOINT_WHEEL && kind != JOINT_WELD) return;
            frequency = value;
            respring();
            return;
        case 19:
            if (kind != JOINT_REVOLUTE) return;
            // Limits may meet but not cross, so order matters when both move. Going from 0..45 to
            // 90..180 degrees, the upper must be set first: a lower of 90 is refused while the
            // upper is still 45.
            if (Radians(value) > revolute()->GetUpperLimit()) {
                physics_adapter::Refuse("lower <= upper");
                return;
            }
            revolute()->SetLimits(Radians(value), revolute()->GetUpperLimit());
            return;
        case 20:
            if (kind != JOINT_REVOLUTE) return;
            // The mirror of the lower limit's test: to move the range below its present lower
            // limit, set the lower limit first.
            if (revolute()->GetLowerLimit() > Radians(value)) {
                physics_adapter::Refuse("lower <= upper");
                return;
            }
            revolute()->SetLimits(revolute()->GetLowerLimit(), Radians(value));
            return;
        case 21:
            // Scripts pass a number for the flag: 1 turns the limit on, 0 and 0.5 turn it off.
            // GetValue answers with 1 or 0.
            if (kind == JOINT_REVOLUTE) revolute()->EnableLimit(value > 0.5f);
            return;
        case 22:
            if (kind != JOINT_ROPE || !physics_adapter::NonNegative(value, "maxLength >= 0.0f")) return;
            // A value of 0 is raised to b2_linearSlop, the same floor as at creation. Length and
            // maximum are kept equal, as CreateRopeJoint sets them.
            distance()->SetLength(std::max(value, b2_linearSlop));
            distance()->SetMaxLength(std::max(value, b2_linearSlop));
            return;
        case 23:
            if (kind == JOINT_FRICTION &&
                physics_adapter::NonNegative(value, "b2IsValid(torque) && torque >= 0.0f")) {
                static_cast<b2FrictionJoint*>(joint)->SetMaxTorque(value);
            }
            return;
        case 24:
            if (kind == JOINT_FRICTION &&
                physics_adapter::NonNegative(value, "b2IsValid(force) && force >= 0.0f")) {
                static_cast<b2FrictionJoint*>(joint)->SetMaxForce(value);
            }
            return;
        default:
            return;
    }
}
